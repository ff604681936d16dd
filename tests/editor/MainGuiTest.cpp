// The main editor in a real (hidden) window: its layout, the size rule, units added from the "Build" tab
// and edited on the "Editor" tab, the settings rows and the scope displays. Skipped without a display.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "editor/CircuitWidget.h"
#include "editor/EditorWindows.h"
#include "editor/InteractionStates.h"
#include "editor/MainGui.h"
#include "editor/OscilloscopeWidget.h"
#include "editor/SerializableFormHelper.h"
#include "editor/UnitEditor.h"
#include "editor/UnitWidget.h"
#include "engine/UnitRegistry.h"
#include "engine/VoiceManager.h"
#include "engine/units/BasicOscillators.h"
#include "toolkit/Buttons.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"
#include "toolkit/NumberBoxes.h"
#include "toolkit/ScrollPanel.h"
#include "toolkit/Tabs.h"
#include "toolkit/Windows.h"

namespace {

using gui::Vector2i;

class MainGuiTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
      GTEST_SKIP() << "needs an X display";
    syn::registerUnitPrototypes();
    voices.setVoiceCount(2);
    editor = std::make_unique<synui::MainGui>(voices, nullptr);
    // A clock that only the test moves: no two presses here are taken for a double click.
    editor->screen()->setClock([this] { return clock; });
  }

  /// A press and release at a point of the screen.
  void click(Vector2i p)
  {
    clock += 1.0;
    editor->screen()->onCursorMove(p.x, p.y);
    editor->screen()->onMouseButton(0, 1, 0);
    editor->screen()->onMouseButton(0, 0, 0);
  }
  void click(const gui::Widget* w) { click(w->screenPosition() + Vector2i{w->width() / 2, w->height() / 2}); }

  /// The Build tab's button of a unit type.
  gui::Button* typeButton(const std::string& group, const std::string& name)
  {
    for (gui::Widget* child : editor->buildTab()->children()) {
      auto* popupButton = dynamic_cast<gui::PopupButton*>(child);
      if (!popupButton || popupButton->caption() != group)
        continue;
      for (gui::Widget* item : popupButton->popup()->children()) {
        auto* button = dynamic_cast<gui::Button*>(item);
        if (button && button->caption() == name)
          return button;
      }
    }
    ADD_FAILURE() << "no button " << group << "/" << name;
    return nullptr;
  }

  /// Presses the type in the Build tab, lets the engine add it and puts it down on the canvas at a point
  /// of the canvas; its unit widget.
  synui::UnitWidget* place(const std::string& group, const std::string& name, int32_t unitId, Vector2i at)
  {
    gui::Button* button = typeButton(group, name);
    if (!button)
      return nullptr;
    button->pressHandler()();
    voices.runPendingCommands();
    editor->runGuiCommands();
    click(editor->canvas()->screenPosition() + at);
    return editor->canvas()->unitWidget(unitId);
  }

  /// What a tool window's scroll panel holds.
  static gui::Widget* scrolledContent(const gui::Widget* window)
  {
    for (gui::Widget* child : window->children())
      if (auto* panel = dynamic_cast<gui::VScrollPanel*>(child))
        return panel->childCount() == 1 ? panel->childAt(0) : nullptr;
    return nullptr;
  }

  /// One frame of the screen (the unit editor pages refresh while they draw).
  void frame() { editor->screen()->renderFrame(); }
  void render()
  {
    double in = 0.0, left = 0.0, right = 0.0;
    voices.render(&in, &in, &left, &right, 1);
  }

  /// One frame of the whole editor without the buffer swap, read back from the back buffer (RGBA, bottom row
  /// first).
  std::vector<uint8_t> drawnPixels()
  {
    glfwMakeContextCurrent(editor->window());
    const Vector2i size = windowSize();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, size.x, size.y);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    editor->screen()->drawAll();
    std::vector<uint8_t> pixels(static_cast<std::size_t>(size.x * size.y * 4));
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  /// The RGB of drawnPixels at a screen point, as one number.
  uint32_t rgbAt(const std::vector<uint8_t>& pixels, Vector2i p) const
  {
    const Vector2i size = windowSize();
    const auto i = static_cast<std::size_t>(((size.y - 1 - p.y) * size.x + p.x) * 4);
    return uint32_t{pixels[i]} << 16 | uint32_t{pixels[i + 1]} << 8 | pixels[i + 2];
  }

  Vector2i windowSize() const
  {
    int w = 0, h = 0;
    glfwGetWindowSize(editor->window(), &w, &h);
    return {w, h};
  }

  syn::VoiceManager voices;
  std::unique_ptr<synui::MainGui> editor;
  double clock = 100.0;
};

TEST_F(MainGuiTest, LaysOutTheSidebarToolbarAndCircuitWindowAndKeepsTheMinimumSize)
{
  struct Case {
    const char* what;
    const synui::EnhancedWindow* window;
    Vector2i position, size;
  };
  const auto check = [&](int height) {
    for (const Case& c :
         std::vector<Case>{{"sidebar", editor->sidebar(), {0, 0}, {200, height}},
                           {"toolbar", editor->toolbar(), {200, 0}, {800, 30}},
                           {"circuit window", editor->circuitWindow(), {200, 30}, {800, height - 30}}}) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.window->position(), c.position);
      EXPECT_EQ(c.window->size(), c.size);
    }
    EXPECT_EQ(editor->canvas()->height(), height - 30);
  };
  check(700);
  EXPECT_FALSE(editor->visualizersWindow()->visible());
  EXPECT_FALSE(editor->settingsWindow()->visible());
  EXPECT_FALSE(editor->themeWindow()->visible());

  std::vector<std::pair<int32_t, int32_t>> heard;
  editor->addResizeListener([&](int32_t w, int32_t h) { heard.emplace_back(w, h); });
  // Too narrow: the window is enlarged and nothing is laid out.
  editor->onFramebufferSize(700, 900);
  EXPECT_EQ(windowSize(), Vector2i(800, 900));
  check(700);
  // The enlarged size then lays out, and the plug-in's listener hears of it at the next idle.
  editor->onFramebufferSize(800, 900);
  EXPECT_EQ(editor->sidebar()->size(), Vector2i(200, 900));
  EXPECT_EQ(editor->circuitWindow()->size(), Vector2i(600, 870));
  editor->idle();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), std::make_pair(800, 900));
  EXPECT_EQ(editor->width(), 800);
  EXPECT_EQ(editor->height(), 900);
}

TEST_F(MainGuiTest, AUnitPressedInTheBuildTabIsPlacedByTheUser)
{
  const syn::PrototypeRegistry& registry = syn::PrototypeRegistry::instance();
  ASSERT_FALSE(registry.groups().empty());
  gui::Widget* tab = editor->buildTab();
  ASSERT_EQ(tab->childCount(), static_cast<int>(registry.groups().size()));
  auto* group = dynamic_cast<gui::PopupButton*>(tab->childAt(0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->caption(), registry.groups()[0]);
  EXPECT_EQ(group->fontSize(), 20);
  ASSERT_GT(group->popup()->childCount(), 0);
  auto* type = dynamic_cast<gui::Button*>(group->popup()->childAt(0));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->fontSize(), 18);

  group->setPushed(true);
  ASSERT_EQ(voices.prototype()->unit(2), nullptr);
  type->pressHandler()();
  EXPECT_FALSE(group->pushed()) << "the pop-up closes";
  voices.runPendingCommands(); // the engine adds the unit and posts the placement
  EXPECT_NE(voices.prototype()->unit(2), nullptr) << "the new unit takes the lowest free id";
  editor->runGuiCommands();
  EXPECT_NE(dynamic_cast<synui::cwstate::CreatingUnitState*>(editor->canvas()->state()), nullptr);
}

TEST_F(MainGuiTest, APressedGroupButtonShowsItsTypesInTheVeryNextFrame)
{
  // The window stays hidden; its back buffer still takes the frame.
  editor->screen()->setVisible(true);
  auto* group = dynamic_cast<gui::PopupButton*>(editor->buildTab()->childAt(0));
  ASSERT_NE(group, nullptr);
  gui::Popup* popup = group->popup();
  ASSERT_GE(popup->childCount(), 2);
  drawnPixels();
  click(group);
  ASSERT_TRUE(group->pushed());

  // The first frame after the press, with the pointer still on the group button.
  const std::vector<uint8_t> first = drawnPixels();
  ASSERT_TRUE(popup->visible());
  const gui::Widget* type = popup->childAt(0);
  const Vector2i inType = type->screenPosition() + Vector2i(4, type->height() / 2);
  // Between the first two type buttons: the pop-up's own fill.
  const Vector2i between = type->screenPosition() + Vector2i(4, type->height() + 1);
  ASSERT_EQ(popup->childAt(1)->screenPosition().y, between.y + 1);
  EXPECT_NE(rgbAt(first, inType), rgbAt(first, between)) << "the type button is drawn over the fill";
  EXPECT_EQ(rgbAt(first, inType), rgbAt(drawnPixels(), inType)) << "as it is in the frames after";
}

TEST_F(MainGuiTest, ALoadedStateIsNotChangedByEditsOfTheOldOne)
{
  ASSERT_NE(place("Oscillators", "basic", 2, {200, 100}), nullptr);
  frame();
  const nlohmann::json gui = editor->saveToJson();
  // A placement waits on the editor's queue and two removals on the engine's ring, as a state comes
  // in the way the plug-in loads one: the editor reset, the prototype replaced, the editor's part loaded.
  typeButton("Math", "gain")->pressHandler()();
  voices.runPendingCommands();
  ASSERT_NE(voices.prototype()->unit(3), nullptr);
  const syn::Circuit loaded(*voices.prototype());
  ASSERT_TRUE(editor->canvas()->removeUnit(2));
  ASSERT_TRUE(editor->canvas()->removeUnit(3));

  editor->reset();
  voices.setPrototype(loaded);
  editor->loadFromJson(gui);
  voices.runPendingCommands();
  editor->runGuiCommands();
  frame();
  for (int32_t v = -1; v < voices.voiceCount(); ++v) {
    EXPECT_NE(voices.voiceUnit(2, v), nullptr) << v;
    EXPECT_NE(voices.voiceUnit(3, v), nullptr) << v;
  }
  EXPECT_NE(dynamic_cast<synui::cwstate::IdleState*>(editor->canvas()->state()), nullptr)
      << "the old document's placement is dropped";
  EXPECT_NE(editor->canvas()->unitWidget(2), nullptr);
}

TEST_F(MainGuiTest, AnAlertIsAModalWarningWithOneButton)
{
  const int before = editor->screen()->childCount();
  editor->alert("Error", "Unable to load preset!\nwhy");
  ASSERT_EQ(editor->screen()->childCount(), before + 1);
  auto* dialog = dynamic_cast<gui::MessageDialog*>(editor->screen()->childAt(before));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Error");
  EXPECT_TRUE(dialog->modal());
}

TEST_F(MainGuiTest, AClickedUnitShowsItsPageOnTheEditorTabAndItsEditsReachEveryVoice)
{
  gui::TabWidget* tabs = editor->tabs();
  ASSERT_EQ(tabs->pageCount(), 2);
  EXPECT_EQ(tabs->header()->entries()[0].label(), "Build");
  EXPECT_EQ(tabs->header()->entries()[1].label(), "Editor");
  EXPECT_EQ(tabs->content()->childAt(0), editor->buildTab());
  EXPECT_EQ(tabs->content()->childAt(1), editor->unitEditorHost());
  EXPECT_EQ(tabs->header()->activeIndex(), 0);
  EXPECT_EQ(tabs->content()->selectedIndex(), 0) << "the Build tab is shown first";
  EXPECT_TRUE(editor->buildTab()->visible());
  EXPECT_FALSE(editor->unitEditorHost()->visible());

  synui::UnitEditorHost* host = editor->unitEditorHost();
  synui::UnitWidget* first = place("Oscillators", "basic", 2, {150, 150});
  synui::UnitWidget* second = place("Oscillators", "basic", 3, {450, 400});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(host->currentUnitId(), 3) << "putting a unit down shows its page";

  // Back on the Build tab, a click on the first unit brings its page and the Editor tab to the front.
  tabs->activateTab(0);
  click(first);
  EXPECT_EQ(tabs->header()->activeIndex(), 1);
  EXPECT_EQ(tabs->content()->selectedIndex(), 1);
  EXPECT_EQ(host->currentUnitId(), 2);
  synui::UnitEditor* page = host->editorFor(2);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->visible());
  EXPECT_FALSE(host->editorFor(3)->visible());
  frame();
  EXPECT_TRUE(page->shown());

  // The wheel over the waveform's box picks the next waveform: every circuit has it after the next render.
  const int32_t waveform = syn::BasicOscillatorUnit::kParamWaveform;
  auto* box = dynamic_cast<gui::ComboBox*>(page->control(waveform));
  ASSERT_NE(box, nullptr);
  const double before = voices.prototype()->unit(2)->param(waveform).value();
  const Vector2i over = box->screenPosition() + Vector2i{box->width() / 2, box->height() / 2};
  ASSERT_LT(over.x, editor->sidebar()->width()) << "the page lies in the sidebar";
  editor->screen()->onCursorMove(over.x, over.y);
  editor->screen()->onScroll(0, -1);
  const auto everywhere = [&](int32_t unitId) {
    std::vector<double> values;
    for (int32_t v = -1; v < voices.voiceCount(); ++v)
      values.push_back(voices.voiceUnit(unitId, v)->param(waveform).value());
    return values;
  };
  EXPECT_EQ(everywhere(2), std::vector<double>(3, before)) << "nothing changes before the engine runs";
  render();
  EXPECT_EQ(everywhere(2), std::vector<double>(3, before + 1));
  EXPECT_EQ(everywhere(3), std::vector<double>(3, before)) << "the other unit keeps its waveform";

  // A removed unit takes its page along; a reset takes all of them.
  editor->canvas()->removeUnit(2);
  EXPECT_EQ(host->editorFor(2), nullptr);
  EXPECT_NE(host->editorFor(3), nullptr);
  editor->reset();
  EXPECT_EQ(host->editorFor(3), nullptr);
  EXPECT_EQ(host->currentUnitId(), -1);
  EXPECT_EQ(host->childCount(), 0);
}

TEST_F(MainGuiTest, TheSettingsWindowHasItsRowsInOrderAndAnEngineRowShowsWhatTheEngineTook)
{
  gui::Widget* content = scrolledContent(editor->settingsWindow());
  ASSERT_NE(content, nullptr);
  std::vector<std::string> captions;
  std::vector<int32_t> tops;
  for (gui::Widget* child : content->children()) {
    if (auto* label = dynamic_cast<gui::Label*>(child)) {
      captions.push_back(label->caption());
      tops.push_back(label->position().y);
    }
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Display Settings", "Show FPS", "Grid Style", "Wire Style",
                                                "Grid spacing", "Window width", "Window height", "Plugin Settings",
                                                "Max voices", "Internal buffer size", "Voice Stealing"}));
  EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()) && std::adjacent_find(tops.begin(), tops.end()) == tops.end())
      << "one row each, top to bottom";

  // Each row's field follows its label; the settings button refreshes them before showing the window.
  const auto field = [&](const std::string& caption) -> gui::Widget* {
    for (int i = 0; i + 1 < content->childCount(); ++i) {
      auto* label = dynamic_cast<gui::Label*>(content->childAt(i));
      if (label && label->caption() == caption)
        return content->childAt(i + 1);
    }
    return nullptr;
  };
  auto* voiceBox = dynamic_cast<gui::IntBox<int>*>(field("Max voices"));
  auto* gridStyle = dynamic_cast<gui::ComboBox*>(field("Grid Style"));
  auto* stealing = dynamic_cast<gui::ComboBox*>(field("Voice Stealing"));
  ASSERT_NE(voiceBox, nullptr);
  ASSERT_NE(gridStyle, nullptr);
  ASSERT_NE(stealing, nullptr);
  EXPECT_EQ(stealing->items(), (std::vector<std::string>{"Oldest", "Newest", "Highest", "Lowest"}));
  editor->settingsForm().refresh();
  EXPECT_EQ(voiceBox->currentValue(), 2);
  EXPECT_EQ(gridStyle->selectedIndex(), static_cast<int32_t>(editor->canvas()->gridStyle()));

  // A display row changes the canvas at once.
  gridStyle->selectionHandler()(0);
  EXPECT_EQ(editor->canvas()->gridStyle(), synui::CircuitWidget::GridDrawStyle::Hidden);

  // An engine row shows the old count until the engine ran the command and its follow-up refreshed the
  // rows: then the count the engine clamped it to.
  voiceBox->textHandler()("20"); // what committing a typed "20" does
  EXPECT_EQ(voiceBox->currentValue(), 2);
  voices.runPendingCommands();
  EXPECT_EQ(voices.voiceCount(), 16);
  EXPECT_EQ(voiceBox->currentValue(), 2);
  editor->runGuiCommands();
  EXPECT_EQ(voiceBox->currentValue(), 16);
  EXPECT_EQ(editor->saveToJson()["settings"]["max_voices"], 16);
}

TEST_F(MainGuiTest, TheVisualizersWindowShowsThePlaceholderUntilAScopeIsPlaced)
{
  gui::Widget* column = scrolledContent(editor->visualizersWindow());
  ASSERT_NE(column, nullptr);
  ASSERT_EQ(column->childCount(), 1);
  auto* placeholder = column->childAt(0);
  ASSERT_EQ(placeholder->childCount(), 1);
  auto* text = dynamic_cast<gui::Label*>(placeholder->childAt(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->caption(), synui::kNoScopesText);
  EXPECT_TRUE(placeholder->shown());

  ASSERT_NE(place("Oscillators", "basic", 2, {150, 150}), nullptr);
  EXPECT_EQ(column->childCount(), 1) << "other units get no display";
  EXPECT_TRUE(placeholder->shown());

  ASSERT_NE(place("Visualizers", "scope", 3, {450, 400}), nullptr);
  ASSERT_EQ(column->childCount(), 2);
  auto* scope = dynamic_cast<synui::OscilloscopeWidget*>(column->childAt(1));
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->unitId(), 3);
  EXPECT_FALSE(placeholder->shown());

  editor->canvas()->removeUnit(3);
  EXPECT_EQ(column->childCount(), 1);
  EXPECT_TRUE(placeholder->shown()) << "the placeholder is back once the last scope is gone";
}

} // namespace

TEST_F(MainGuiTest, AScopesPeriodsRowShowsWhileItsSyncInputIsConnected)
{
  // The pages follow their units' records as they draw.
  editor->screen()->setVisible(true);
  ASSERT_NE(place("Oscillators", "basic", 2, {150, 150}), nullptr);
  ASSERT_NE(place("Visualizers", "scope", 3, {450, 400}), nullptr);
  synui::UnitEditor* page = editor->unitEditorHost()->editorFor(3);
  ASSERT_NE(page, nullptr);
  const auto periodsRowShown = [&] {
    frame();
    const bool control = page->control(synui::OscilloscopeUnit::kParamPeriods)->shown();
    EXPECT_EQ(page->label(synui::OscilloscopeUnit::kParamPeriods)->visible(), control);
    return control;
  };
  EXPECT_TRUE(page->control(synui::OscilloscopeUnit::kParamBufferSize)->shown());
  EXPECT_FALSE(periodsRowShown());

  const synui::PortEnd sync{3, synui::OscilloscopeUnit::kInSync}, source{2, 0};
  for (const synui::PortEnd input : {synui::PortEnd{3, synui::OscilloscopeUnit::kInIn1}, sync}) {
    ASSERT_TRUE(editor->canvas()->connectPorts(input, source));
    voices.runPendingCommands();
    editor->runGuiCommands();
  }
  EXPECT_TRUE(periodsRowShown());
  ASSERT_TRUE(editor->canvas()->disconnectPorts(sync, source));
  voices.runPendingCommands();
  editor->runGuiCommands();
  EXPECT_FALSE(periodsRowShown()) << "a channel input keeps it hidden";
}
