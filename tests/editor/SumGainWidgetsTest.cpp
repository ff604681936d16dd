#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/SumGainWidgets.h"
#include "tests/editor/UnitWidgetTestUtil.h"

namespace {

using gui::Vector2i;
using synui::PortEnd;
using synui::SummerUnitWidget;
using synui::UnitWidget;
using unitwidgettest::UnitWidgetTest;

class SumGainWidgets : public UnitWidgetTest {
protected:
  void SetUp() override
  {
    UnitWidgetTest::SetUp();
    plain = place(kPlain, {60, 150});
    sum = dynamic_cast<SummerUnitWidget*>(place(kSum, {200, 150}));
    gain = dynamic_cast<synui::GainUnitWidget*>(place(kGain, {300, 150}));
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(gain, nullptr);
  }

  /// The plain unit's output feeds these inputs of the sum; the canvas shows the wires.
  void wire(const std::vector<int32_t>& inputs)
  {
    for (int32_t input : inputs)
      ASSERT_TRUE(canvas->connectPorts({kSum, input}, {kPlain, 0}));
    render();
    followUps.run();
  }

  /// The pixel at a point relative to the widget, with the pointer away from every widget.
  widgettest::Pixel pixelOf(const UnitWidget* widget, Vector2i q)
  {
    const Vector2i p = widget->screenPosition() + q;
    return pixel(p.x, p.y);
  }
  void spacing(int32_t s)
  {
    canvas->setGridSpacing(s);
    canvas->layoutChildren(screen->drawingContext());
  }
  void frameWithPointerAway()
  {
    moveTo(600, 470);
    screen->renderFrame();
  }

  UnitWidget* plain = nullptr;
  SummerUnitWidget* sum = nullptr;
  synui::GainUnitWidget* gain = nullptr;
};

TEST_F(SumGainWidgets, AreTwoCellsWideWithTheOutputRightAndTheFreeInputLeft)
{
  EXPECT_EQ(sum->size(), Vector2i(30, 30));
  EXPECT_FLOAT_EQ(sum->innerRadius(), 6.75f);
  EXPECT_EQ(sum->tooltip(), "SummerUnit");
  struct Case {
    Vector2i p;
    int32_t input, output;
  };
  for (const Case& c : std::vector<Case>{{{25, 15}, -1, 0},
                                         {{20, 15}, -1, -1},
                                         {{15, 15}, -1, -1},
                                         {{5, 15}, 0, -1},
                                         {{5, 2}, 0, -1},
                                         {{15, 2}, 0, -1},
                                         {{16, 2}, -1, 0},
                                         {{-5, -5}, 0, -1}}) {
    EXPECT_EQ(sum->inputPortAt(c.p), c.input) << c.p.x << ", " << c.p.y;
    EXPECT_EQ(sum->outputPortAt(c.p), c.output) << c.p.x << ", " << c.p.y;
  }
  // Every wire meets the disc at its left or right middle point.
  for (int32_t input : {0, 7})
    EXPECT_EQ(sum->inputPortPosition(input), sum->screenPosition() + Vector2i(0, 15));
  EXPECT_EQ(sum->outputPortPosition(0), sum->screenPosition() + Vector2i(30, 15));

  spacing(20);
  EXPECT_EQ(gain->size(), Vector2i(40, 40));
  EXPECT_FLOAT_EQ(gain->innerRadius(), 9.0f);
}

TEST_F(SumGainWidgets, WireDroppedOnTheLeftGoesToTheFirstFreeInput)
{
  const Vector2i left{5, 15};
  wire({0, 1});
  EXPECT_EQ(sum->inputPortAt(left), 2);
  canvas->disconnectPorts({kSum, 0}, {kPlain, 0});
  render();
  EXPECT_EQ(sum->inputPortAt(left), 0);
  wire({0, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(sum->inputPortAt(left), -1) << "every input has a source";
}

TEST_F(SumGainWidgets, DrawTheirColoursSignsAndTheInputDotOnceAnInputHasASource)
{
  frameWithPointerAway();
  // Between the inner circle's outline and the rim: the background colour of each class.
  for (const auto& [widget, bg] :
       std::vector<std::pair<UnitWidget*, widgettest::Pixel>>{{sum, {140, 73, 191, 255}}, {gain, {127, 32, 11, 255}}}) {
    const widgettest::Pixel p = pixelOf(widget, {15, 1});
    EXPECT_NEAR(p.r, bg.r, 2) << p;
    EXPECT_NEAR(p.g, bg.g, 2) << p;
    EXPECT_NEAR(p.b, bg.b, 2) << p;
  }
  const widgettest::Pixel signColour{255, 255, 235, 255};
  auto isSign = [&](const UnitWidget* widget, Vector2i q) {
    const widgettest::Pixel p = pixelOf(widget, q);
    return std::abs(p.r - signColour.r) < 8 && std::abs(p.g - signColour.g) < 8 && std::abs(p.b - signColour.b) < 8;
  };
  // A plus on the sum, a cross on the gain.
  EXPECT_TRUE(isSign(sum, {15, 19}));
  EXPECT_FALSE(isSign(gain, {15, 19}));
  EXPECT_TRUE(isSign(gain, {18, 18}));
  EXPECT_FALSE(isSign(sum, {18, 18}));

  // The input dot shows once any input has a source, the last one too.
  const Vector2i dot{1, 15};
  EXPECT_GT(pixelOf(sum, dot).r, 100);
  wire({7});
  frameWithPointerAway();
  EXPECT_LT(pixelOf(sum, dot).r, 60) << pixelOf(sum, dot);

  // With a spacing of 20 the arms reach 9 pixels from the centre.
  spacing(20);
  frameWithPointerAway();
  EXPECT_TRUE(isSign(sum, {20, 28}));
  EXPECT_FALSE(isSign(sum, {20, 30}));
}

TEST_F(SumGainWidgets, LeftPressSelectsTheEditorAndRightPressInsideTheInnerCircleAsksToDelete)
{
  const int windows = screen->childCount();
  EXPECT_FALSE(sum->handleMouseButton(sum->position() + Vector2i(27, 15), kLeft, true, 0));
  EXPECT_EQ(canvas->shownEditorUnitId(), kSum);
  EXPECT_FALSE(sum->handleMouseButton(sum->position() + Vector2i(3, 15), kRight, true, 0));
  EXPECT_EQ(screen->childCount(), windows);
  EXPECT_TRUE(sum->handleMouseButton(sum->position() + Vector2i(15, 15), kRight, true, 0));
  ASSERT_EQ(screen->childCount(), windows + 1);
  EXPECT_NE(dynamic_cast<gui::MessageDialog*>(screen->childAt(windows)), nullptr);
}

} // namespace
