#pragma once
// A canvas in a window on an image screen over a real voice manager, for the unit widgets: the prototype
// holds a unit with two inputs and one output, a sum and a gain; edits reach the engine through the commands.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "editor/CircuitWidget.h"
#include "editor/EditCommands.h"
#include "editor/SumGainWidgets.h"
#include "editor/UnitWidget.h"
#include "engine/UnitRegistry.h"
#include "engine/VoiceManager.h"
#include "tests/editor/CanvasTestUtil.h"
#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Windows.h"

namespace unitwidgettest {

using gui::Vector2i;
using synui::CircuitWidget;
using synui::UnitWidget;

class TwoInOneOutUnit : public syn::Unit {
public:
  static constexpr const char* kClassName = "UnitWidgetsTestUnit";
  explicit TwoInOneOutUnit(const std::string& name) : Unit(name)
  {
    defineInput("in", 0.0);
    defineInput("mod", 0.0);
    defineOutput("out");
  }
  void clearState() override {}
  std::string className() const override { return kClassName; }
  Unit* makeInstance() const override { return new TwoInOneOutUnit(name()); }
  void processBlock() override {}
};

/// A 600 x 450 canvas at (10, 20) in a window that fills a 620 x 480 image screen; three voices. The prototype:
/// the circuit's input (0) and output (1) units, the two-in-one-out unit (2), a sum (3) and a gain (4).
class UnitWidgetTest : public widgettest::ImageScreenTest {
protected:
  static constexpr int32_t kInput = 0, kOutput = 1, kPlain = 2, kSum = 3, kGain = 4;
  static constexpr int32_t kVoices = 3;
  static constexpr int kLeft = 0, kRight = 1, kMiddle = 2;

  static void SetUpTestSuite()
  {
    syn::registerUnitPrototypes();
    syn::registerUnitPrototype<TwoInOneOutUnit>("UnitWidgetsTest", "twoInOneOut");
  }

  UnitWidgetTest() { imageSize = {620, 480}; }

  void SetUp() override
  {
    ImageScreenTest::SetUp();
    for (const auto& [group, name] : std::vector<std::pair<std::string, std::string>>{
             {"UnitWidgetsTest", "twoInOneOut"}, {"Math", "sum"}, {"Math", "gain"}})
      voiceManager.prototype()->insertUnit(
          syn::PrototypeRegistry::instance().instantiate(canvastest::classOf(group, name)));
    voiceManager.setVoiceCount(kVoices);
    window = new gui::Window(screen, "");
    window->setSize(imageSize);
    canvas = new CircuitWidget(window, nullptr, nullptr, &voiceManager, nullptr);
    canvas->setPosition({10, 20});
    canvas->setSize({600, 450});
    synui::registerSumGainWidgets(*canvas);
    edits = std::make_unique<synui::EditCommands>(voiceManager, followUps);
    canvas->setEditCommands(edits.get());
    // The first draw sizes the grid and places the circuit's own units.
    screen->renderFrame();
    render();
  }

  // The canvas goes before the commands it posts through.
  void TearDown() override { screenRef = nullptr; }

  /// One host block: the engine runs the commands on its ring.
  void render()
  {
    double in = 0.0, left = 0.0, right = 0.0;
    voiceManager.render(&in, &in, &left, &right, 1);
  }

  /// The unit's widget, made by the canvas and placed with its top-left corner near the canvas point.
  UnitWidget* place(int32_t unitId, Vector2i at)
  {
    UnitWidget* widget = canvas->createUnitWidget(syn::classIdOf(*voiceManager.prototype()->unit(unitId)), unitId);
    EXPECT_NE(widget, nullptr);
    if (widget)
      canvas->moveUnitWidget(widget, at, false);
    return widget;
  }

  /// A press and a release of the button at a point relative to the widget, long after any earlier press.
  void click(const UnitWidget* widget, Vector2i q, int button = kLeft)
  {
    clock += 1;
    const Vector2i p = widget->screenPosition() + q;
    moveTo(p.x, p.y);
    press(button);
    release(button);
  }
  /// Two quick clicks: the screen marks the second press as a double click.
  void doubleClick(const UnitWidget* widget, Vector2i q)
  {
    click(widget, q);
    press();
    release();
  }
  void type(const std::string& text)
  {
    for (char c : text)
      screen->onChar(static_cast<unsigned char>(c));
  }
  void key(int glfwKey, int modifiers = 0)
  {
    screen->onKey(glfwKey, 0, GLFW_PRESS, modifiers);
    screen->onKey(glfwKey, 0, GLFW_RELEASE, modifiers);
  }

  /// How many commands the gesture posts on the voice manager's ring: the ring is filled with empty
  /// commands but for a few slots, and what is left free afterwards is counted. The engine has not run them.
  int commandsPostedDuring(const std::function<void()>& gesture)
  {
    constexpr int kSpare = 4;
    render();
    for (int k = 0; k < syn::VoiceManager::kCommandRingCapacity - kSpare; ++k)
      EXPECT_TRUE(postEmptyCommand());
    gesture();
    int free = 0;
    while (postEmptyCommand())
      ++free;
    return kSpare - free;
  }

  std::vector<syn::Circuit*> circuits()
  {
    std::vector<syn::Circuit*> all;
    for (int32_t v = 0; v < voiceManager.voiceCount(); ++v)
      all.push_back(voiceManager.voiceCircuit(v));
    all.push_back(voiceManager.prototype());
    return all;
  }

  /// The canvas's follow-ups, run as the editor's tick runs them.
  canvastest::FollowUps followUps;
  syn::VoiceManager voiceManager;
  std::unique_ptr<synui::EditCommands> edits;
  gui::Window* window = nullptr;
  CircuitWidget* canvas = nullptr;

private:
  bool postEmptyCommand()
  {
    syn::Command* command = syn::makeCommand([] {});
    if (voiceManager.postCommand(command))
      return true;
    delete command;
    return false;
  }
};

} // namespace unitwidgettest
