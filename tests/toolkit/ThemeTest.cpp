/*
 * Checks the Theme's JSON document: its built-in defaults, typed reads, merges and refused merges.
 * Reads take a JSON pointer and a fallback, which is returned when the path leads nowhere; the
 * number getters throw a type error when the path holds something other than a number. The merge
 * tests compare the whole document with a copy, so a stray change elsewhere fails as well. Each
 * test builds its own Theme, and no change carries over to another test.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/Theme.h"

using gui::Color;
using gui::Theme;
using nlohmann::json;

namespace {

/// Runs f and returns the text of the JSON type error it throws ("" when it throws none).
template <typename F>
std::string typeError(F f)
{
  // Only type_error is caught. A parse error passes through to the calling test, so an empty
  // result cannot hide a different failure.
  try {
    f();
  } catch (const json::type_error& e) {
    return e.what();
  }
  return "";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(Theme, DefaultDocumentHoldsEveryToolkitKey)
{
  // Int and Float rows compare number, Colour rows compare color; the other field is filler.
  enum Kind { Int, Float, Colour };
  struct Case {
    const char* pointer;
    Kind kind;
    double number;
    Color color;
  };
  const std::vector<Case> cases{
      {"/textbox/text-size", Int, 20, {}},
      {"/tab/border/width", Float, 0.75, {}},
      {"/tab/inner-margin", Int, 5, {}},
      {"/tab/button/min-width", Int, 20, {}},
      {"/tab/button/max-width", Int, 160, {}},
      {"/tab/control/width", Int, 20, {}},
      {"/tab/button/hpadding", Int, 10, {}},
      {"/tab/button/vpadding", Int, 2, {}},
      {"/text-size", Int, 16, {}},
      {"/text-color", Colour, 0, Color(255, 255, 255, 160)},
      {"/disabled-text-color", Colour, 0, Color(255, 255, 255, 80)},
      {"/shadow", Colour, 0, Color(0, 0, 0, 128)},
      {"/transparent", Colour, 0, Color(0.0f, 0.0f, 0.0f, 0.0f)},
      {"/icon-color", Colour, 0, Color(255, 255, 255, 160)},
      {"/border/dark", Colour, 0, Color(29, 255)},
      {"/border/light", Colour, 0, Color(92, 255)},
      {"/border/medium", Colour, 0, Color(35, 255)},
      {"/button/text-size", Int, 20, {}},
      {"/button/corner-radius", Int, 0, {}},
      {"/button/focused/grad-top", Colour, 0, Color(64, 255)},
      {"/button/focused/grad-bot", Colour, 0, Color(48, 255)},
      {"/button/unfocused/grad-top", Colour, 0, Color(74, 255)},
      {"/button/unfocused/grad-bot", Colour, 0, Color(58, 255)},
      {"/button/pushed/grad-top", Colour, 0, Color(41, 255)},
      {"/button/pushed/grad-bot", Colour, 0, Color(29, 255)},
      {"/window/unfocused/fill", Colour, 0, Color(43, 230)},
      {"/window/unfocused/title", Colour, 0, Color(220, 160)},
      {"/window/focused/fill", Colour, 0, Color(45, 230)},
      {"/window/focused/title", Colour, 0, Color(255, 190)},
      {"/window/corner-radius", Int, 0, {}},
      {"/window/shadow-size", Int, 10, {}},
      {"/window/header/height", Int, 30, {}},
      {"/window/header/grad-top", Colour, 0, Color(74, 255)},
      {"/window/header/grad-bot", Colour, 0, Color(58, 255)},
      {"/window/header/sep-top", Colour, 0, Color(92, 255)},
      {"/window/header/sep-bot", Colour, 0, Color(29, 255)},
      {"/popup/fill", Colour, 0, Color(50, 255)},
      {"/popup/transparent", Colour, 0, Color(50, 0)},
  };
  Theme theme;
  const json& doc = theme.document();
  // Counts document leaves, not table rows, because flatten() gives one entry per array element.
  // The 14 number rows add 1 each and the 24 colours 4 each: 14 + 96 = 110.
  size_t leaves = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    const json& value = doc.at(json::json_pointer(c.pointer));
    switch (c.kind) {
    case Int:
      // get<double>() converts integers too, so the value check alone would not notice 20 stored
      // as 20.0.
      EXPECT_TRUE(value.is_number_integer());
      EXPECT_EQ(value.get<double>(), c.number);
      leaves += 1;
      break;
    case Float:
      EXPECT_TRUE(value.is_number_float());
      EXPECT_EQ(value.get<double>(), c.number);
      leaves += 1;
      break;
    case Colour:
      ASSERT_TRUE(value.is_array());
      ASSERT_EQ(value.size(), 4u);
      for (const auto& component : value)
        EXPECT_TRUE(component.is_number_float());
      EXPECT_EQ(gui::colorFromJson(value), c.color);
      leaves += 4;
      break;
    }
  }
  // The loop proves that every row is in the document, and equal counts prove the reverse. A new
  // default therefore needs a row in the table.
  EXPECT_EQ(doc.flatten().size(), leaves) << "the default document holds keys that the table lacks";
  // Components are stored as the widened single-precision value.
  EXPECT_EQ(doc["text-color"][3].get<double>(), 0.6274510025978088);
  EXPECT_EQ(Theme::kFontNames, (std::array<const char*, 4>{"sans", "sans-bold", "mono", "icons"}));
}

TEST(Theme, ReadsWithDefaultsAndConversions)
{
  Theme theme;
  EXPECT_EQ(theme.intAt("/text-size", 7), 16);
  EXPECT_EQ(theme.floatAt("/tab/border/width", 0.0f), 0.75f);
  EXPECT_EQ(theme.floatAt("/text-size", 0.0f), 16.0f);
  // An absent key, an absent branch, a step below a number, an index past the last component 3,
  // and "-", which in a JSON pointer means the place after the last element. None of them may
  // throw.
  for (const char* missing : {"/no-such-key", "/window/nothing/x", "/text-size/x", "/shadow/4", "/shadow/-"}) {
    EXPECT_EQ(theme.intAt(missing, 7), 7) << missing;
    EXPECT_EQ(theme.floatAt(missing, 2.5f), 2.5f) << missing;
    EXPECT_EQ(theme.colorAt(missing, Color(1, 2, 3, 4)), Color(1, 2, 3, 4)) << missing;
    EXPECT_EQ(theme.colorAt(missing), Color(0.0f, 0.0f, 0.0f, 0.0f)) << missing;
  }
  EXPECT_EQ(theme.floatAt("/shadow/3", 0.0f), 128.0f / 255.0f);
  EXPECT_EQ(theme.colorAt("/border/light"), Color(92, 255));
  // A value of the wrong shape reads as opaque black, not as the default.
  EXPECT_EQ(theme.colorAt("/text-size", Color(1, 2, 3, 4)), Color(0.0f, 0.0f, 0.0f, 1.0f));

  struct IntCase {
    json stored;
    int32_t expected;
  };
  // Doubles lose their fraction toward zero and stop at the int32_t limits, and NaN gives 0.
  // Stored integers keep their low 32 bits instead: 0x100000005 leaves 5, and -0x100000001 leaves
  // 0xFFFFFFFF, which is -1.
  for (const auto& c : std::vector<IntCase>{{24.9, 24},
                                            {-24.9, -24},
                                            {json(uint64_t(0x100000005)), 5},
                                            {json(int64_t(-0x100000001)), -1},
                                            {1e300, std::numeric_limits<int32_t>::max()},
                                            {-1e300, std::numeric_limits<int32_t>::min()},
                                            {std::nan(""), 0}}) {
    theme.entryAt("/window/header/height") = c.stored;
    EXPECT_EQ(theme.intAt("/window/header/height", 0), c.expected) << c.stored.dump();
  }

  EXPECT_TRUE(contains(typeError([&] { theme.intAt("/text-color", 0); }), "type must be number, but is array"));
  theme.entryAt("/label") = "big";
  theme.entryAt("/flag") = true;
  EXPECT_TRUE(contains(typeError([&] { theme.floatAt("/label", 0.0f); }), "type must be number, but is string"));
  EXPECT_TRUE(contains(typeError([&] { theme.intAt("/flag", 0); }), "type must be number, but is boolean"));
  EXPECT_TRUE(contains(typeError([&] { theme.floatAt("/window", 0.0f); }), "type must be number, but is object"));
  // Without a leading slash the text is no JSON pointer, so this is a parse_error, which typeError
  // would let through.
  EXPECT_THROW(theme.intAt("text-size", 0), json::parse_error);

  // The creating access adds every missing level, and a null it leaves behind is a type error.
  theme.entryAt("/CircuitWidget/grid/spacing") = 15;
  EXPECT_EQ(theme.intAt("/CircuitWidget/grid/spacing", 0), 15);
  // The call alone leaves a null at the new path. The path now exists, so the read below throws
  // instead of falling back to 3.
  theme.entryAt("/window/missing-size");
  EXPECT_TRUE(contains(typeError([&] { theme.intAt("/window/missing-size", 3); }), "type must be number, but is null"));

  // Copied defaults do not follow their source.
  theme.entryAt("/text-color") = gui::colorToJson(Color(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(theme.colorAt("/icon-color"), Color(255, 255, 255, 160));
}

// The expected document starts as a copy of the defaults and gets the same edits by hand. Both
// carry over from step to step, so the order of the blocks matters.
TEST(Theme, MergeWritesLeafByLeaf)
{
  Theme theme;
  json expected = theme.document();

  ASSERT_TRUE(theme.mergeDocument(json::parse(R"({"window": {"header": {"height": 40}}})")));
  expected["window"]["header"]["height"] = 40;
  EXPECT_EQ(theme.document(), expected);

  ASSERT_TRUE(theme.mergeDocument(json::parse(R"({"shadow": [0, 0, 0, 1]})")));
  // json counts 1 and 1.0 as equal, so the comparison does not tell whether a component is stored
  // as integer or float.
  expected["shadow"] = json::array({0, 0, 0, 1});
  EXPECT_EQ(theme.document(), expected);
  EXPECT_EQ(theme.colorAt("/shadow"), Color(0.0f, 0.0f, 0.0f, 1.0f));

  // A shorter array replaces only the components it gives; any number may replace any number.
  ASSERT_TRUE(theme.mergeDocument(json::parse(R"({"border": {"dark": [1, 0.5]}, "text-size": 18.5})")));
  expected["border"]["dark"][0] = 1;
  expected["border"]["dark"][1] = 0.5;
  expected["text-size"] = 18.5;
  EXPECT_EQ(theme.document(), expected);
  EXPECT_EQ(theme.intAt("/text-size", 0), 18);

  // Keys new to the document are added whole; empty objects and arrays change nothing, wherever
  // they stand.
  ASSERT_TRUE(theme.mergeDocument(json::parse(
      R"({"CircuitWidget": {"bg-color": [0.1, 0.2, 0.3, 1], "grid": {}, "marks": [[], 4]},
          "window": {}, "popup": {"fill": []}, "empty": {"deeper": {}}})")));
  expected["CircuitWidget"]["bg-color"] = json::array({0.1, 0.2, 0.3, 1});
  // The empty array at index 0 writes nothing, but the 4 at index 1 makes the array two long,
  // which leaves null in the gap. "grid" and "empty" hold no leaf and leave no key behind.
  expected["CircuitWidget"]["marks"] = json::array({nullptr, 4});
  EXPECT_EQ(theme.document(), expected);
  for (const char* nothing : {"{}", "[]"})
    EXPECT_TRUE(theme.mergeDocument(json::parse(nothing)));
  EXPECT_EQ(theme.document(), expected);

  // A path whose value was nulled takes any value of the default's type again.
  theme.entryAt("/window/shadow-size") = nullptr;
  // The slot is null now, so the type is judged by the default, the integer 10: the string is
  // refused and 12 goes in.
  EXPECT_FALSE(theme.mergeDocument(json::parse(R"({"window": {"shadow-size": "wide"}})")));
  ASSERT_TRUE(theme.mergeDocument(json::parse(R"({"window": {"shadow-size": 12}})")));
  EXPECT_EQ(theme.intAt("/window/shadow-size", 0), 12);
}

TEST(Theme, MergeRefusesMistypedDocumentsWhole)
{
  // Wraps a 1 in one array more than kMaxMergeDepth. The brackets must balance, or json::parse
  // would throw before the merge is reached.
  std::string tooDeep = R"({"deep": )";
  for (int i = 0; i < Theme::kMaxMergeDepth + 1; ++i)
    tooDeep += "[";
  tooDeep += "1";
  for (int i = 0; i < Theme::kMaxMergeDepth + 1; ++i)
    tooDeep += "]";
  tooDeep += "}";

  struct Case {
    std::string document;
    std::string pointer;
  };
  // A wrong component is reported at its own index, but an array that is too long at the array
  // itself.
  const std::vector<Case> cases{
      {R"({"text-size": "big"})", "/text-size"},
      {R"({"text-size": null})", "/text-size"},
      {R"({"text-size": true})", "/text-size"},
      {R"({"text-size": {"em": 2}})", "/text-size"},
      {R"({"shadow": 5})", "/shadow"},
      {R"({"shadow": [0, "x", 0, 1]})", "/shadow/1"},
      {R"({"shadow": [0, 0, 0, 1, 1]})", "/shadow"},
      {R"({"shadow": {"0": 1}})", "/shadow"},
      {R"({"window": [1, 2]})", "/window"},
      {R"({"window": {"header": {"height": [30]}}})", "/window/header/height"},
      // Good leaves before and after the bad one are not merged either.
      {R"({"a-new-key": 1, "button": {"text-size": false}, "window": {"header": {"height": 41}}})",
       "/button/text-size"},
      {"null", ""},
      {"5", ""},
      {"[1]", ""},
      {tooDeep, "/deep/0/0/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document.substr(0, 80));
    Theme theme;
    const json before = theme.document();
    std::string error;
    EXPECT_FALSE(theme.mergeDocument(json::parse(c.document), &error));
    // Looks for an opening quote and the pointer, with no closing quote. The deep case can thus
    // name just the start of its path, and the root cases ask only for a quote.
    EXPECT_TRUE(contains(error, "\"" + c.pointer)) << error;
    EXPECT_EQ(theme.document(), before);
    // Every reader keeps working after a refused merge.
    const json leaves = theme.document().flatten();
    // The keys of flatten() are JSON pointers and go straight to floatAt. items() refers to the
    // json it is called on, so the flattened copy needs a name that lives through the loop.
    for (const auto& leaf : leaves.items())
      EXPECT_NO_THROW(theme.floatAt(leaf.key(), 0.0f)) << leaf.key();
  }
}
