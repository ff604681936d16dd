// The theme window's form on an image screen: its rows in order, each bound to its own key, and the
// Save Theme and Load Theme buttons through an injected file chooser.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/TALVOTheme.h"
#include "editor/ThemeForm.h"
#include "platform/FileDialog.h"
#include "tests/toolkit/WidgetTestUtil.h"

using namespace widgettest;
using gui::Color;
using nlohmann::json;
using ColorField = gui::detail::FormWidget<Color>;
using FloatField = gui::detail::FormWidget<float>;
using IntField = gui::detail::FormWidget<int>;

namespace {

/// A row as the user sees it: the group it opens ("" for none), its label, its key and its kind.
struct ExpectedRow {
  // Must be an empty string and not null when no group opens, because the row loop tests its first
  // character.
  const char* group;
  // Has to be unique in the table, since field() returns the field after the first label that
  // matches.
  const char* label;
  // A JSON pointer into the theme document. It can differ from the label: "Sum/bg-color" is bound
  // to "/SummerUnitWidget/bg-color".
  const char* key;
  char kind; // 'c' colour, 'f' float, 'i' integer
};

// The order is part of the expectation, and a row's index also produces its distinct test value.
const std::vector<ExpectedRow> kRows{
    {"CircuitWidget", "CircuitWidget/bg-color", "/CircuitWidget/bg-color", 'c'},
    {"Sum", "Sum/bg-color", "/SummerUnitWidget/bg-color", 'c'},
    {"", "Sum/fg-color", "/SummerUnitWidget/fg-color", 'c'},
    {"Gain", "Gain/bg-color", "/GainUnitWidget/bg-color", 'c'},
    {"", "Gain/fg-color", "/GainUnitWidget/fg-color", 'c'},
    {"DefaultUnitWidget", "DefaultUnitWidget/bg-color", "/DefaultUnitWidget/bg-color", 'c'},
    {"", "DefaultUnitWidget/title/bg-color", "/DefaultUnitWidget/title/bg-color", 'c'},
    {"", "DefaultUnitWidget/output/bg-color", "/DefaultUnitWidget/output/bg-color", 'c'},
    {"", "DefaultUnitWidget/input/bg-color", "/DefaultUnitWidget/input/bg-color", 'c'},
    {"", "DefaultUnitWidget/focused/shadow-size", "/DefaultUnitWidget/focused/shadow-size", 'f'},
    {"", "DefaultUnitWidget/focused/shadow-feather", "/DefaultUnitWidget/focused/shadow-feather", 'f'},
    {"", "DefaultUnitWidget/focused/shadow-color", "/DefaultUnitWidget/focused/shadow-color", 'c'},
    {"", "DefaultUnitWidget/hovered/shadow-size", "/DefaultUnitWidget/hovered/shadow-size", 'f'},
    {"", "DefaultUnitWidget/hovered/shadow-feather", "/DefaultUnitWidget/hovered/shadow-feather", 'f'},
    {"", "DefaultUnitWidget/hovered/shadow-color", "/DefaultUnitWidget/hovered/shadow-color", 'c'},
    {"OscilloscopeWidget", "OscilloscopeWidget/bg-color", "/OscilloscopeWidget/bg-color", 'c'},
    {"", "OscilloscopeWidget/fg-color", "/OscilloscopeWidget/fg-color", 'c'},
    {"", "OscilloscopeWidget/text-color", "/OscilloscopeWidget/text-color", 'c'},
    {"", "OscilloscopeWidget/tick-color", "/OscilloscopeWidget/tick-color", 'c'},
    {"", "OscilloscopeWidget/tick-label-color", "/OscilloscopeWidget/tick-label-color", 'c'},
    {"ContextMenu", "ContextMenu/text-size", "/ContextMenu/text-size", 'i'},
    {"", "ContextMenu/bg-color", "/ContextMenu/bg-color", 'c'},
    {"", "ContextMenu/margin-color", "/ContextMenu/margin-color", 'c'},
    {"", "ContextMenu/hover-color", "/ContextMenu/hover-color", 'c'},
    {"Spacing", "Standard Font Size", "/text-size", 'i'},
    {"", "Button Font Size", "/button/text-size", 'i'},
    {"", "Text Box Font Size", "/textbox/text-size", 'i'},
    {"", "Window Corner Radius", "/window/corner-radius", 'i'},
    {"", "Window Drop Shadow Size", "/window/shadow-size", 'i'},
    {"", "Button Corner Radius", "/button/corner-radius", 'i'},
    {"Global Colors", "Border Dark", "/border/dark", 'c'},
    {"", "Border Light", "/border/light", 'c'},
    {"", "Border Medium", "/border/medium", 'c'},
    {"", "Drop Shadow", "/shadow", 'c'},
    {"", "Icon Color", "/icon-color", 'c'},
    {"", "Text Color", "/text-color", 'c'},
    {"", "Disabled Text Color", "/disabled-text-color", 'c'},
    {"Button Colors", "Button Top (Unfocused)", "/button/unfocused/grad-top", 'c'},
    {"", "Button Bot (Unfocused)", "/button/unfocused/grad-bot", 'c'},
    {"", "Button Top (Focused)", "/button/focused/grad-top", 'c'},
    {"", "Button Bot (Focused)", "/button/focused/grad-bot", 'c'},
    {"", "Button Top (Pushed)", "/button/pushed/grad-top", 'c'},
    {"", "Button Bot (Pushed)", "/button/pushed/grad-bot", 'c'},
    {"Window Colors", "Window Fill (Unfocused)", "/window/unfocused/fill", 'c'},
    {"", "Window Title (Unfocused)", "/window/unfocused/title", 'c'},
    {"", "Window Fill (Focused)", "/window/focused/fill", 'c'},
    {"", "Window Title (Focused)", "/window/focused/title", 'c'},
    {"", "Window Header Top", "/window/header/grad-top", 'c'},
    {"", "Window Header Bot", "/window/header/grad-bot", 'c'},
    {"", "Window Header Sep Top", "/window/header/sep-top", 'c'},
    {"", "Window Header Sep Bot", "/window/header/sep-bot", 'c'},
    {"", "Window Popup", "/popup/fill", 'c'},
};

// The tolerance of 1e-4 absorbs float rounding yet stays far below 1/64, about 0.016, the step
// between the test colours of neighbouring rows.
void expectColorNear(const Color& shown, const Color& expected, const std::string& what)
{
  EXPECT_NEAR(shown.r, expected.r, 1e-4) << what;
  EXPECT_NEAR(shown.g, expected.g, 1e-4) << what;
  EXPECT_NEAR(shown.b, expected.b, 1e-4) << what;
  EXPECT_NEAR(shown.a, expected.a, 1e-4) << what;
}

/// The editor theme on a tall image screen, the form in a plain widget inside a window, a chooser that answers with a
/// set path, and the alerts and relayouts collected; files go to a folder of the test's own.
class ThemeForm : public ImageScreenTest {
protected:
  void SetUp() override
  {
    // Tall enough for the whole form, so that every row can be clicked.
    imageSize = {400, 2200};
    ImageScreenTest::SetUp();
    // Comes before the form is built, because rows such as "Sum/bg-color" bind to keys that the
    // editor's theme adds to the toolkit's.
    screen->applyTheme(new synui::TALVOTheme());
    // The colour fields open their popups beside a window.
    auto* window = new gui::Window(screen, "Theme");
    window->setPosition({0, 0});
    window->setFixedSize(imageSize);
    parent = new gui::Widget(window);
    parent->setPosition({0, 30});
    parent->setFixedSize({400, 0});
    // The form gets two callbacks: one collects alerts, the other stands in for the relayout after
    // a load and records what the "Text Color" row shows at that moment.
    form = std::make_unique<synui::ThemeForm>(
        screen, parent,
        [this](const std::string& title, const std::string& text) {
          EXPECT_EQ(title, "Error");
          alerts.push_back(text);
        },
        [this] {
          // The rows are refreshed after the lay-out, not before.
          textColorAtRelayout = field<ColorField>("Text Color")->currentColor();
          // Counts relayouts over the whole test; nothing resets it.
          ++relayouts;
        });
    char folder[] = "/tmp/talvo-themeform-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    // Keeps the previous chooser for TearDown. The file types are ignored here, as these tests
    // look at the form and not at the dialog's filter.
    previousChooser = platform::setFileChooser([this](const std::vector<platform::FileType>&, bool save) {
      saves.push_back(save);
      return answer;
    });
    // Gives the rows and buttons their places, so that a click on a widget lands on it.
    layOut();
  }
  void TearDown() override
  {
    // Undone first, since the installed lambda captures this fixture.
    platform::setFileChooser(previousChooser);
    std::filesystem::remove_all(dir);
    form.reset();
  }

  void layOut() { screen->layoutChildren(screen->drawingContext()); }
  // Looks the theme up on each call, so it follows a theme applied later. It returns a reference
  // to the live document: a test that needs a snapshot must copy it into a json variable.
  const json& document() { return screen->theme()->document(); }

  /// The field beside the label.
  template <typename Field>
  Field* field(const std::string& label)
  {
    // A row's field is the child right after its label, so the scan stops one short of the end and
    // i + 1 stays in range. The result is null if no label matches or the field is of another type
    // than asked for.
    for (int i = 0; i + 1 < parent->childCount(); ++i) {
      auto* caption = dynamic_cast<gui::Label*>(parent->childAt(i));
      if (caption && caption->caption() == label)
        return dynamic_cast<Field*>(parent->childAt(i + 1));
    }
    return nullptr;
  }
  gui::Button* button(const std::string& caption)
  {
    // Colour fields are buttons too and are skipped, so a match is a plain button. Returns null
    // when no caption matches.
    for (gui::Widget* w : parent->children())
      if (auto* b = dynamic_cast<gui::Button*>(w); b && !dynamic_cast<ColorField*>(w) && b->caption() == caption)
        return b;
    return nullptr;
  }
  void loadFile(const std::string& text)
  {
    answer = dir + "/load.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // click makes the form read it.
    std::ofstream(answer, std::ios::binary) << text;
    click(button("Load Theme"));
  }

  gui::Widget* parent = nullptr;
  std::unique_ptr<synui::ThemeForm> form;
  std::vector<std::string> alerts;
  int relayouts = 0;
  // The colour shown by the "Text Color" row while the relayout callback ran, used to prove the
  // order of relayout and refresh.
  Color textColorAtRelayout;
  // dir is the temporary folder; answer is the path the chooser returns for both saving and
  // loading.
  std::string dir, answer;
  std::vector<bool> saves;
  platform::FileChooser previousChooser;
};

} // namespace

TEST_F(ThemeForm, HasItsRowsInOrderEachReadingAndWritingItsOwnKey)
{
  // Guards the table itself: a row added or removed has to be matched by this count.
  ASSERT_EQ(kRows.size(), 52u);
  // Both sides are flattened to lines such as "label Sum/bg-color" and "c field", so one
  // comparison covers kind, caption and order, and a failure prints readably.
  std::vector<std::string> expected, built;
  for (const auto& row : kRows) {
    if (*row.group)
      expected.push_back(std::string("group ") + row.group);
    expected.push_back(std::string("label ") + row.label);
    expected.push_back(std::string(1, row.kind) + " field");
  }
  expected.push_back("button Save Theme");
  expected.push_back("button Load Theme");
  // The tests run from the narrower type to the wider one. Groups and row captions are both
  // labels, and the bold font is what tells them apart.
  for (gui::Widget* w : parent->children()) {
    // A colour field is a button too.
    if (dynamic_cast<ColorField*>(w))
      built.push_back("c field");
    else if (auto* b = dynamic_cast<gui::Button*>(w))
      built.push_back("button " + b->caption());
    else if (auto* l = dynamic_cast<gui::Label*>(w))
      built.push_back((l->font() == gui::Theme::kFontSansBold ? "group " : "label ") + l->caption());
    else if (dynamic_cast<FloatField*>(w))
      built.push_back("f field");
    else if (dynamic_cast<IntField*>(w))
      built.push_back("i field");
    else
      built.push_back("other");
  }
  EXPECT_EQ(built, expected);
  // One refresh function per row; with fewer, some row would go on showing an old value after a
  // load.
  EXPECT_EQ(form->builder().refreshFunctions().size(), kRows.size());

  // A distinct value at every key: each row must show its own key's value, and write only its key.
  gui::Theme& theme = *screen->theme();
  // Red and blue depend on the row: row 10 gets red 10/64 = 0.15625 and blue 0.84375. The highest
  // index, 51, gives 51/64, about 0.8, so components stay within 0 to 1. Green carries the shift,
  // 0.25 for the value first shown and 0.75 for the one written, so the two never match.
  const auto distinctColor = [](size_t i, float shift) { return Color(i / 64.0f, shift, 1.0f - i / 64.0f, 0.5f); };
  for (size_t i = 0; i < kRows.size(); ++i) {
    // Numbers are distinct by row too: the float row at index 9 holds 9.5 and the integer row at
    // index 20 holds 120.
    json& entry = theme.entryAt(kRows[i].key);
    if (kRows[i].kind == 'c')
      entry = gui::colorToJson(distinctColor(i, 0.25f));
    else if (kRows[i].kind == 'f')
      entry = 0.5 + double(i);
    else
      entry = 100 + int(i);
  }
  // The entries were changed directly in the document, so the fields have to be told to read them
  // again.
  form->refresh();
  for (size_t i = 0; i < kRows.size(); ++i) {
    const ExpectedRow& row = kRows[i];
    const json before = document();
    // Starts as a copy of before and receives just this row's change, which makes it the document
    // a correct row should leave behind.
    json after = before;
    if (row.kind == 'c') {
      auto* f = field<ColorField>(row.label);
      ASSERT_NE(f, nullptr) << row.label;
      expectColorNear(f->currentColor(), distinctColor(i, 0.25f), row.label);
      // Calls the handler directly with a new colour, without opening the popup.
      f->colorHandler()(distinctColor(i, 0.75f));
      after[json::json_pointer(row.key)] = gui::colorToJson(distinctColor(i, 0.75f));
    } else if (row.kind == 'f') {
      auto* f = field<FloatField>(row.label);
      ASSERT_NE(f, nullptr) << row.label;
      EXPECT_FLOAT_EQ(f->currentValue(), 0.5f + float(i)) << row.label;
      // Passes the text as if it had been entered. 2.5 has an exact float form, so the stored
      // number equals the double expected below.
      f->textHandler()("2.5");
      after[json::json_pointer(row.key)] = 2.5;
    } else {
      auto* f = field<IntField>(row.label);
      ASSERT_NE(f, nullptr) << row.label;
      EXPECT_EQ(f->currentValue(), 100 + int(i)) << row.label;
      f->textHandler()("7");
      after[json::json_pointer(row.key)] = 7;
    }
    // Compares patches from the same starting document: they agree when the row wrote its own key
    // and no other, and a failure prints a short patch in place of two whole themes.
    EXPECT_EQ(json::diff(before, document()), json::diff(before, after)) << row.label;
  }
}

TEST_F(ThemeForm, SavesAnEditedThemeThatLoadsIntoAFreshThemeChangingExactlyTheEditedKeys)
{
  // Goes through typed input, while the colour below goes straight to its handler; both edits must
  // reach the document.
  type(field<IntField>("Standard Font Size"), "23");
  field<ColorField>("Text Color")->colorHandler()(Color(0.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_EQ(document()["text-size"], 23);
  // A copy, because document() refers to the live theme, which is replaced below.
  const json edited = document();

  answer = dir + "/saved.json";
  click(button("Save Theme"));
  EXPECT_EQ(saves, std::vector<bool>{true});
  EXPECT_TRUE(alerts.empty());

  // A fresh theme takes the screen's place: the rows follow it.
  screen->applyTheme(new synui::TALVOTheme());
  const json fresh = document();
  form->refresh();
  // 16 is the fresh theme's size, so the row has dropped the edited 23 before the load.
  EXPECT_EQ(field<IntField>("Standard Font Size")->currentValue(), 16);

  // answer still names saved.json, so this loads the file written above.
  click(button("Load Theme"));
  EXPECT_EQ(saves, (std::vector<bool>{true, false}));
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(document(), edited);
  // A JSON patch lists exactly the entries that differ, so it would also show a key that the load
  // added or removed.
  const json changes = json::diff(fresh, document());
  std::vector<std::string> changed;
  for (const auto& change : changes)
    changed.push_back(change["op"].get<std::string>() + " " + change["path"].get<std::string>());
  // Component 1 is absent because the fresh text colour already has green at 1.0, as in the edited
  // colour.
  EXPECT_EQ(changed, (std::vector<std::string>{"replace /text-color/0", "replace /text-color/2",
                                               "replace /text-color/3", "replace /text-size"}));
  // The count starts at 0 and is never reset, so editing, saving and refreshing caused no
  // relayout; the load caused one.
  EXPECT_EQ(relayouts, 1);
  EXPECT_EQ(field<IntField>("Standard Font Size")->currentValue(), 23);
  expectColorNear(field<ColorField>("Text Color")->currentColor(), Color(0.0f, 1.0f, 0.0f, 1.0f), "Text Color");
}

TEST_F(ThemeForm, LoadingOneColourChangesOnlyItAndTheRowShowsItAfterTheLayOut)
{
  const Color before = field<ColorField>("Text Color")->currentColor();
  json expected = document();
  expected["text-color"] = json::array({1.0, 0.0, 0.0, 1.0});
  loadFile(R"({"text-color": [1, 0, 0, 1]})");
  EXPECT_TRUE(alerts.empty());
  // An empty patch means the document equals the old one with just the text colour replaced.
  EXPECT_EQ(json::diff(expected, document()), json::array());
  EXPECT_EQ(relayouts, 1);
  // The row still showed the old colour while the relayout ran, so the refresh comes after it.
  expectColorNear(textColorAtRelayout, before, "at the lay-out");
  expectColorNear(field<ColorField>("Text Color")->currentColor(), Color(1.0f, 0.0f, 0.0f, 1.0f), "after the load");
}

TEST_F(ThemeForm, RefusesABadFileWholeWithAnAlert)
{
  const Color shown = field<ColorField>("Text Color")->currentColor();
  // The first text is valid JSON whose second value has the wrong type after a good first one. The
  // second text lacks its closing brace and fails in the parser.
  for (const char* text : {R"({"text-color": [1, 0, 0, 1], "text-size": "big"})", R"({"text-color": [1, 0, 0, 1])"}) {
    alerts.clear();
    // Copied before the load, so the comparison below would catch a merged text colour.
    const json before = document();
    loadFile(text);
    ASSERT_EQ(alerts.size(), 1u) << text;
    EXPECT_EQ(alerts[0].rfind("Unable to load preset!\n", 0), 0u) << alerts[0];
    EXPECT_EQ(document(), before) << text;
    // The counter runs across both texts, so a relayout in either one fails here.
    EXPECT_EQ(relayouts, 0) << text;
    // shown was read before the loop, so the row must still hold its original colour after both
    // refusals.
    expectColorNear(field<ColorField>("Text Color")->currentColor(), shown, text);
  }
}
