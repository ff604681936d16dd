// The editor's theme: its keys, and the theme files saved and loaded through an injected chooser.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/TALVOTheme.h"
#include "platform/FileDialog.h"

using gui::Color;
using nlohmann::json;
using synui::TALVOTheme;

namespace {

// Checks the theme document key by key and then drives saveThemeFile and loadThemeFile against
// real files in a temporary folder. The fixture replaces the platform's file chooser: a test puts
// a path in answer, makes the call, and then reads saves, alerts and afterMerges to see which
// dialogs, messages and merge callbacks it caused. Documents are compared as whole JSON values, so
// a change to an unrelated key fails a test as surely as a missing one. Load cases start from a
// fresh theme, which keeps a merge in one case out of the next.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// Answers every file dialog with a set path and records what it was asked; collects the alerts;
/// works in a folder of its own, removed afterwards.
class ThemeFiles : public testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/talvo-theme-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    // The call hands back the chooser that was installed before, which TearDown needs. The lambda
    // captures this, so it must not stay installed once the fixture is gone.
    m_previous = platform::setFileChooser([this](const std::vector<platform::FileType>& types, bool save) {
      EXPECT_EQ(types.size(), 1u);
      for (const auto& type : types)
        EXPECT_EQ(type.extension + " " + type.description, "json TALVOSynth theme");
      saves.push_back(save);
      return answer;
    });
  }
  void TearDown() override
  {
    // The old chooser goes back first, because the installed lambda still refers to this fixture.
    platform::setFileChooser(m_previous);
    std::filesystem::remove_all(dir);
  }

  // Builds a callback that checks the title on the spot and stores just the text, so tests compare
  // alerts as a plain list of messages.
  synui::ThemeAlert alert()
  {
    return [this](const std::string& title, const std::string& text) {
      EXPECT_EQ(title, "Error");
      alerts.push_back(text);
    };
  }

  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // loader opens the file.
  void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string read(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    // Copies the raw bytes, white space included. A file that cannot be opened yields an empty
    // string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  /// Loads a file holding text into the theme, as the "Load Theme" button does.
  bool loadText(gui::Theme& theme, const std::string& text)
  {
    // The same file is overwritten on each call, and answer keeps pointing at it afterwards.
    answer = dir + "/in.json";
    write(answer, text);
    return synui::loadThemeFile(theme, alert(), [this] { ++afterMerges; });
  }

  std::string dir;
  // The path the chooser returns; an empty string stands for a cancelled dialog.
  std::string answer;
  // One entry per dialog shown, in order: true for a save dialog, false for a load dialog.
  std::vector<bool> saves;
  std::vector<std::string> alerts;
  // Counts runs of the callback passed to loadThemeFile, which must stay at 0 when a file is
  // refused.
  int afterMerges = 0;

private:
  platform::FileChooser m_previous;
};

} // namespace

TEST(TALVOTheme, HoldsTheToolkitKeysAndTheEditorKeysWithTheirDefaults)
{
  // Separates floating-point from integer entries because JSON stores them as different number
  // types, and the test checks the stored type as well as the value.
  enum Kind { Colour, Float, Integer };
  struct Case {
    const char* pointer;
    Kind kind;
    Color colour;
    double number;
  };
  const std::vector<Case> cases{
      {"/CircuitWidget/bg-color", Colour, Color(30, 30, 30, 255), 0},
      {"/DefaultUnitWidget/bg-color", Colour, Color(0.3f, 0.3f, 0.3f, 0.9f), 0},
      {"/DefaultUnitWidget/title/bg-color", Colour, Color(0.325f, 0.325f, 0.325f, 1.0f), 0},
      {"/DefaultUnitWidget/output/bg-color", Colour, Color(0.24f, 0.16f, 0.09f, 1.0f), 0},
      {"/DefaultUnitWidget/input/bg-color", Colour, Color(0.09f, 0.16f, 0.24f, 1.0f), 0},
      {"/DefaultUnitWidget/focused/shadow-size", Float, Color(), 15.0},
      {"/DefaultUnitWidget/focused/shadow-feather", Float, Color(), 0.5},
      {"/DefaultUnitWidget/focused/shadow-color", Colour, Color(0.32f, 0.9f, 0.9f, 0.9f), 0},
      {"/DefaultUnitWidget/hovered/shadow-size", Float, Color(), 5.0},
      // The single-precision value widened, not the double 0.46.
      {"/DefaultUnitWidget/hovered/shadow-feather", Float, Color(), double(0.46f)},
      {"/DefaultUnitWidget/hovered/shadow-color", Colour, Color(0.8f, 0.8f, 0.8f, 0.5f), 0},
      {"/SummerUnitWidget/bg-color", Colour, Color(140, 73, 191, 255), 0},
      {"/SummerUnitWidget/fg-color", Colour, Color(3, 88, 88, 255), 0},
      {"/GainUnitWidget/bg-color", Colour, Color(127, 32, 11, 255), 0},
      {"/GainUnitWidget/fg-color", Colour, Color(32, 33, 68, 255), 0},
      {"/OscilloscopeWidget/bg-color", Colour, Color(20, 20, 20, 255), 0},
      {"/OscilloscopeWidget/fg-color", Colour, Color(255, 192, 0, 128), 0},
      {"/OscilloscopeWidget/text-color", Colour, Color(240, 240, 240, 192), 0},
      {"/OscilloscopeWidget/tick-color", Colour, Color(219, 255, 0, 25), 0},
      {"/OscilloscopeWidget/tick-label-color", Colour, Color(210, 214, 57, 250), 0},
      {"/ContextMenu/text-size", Integer, Color(), 20},
      {"/ContextMenu/bg-color", Colour, Color(0.3f, 0.3f, 0.3f, 0.9f), 0},
      {"/ContextMenu/hover-color", Colour, Color(0.15f, 0.15f, 0.15f, 1.0f), 0},
      {"/ContextMenu/margin-color", Colour, Color(0.2f, 0.2f, 0.2f, 0.9f), 0},
  };
  // Ties the table to the count: a key added to or dropped from it has to be matched here too.
  ASSERT_EQ(cases.size(), 24u);

  TALVOTheme theme;
  // Exactly the toolkit's document with the 24 editor keys added.
  json expected = gui::Theme().document();
  // Each table key is copied from the theme into the toolkit's document. The values are checked
  // one by one here, so the comparison after the loop is left to prove that the theme has no key
  // outside the table and altered none of the toolkit's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    const json::json_pointer pointer(c.pointer);
    // Has to stop the test on failure, since at() throws for a pointer that does not resolve.
    ASSERT_TRUE(theme.document().contains(pointer));
    const json& value = theme.document().at(pointer);
    expected[pointer] = value;
    if (c.kind == Colour) {
      ASSERT_TRUE(value.is_array() && value.size() == 4);
      // Components must be stored as floats even when they are whole, such as an alpha of 1.0.
      for (const auto& component : value)
        EXPECT_TRUE(component.is_number_float());
      EXPECT_EQ(theme.colorAt(c.pointer), c.colour);
    } else {
      EXPECT_TRUE(c.kind == Float ? value.is_number_float() : value.is_number_integer());
      // Exact equality is intended: 15.0 and 0.5 have exact binary forms, and 0.46f is widened the
      // same way on both sides.
      EXPECT_EQ(value.get<double>(), c.number);
    }
  }
  // 0.46f widened to double is about 0.4600000083, so it differs from the double literal.
  EXPECT_NE(theme.document().at(json::json_pointer("/DefaultUnitWidget/hovered/shadow-feather")).get<double>(), 0.46);
  EXPECT_EQ(theme.document(), expected);
}

TEST_F(ThemeFiles, SavesTheWholeDocumentIndentedByFourAndLoadsItBack)
{
  TALVOTheme saved;
  // entryAt gives write access to the document itself. The three edits cover an array, an integer
  // and a floating-point entry.
  saved.entryAt("/text-color") = gui::colorToJson(Color(1.0f, 0.0f, 0.0f, 1.0f));
  saved.entryAt("/ContextMenu/text-size") = 24;
  saved.entryAt("/DefaultUnitWidget/focused/shadow-size") = 7.5;
  answer = dir + "/dark.json";
  synui::saveThemeFile(saved, alert());
  EXPECT_EQ(saves, std::vector<bool>{true});
  EXPECT_TRUE(alerts.empty());

  const std::string text = read(answer);
  EXPECT_EQ(json::parse(text), saved.document());
  // Members of the top level start 4 spaces in, those one level down 8; no line break at the end.
  EXPECT_EQ(text.substr(0, 7), "{\n    \"");
  // Array elements sit a level deeper again, 12 spaces in.
  EXPECT_TRUE(contains(text, "\n        \"bg-color\": [\n            "));
  EXPECT_EQ(text.back(), '}');
  // Pins the file byte for byte to the library's own dump, which the parsed comparison above
  // cannot do because it ignores layout.
  EXPECT_EQ(text, saved.document().dump(4));

  TALVOTheme loaded;
  // answer still holds the path just saved, so this reads that file back.
  EXPECT_TRUE(synui::loadThemeFile(loaded, alert(), [this] { ++afterMerges; }));
  EXPECT_EQ(saves, (std::vector<bool>{true, false}));
  EXPECT_EQ(loaded.document(), saved.document());
  EXPECT_EQ(afterMerges, 1);
  EXPECT_TRUE(alerts.empty());

  // Saving again replaces the file rather than adding to it.
  synui::saveThemeFile(TALVOTheme(), alert());
  // Had the second save been appended, the parse would fail on the text after the first document.
  EXPECT_EQ(json::parse(read(answer)), TALVOTheme().document());
}

TEST_F(ThemeFiles, LoadingChangesExactlyTheKeysTheFileHolds)
{
  struct Case {
    std::string file;
    std::vector<std::pair<std::string, json>> changes;
  };
  // The array case shows that arrays merge by index: [0.5] over a four-component colour replaces
  // component 0 and leaves 1 to 3 alone. In the last case "{}" takes 2 bytes, so limit - 2 spaces
  // bring the file to exactly the limit.
  const std::vector<Case> cases{
      {R"({"text-color": [1, 0, 0, 1]})", {{"/text-color", json::array({1, 0, 0, 1})}}},
      {R"({"window": {"header": {"height": 40}}})", {{"/window/header/height", 40}}},
      {R"({"ContextMenu": {"text-size": 24.5}, "CircuitWidget": {"bg-color": [0.5]}})",
       {{"/ContextMenu/text-size", 24.5}, {"/CircuitWidget/bg-color/0", 0.5}}},
      // Keys the theme does not know yet are added; empty objects and arrays change nothing.
      {R"({"Scope": {"grid": 3}, "shadow": [], "popup": {}})", {{"/Scope/grid", 3}}},
      // White space may follow the document; a file may be as large as the limit.
      {"{}" + std::string(synui::kMaxThemeFileBytes - 2, ' '), {}},
  };
  for (const auto& c : cases) {
    // Cuts the trace to 80 characters, because one case is as long as the size limit.
    SCOPED_TRACE(c.file.substr(0, 80));
    TALVOTheme theme;
    json expected = theme.document();
    for (const auto& [pointer, value] : c.changes)
      expected[json::json_pointer(pointer)] = value;
    afterMerges = 0;
    EXPECT_TRUE(loadText(theme, c.file));
    // The library compares integers and floats by value, so a stored 1 equals 1.0 here and the
    // check does not fix the number type.
    EXPECT_EQ(theme.document(), expected);
    EXPECT_EQ(afterMerges, 1);
  }
  // The list is not cleared between cases, so this covers the whole loop.
  EXPECT_TRUE(alerts.empty());
}

TEST_F(ThemeFiles, RefusesAFileThatIsNotJsonOrDoesNotFitTheThemeWhole)
{
  struct Case {
    std::string file;
    std::string error;
  };
  // Each error is a fragment looked for in the alert. The last file is blank and one byte over the
  // limit; blank text would otherwise be a parse error, so the size message shows that the length
  // is checked before parsing.
  const std::vector<Case> cases{
      {"{\"text-color\": [1, 0", "parse error"},
      {"", "parse error"},
      {R"({"text-color": [1, 0, 0, 1]} {})", "parse error"},
      // The good key before the bad one is not merged either.
      {R"({"text-color": [1, 0, 0, 1], "text-size": "big"})", "(/text-size) type must be number, but is string"},
      {R"({"text-color": "red"})", "(/text-color) type must be array, but is string"},
      {R"({"text-color": [1, 0, "x", 1]})", "(/text-color/2) type must be number, but is string"},
      {R"({"text-color": [1, 0, 0, 1, 1]})", "(/text-color) array index 4 is out of range"},
      {R"({"ContextMenu": {"text-size": true}})", "(/ContextMenu/text-size) type must be number, but is boolean"},
      {R"({"DefaultUnitWidget": {"hovered": {"shadow-size": null}}})", "type must be number, but is null"},
      {R"({"window": 5})", "(/window) type must be object, but is number"},
      {R"({"window": {"header": {"height": {"px": 3}}}})", "type must be number, but is object"},
      {"[1]", "type must be object, but is array"},
      {"null", "type must be object, but is null"},
      {std::string(synui::kMaxThemeFileBytes + 1, ' '), "at most 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 80));
    TALVOTheme theme;
    const json before = theme.document();
    alerts.clear();
    afterMerges = 0;
    EXPECT_FALSE(loadText(theme, c.file));
    // Stops the test when there is no alert, since alerts[0] is read next.
    ASSERT_EQ(alerts.size(), 1u);
    // rfind with position 0 tries just the start of the string, which makes this a starts-with
    // check.
    EXPECT_EQ(alerts[0].rfind("Unable to load preset!\n", 0), 0u) << alerts[0];
    EXPECT_TRUE(contains(alerts[0], c.error)) << alerts[0];
    EXPECT_EQ(theme.document(), before);
    EXPECT_EQ(afterMerges, 0);
  }

  // A value that went null is held against its default.
  TALVOTheme theme;
  theme.entryAt("/window/shadow-size") = nullptr;
  const json before = theme.document();
  alerts.clear();
  EXPECT_FALSE(loadText(theme, R"({"window": {"shadow-size": "wide"}})"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(contains(alerts[0], "/window/shadow-size")) << alerts[0];
  EXPECT_EQ(theme.document(), before);
}

TEST(TALVOTheme, CheckThrowsTheLibraryErrorAndChangesNothing)
{
  TALVOTheme theme;
  // The empty object at index 3 is accepted because it changes nothing. Index 4 lies past the four
  // components, so the error is out_of_range and not a type error about "x".
  EXPECT_THROW(synui::checkThemeDocument(theme, json::parse(R"({"popup": {"fill": [0, 0, 0, {}, "x"]}})")),
               json::out_of_range);
  try {
    synui::checkThemeDocument(theme, json::parse(R"({"tab": {"border": {"width": "thin"}}})"));
    // Reached just when nothing was thrown. An exception of another type passes the catch and
    // fails the test as well.
    ADD_FAILURE() << "no error";
  } catch (const json::type_error& e) {
    EXPECT_TRUE(contains(e.what(), "(/tab/border/width) type must be number, but is string")) << e.what();
  }
  // Empty containers pass even where the theme holds another type, and an unknown key has nothing
  // to be checked against.
  EXPECT_NO_THROW(synui::checkThemeDocument(theme, json::parse(R"({"shadow": {}, "text-size": [], "new": "x"})")));
  EXPECT_EQ(theme.document(), TALVOTheme().document());
}

TEST_F(ThemeFiles, ReportsPathsThatCannotBeOpenedOrWritten)
{
  struct Case {
    bool save;
    std::string path;
    std::string alert;
  };
  // Missing parent folders are not created by a save, and a folder given as the file to load is
  // reported like a file that does not exist.
  const std::vector<Case> cases{
      {true, dir, "Unable to open \"" + dir + "\" for writing."},
      {true, dir + "/missing/theme.json", "Unable to open \"" + dir + "/missing/theme.json\" for writing."},
      // Opens, but nothing can be written: the save must not pass for done.
      {true, "/dev/full", "Unable to write \"/dev/full\"."},
      {false, dir + "/none.json", "Unable to open \"" + dir + "/none.json\" for reading."},
      {false, dir, "Unable to open \"" + dir + "\" for reading."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TALVOTheme theme;
    const json before = theme.document();
    answer = c.path;
    alerts.clear();
    if (c.save)
      synui::saveThemeFile(theme, alert());
    else
      EXPECT_FALSE(synui::loadThemeFile(theme, alert(), [this] { ++afterMerges; }));
    // Comparing the whole list demands exactly one alert with exactly this text, without the
    // "Unable to load preset!" line that refused contents get.
    EXPECT_EQ(alerts, std::vector<std::string>{c.alert});
    EXPECT_EQ(theme.document(), before);
  }
  EXPECT_EQ(afterMerges, 0);
}

TEST_F(ThemeFiles, CancellingTheChooserDoesNothing)
{
  TALVOTheme theme;
  const json before = theme.document();
  answer.clear();
  synui::saveThemeFile(theme, alert());
  EXPECT_FALSE(synui::loadThemeFile(theme, alert(), [this] { ++afterMerges; }));
  // Both dialogs were shown, so it is the empty answer that stopped each operation.
  EXPECT_EQ(saves, (std::vector<bool>{true, false}));
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(afterMerges, 0);
  EXPECT_EQ(theme.document(), before);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(ThemeFiles, AnErrorAfterTheMergeIsShownAndTheMergeStays)
{
  TALVOTheme theme;
  answer = dir + "/in.json";
  write(answer, R"({"text-size": 18})");
  // The callback reads a colour array as an integer, which throws after the file has been merged.
  // The load still returns true, and the error reaches the user through the alert.
  EXPECT_TRUE(synui::loadThemeFile(theme, alert(), [&] { theme.intAt("/text-color", 0); }));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].rfind("Unable to load preset!\n", 0), 0u) << alerts[0];
  EXPECT_TRUE(contains(alerts[0], "type must be number, but is array")) << alerts[0];
  EXPECT_EQ(theme.intAt("/text-size", 0), 18);
}
