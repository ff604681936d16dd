// The unit editor on an image screen over a real voice manager: rows by data type, edits that reach
// every voice and the prototype through the command ring, the display unit, and the host's pages.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <memory>
#include <string>

#include "editor/UnitEditor.h"
#include "tests/editor/CanvasTestUtil.h"
#include "toolkit/Buttons.h"
#include "toolkit/ComboBox.h"
#include "toolkit/NumberBoxes.h"
#include "toolkit/Slider.h"
#include "toolkit/Tabs.h"

using gui::Vector2i;
using synui::UnitEditor;
using synui::UnitEditorHost;

namespace {

/// A unit with one parameter of every kind: "time" hides itself while "on" is checked.
class EveryKindUnit : public syn::Unit {
public:
  static constexpr int32_t kFc = 0, kMode = 1, kOn = 2, kSteps = 3, kNothing = 4, kTime = 5;

  EveryKindUnit() : syn::Unit("every kind")
  {
    defineParameter(syn::ParameterRecord("fc", 20.0, 20000.0, 440.0, syn::ParameterRecord::Freq, 2), kFc);
    defineParameter(syn::ParameterRecord("mode", std::vector<std::string>{"LP", "HP", "BP", "Notch"}), kMode);
    defineParameter(syn::ParameterRecord("on"), kOn);
    syn::ParameterRecord steps("steps", 0, 1, 0);
    steps.readJson(
        {{"value", "0"}, {"data_type", 3}, {"display_texts", nlohmann::json::array()}, {"min", -0.5}, {"max", 9.7}});
    defineParameter(steps, kSteps);
    defineParameter(syn::ParameterRecord(), kNothing);
    defineParameter(syn::ParameterRecord("time", 0.0, 10.0, 1.0, syn::ParameterRecord::Seconds, 3).hideSlider(), kTime);
  }
  void clearState() override {}
  std::string className() const override { return "EveryKindUnit"; }
  void paramChanged(int32_t paramId) override
  {
    if (paramId == kOn)
      param(kTime).setVisible(!param(kOn).isOn());
  }
  void processBlock() override {}
  syn::Unit* makeInstance() const override { return new EveryKindUnit(); }
};

/// A host filling a 400 x 600 image screen; units 3, 5 and 7 of that kind in the prototype; four voices.
class UnitEditorTest : public ::testing::Test {
protected:
  static constexpr int kVoices = 4;
  static constexpr uint64_t kClass = 77;

  void SetUp() override
  {
    for (int32_t id : {3, 5, 7})
      voiceManager.prototype()->insertUnitAt(new EveryKindUnit(), id);
    voiceManager.setVoiceCount(kVoices);
    screen = new gui::Screen();
    screenRef = screen;
    screen->setClock([this] { return clock; });
    screen->bindImage(400, 600);
    clock += 10;
    window = new widgettest::TestWindow(screen, "W", nullptr, {0, 0}, {400, 600});
    // The host on the second tab, under a panel, as the main editor holds it.
    tabs = new gui::TabWidget(window);
    tabs->setFixedSize({400, 600});
    tabs->newPageAtEnd("Other");
    gui::Widget* panel = tabs->newPageAtEnd("Editor");
    host = new UnitEditorHost(&voiceManager, &edits, lock());
    host->setFixedSize({400, 550});
    panel->appendChild(host);
    tabs->activateTab(0);
  }
  void TearDown() override { screenRef = nullptr; }

  virtual std::recursive_mutex* lock() { return nullptr; }

  void frame() { screen->renderFrame(); }
  void render()
  {
    double in = 0.0, left = 0.0, right = 0.0;
    voiceManager.render(&in, &in, &left, &right, 1);
  }
  void click(gui::Widget* w)
  {
    const Vector2i p = w->screenPosition() + Vector2i{w->width() / 2, w->height() / 2};
    screen->onCursorMove(p.x + 1, p.y + 2);
    screen->onMouseButton(0, 1, 0);
    screen->onMouseButton(0, 0, 0);
    clock += 1;
  }
  void type(gui::TextBox* box, const std::string& typed)
  {
    click(box);
    screen->onKey(GLFW_KEY_A, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    screen->onKey(GLFW_KEY_DELETE, 0, GLFW_PRESS, 0);
    for (char c : typed)
      screen->onChar(static_cast<unsigned char>(c));
    screen->onKey(GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
  }
  /// The parameter in every voice and in the prototype.
  std::vector<double> everywhere(int32_t unitId, int32_t paramId)
  {
    std::vector<double> values;
    for (int32_t v = -1; v < voiceManager.voiceCount(); ++v)
      values.push_back(voiceManager.voiceUnit(unitId, v)->param(paramId).value());
    return values;
  }
  /// The page of unit 3, shown and drawn once.
  UnitEditor* open()
  {
    host->selectEditor(kClass, 3);
    frame();
    return host->editorFor(3);
  }
  gui::FloatBox<double>* fcBox(UnitEditor* e)
  {
    return dynamic_cast<gui::FloatBox<double>*>(e->control(0)->childAt(0));
  }

  syn::VoiceManager voiceManager;
  canvastest::FollowUps followUps;
  synui::EditCommands edits{voiceManager, followUps};
  double clock = 100.0;
  gui::Screen* screen = nullptr;
  gui::ObjectRef<gui::Screen> screenRef;
  widgettest::TestWindow* window = nullptr;
  gui::TabWidget* tabs = nullptr;
  UnitEditorHost* host = nullptr;
};

} // namespace

TEST_F(UnitEditorTest, BuildsOneNameAndControlRowPerParameterByDataType)
{
  UnitEditor* page = open();
  ASSERT_NE(page, nullptr);
  auto* fc = fcBox(page);
  ASSERT_NE(fc, nullptr);
  auto* slider = dynamic_cast<gui::Slider*>(page->control(0)->childAt(1));
  ASSERT_NE(slider, nullptr);
  EXPECT_NEAR(slider->resetValue(), std::pow(420.0 / 19980.0, 1.0 / 3.0), 1e-6);
  EXPECT_NEAR(slider->resetValue(), 0.276, 1e-3);
  EXPECT_DOUBLE_EQ(fc->valueStep(), 0.01);
  EXPECT_EQ(fc->value(), "440.00");
  EXPECT_EQ(fc->units(), "Hz");
  auto* mode = dynamic_cast<gui::ComboBox*>(page->control(1));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->items(), (std::vector<std::string>{"LP", "HP", "BP", "Notch"}));
  EXPECT_NE(dynamic_cast<gui::CheckBox*>(page->control(2)), nullptr);
  auto* steps = dynamic_cast<gui::IntBox<int>*>(page->control(3));
  ASSERT_NE(steps, nullptr);
  EXPECT_EQ(steps->lowerBound(), 0);
  EXPECT_EQ(steps->upperBound(), 9);
  EXPECT_EQ(page->control(4), nullptr);         // data type 0: no row
  EXPECT_EQ(page->control(5)->childCount(), 1); // the slider is hidden: the panel holds the box only

  // The title, then each name above its control, indented by the first column, in id order.
  auto* title = dynamic_cast<gui::Label*>(page->childAt(0));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->caption(), "every kind");
  int y = title->position().y + title->height();
  for (int32_t id : {0, 1, 2, 3, 5}) {
    EXPECT_GE(page->label(id)->position().y, y) << id;
    EXPECT_GT(page->control(id)->position().y, page->label(id)->position().y) << id;
    EXPECT_EQ(page->control(id)->position().x, page->label(id)->position().x + UnitEditor::kIndent) << id;
    y = page->control(id)->position().y + page->control(id)->height();
  }
}

TEST_F(UnitEditorTest, EditsReachEveryVoiceAndThePrototypeAfterTheNextRender)
{
  UnitEditor* page = open();
  type(fcBox(page), "1000");
  // Two steps of the wheel down the combo box pick its third item, whose text stores 2.
  auto* mode = page->control(1);
  const Vector2i m = mode->screenPosition() + Vector2i{5, 5};
  screen->onCursorMove(m.x + 1, m.y + 2);
  screen->onScroll(0, -1);
  screen->onScroll(0, -1);
  click(page->control(2));
  type(dynamic_cast<gui::TextBox*>(page->control(3)), "12");

  EXPECT_EQ(everywhere(3, 0), std::vector<double>(kVoices + 1, 440.0)); // nothing until the engine runs
  render();
  EXPECT_EQ(everywhere(3, 0), std::vector<double>(kVoices + 1, 1000.0));
  EXPECT_EQ(everywhere(3, 1), std::vector<double>(kVoices + 1, 2.0));
  EXPECT_EQ(everywhere(3, 2), std::vector<double>(kVoices + 1, 1.0));
  EXPECT_EQ(everywhere(3, 3), std::vector<double>(kVoices + 1, 9.0));
  EXPECT_EQ(everywhere(5, 0), std::vector<double>(kVoices + 1, 440.0)); // the other units keep theirs

  // A number beyond a double's range changes nothing; the box shows the engine's text again.
  type(fcBox(page), "1e999");
  EXPECT_EQ(fcBox(page)->value(), "1e999");
  render();
  EXPECT_EQ(everywhere(3, 0), std::vector<double>(kVoices + 1, 1000.0));
  frame();
  // The record took the typed text's precision (none), and the box now steps by whole hertz.
  EXPECT_EQ(fcBox(page)->value(), "1000");
  EXPECT_DOUBLE_EQ(fcBox(page)->valueStep(), 1.0);

  // "on" hid "time" in the engine: its name and control go at the next frame.
  EXPECT_FALSE(page->control(5)->shown());
  EXPECT_FALSE(page->label(5)->visible());
  EXPECT_TRUE(page->label(3)->visible());
}

TEST_F(UnitEditorTest, ShowsTheUnitOfTheLastStartedVoice)
{
  UnitEditor* page = open();
  // No note since the voices were built: voice 0 is shown, not the prototype.
  voiceManager.voiceUnit(3, 0)->param(0).setValue(880.0);
  voiceManager.voiceUnit(3, -1)->param(0).setValue(220.0);
  frame();
  EXPECT_EQ(fcBox(page)->value(), "880.00");
}

TEST_F(UnitEditorTest, HostShowsOnePageAndKeepsItWhenOthersGo)
{
  for (int32_t id : {3, 5, 7})
    host->createEditor(kClass, id);
  EXPECT_EQ(host->selectedIndex(), -1);
  EXPECT_EQ(host->currentUnitId(), -1);
  host->selectEditor(kClass, 5);
  EXPECT_EQ(host->currentUnitId(), 5);
  EXPECT_EQ(tabs->content()->selectedIndex(), 1); // the "Editor" tab came to the front
  tabs->activateTab(0);
  host->selectEditor(kClass, 5); // already shown: nothing happens
  EXPECT_EQ(tabs->content()->selectedIndex(), 0);

  host->createEditor(kClass, 9); // a new page appears hidden; 5 stays shown
  EXPECT_TRUE(host->editorFor(5)->visible());
  EXPECT_FALSE(host->editorFor(9)->visible());

  for (int32_t gone : {7, 3, 9}) {
    host->removeEditor(gone);
    EXPECT_EQ(host->currentUnitId(), 5) << gone;
    EXPECT_EQ(host->childAt(host->selectedIndex()), host->editorFor(5)) << gone;
    EXPECT_TRUE(host->editorFor(5)->visible()) << gone;
  }
  host->removeEditor(5);
  EXPECT_EQ(host->currentUnitId(), -1);
  EXPECT_EQ(host->selectedIndex(), -1);
  EXPECT_EQ(host->childCount(), 0);

  host->selectEditor(kClass, 3);
  host->selectEditor(kClass, 7);
  EXPECT_FALSE(host->editorFor(3)->visible());
  EXPECT_TRUE(host->editorFor(7)->visible());
  host->reset();
  EXPECT_EQ(host->childCount(), 0);
  EXPECT_EQ(host->currentUnitId(), -1);
  EXPECT_EQ(host->editorFor(3), nullptr);
}

namespace {

class UnitEditorLockTest : public UnitEditorTest {
protected:
  std::recursive_mutex* lock() override { return &pluginLock; }
  std::recursive_mutex pluginLock;
};

} // namespace

TEST_F(UnitEditorLockTest, ABusyLockSkipsTheFrameAndTheBuildWaitsForTheLock)
{
  UnitEditor* page = open();
  voiceManager.voiceUnit(3, 0)->param(0).setValue(880.0);
  {
    canvastest::LockHolder audio(pluginLock);
    frame();
    EXPECT_EQ(fcBox(page)->value(), "440.00");
    host->selectEditor(kClass, 5); // built while the lock is busy: no rows yet
    EXPECT_EQ(host->editorFor(5)->control(0), nullptr);
  }
  frame();
  EXPECT_NE(host->editorFor(5)->control(0), nullptr);
  host->selectEditor(kClass, 3);
  frame();
  EXPECT_EQ(fcBox(page)->value(), "880.00");
}
