// The editor's part of the state as both editors take it: the main editor on an image screen and the
// stand-in that plays where there is no display. Both hold the settings inside their bounds, refuse the
// same wrong types before changing anything, and show the JSON library's messages in plain words.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "editor/CircuitWidget.h"
#include "editor/HeadlessEditor.h"
#include "editor/MainGui.h"
#include "editor/SerializableFormHelper.h"
#include "engine/UnitRegistry.h"
#include "engine/VoiceManager.h"
#include "tests/editor/SettingsFormUtil.h"
#include "toolkit/Label.h"
#include "toolkit/NumberBoxes.h"
#include "toolkit/Windows.h"

using nlohmann::json;

namespace {

class EditorState : public ::testing::Test {
protected:
  // Runs after the members are built, so both editors already exist when the classes are
  // registered and the voice count is set.
  void SetUp() override
  {
    syn::registerUnitPrototypes();
    voices.setVoiceCount(8);
  }

  /// The main editor and the stand-in, named for the messages.
  std::vector<std::pair<const char*, EditorInterface*>> editors()
  {
    // The pointers refer to the fixture's members and own nothing. Both editors work on the same
    // voice manager.
    return {{"main editor", &mainGui}, {"stand-in", &headless}};
  }

  gui::IntBox<int>* settingsRow(const std::string& caption)
  {
    // Null if the field is not an integer box, so callers check before using it.
    return dynamic_cast<gui::IntBox<int>*>(settingstest::settingsField(mainGui, caption));
  }

  // Declared before the editors that take it, so it is built first and destroyed last.
  syn::VoiceManager voices;
  synui::MainGui mainGui{voices, nullptr, synui::MainGui::OnImage{}};
  synui::HeadlessEditor headless{voices};
};

TEST_F(EditorState, TheImageEditorOffersNoWindowAndSavesTheDefaultSettings)
{
  EXPECT_FALSE(mainGui.hasWindow());
  // Opening must throw and also leave the editor closed, which the next check confirms.
  EXPECT_THROW(mainGui.open(nullptr), std::runtime_error);
  EXPECT_FALSE(mainGui.isOpen());
  // The whole object is compared, so an extra or missing setting fails as well as a wrong value.
  for (const auto& [name, editor] : editors())
    EXPECT_EQ(editor->saveToJson()["settings"],
              (json{{"grid_spacing", 15}, {"max_voices", 8}, {"window_height", 700}, {"window_width", 1000}}))
        << name;
  EXPECT_EQ(mainGui.width(), 1000);
  EXPECT_EQ(mainGui.height(), 700);
}

TEST_F(EditorState, BothEditorsHoldTheSettingsInsideTheirBounds)
{
  struct Case {
    json gui;
    // The values expected after loading: spacing stays within 10 to 100, width within 800 to 8192
    // and height within 600 to 8192.
    int32_t spacing, width, height;
  };
  // Numbers such as 4294967296 and 1e300 do not fit an int32_t, so they must be limited before the
  // conversion: they end at 100 and 8192. The last case sits on the bounds, which are themselves
  // allowed.
  for (const Case& c : std::vector<Case>{
           {{{"settings", {{"grid_spacing", 1000}, {"window_width", 1e9}, {"window_height", 5}}},
             {"circuit", {{"grid_spacing", 4294967296.0}}}},
            100,
            8192,
            600},
           {{{"settings", {{"grid_spacing", 3}, {"window_width", -1}, {"window_height", 1e300}}},
             {"circuit", {{"grid_spacing", -9}}}},
            10,
            800,
            8192},
           {{{"settings", {{"grid_spacing", 40}, {"window_width", 8192}, {"window_height", 600}}},
             {"circuit", {{"grid_spacing", 100}}}},
            100,
            8192,
            600},
       }) {
    for (const auto& [name, editor] : editors()) {
      SCOPED_TRACE(std::string(name) + " " + c.gui.dump());
      editor->loadFromJson(c.gui);
      const json saved = editor->saveToJson();
      // The canvas takes the spacing of "circuit", which is applied last.
      EXPECT_EQ(saved["circuit"]["grid_spacing"], c.spacing);
      EXPECT_EQ(saved["settings"]["window_width"], c.width);
      EXPECT_EQ(saved["settings"]["window_height"], c.height);
    }
    // The live canvas and screen must follow as well, not just the saved JSON.
    EXPECT_EQ(mainGui.canvas()->gridSpacing(), c.spacing);
    EXPECT_EQ(mainGui.screen()->width(), c.width);
  }

  // The settings rows hold what is typed into them the same way.
  struct Typed {
    const char* row;
    const char* text;
    int32_t taken;
  };
  for (const Typed& t : std::vector<Typed>{{"Grid spacing", "1000", 100},
                                           {"Grid spacing", "2", 10},
                                           {"Window width", "90000", 8192},
                                           {"Window width", "300", 800},
                                           {"Window height", "90000", 8192},
                                           {"Window height", "1000", 1000}}) {
    SCOPED_TRACE(std::string(t.row) + " " + t.text);
    gui::IntBox<int>* row = settingsRow(t.row);
    ASSERT_NE(row, nullptr);
    // Calls the row's handler directly with the text, as if it had been typed in.
    row->textHandler()(t.text);
    EXPECT_EQ(row->currentValue(), t.taken);
  }
  // What remains is the last entry of each row: spacing 2 raised to 10, width 300 raised to 800,
  // and height 1000 kept as it is.
  EXPECT_EQ(mainGui.canvas()->gridSpacing(), 10);
  EXPECT_EQ(mainGui.screen()->size(), gui::Vector2i(800, 1000));
}

TEST_F(EditorState, BothEditorsRefuseWrongTypesBeforeChangingAnything)
{
  struct Case {
    json gui;
    // A part of the message is enough, as the full text has more around it.
    const char* error;
  };
  // Unit keys must be numbers that fit an int: "two" is not one and "99999999999" is beyond
  // 2147483647, so std::stoi throws for both. Wrong types are reported by the JSON library
  // instead.
  for (const Case& c : std::vector<Case>{
           {{{"settings", {{"max_voices", "8"}}}}, "type must be number, but is string"},
           {{{"settings", json::array()}}, "cannot use operator[] with array"},
           {{{"circuit", {{"grid_spacing", "wide"}}}}, "type must be number, but is string"},
           {{{"circuit", {{"units", {{"2", {{"x", "left"}}}}}}}}, "type must be number, but is string"},
           {{{"circuit", {{"units", {{"2", {{"y", true}}}}}}}}, "type must be number, but is boolean"},
           {{{"circuit", {{"units", {{"2", {{"name", 7}}}}}}}}, "type must be string, but is number"},
           {{{"circuit", {{"units", {{"2", json::array({1})}}}}}}, "cannot use operator[] with"},
           {{{"circuit", {{"units", {{"two", json::object()}}}}}}, "stoi"},
           {{{"circuit", {{"units", {{"99999999999", json::object()}}}}}}, "stoi"},
           {{{"circuit", {{"units", 5}}}}, "cannot use key() for non-object iterators"},
           {{{"circuit", {{"wires", json::array({5})}}}}, "cannot use operator[] with"},
           {{{"circuit", {{"wires", json::array({{{"input", json::object()}}})}}}}, "cannot use operator[] with"},
           {{{"circuit", {{"wires", json::array({{{"output", {"a", 0}}}})}}}}, "type must be number, but is string"},
       }) {
    for (const auto& [name, editor] : editors()) {
      SCOPED_TRACE(std::string(name) + " " + c.gui.dump());
      // A valid setting beside the wrong one: it must not be applied either.
      json gui = c.gui;
      // Only the cases with a faulty circuit get the valid width. In the others the fault is in
      // the settings themselves, and this assignment would overwrite it.
      if (gui.contains("circuit"))
        gui["settings"] = {{"window_width", 1200}};
      const json before = editor->saveToJson();
      // Caught as std::exception because the errors come from both the JSON library and std::stoi.
      // ADD_FAILURE does not throw, so the comparison with the earlier state follows in either
      // case.
      try {
        editor->checkJson(gui);
        ADD_FAILURE() << "accepted";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      EXPECT_EQ(editor->saveToJson(), before);
    }
  }
  // What today's saves hold is accepted.
  const json saved = mainGui.saveToJson();
  for (const auto& [name, editor] : editors())
    EXPECT_NO_THROW(editor->checkJson(saved)) << name;
}

TEST_F(EditorState, AlertsShowTheLibrarysMessagesWithoutItsMarkers)
{
  struct Case {
    std::string text, shown;
  };
  // A marker goes together with the space after it, wherever it stands and however often it
  // occurs. One without a closing bracket is left as it is, and so is text without markers.
  const std::vector<Case> cases{
      {"Unable to load preset!\n[json.exception.type_error.302] type must be number, but is string",
       "Unable to load preset!\ntype must be number, but is string"},
      {"[json.exception.parse_error.101] parse error at line 1: x; [json.exception.out_of_range.403] key",
       "parse error at line 1: x; key"},
      {"Unable to load preset!\nError loading circuit.", "Unable to load preset!\nError loading circuit."},
      {"a [json.exception. without its end", "a [json.exception. without its end"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(synui::alertText(c.text), c.shown) << c.text;

  // Both editors show it so.
  headless.alert("Error", cases[0].text);
  ASSERT_FALSE(headless.alerts().empty());
  EXPECT_EQ(headless.alerts().back().second, cases[0].shown);
  mainGui.alert("Error", cases[0].text);
  // The dialog just opened is expected as the screen's last child. The cast gives null if
  // something else is there.
  auto* dialog = dynamic_cast<gui::MessageDialog*>(mainGui.screen()->childAt(mainGui.screen()->childCount() - 1));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Error");
  EXPECT_EQ(dialog->messageLabel()->caption(), cases[0].shown);
}

} // namespace
