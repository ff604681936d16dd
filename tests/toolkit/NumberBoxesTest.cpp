// Number boxes: committing typed numbers, printing, and stepping with the arrows, the wheel and
// right-button drags, on an image screen.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/NumberBoxes.h"

using namespace widgettest;
using gui::FloatBox;
using gui::IntBox;

namespace {

/// Number boxes 150 x 30 at (10, 10) in a window that fills the screen.
class NumberBoxes : public ImageScreenTest {
protected:
  void SetUp() override
  {
    // The base set-up comes first, as the window is added to the screen that the base fixture
    // provides.
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "W", nullptr, {0, 0}, {kWidth, kHeight});
  }

  // Every box goes to the same place, so boxes added in one test lie on top of each other. Tests
  // that use the mouse keep a single box there at a time.
  template <typename Box>
  Box* add(bool editable, bool spinnable)
  {
    auto* box = new Box(window);
    box->setPosition({10, 10});
    box->setSize({150, 30});
    box->setEditable(editable);
    box->setSpinnable(spinnable);
    return box;
  }

  /// Focuses the box, replaces its text by typing, and commits with Enter.
  void commit(gui::TextBox* box, const std::string& typed)
  {
    // The focus is taken directly rather than by a click, so this also works for a box covered by
    // another.
    box->takeFocus();
    screen->onKey(GLFW_KEY_A, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    screen->onKey(GLFW_KEY_DELETE, 0, GLFW_PRESS, 0);
    // An empty string types nothing, which commits an empty box. The cast keeps a byte above 127
    // from turning into a negative character.
    for (char c : typed)
      screen->onChar(static_cast<unsigned char>(c));
    screen->onKey(GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
  }

  TestWindow* window = nullptr;
};

/// Commas for decimal points and dots between thousands: what a host's locale may set.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3 asks for groups of three digits, so a stream using this locale
  // would print 1234567 as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST_F(NumberBoxes, StartAtZeroWithTheirFamilysPatternFontAndStep)
{
  auto* i = add<IntBox<int>>(false, false);
  auto* f = add<FloatBox<float>>(false, false);
  auto* d = add<FloatBox<double>>(false, false);
  // Going through the base type checks the text box side of all three number types in one loop.
  for (gui::TextBox* box : std::vector<gui::TextBox*>{i, f, d}) {
    EXPECT_EQ(box->value(), "0");
    EXPECT_EQ(box->valueTemp(), "Untitled");
    EXPECT_EQ(box->defaultValue(), "0");
    EXPECT_EQ(box->fontName(), "mono");
    EXPECT_FALSE(box->editable() || box->spinnable());
  }
  EXPECT_EQ(i->valueStep(), 1);
  EXPECT_EQ(i->lowerBound(), std::numeric_limits<int>::min());
  EXPECT_FLOAT_EQ(f->valueStep(), 0.1f);
  EXPECT_EQ(f->upperBound(), std::numeric_limits<float>::max());
  // For floating types numeric_limits::min() is the smallest positive normal number, so the lowest
  // bound has to be -max().
  EXPECT_EQ(d->lowerBound(), -std::numeric_limits<double>::max());

  struct Case {
    const gui::TextBox* box;
    std::string text;
    bool matches;
  };
  // The integer pattern accepts a lone minus but no plus sign. The float pattern needs a digit
  // after the point and refuses a lone minus, but allows a missing leading digit and a signed
  // exponent.
  for (const Case& c : std::vector<Case>{{i, "-", true},
                                         {i, "-12", true},
                                         {i, "+1", false},
                                         {i, "1.5", false},
                                         {f, "5.", false},
                                         {f, "-", false},
                                         {f, ".5", true},
                                         {f, "1e-3", true},
                                         {f, "+2.5E+7", true}})
    EXPECT_EQ(gui::TextBox::matchesFormat(c.text, c.box->format()), c.matches) << c.text;
}

TEST_F(NumberBoxes, PrintReadAndClampInTheCLocale)
{
  // A process-wide locale with comma decimals changes neither printing nor reading.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  // The boxes are created after the locale is switched, so their construction runs under it too.
  auto* f = add<FloatBox<float>>(false, false);
  auto* d = add<FloatBox<double>>(false, false);
  auto* i = add<IntBox<int>>(false, false);
  // A float prints with four significant digits and a double with seven, as the two thirds show.
  f->assignValue(1.0f / 3);
  EXPECT_EQ(f->value(), "0.3333");
  d->assignValue(1.0 / 3);
  EXPECT_EQ(d->value(), "0.3333333");
  d->assignValue(1.5e-12);
  EXPECT_EQ(d->value(), "1.5e-12");
  // Grouping would show up here as dots between the thousands.
  i->assignValue(1234567);
  EXPECT_EQ(i->value(), "1234567");
  f->setValue("2.5");
  EXPECT_EQ(f->currentValue(), 2.5f);
  // The global locale belongs to the whole process; left in place, it would reach the tests that
  // run after this one.
  std::locale::global(previous);

  struct Case {
    std::string text;
    int asInt;
    double asDouble;
  };
  // Reading skips leading blanks, stops at the first character that does not fit and gives 0 when
  // there are no digits. An int therefore reads "1e999" as 1, stopping at the e, while a double
  // goes to the end of its range. Whole numbers beyond the int range stop at its ends.
  for (const Case& c : std::vector<Case>{{"007", 7, 7},
                                         {"  -42x", -42, -42},
                                         {"", 0, 0},
                                         {"-", 0, 0},
                                         {"abc", 0, 0},
                                         {"99999999999", std::numeric_limits<int>::max(), 99999999999.0},
                                         {"-99999999999", std::numeric_limits<int>::min(), -99999999999.0},
                                         {"1e999", 1, std::numeric_limits<double>::max()},
                                         {"-1e999", -1, -std::numeric_limits<double>::max()}}) {
    i->setValue(c.text);
    d->setValue(c.text);
    EXPECT_EQ(i->currentValue(), c.asInt) << c.text;
    EXPECT_EQ(d->currentValue(), c.asDouble) << c.text;
  }
  // A double beyond the float range reads as the float range's end, not as a broken conversion.
  f->setValue("1e300");
  EXPECT_EQ(f->currentValue(), std::numeric_limits<float>::max());

  i->setLowerBound(0);
  i->setUpperBound(255);
  for (auto [v, shown] : std::vector<std::pair<int, std::string>>{{300, "255"}, {-5, "0"}, {17, "17"}}) {
    // The value is clamped before it is printed, so 300 appears as 255 and -5 as 0.
    i->assignValue(v);
    EXPECT_EQ(i->value(), shown) << v;
  }
  // NaN compares false with everything, so a clamp made of plain comparisons has no natural answer
  // for it. The test settles on the lower bound, shown with four digits.
  f->assignValue(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(f->value(), "-3.403e+38") << "no number is the lowest one";
}

TEST_F(NumberBoxes, AValueHandlerHearsTheNumberAsTypedAndTheBoxShowsItClamped)
{
  auto* i = add<IntBox<int>>(true, false);
  i->setLowerBound(0);
  i->setUpperBound(255);
  std::vector<int> heard;
  // The handler gets the number as read, before the bounds apply. For "300" it hears 300 while the
  // box shows 255.
  i->setValueHandler([&](int v) { heard.push_back(v); });
  struct Case {
    std::string typed, shown;
    int heard;
  };
  // A lone minus and an empty text both commit as 0. The last case is 2 to the power 32: cut to
  // its low 32 bits it would be 0, so 255 shows that it was saturated.
  for (const Case& c : std::vector<Case>{{"300", "255", 300},
                                         {"007", "7", 7},
                                         {"-", "0", 0},
                                         {"", "0", 0},
                                         // Beyond 32 bits: saturated before the clamp, not wrapped.
                                         {"99999999999", "255", std::numeric_limits<int>::max()},
                                         {"-99999999999", "0", std::numeric_limits<int>::min()},
                                         {"4294967296", "255", std::numeric_limits<int>::max()}}) {
    heard.clear();
    commit(i, c.typed);
    EXPECT_EQ(i->value(), c.shown) << c.typed;
    // Comparing the whole vector also checks that one commit calls the handler exactly once.
    EXPECT_EQ(heard, std::vector<int>{c.heard}) << c.typed;
    EXPECT_TRUE(i->committed());
  }

  // A number that the type cannot hold is refused: the box keeps its previous text, the handler
  // hears nothing, and the focus moves on (an error here would leave the box unable ever to give
  // up the focus, and every later read would fail again).
  auto* f = add<FloatBox<float>>(true, false);
  auto* d = add<FloatBox<double>>(true, false);
  std::vector<double> heardF;
  f->setValueHandler([&](float v) { heardF.push_back(v); });
  d->setValueHandler([&](double v) { heardF.push_back(v); });
  struct Refused {
    gui::TextBox* box;
    std::string typed;
  };
  // 1e300 and 1e-50 fit a double but not a float, so only the float box has them. 1e-400 is too
  // small even for a double. Numbers too close to zero are refused just like those that are too
  // large.
  for (const Refused& c : std::vector<Refused>{
           {f, "1e999"}, {f, "-1e999"}, {f, "1e300"}, {f, "1e-50"}, {d, "1e999"}, {d, "-1e999"}, {d, "1e-400"}}) {
    // Commits a known text first, so there is a previous value to fall back on. That commit also
    // reaches the handler, hence the clear after it.
    commit(c.box, "2.5");
    heardF.clear();
    commit(c.box, c.typed);
    EXPECT_EQ(c.box->value(), "2.5") << c.typed;
    EXPECT_TRUE(heardF.empty()) << c.typed;
    EXPECT_TRUE(c.box->committed()) << c.typed;
    EXPECT_FALSE(c.box->focused()) << c.typed;
  }
  // Small numbers that the type holds are kept.
  commit(d, "1e-300");
  EXPECT_EQ(d->value(), "1e-300");
  EXPECT_EQ(heardF.back(), 1e-300);
}

TEST_F(NumberBoxes, AnUnfocusedSpinnableBoxStepsWithArrowsWheelAndRightDrags)
{
  auto* box = add<IntBox<int>>(true, true);
  std::vector<int> heard;
  box->setValueHandler([&](int v) { heard.push_back(v); });

  // Right-button drags from 10: ten pixels to a step, truncated toward the press.
  struct Drag {
    int dx, dy, expected;
  };
  // The steps are dx / 10 rounded toward zero: 25 gives 2 and 9 gives 0, and -25 gives -2, so 10
  // becomes 8. The vertical movement does not count.
  for (const Drag& c : std::vector<Drag>{{25, 0, 12}, {9, 0, 10}, {-9, 0, 10}, {-25, 40, 8}, {0, -30, 10}}) {
    box->assignValue(10);
    heard.clear();
    // Moves the clock on between gestures, so each press stands apart in time from the one before.
    clock += 1;
    moveTo(60, 25);
    press(GLFW_MOUSE_BUTTON_RIGHT);
    // The value at the press is kept, and the drag counts its steps from there rather than from
    // the latest value.
    EXPECT_EQ(box->pressValue(), 10);
    moveTo(60 + c.dx, 25 + c.dy);
    release(GLFW_MOUSE_BUTTON_RIGHT);
    EXPECT_EQ(box->value(), std::to_string(c.expected)) << c.dx;
    // One call is expected even when the drag is too short for a step and the value stays at 10.
    EXPECT_EQ(heard, std::vector<int>{c.expected}) << "the step ends in the value handler";
  }
  EXPECT_FALSE(box->focused()) << "a right press does not edit";

  // A left drag steps nothing (it focuses the box, which then selects).
  box->assignValue(10);
  clock += 1;
  moveTo(60, 25);
  press();
  moveTo(90, 25);
  release();
  EXPECT_EQ(box->value(), "10");
  // The left press gave the box the focus, and a focused box does not step. The focus must leave
  // it before the cases below.
  screen->moveFocusTo(window);

  struct Step {
    Vector2i at;
    bool wheel;
    float wheelY;
    std::string expected;
  };
  // The box covers y from 10 to 40, and the arrows lie at its left edge: y 12 hits the upper one
  // and y 37 the lower. With the wheel, only a positive offset steps up.
  for (const Step& c : std::vector<Step>{{{12, 12}, false, 0, "11"},
                                         {{12, 37}, false, 0, "9"},
                                         {{60, 25}, true, 1, "11"},
                                         {{60, 25}, true, -1, "9"},
                                         {{60, 25}, true, 0, "9"}}) {
    box->assignValue(10);
    clock += 1;
    moveTo(c.at.x, c.at.y);
    if (c.wheel) {
      EXPECT_TRUE(screen->onScroll(0, c.wheelY));
    } else {
      press();
      release();
    }
    EXPECT_EQ(box->value(), c.expected) << c.at.x << "," << c.at.y << " wheel " << c.wheelY;
    EXPECT_FALSE(box->focused()) << "the arrows do not focus";
  }

  // Focused, the arrows and the wheel are the text box's: no step.
  box->assignValue(10);
  // From here the same press and wheel turn that stepped above must leave the value alone.
  box->takeFocus();
  clock += 1;
  moveTo(12, 12);
  press();
  release();
  screen->onScroll(0, 1);
  EXPECT_EQ(box->value(), "10");
}

TEST_F(NumberBoxes, SteppingPastTheTypesEndsStopsThere)
{
  auto* i = add<IntBox<int>>(false, true);
  // Adding 1000 to a value one below the maximum would overflow an int, which is undefined for
  // signed types. The step has to stop at the end without computing that sum in int.
  i->setValueStep(1000);
  i->assignValue(std::numeric_limits<int>::max() - 1);
  // A scroll event carries no position, so the pointer has to be over the box beforehand.
  moveTo(60, 25);
  screen->onScroll(0, 1);
  EXPECT_EQ(i->currentValue(), std::numeric_limits<int>::max());
  i->assignValue(std::numeric_limits<int>::min());
  screen->onScroll(0, -1);
  EXPECT_EQ(i->currentValue(), std::numeric_limits<int>::min());

  // The next box takes the same place, and the pointer stays where it is; the wheel must reach the
  // new box only. The old pointer is not used after this.
  window->detachChild(i);
  auto* f = add<FloatBox<float>>(false, true);
  f->assignValue(std::numeric_limits<float>::max());
  EXPECT_EQ(f->value(), "3.403e+38") << "printed rounded up, past the float range";
  // The text 3.403e+38 lies above the largest float, about 3.4028e+38, so reading it back before
  // the step must saturate as well.
  screen->onScroll(0, 1);
  EXPECT_EQ(f->currentValue(), std::numeric_limits<float>::max());
}
