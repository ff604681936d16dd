// The colour wheel's conversions, picking and drawing, and the colour picker's rules, on image screens.
#include <GLFW/glfw3.h>
#include <cmath>
#include <string>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/ColorPicker.h"
#include "toolkit/Windows.h"

namespace gui {

void PrintTo(const Color& c, std::ostream* os)
{
  *os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

} // namespace gui

using namespace widgettest;
using gui::Color;
using gui::ColorPicker;
using gui::ColorWheel;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string str(const Color& c)
{
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

void expectColor(const Color& actual, const Color& expected, float tolerance, const std::string& what)
{
  EXPECT_NEAR(actual.r, expected.r, tolerance) << what << ": " << str(actual);
  EXPECT_NEAR(actual.g, expected.g, tolerance) << what << ": " << str(actual);
  EXPECT_NEAR(actual.b, expected.b, tolerance) << what << ": " << str(actual);
  EXPECT_NEAR(actual.a, expected.a, tolerance) << what << ": " << str(actual);
}

/// A 200 x 200 wheel at (10, 10) on a blue background: centre (110, 110), ring radii 71.25 and 95,
/// triangle corners at radius 65.25. Every colour it reports goes into `reported`.
class Wheel : public ImageScreenTest {
protected:
  void SetUp() override
  {
    imageSize = {220, 220};
    ImageScreenTest::SetUp();
    screen->setBackground({0.0f, 0.0f, 1.0f, 1.0f});
    window = new TestWindow(screen, "W", nullptr, {0, 0}, imageSize);
    wheel = new ColorWheel(window, {1.0f, 0.0f, 0.0f, 1.0f});
    wheel->setPosition({10, 10});
    wheel->setSize(wheel->measure(screen->drawingContext()));
    wheel->setColorHandler([this](const Color& c) { reported.push_back(c); });
  }

  /// The barycentric weights (white, black) of a point relative to the centre, by Cramer's rule.
  static std::pair<double, double> weightsAt(double qx, double qy, float hue)
  {
    const double r = 0.75 * 95 - 6, turn = 2 * kPi * hue;
    auto corner = [&](double angle) { return std::make_pair(r * std::cos(angle + turn), r * std::sin(angle + turn)); };
    const auto [ax, ay] = corner(2 * kPi / 3);
    const auto [bx, by] = corner(-2 * kPi / 3);
    const auto [cx, cy] = corner(0);
    const double det = (ax - cx) * (by - cy) - (bx - cx) * (ay - cy);
    const double l0 = ((qx - cx) * (by - cy) - (bx - cx) * (qy - cy)) / det;
    const double l1 = ((ax - cx) * (qy - cy) - (qx - cx) * (ay - cy)) / det;
    return {l0, l1};
  }

  TestWindow* window = nullptr;
  ColorWheel* wheel = nullptr;
  std::vector<Color> reported;
};

} // namespace

TEST_F(Wheel, HuesBecomeColoursAndColoursBecomeHueAndWeights)
{
  struct HueCase {
    float hue;
    Color rgb;
  };
  for (const HueCase& c : std::vector<HueCase>{{0.0f, {1.0f, 0.0f, 0.0f, 1.0f}},
                                               {0.25f, {0.5f, 1.0f, 0.0f, 1.0f}},
                                               {0.5f, {0.0f, 1.0f, 1.0f, 1.0f}},
                                               {-0.25f, {0.5f, 0.0f, 1.0f, 1.0f}},
                                               {0.9f, {1.0f, 0.0f, 0.6f, 1.0f}},
                                               {1.0f, {1.0f, 0.0f, 0.0f, 1.0f}},
                                               {-1.5f, {0.0f, 0.0f, 0.0f, 1.0f}}})
    expectColor(ColorWheel::hueToRgb(c.hue), c.rgb, 1e-5f, "hue " + std::to_string(c.hue));

  struct ColorCase {
    Color color;
    float hue, white, black;
  };
  const std::vector<ColorCase> cases{
      {{1.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0.0f, 0.0f},
      {{1.0f, 0.5f, 0.2f, 0.3f}, 0.3f / 0.8f / 6, 0.2f, 0.0f},
      {{0.2f, 0.4f, 0.8f, 1.0f}, (4 - 0.2f / 0.6f) / 6, 0.2f, 0.2f},
      {{0.6f, 0.1f, 0.35f, 1.0f}, (6 - 0.25f / 0.5f) / 6, 0.1f, 0.4f},
      {{0.5f, 0.5f, 0.5f, 1.0f}, (6 - 0.25f / 0.5f) / 6, 0.5f, 0.5f}, // a grey keeps the hue before it
      {{0.0f, 0.0f, 0.0f, 1.0f}, (6 - 0.25f / 0.5f) / 6, 0.0f, 1.0f},
  };
  // From red, red, white and black all give hue 0.
  for (const Color& c : {Color(1.0f, 0.0f, 0.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), Color(0.0f, 0.0f, 0.0f, 1.0f)}) {
    wheel->setHwb(0, 0, 0);
    wheel->setFromColor(c);
    EXPECT_EQ(wheel->hue(), 0.0f) << str(c);
  }
  for (const ColorCase& c : cases) {
    wheel->setFromColor(c.color);
    EXPECT_NEAR(wheel->hue(), c.hue, 1e-5f) << str(c.color);
    EXPECT_NEAR(wheel->white(), c.white, 1e-5f) << str(c.color);
    EXPECT_NEAR(wheel->black(), c.black, 1e-5f) << str(c.color);
    expectColor(wheel->currentColor(), {c.color.r, c.color.g, c.color.b, 1.0f}, 1e-5f, "mixed back");
  }
  EXPECT_TRUE(reported.empty()) << "setting the colour reports nothing";
}

TEST_F(Wheel, TheRingPicksTheHueFromTheAngleAndTheTriangleTheWeights)
{
  // Points on the ring's mid radius, 83 from the centre; y grows downward.
  struct RingCase {
    Vector2i p;
    float hue;
  };
  const int d = 59; // 83 / sqrt(2)
  for (const RingCase& c : std::vector<RingCase>{{{193, 110}, 0.0f},
                                                 {{27, 110}, 0.5f},
                                                 {{110, 193}, 0.25f},
                                                 {{110, 27}, -0.25f},
                                                 {{110 - d, 110 - d}, 0.625f},
                                                 {{110 + d, 110 - d}, -0.125f}}) {
    reported.clear();
    EXPECT_EQ(wheel->pick(c.p, ColorWheel::RingAndTriangle), ColorWheel::Ring) << str(c.p);
    EXPECT_NEAR(wheel->hue(), c.hue, 1e-5f) << str(c.p);
    ASSERT_EQ(reported.size(), 1u);
    expectColor(reported[0], wheel->currentColor(), 0, "reported");
  }

  // Points relative to the centre, in a triangle turned with the hue; the weights are checked
  // against Cramer's rule.
  struct TriangleCase {
    float hue;
    int qx, qy;
  };
  const std::vector<TriangleCase> inside{{0.0f, 0, 0},   {0.0f, 60, 0},  {0.0f, -30, 50},  {0.0f, -30, -50},
                                         {0.0f, -32, 0}, {0.25f, 0, 60}, {0.25f, 50, -30}, {0.6f, 10, -20}};
  for (const TriangleCase& c : inside) {
    wheel->setHwb(c.hue, 0, 0);
    reported.clear();
    ASSERT_EQ(wheel->pick({110 + c.qx, 110 + c.qy}, ColorWheel::RingAndTriangle), ColorWheel::Triangle)
        << c.qx << ", " << c.qy << " at hue " << c.hue;
    const auto [white, black] = weightsAt(c.qx, c.qy, c.hue);
    EXPECT_NEAR(wheel->white(), white, 1e-4) << c.qx << ", " << c.qy << " at hue " << c.hue;
    EXPECT_NEAR(wheel->black(), black, 1e-4) << c.qx << ", " << c.qy << " at hue " << c.hue;
    EXPECT_EQ(reported.size(), 1u);
  }
  wheel->setHwb(0, 0, 0);
  wheel->pick({110, 110}, ColorWheel::Triangle);
  EXPECT_NEAR(wheel->white(), 1.0f / 3, 1e-6f) << "the centre is the triangle's centroid";

  // Between the triangle and the ring, and beyond the ring: nothing, unless a region is asked for alone.
  reported.clear();
  wheel->setHwb(0, 0.25f, 0.25f);
  for (const Vector2i p : {Vector2i(160, 150), Vector2i(15, 15)})
    EXPECT_EQ(wheel->pick(p, ColorWheel::RingAndTriangle), ColorWheel::Nowhere) << str(p);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(wheel->hwb(), Color(0.0f, 0.25f, 0.25f, 1.0f));

  EXPECT_EQ(wheel->pick({160, 150}, ColorWheel::Triangle), ColorWheel::Triangle);
  const auto [l0, l1] = weightsAt(50, 40, 0);
  const double l2 = 1 - l0 - l1;
  auto clamp01 = [](double v) { return std::min(std::max(v, 0.0), 1.0); };
  const double sum = clamp01(l0) + clamp01(l1) + clamp01(l2);
  EXPECT_NEAR(wheel->white(), clamp01(l0) / sum, 1e-4);
  EXPECT_NEAR(wheel->black(), clamp01(l1) / sum, 1e-4);

  EXPECT_EQ(wheel->pick({15, 15}, ColorWheel::Ring), ColorWheel::Ring);
  EXPECT_NEAR(wheel->hue(), 0.625f, 1e-5f);
  EXPECT_EQ(wheel->pick({110, 110}, ColorWheel::Ring), ColorWheel::Ring);
  EXPECT_NEAR(wheel->hue(), 0.625f, 1e-5f) << "the centre has no direction: the hue stays";
}

TEST_F(Wheel, ADragKeepsChangingThePartThePressGrabbed)
{
  moveTo(193, 110);
  press();
  EXPECT_EQ(wheel->activeRegion(), ColorWheel::Ring);
  moveTo(110, 110);
  EXPECT_NEAR(wheel->hue(), 0.0f, 1e-6f);
  moveTo(12, 110);
  EXPECT_NEAR(wheel->hue(), 0.5f, 1e-5f) << "off the ring, the hue still follows";
  release();
  EXPECT_EQ(wheel->activeRegion(), ColorWheel::Nowhere);
  moveTo(110, 193);
  EXPECT_NEAR(wheel->hue(), 0.5f, 1e-5f) << "no drag after the release";

  // Grabbed in the triangle (turned half a turn: white at the upper right), dragged far beyond white.
  clock += 1;
  moveTo(110, 110);
  press();
  EXPECT_EQ(wheel->activeRegion(), ColorWheel::Triangle);
  moveTo(160, 20);
  EXPECT_NEAR(wheel->hue(), 0.5f, 1e-5f);
  EXPECT_NEAR(wheel->white(), 1.0f, 1e-4f);
  EXPECT_NEAR(wheel->black(), 0.0f, 1e-4f);
  release();

  // A press outside both grabs nothing, and its drag changes nothing.
  clock += 1;
  reported.clear();
  moveTo(14, 14);
  press();
  EXPECT_EQ(wheel->activeRegion(), ColorWheel::Nowhere);
  moveTo(193, 110);
  release();
  EXPECT_TRUE(reported.empty());

  EXPECT_FALSE(wheel->handleMouseButton({193, 110}, 1, true, 0)) << "the right button";
  wheel->setEnabled(false);
  EXPECT_FALSE(wheel->handleMouseButton({193, 110}, 0, true, 0)) << "disabled";
  EXPECT_TRUE(reported.empty());
}

TEST_F(Wheel, TheDrawingShowsTheRingTheTriangleAndTheMarkers)
{
  const double r0 = 71.25, r1 = 95, mid = (r0 + r1) / 2, r = r0 - 6;
  auto at = [&](double angle, double radius) {
    return pixel(static_cast<int>(std::lround(110 + radius * std::cos(angle))),
                 static_cast<int>(std::lround(110 + radius * std::sin(angle))));
  };
  auto expectPixel = [](const Pixel& p, double red, double green, double blue, const char* what) {
    EXPECT_NEAR(p.r, red, 4) << what << " " << p;
    EXPECT_NEAR(p.g, green, 4) << what << " " << p;
    EXPECT_NEAR(p.b, blue, 4) << what << " " << p;
  };

  wheel->setHwb(0, 0, 0);
  screen->renderFrame();
  // Halfway through a sector the gradient is halfway between two lightness-0.55 hues.
  expectPixel(at(kPi / 6, mid), 255, 140, 25.5, "ring at 30 degrees");
  expectPixel(at(7 * kPi / 6, mid), 25.5, 140, 255, "ring at 210 degrees");

  // The triangle at hue 0: pure red at c = (r, 0), white at a, black at b, over the two gradients.
  const double ax = r * std::cos(2 * kPi / 3), ay = r * std::sin(2 * kPi / 3), by = -ay;
  auto triangle = [&](double x, double y, const char* what) {
    // Where the pixel's centre lies.
    const int px = static_cast<int>(110 + x), py = static_cast<int>(110 + y);
    x = px + 0.5 - 110;
    y = py + 0.5 - 110;
    const double t1 = std::clamp(((x - r) * (ax - r) + y * ay) / ((ax - r) * (ax - r) + ay * ay), 0.0, 1.0);
    const double mx = (r + ax) / 2, my = ay / 2;
    const double bx = ax, ex = bx - mx, ey = by - my;
    const double t2 = std::clamp(((x - mx) * ex + (y - my) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
    const double rest = 255 * t1;
    expectPixel(pixel(px, py), 255 * (1 - t2), rest * (1 - t2), rest * (1 - t2), what);
  };
  triangle((r + ax) / 2 - 3, ay / 2 - 4, "inside the hue-white edge");
  triangle(ax + 6, ay - 9, "near the white corner");
  triangle(ax + 3, 0, "near the black side");
  triangle(0, 0, "at the centroid");

  // The hue marker's edge 3.8 px beside the hue's radius, over the red side of the ring (at hue 0)
  // or the cyan side (at hue 0.5); the selector's circle 3.8 px around the mixed colour's place.
  const Vector2i markerRight{193, 106}, markerLeft{26, 113}, selectorAtHue{175, 106};
  EXPECT_GT(pixel(markerRight.x, markerRight.y).g, 150) << "the marker's white edge at hue 0";
  EXPECT_LT(pixel(markerLeft.x, markerLeft.y).r, 60) << "no marker on the cyan side";
  EXPECT_GT(pixel(selectorAtHue.x, selectorAtHue.y).g, 150) << "the selector around the hue corner";

  wheel->setHwb(0.5f, 1, 0);
  screen->renderFrame();
  EXPECT_LT(pixel(markerRight.x, markerRight.y).g, 60) << "the marker has moved to the other side";
  EXPECT_GT(pixel(markerLeft.x, markerLeft.y).r, 150);
  EXPECT_LT(pixel(selectorAtHue.x, selectorAtHue.y).g, 60) << "and the selector to the white corner";
}

namespace {

/// A picker in a window at the top left; its popup opens to the window's right.
class Picker : public ImageScreenTest {
protected:
  void SetUp() override
  {
    imageSize = {360, 420};
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "W", nullptr, {0, 0}, {100, 100});
    other = new TestWindow(screen, "other", nullptr, {0, 300}, {100, 100});
    addPicker();
  }

  void addPicker()
  {
    picker = new ColorPicker(window, {0.25f, 0.5f, 0.75f, 0.5f});
    picker->setPosition({10, 10});
    picker->setSize({60, 24});
    picker->setColorHandler([this](const Color& c) { reported.push_back(c); });
    NVGcontext* ctx = screen->drawingContext();
    picker->popup()->setSize(picker->popup()->measure(ctx));
    picker->popup()->layoutChildren(ctx);
    picker->layoutChildren(ctx);
  }

  /// A box's edit committed as the text box commits it: its text, then its handler.
  static void commit(gui::TextBox* box, const std::string& text)
  {
    box->setValue(text);
    box->textHandler()(box->value());
  }

  std::vector<std::string> boxes() const
  {
    std::vector<std::string> texts;
    for (const gui::TextBox* b : {picker->redBox(), picker->greenBox(), picker->blueBox(), picker->hueBox(),
                                  picker->whiteBox(), picker->blackBox()})
      texts.push_back(b->value());
    return texts;
  }

  /// A left press, far in time from the last one.
  void pressAt(Vector2i at)
  {
    clock += 1;
    moveTo(at.x, at.y);
    press();
  }

  void click(Vector2i at)
  {
    clock += 1;
    moveTo(at.x, at.y);
    press();
    release();
    screen->renderFrame();
  }

  /// A point of a popup control, in screen coordinates.
  static Vector2i centreOf(const gui::Widget* w)
  {
    return w->screenPosition() + Vector2i(w->width() / 2, w->height() / 2);
  }

  TestWindow* window = nullptr;
  TestWindow* other = nullptr;
  ColorPicker* picker = nullptr;
  std::vector<Color> reported;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(Picker, ThePopupHoldsItsControlsInOrderAndShowsTheColour)
{
  gui::Popup* popup = picker->popup();
  ASSERT_EQ(popup->childCount(), 4);
  EXPECT_EQ(popup->childAt(0), picker->opacitySlider());
  EXPECT_EQ(popup->childAt(1), picker->wheel());
  EXPECT_EQ(popup->childAt(3), picker->pickButton());
  EXPECT_EQ(picker->pickButton()->caption(), "Pick");
  const gui::Widget* panel = popup->childAt(2);
  const std::vector<ColorPicker::ChannelBox*> order{picker->redBox(),   picker->hueBox(),  picker->greenBox(),
                                                    picker->whiteBox(), picker->blueBox(), picker->blackBox()};
  const Strings tooltips{"Red", "Hue", "Green", "White", "Blue", "Black"};
  const Strings units{"R", "H", "G", "W", "B", "B"};
  for (int i = 0; i < 6; ++i) {
    const ColorPicker::ChannelBox* box = order[static_cast<std::size_t>(i)];
    EXPECT_EQ(panel->childAt(i), box);
    EXPECT_EQ(box->tooltip(), tooltips[static_cast<std::size_t>(i)]);
    EXPECT_EQ(box->units(), units[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(box->editable());
    EXPECT_TRUE(box->spinnable());
    EXPECT_EQ(box->lowerBound(), 0);
    EXPECT_EQ(box->upperBound(), 255);
  }
  // Two rows: red, green, blue over hue, white, black.
  EXPECT_EQ(picker->redBox()->position().y, picker->blueBox()->position().y);
  EXPECT_LT(picker->redBox()->position().x, picker->greenBox()->position().x);
  EXPECT_LT(picker->greenBox()->position().x, picker->blueBox()->position().x);
  EXPECT_EQ(picker->hueBox()->position().x, picker->redBox()->position().x);
  EXPECT_GT(picker->hueBox()->position().y, picker->redBox()->position().y);
  EXPECT_LT(picker->wheel()->position().y, panel->position().y);

  const Color start{0.25f, 0.5f, 0.75f, 0.5f};
  EXPECT_EQ(picker->currentColor(), start);
  EXPECT_EQ(picker->textColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(picker->pickButton()->backgroundColor(), start);
  EXPECT_EQ(picker->opacitySlider()->value(), 0.5f);
  EXPECT_EQ(picker->opacitySlider()->range(), std::make_pair(0.0f, 1.0f));
  // Hue 7/12 shows as 255 * 7/12 + 63.75 = 212.5; white and black are each 0.25.
  EXPECT_EQ(boxes(), (Strings{"63", "127", "191", "212", "63", "63"}));
  EXPECT_EQ(picker->savedColor(), Color());
  EXPECT_TRUE(picker->revertOnClose());
  EXPECT_TRUE(reported.empty());
}

TEST_F(Picker, TheHueBoxShowsTheRingsTurnsSoThatEditingAnotherBoxKeepsTheHue)
{
  struct Case {
    Color color;
    std::string hueBox;
  };
  const std::vector<Case> cases{
      {{1.0f, 0.0f, 0.0f, 1.0f}, "63"},  {{0.0f, 1.0f, 1.0f, 1.0f}, "191"},
      {{0.5f, 0.0f, 1.0f, 1.0f}, "255"}, {{1.0f, 0.0f, 0.6f, 1.0f}, "38"}, // hue 0.9, one turn back: -0.1
      {{1.0f, 0.0f, 0.2f, 1.0f}, "55"},                                    // hue 29/30
  };
  for (const Case& c : cases) {
    picker->setColor(c.color);
    EXPECT_EQ(picker->hueBox()->value(), c.hueBox) << str(c.color);
    reported.clear();
    commit(picker->whiteBox(), picker->whiteBox()->value());
    ASSERT_EQ(reported.size(), 1u);
    expectColor(reported[0], c.color, 0.025f, "the white box committed unchanged");
  }
}

TEST_F(Picker, TheBoxesAndTheOpacitySliderEditTheColour)
{
  commit(picker->redBox(), "200");
  commit(picker->greenBox(), "50");
  commit(picker->blueBox(), "0");
  EXPECT_EQ(picker->currentColor(), Color(200 / 255.0f, 50 / 255.0f, 0.0f, 0.5f));
  EXPECT_NEAR(picker->wheel()->hue(), 0.25f / 6, 1e-5f);
  EXPECT_EQ(boxes(), (Strings{"200", "50", "0", "74", "0", "55"}));
  EXPECT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported.back(), picker->currentColor());

  commit(picker->redBox(), "300");
  EXPECT_EQ(picker->redBox()->value(), "255");
  EXPECT_EQ(picker->currentColor().r, 1.0f);

  // White 200 and black 100 weigh more than 1 together: they become 2/3 and 1/3.
  commit(picker->hueBox(), "63");
  commit(picker->whiteBox(), "200");
  commit(picker->blackBox(), "100");
  EXPECT_NEAR(picker->wheel()->hue(), 63 / 255.0f - 0.25f, 1e-6f);
  EXPECT_NEAR(picker->wheel()->white(), 2.0f / 3, 1e-6f);
  EXPECT_NEAR(picker->wheel()->black(), 1.0f / 3, 1e-6f);
  expectColor(picker->currentColor(), {2.0f / 3, 2.0f / 3, 2.0f / 3, 0.5f}, 1e-6f, "two thirds white");
  EXPECT_EQ(boxes(), (Strings{"170", "170", "170", "63", "170", "85"}));

  // The slider keeps its value inside the range itself (see the drag below); its handler carries
  // the value into the colour.
  picker->opacitySlider()->valueHandler()(0.25f);
  EXPECT_EQ(picker->currentColor().a, 0.25f);
  EXPECT_EQ(picker->opacitySlider()->value(), 0.25f);
  expectColor(picker->currentColor(), {2.0f / 3, 2.0f / 3, 2.0f / 3, 0.25f}, 1e-6f, "the opacity alone changes");
  picker->opacitySlider()->valueHandler()(1.0f);
  commit(picker->whiteBox(), "0");
  commit(picker->blackBox(), "0");
  picker->wheel()->pick(centreOf(picker->wheel()) - picker->wheel()->parent()->screenPosition() + Vector2i(83, 0),
                        ColorWheel::Ring);
  expectColor(picker->currentColor(), {1.0f, 0.0f, 0.0f, 1.0f}, 1e-5f, "a wheel pick keeps the opacity");
}

TEST_F(Picker, TheWeightBoxesShowTheWholeNumbersOfColoursOnTheByteGrid)
{
  // White is the smallest channel and black 255 less the largest, whatever float noise the least
  // squares leave.
  struct Case {
    Color color;
    std::string white, black;
  };
  for (const Case& c : std::vector<Case>{{{200, 50, 20, 255}, "20", "55"},
                                         {{51, 102, 153, 255}, "51", "102"},
                                         {{10, 240, 130, 255}, "10", "15"},
                                         {{128, 0, 255, 255}, "0", "0"},
                                         {{92, 92, 92, 255}, "92", "163"}}) {
    picker->setColor(c.color);
    EXPECT_EQ(picker->whiteBox()->value(), c.white) << str(c.color);
    EXPECT_EQ(picker->blackBox()->value(), c.black) << str(c.color);
  }
}

TEST_F(Picker, TheTextContrastsWithTheColourByItsLuma)
{
  // 0.299 * 44 + 0.587 * 184 + 0.144 * 44 is 127.5 of 255: exactly half.
  struct Case {
    Color color;
    bool blackText;
  };
  for (const Case& c : std::vector<Case>{{{44, 184, 44, 255}, true},
                                         {{44, 184, 43, 255}, false},
                                         {{44, 184, 44, 0}, true},
                                         {{0, 0, 255, 255}, false},
                                         {{255, 255, 255, 255}, true}}) {
    picker->setColor(c.color);
    const Color expected = c.blackText ? Color(0.0f, 0.0f, 0.0f, 1.0f) : Color(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(picker->textColor(), expected) << str(c.color);
    EXPECT_EQ(picker->pickButton()->textColor(), expected) << str(c.color);
  }
}

TEST_F(Picker, ClosingOtherThanWithPickRestoresAndReportsTheSavedColour)
{
  const Color start = picker->currentColor();
  // The ring changes only the hue: with white and black a quarter each, these are red and cyan.
  const Color reddish{0.75f, 0.25f, 0.25f, 0.5f}, cyanish{0.25f, 0.75f, 0.75f, 0.5f};
  click(centreOf(picker));
  ASSERT_TRUE(picker->pushed());
  ASSERT_TRUE(picker->popup()->visible());
  EXPECT_EQ(picker->savedColor(), start);

  // Two changes on the ring, then the picker pressed again.
  const Vector2i centre = centreOf(picker->wheel());
  const Vector2i red{centre.x + 83, centre.y}, cyan{centre.x - 83, centre.y};
  pressAt(red);
  moveTo(cyan.x, cyan.y);
  release();
  ASSERT_EQ(reported.size(), 2u);
  expectColor(reported[0], reddish, 1e-5f, "red");
  expectColor(reported[1], cyanish, 1e-5f, "cyan");
  click(centreOf(picker));
  EXPECT_FALSE(picker->popup()->visible());
  ASSERT_EQ(reported.size(), 4u);
  EXPECT_EQ(reported[2], start);
  EXPECT_EQ(reported[3], start);
  EXPECT_EQ(picker->currentColor(), start);
  EXPECT_EQ(boxes(), (Strings{"63", "127", "191", "212", "63", "63"}));

  // Losing the focus to another window closes the popup the same way.
  reported.clear();
  click(centreOf(picker));
  pressAt(red);
  release();
  click(centreOf(other));
  EXPECT_FALSE(picker->pushed());
  EXPECT_FALSE(picker->popup()->visible());
  ASSERT_EQ(reported.size(), 3u);
  expectColor(reported[0], reddish, 1e-5f, "red");
  EXPECT_EQ(reported[1], start);
  EXPECT_EQ(reported[2], start);

  // "Pick" keeps the colour and reports it once more.
  reported.clear();
  click(centreOf(picker));
  pressAt(cyan);
  release();
  click(centreOf(picker->pickButton()));
  EXPECT_FALSE(picker->pushed());
  EXPECT_FALSE(picker->popup()->visible());
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1], reported[0]);
  expectColor(picker->currentColor(), cyanish, 1e-5f, "picked");

  // Without the revert, closing keeps what was chosen and reports nothing more.
  picker->setRevertOnClose(false);
  reported.clear();
  click(centreOf(picker));
  pressAt(red);
  release();
  click(centreOf(picker));
  EXPECT_EQ(reported.size(), 1u);
  expectColor(picker->currentColor(), reddish, 1e-5f, "kept");
}

TEST_F(Picker, ARightDragOnABoxAndADragOfTheSliderChangeTheColour)
{
  click(centreOf(picker));
  ASSERT_TRUE(picker->popup()->visible());

  // Ten pixels to a step: 25 to the right take red from 63 to 65; the colour is read from the three
  // channel boxes, and the wheel follows.
  const Vector2i red = centreOf(picker->redBox());
  clock += 1;
  moveTo(red.x, red.y);
  press(GLFW_MOUSE_BUTTON_RIGHT);
  moveTo(red.x + 25, red.y);
  release(GLFW_MOUSE_BUTTON_RIGHT);
  EXPECT_FALSE(picker->redBox()->focused());
  const Color stepped{65 / 255.0f, 127 / 255.0f, 191 / 255.0f, 0.5f};
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], picker->currentColor());
  expectColor(picker->currentColor(), stepped, 1e-6f, "stepped red");
  expectColor(picker->wheel()->currentColor(), {stepped.r, stepped.g, stepped.b, 1.0f}, 1e-5f, "the wheel");
  EXPECT_EQ(picker->redBox()->value(), "65");

  // Held with the pointer beyond the track's right end, the slider eases the opacity up to 1 and
  // no further; every frame shows and reports the colour with the slider's value.
  reported.clear();
  const Vector2i knob = centreOf(picker->opacitySlider());
  pressAt(knob);
  moveTo(knob.x + 2 * picker->opacitySlider()->width(), knob.y);
  float last = 0.5f;
  for (int frame = 0; frame < 8; ++frame) {
    screen->renderFrame();
    ASSERT_FALSE(reported.empty());
    const float alpha = reported.back().a;
    EXPECT_GE(alpha, last);
    EXPECT_LE(alpha, 1.0f);
    EXPECT_EQ(alpha, picker->opacitySlider()->value());
    expectColor(reported.back(), {stepped.r, stepped.g, stepped.b, alpha}, 1e-5f, "only the opacity moves");
    last = alpha;
  }
  EXPECT_GT(reported.front().a, 0.5f);
  EXPECT_EQ(picker->currentColor().a, 1.0f);
  release();
  const std::size_t heard = reported.size();
  screen->renderFrame();
  EXPECT_EQ(reported.size(), heard) << "the release ends the drag";
}

TEST_F(Picker, DroppingThePickerWithItsPopupOpenLeavesNothingThatReachesIt)
{
  // Open with a box being edited, or with a drag of the slider under way; the popup is still held
  // by someone else after the picker has gone.
  for (const bool dragging : {false, true}) {
    SCOPED_TRACE(dragging ? "dragging the slider" : "editing a box");
    if (!picker)
      addPicker();
    click(centreOf(picker));
    if (dragging) {
      pressAt(centreOf(picker->opacitySlider()));
      ASSERT_EQ(screen->dragTarget(), picker->opacitySlider());
    } else {
      click(centreOf(picker->greenBox()));
      ASSERT_TRUE(picker->greenBox()->focused());
    }
    gui::ObjectRef<gui::Popup> popup = picker->popup();
    auto* slider = picker->opacitySlider();
    auto* wheel = picker->wheel();
    auto* box = picker->greenBox();
    auto* pick = picker->pickButton();
    reported.clear();

    window->detachChild(picker);
    picker = nullptr;
    EXPECT_EQ(screen->dragTarget(), nullptr);
    EXPECT_LT(screen->indexOfChild(popup.get()), 0) << "the popup has left the screen";
    EXPECT_EQ(popup->owner(), nullptr);
    EXPECT_FALSE(popup->visible());

    // Everything that could still reach the popup's controls: the screen's events and frames, and
    // the controls' handlers called by whoever holds the popup.
    moveTo(300, 50);
    screen->renderFrame();
    release();
    click(centreOf(other));
    if (slider->valueHandler())
      slider->valueHandler()(0.25f);
    wheel->pick(wheel->position() + Vector2i(wheel->width() / 2 + 83, wheel->height() / 2), ColorWheel::Ring);
    if (box->textHandler())
      box->textHandler()("7");
    if (pick->pressHandler())
      pick->pressHandler()();
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(popup->refCount(), 1) << "held only here: it goes with the last holder";
  }
}
