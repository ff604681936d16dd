// The slider on an image screen: following the pointer frame by frame, double clicks, its pixels.
#include <cmath>
#include <limits>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Behaviour.h"
#include "toolkit/Slider.h"

using namespace widgettest;
using gui::Slider;

namespace {

/// A 100 x 20 slider at (20, 40) in a window over the whole screen. Its knob radius is 8, so the
/// knob's centre runs from x = 31 to x = 109 on the line y = 50.5. The left Shift key is held when
/// the test says so.
class Sliders : public ImageScreenTest {
protected:
  static constexpr int kTrackLeft = 31;
  static constexpr int kTrackRight = 109;
  static constexpr int kMiddleY = 50;

  void SetUp() override
  {
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "W", nullptr, {0, 0}, {kWidth, kHeight});
    slider = new Slider(window);
    slider->setPosition({20, 40});
    slider->setSize({100, 20});
    slider->setValueHandler([this](float v) { heard.push_back(v); });
    m_previousKeys = gui::setKeyState([this](gui::Screen&, int key) { return shiftHeld && key == 340; });
  }
  void TearDown() override { gui::setKeyState(m_previousKeys); }

  /// A left press on the slider (at from on its middle line), the pointer then moved to x on that line.
  void holdAndMoveTo(int x, int from = 60)
  {
    clock += 1;
    moveTo(from, kMiddleY);
    press();
    moveTo(x, kMiddleY);
  }

  std::vector<float> frames(int count)
  {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
      screen->renderFrame();
      values.push_back(slider->value());
    }
    return values;
  }

  TestWindow* window = nullptr;
  Slider* slider = nullptr;
  std::vector<float> heard;
  bool shiftHeld = false;

private:
  gui::KeyState m_previousKeys;
};

void expectValues(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << ", frame " << i;
}

} // namespace

TEST_F(Sliders, WhileHeldEachFrameMovesTheValuePartOfTheWayToThePointer)
{
  holdAndMoveTo(kTrackRight);
  expectValues(frames(3), {0.5f, 0.75f, 0.875f}, "at the far end");
  expectValues(heard, {0.5f, 0.75f, 0.875f}, "one report a frame");

  slider->setValue(0);
  shiftHeld = true;
  expectValues(frames(2), {0.05f, 0.0975f}, "with the left Shift key held");
  shiftHeld = false;

  // Far beyond either end the value approaches the end and stays there.
  moveTo(190, kMiddleY);
  const std::vector<float> beyond = frames(40);
  for (float v : beyond)
    EXPECT_LE(v, 1.0f);
  EXPECT_EQ(beyond.back(), 1.0f);
  moveTo(0, 5);
  EXPECT_EQ(frames(40).back(), 0.0f) << "the pointer may leave the slider while the press lasts";

  // Over the middle of the track the knob settles under the pointer.
  moveTo((kTrackLeft + kTrackRight) / 2, kMiddleY);
  EXPECT_NEAR(frames(40).back(), 0.5f, 1e-6);

  release();
  heard.clear();
  moveTo(kTrackRight, kMiddleY);
  frames(3);
  EXPECT_TRUE(heard.empty()) << "released, it stays where it is";
  EXPECT_NEAR(slider->value(), 0.5f, 1e-6);

  // The right button holds it too, in another range.
  slider->setRange({-10, 10});
  slider->setValue(0);
  clock += 1;
  moveTo(60, kMiddleY);
  press(1);
  moveTo(kTrackLeft, kMiddleY);
  expectValues(frames(2), {-5, -7.5f}, "the right button, range -10 to 10");
  release(1);
}

TEST_F(Sliders, ADoubleClickRestoresTheResetValueEvenOutsideTheRange)
{
  struct Case {
    bool enabled;
    float reset;
  };
  for (const Case& c : std::vector<Case>{{true, 0.25f}, {true, 1.5f}, {false, 0.75f}}) {
    slider->setEnabled(c.enabled);
    slider->setResetValue(c.reset);
    slider->setValue(0.5f);
    heard.clear();
    clock += 1;
    moveTo(kTrackRight, kMiddleY);
    press();
    release();
    clock += 0.1;
    press();
    frames(2);
    EXPECT_EQ(slider->value(), c.reset) << c.reset;
    EXPECT_EQ(heard, std::vector<float>{c.reset}) << "reported once; the second press starts no drag";
    release();
  }

  // Disabled, it never follows the pointer.
  slider->setValue(0);
  holdAndMoveTo(kTrackRight);
  frames(3);
  EXPECT_EQ(slider->value(), 0.0f);
  EXPECT_FALSE(slider->handleMouseDrag({0, 0}, {0, 0}, 1, 0));
  release();
}

TEST_F(Sliders, ARangeOfNoLengthGivesNoBrokenNumbers)
{
  slider->setRange({0.5f, 0.5f});
  holdAndMoveTo(kTrackRight);
  frames(2);
  EXPECT_EQ(slider->value(), 0.5f);
  EXPECT_EQ(heard, (std::vector<float>{0.5f, 0.5f}));
  release();

  slider->setRange({0, 1});
  slider->setSize({22, 20}); // the knob's travel is no longer than a point
  holdAndMoveTo(kTrackLeft, 25);
  frames(1);
  EXPECT_FALSE(std::isnan(slider->value()));
  release();
}

TEST_F(Sliders, DrawsTheKnobAtTheValueAndTheHighlightedPart)
{
  EXPECT_EQ(slider->measure(screen->drawingContext()), Vector2i(70, 16));
  auto knobCentreGrey = [&](int x) {
    const Pixel p = pixel(x, kMiddleY);
    return std::abs(p.r - 150) <= 2 && p.r == p.g && p.g == p.b;
  };
  struct Case {
    float value;
    int knobX;
  };
  for (const Case& c : std::vector<Case>{{0, kTrackLeft}, {0.5f, 70}, {1, kTrackRight}}) {
    slider->setValue(c.value);
    screen->renderFrame();
    EXPECT_TRUE(knobCentreGrey(c.knobX)) << c.value;
    EXPECT_FALSE(knobCentreGrey(c.knobX + 20 <= kTrackRight ? c.knobX + 20 : c.knobX - 20)) << c.value;
  }

  slider->setValue(1);
  auto trackRed = [&](int x) {
    const Pixel p = pixel(x, kMiddleY + 1);
    return p.r > p.g + 20;
  };
  screen->renderFrame();
  EXPECT_FALSE(trackRed(40)) << "no highlight by default";
  slider->setHighlightedRange({0, 0.25f});
  screen->renderFrame();
  EXPECT_TRUE(trackRed(40)) << "in the highlighted quarter";
  EXPECT_FALSE(trackRed(70)) << "past it";
}

TEST(Slider, StateAddsItsFieldsAfterTheWidgets)
{
  const gui::ObjectRef<Slider> slider(new Slider(nullptr));
  slider->setValue(0.25f);
  slider->setRange({-1, 2});
  slider->setHighlightedRange({0.1f, 0.2f});
  slider->setHighlightColor(gui::Color(1, 2, 3, 4));
  MemorySerializer saved;
  slider->saveState(saved);
  const std::vector<std::string> tail(saved.order.end() - 4, saved.order.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"value", "range", "highlightedRange", "highlightColor"}));

  const gui::ObjectRef<Slider> copy(new Slider(nullptr));
  ASSERT_TRUE(copy->loadState(saved));
  EXPECT_EQ(copy->value(), 0.25f);
  EXPECT_EQ(copy->range(), (std::pair<float, float>{-1, 2}));
  EXPECT_EQ(copy->highlightedRange(), (std::pair<float, float>{0.1f, 0.2f}));
  EXPECT_EQ(copy->highlightColor(), gui::Color(1, 2, 3, 4));
  EXPECT_EQ(copy->resetValue(), 0.0f);
}
