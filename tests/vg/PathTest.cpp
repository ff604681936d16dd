// Paths: fills and strokes at known pixels, winding, negative sizes, arcs, transforms.
#include <cmath>

#include "tests/vg/VGTestUtil.h"

using namespace vgtest;

namespace {

// The two tests leave a gap: a pixel with alpha 1 to 200 is neither filled nor clear, so a half
// covered edge fails whichever of them is expected.
bool filled(Pixel p) { return p.a > 200; }
bool clear(Pixel p) { return p.a == 0; }

TEST(VGPath, FilledRectCoversExactlyItsPixels)
{
  Canvas c;
  c.rect(20, 30, 40, 10, kRed);
  Pixel inside = c.at(20, 30);
  EXPECT_EQ(inside.r, 255);
  EXPECT_EQ(inside.a, 255);
  EXPECT_EQ(inside.g, 0);
  EXPECT_TRUE(filled(c.at(59, 39)));
  // One pixel beyond each of the four sides, where any antialiasing bleed from edges on whole
  // coordinates would show.
  for (auto [x, y] : {std::pair{19, 30}, {60, 30}, {20, 29}, {20, 40}})
    EXPECT_TRUE(clear(c.at(x, y))) << x << ", " << y;
  // The box bounds are inclusive: x 20 plus width 40 ends at pixel 59.
  auto box = c.inkBox();
  EXPECT_EQ(box.x0, 20);
  EXPECT_EQ(box.y0, 30);
  EXPECT_EQ(box.x1, 59);
  EXPECT_EQ(box.y1, 39);
}

TEST(VGPath, NegativeSizesAndNegativeRadiusGiveTheSameRectangle)
{
  struct Case {
    const char* name;
    std::function<void(NVGcontext*)> shape;
  };
  // A negative size extends from the given corner towards smaller coordinates, so x 60 with width
  // -40 is again 20..60. A radius below 0 counts as 0.
  for (const Case& k : std::vector<Case>{
           {"rect", [](NVGcontext* c) { nvgRect(c, 20, 20, 40, 30); }},
           {"negative width", [](NVGcontext* c) { nvgRect(c, 60, 20, -40, 30); }},
           {"negative height", [](NVGcontext* c) { nvgRect(c, 20, 50, 40, -30); }},
           {"both negative", [](NVGcontext* c) { nvgRect(c, 60, 50, -40, -30); }},
           {"rounded, radius below 0", [](NVGcontext* c) { nvgRoundedRect(c, 20, 20, 40, 30, -4); }},
           {"rounded, negative sizes, radius 0", [](NVGcontext* c) { nvgRoundedRect(c, 60, 50, -40, -30, 0); }},
       }) {
    Canvas c;
    nvgBeginPath(c.ctx);
    k.shape(c.ctx);
    nvgFillColor(c.ctx, kRed);
    nvgFill(c.ctx);
    auto box = c.inkBox();
    EXPECT_EQ(box.x0, 20) << k.name;
    EXPECT_EQ(box.y0, 20) << k.name;
    EXPECT_EQ(box.x1, 59) << k.name;
    EXPECT_EQ(box.y1, 49) << k.name;
    // The bounding box alone would not notice rounding, since the straight sides still reach its
    // limits; the corner pixel does.
    EXPECT_TRUE(filled(c.at(20, 20))) << k.name << ": sharp corner";
  }
}

TEST(VGPath, RoundedRectWithNegativeSizesKeepsRoundCorners)
{
  Canvas c;
  nvgBeginPath(c.ctx);
  nvgRoundedRect(c.ctx, 60, 60, -40, -40, 10);
  nvgFill(c.ctx);
  // The corner arc is centred on (30, 30) with radius 10. The centre of pixel (20, 20) is 13.4
  // away from it, well outside.
  EXPECT_TRUE(clear(c.at(20, 20)));
  EXPECT_TRUE(clear(c.at(59, 59)));
  EXPECT_TRUE(filled(c.at(40, 20)));
  EXPECT_TRUE(filled(c.at(22, 40)));
  EXPECT_TRUE(filled(c.at(40, 40)));
}

TEST(VGPath, HolesCancelSolidsWhicheverWayTheyAreDrawn)
{
  // The outer rectangle 10..90, an inner shape around (50, 50); what shows at the centre.
  struct Case {
    const char* name;
    std::function<void(NVGcontext*)> inner;
    int winding; // 0: none set
    bool centreFilled;
  };
  auto rect = [](NVGcontext* c) { nvgRect(c, 30, 30, 40, 40); };
  // Starting at the right with a negative width covers the same square but visits its corners in
  // the opposite order.
  auto reversedRect = [](NVGcontext* c) { nvgRect(c, 70, 30, -40, 40); };
  auto circle = [](NVGcontext* c) { nvgCircle(c, 50, 50, 20); };
  auto reversedCircle = [](NVGcontext* c) {
    nvgMoveTo(c, 70, 50);
    // The sweep stops 0.001 radians before a full turn, a gap of 0.02 pixels at radius 20 that
    // nvgClosePath bridges. The move before it goes to the point at angle 0, where the arc starts.
    nvgArc(c, 50, 50, 20, 0, -2 * 3.14159265f + 0.001f, NVG_CCW);
    nvgClosePath(c);
  };
  // Solids count +1 and holes -1 whatever the drawing direction, and what sums to 0 stays empty:
  // solid plus hole is 0, solid plus solid is 2. The reversed circle without a winding must count
  // as a solid too; by its raw direction it would cancel the rectangle.
  for (const Case& k : std::vector<Case>{
           {"rect hole", rect, NVG_HOLE, false},
           {"reversed rect hole", reversedRect, NVG_HOLE, false},
           {"circle hole", circle, NVG_HOLE, false},
           {"reversed circle hole", reversedCircle, NVG_HOLE, false},
           {"rect solid", rect, NVG_SOLID, true},
           {"reversed rect solid", reversedRect, NVG_SOLID, true},
           {"reversed circle, default winding", reversedCircle, 0, true},
           {"hole marked through NVG_CW", rect, NVG_CW, false},
       }) {
    Canvas c;
    nvgBeginPath(c.ctx);
    nvgRect(c.ctx, 10, 10, 80, 80);
    k.inner(c.ctx);
    // The call applies to the sub-path added last, so it has to come after the inner shape and
    // before any other one.
    if (k.winding)
      nvgPathWinding(c.ctx, k.winding);
    nvgFillColor(c.ctx, kRed);
    nvgFill(c.ctx);
    EXPECT_EQ(filled(c.at(50, 50)), k.centreFilled) << k.name;
    // filled being false would also accept a half covered centre; a hole must be fully
    // transparent.
    EXPECT_TRUE(clear(c.at(50, 50)) || k.centreFilled) << k.name;
    EXPECT_TRUE(filled(c.at(15, 50))) << k.name << ": the ring";
    EXPECT_TRUE(clear(c.at(5, 5))) << k.name;
  }
}

TEST(VGPath, WindingMarksOnlyTheSubPathItFollows)
{
  Canvas c(120, 60);
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 0, 0, 60, 60);
  nvgRect(c.ctx, 20, 20, 20, 20);
  // Only the small square just added becomes a hole. The rectangles before and after it keep the
  // solid default.
  nvgPathWinding(c.ctx, NVG_HOLE);
  nvgRect(c.ctx, 60, 0, 60, 60);
  nvgRect(c.ctx, 80, 20, 20, 20); // solid on solid stays filled
  nvgFill(c.ctx);
  EXPECT_TRUE(clear(c.at(30, 30)));
  EXPECT_TRUE(filled(c.at(90, 30)));
  // A hole alone still paints: its winding is -1, which is not zero.
  Canvas d;
  nvgBeginPath(d.ctx);
  nvgCircle(d.ctx, 50, 50, 20);
  nvgPathWinding(d.ctx, NVG_HOLE);
  nvgFill(d.ctx);
  EXPECT_TRUE(filled(d.at(50, 50)));
}

TEST(VGPath, PathSurvivesFillAndStrokeUntilTheNextBeginPath)
{
  Canvas c;
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 20, 20, 60, 60);
  nvgFillColor(c.ctx, kRed);
  nvgFill(c.ctx);
  nvgStrokeColor(c.ctx, kBlue);
  // Width 4 is centred on the edge at 20 and covers 18..22, so pixels 19 and 21 are blue and 17 is
  // untouched.
  nvgStrokeWidth(c.ctx, 4);
  nvgStroke(c.ctx);
  Pixel edge = c.at(19, 50), inside = c.at(50, 50), innerEdge = c.at(21, 50);
  EXPECT_EQ(edge.b, 255);
  EXPECT_EQ(innerEdge.b, 255);
  EXPECT_EQ(inside.r, 255);
  EXPECT_TRUE(clear(c.at(17, 50)));
  // A second fill of the same path in another colour covers the same pixels.
  nvgFillColor(c.ctx, kGreen);
  nvgFill(c.ctx);
  // Green is opaque, so red must be gone completely, which shows that the fill reached the old
  // pixels.
  EXPECT_EQ(c.at(50, 50).g, 255);
  EXPECT_EQ(c.at(50, 50).r, 0);
  // After a new path, filling draws nothing.
  nvgBeginPath(c.ctx);
  nvgFillColor(c.ctx, kWhite);
  // Both calls work on an empty path here. Had the old one survived, the white fill would raise
  // red to 255.
  nvgFill(c.ctx);
  nvgStroke(c.ctx);
  EXPECT_EQ(c.at(50, 50).g, 255);
  EXPECT_EQ(c.at(50, 50).r, 0);
}

TEST(VGPath, StrokeCapsAndJoins)
{
  // The half width is 5 and the outer corner of the join is (85, 55). Pixel (84, 54) is 6.4 from
  // the joint at (80, 50), so only the miter reaches it, while (83, 53) at 4.95 is just inside the
  // round join. For the round cap, (16, 45) is 5.7 from the start and lies outside.
  struct Case {
    int cap, join;
    int x, y;
    bool expected;
  };
  // A line 20..80 at y 50, width 10, then up to (80, 20); points beyond the start and at the corner.
  for (const Case& k : std::vector<Case>{
           {NVG_BUTT, NVG_MITER, 17, 50, false},
           {NVG_SQUARE, NVG_MITER, 17, 50, true},
           {NVG_ROUND, NVG_MITER, 16, 50, true},
           {NVG_ROUND, NVG_MITER, 16, 45, false},
           {NVG_BUTT, NVG_MITER, 84, 54, true},
           {NVG_BUTT, NVG_BEVEL, 84, 54, false},
           {NVG_BUTT, NVG_ROUND, 84, 54, false},
           {NVG_BUTT, NVG_ROUND, 83, 53, true},
       }) {
    Canvas c;
    nvgBeginPath(c.ctx);
    nvgMoveTo(c.ctx, 20, 50);
    nvgLineTo(c.ctx, 80, 50);
    nvgLineTo(c.ctx, 80, 20);
    nvgStrokeWidth(c.ctx, 10);
    nvgLineCap(c.ctx, k.cap);
    nvgLineJoin(c.ctx, k.join);
    nvgStroke(c.ctx);
    Pixel p = c.at(k.x, k.y);
    // Half coverage decides, because the round shapes pass close to some of these pixels.
    EXPECT_EQ(p.a > 128, k.expected) << "cap " << k.cap << " join " << k.join << " at " << k.x << ", " << k.y << ": "
                                     << p;
  }
}

TEST(VGPath, ArcDirections)
{
  constexpr float kHalfPi = 1.5707963f;
  struct Case {
    int dir;
    float a0, a1;
    std::pair<int, int> in, out;
  };
  // Pies around (50, 50) of radius 30; screen angles grow clockwise (y down).
  for (const Case& k : std::vector<Case>{
           {NVG_CW, 0, kHalfPi, {65, 65}, {35, 35}},
           {NVG_CCW, 0, kHalfPi, {35, 35}, {65, 65}},
           {NVG_CW, kHalfPi, 0, {35, 35}, {65, 65}},
           {NVG_CCW, kHalfPi, 0, {65, 65}, {35, 35}},
           {NVG_CW, 0, 10, {35, 35}, {100 - 1, 0}}, // a full turn at most
       }) {
    Canvas c;
    nvgBeginPath(c.ctx);
    // Starting at the centre makes the arc call add a line to its first point, and closing adds
    // the line back, which turns the arc into a pie.
    nvgMoveTo(c.ctx, 50, 50);
    nvgArc(c.ctx, 50, 50, 30, k.a0, k.a1, k.dir);
    nvgClosePath(c.ctx);
    nvgFill(c.ctx);
    EXPECT_TRUE(filled(c.at(k.in.first, k.in.second))) << k.dir << " " << k.a0 << " " << k.a1;
    EXPECT_TRUE(clear(c.at(k.out.first, k.out.second))) << k.dir << " " << k.a0 << " " << k.a1;
  }
}

TEST(VGPath, CircleAndEllipseEdges)
{
  Canvas c;
  nvgBeginPath(c.ctx);
  nvgEllipse(c.ctx, 50, 50, 40, 20);
  nvgFill(c.ctx);
  EXPECT_TRUE(filled(c.at(12, 50)));
  EXPECT_TRUE(clear(c.at(8, 50)));
  EXPECT_TRUE(filled(c.at(50, 32)));
  EXPECT_TRUE(clear(c.at(50, 28)));
  // The diagonal: (x/40)^2 + (y/20)^2 = 1 at 45 degrees of the parameter.
  EXPECT_TRUE(filled(c.at(50 + 26, 50 + 13)));
  // The curve passes (78.3, 64.1) here. At this pixel's centre the sum of squares is 1.30,
  // outside, and at the one before it is 0.89, inside.
  EXPECT_TRUE(clear(c.at(50 + 31, 50 + 16)));
  // Filled area close to pi * a * b.
  int n = c.count([](int, int, Pixel p) { return p.a > 127; });
  EXPECT_NEAR(n, 3.14159265 * 40 * 20, 40);
}

TEST(VGPath, PointsAreTransformedWhenGiven)
{
  Canvas c;
  nvgBeginPath(c.ctx);
  nvgTranslate(c.ctx, 50, 50);
  nvgRotate(c.ctx, 1.5707963f); // x now points down
  // The width of 20 runs down from y 50 and the height of 10 runs left from x 50, which gives
  // 40..50 by 50..70.
  nvgRect(c.ctx, 0, 0, 20, 10);
  nvgResetTransform(c.ctx); // does not move what is already in the path
  nvgFill(c.ctx);
  auto box = c.inkBox(128);
  EXPECT_EQ(box.x0, 40);
  EXPECT_EQ(box.x1, 49);
  EXPECT_EQ(box.y0, 50);
  EXPECT_EQ(box.y1, 69);
}

TEST(VGPath, StrokeWidthScalesWithTheTransform)
{
  Canvas c;
  nvgScale(c.ctx, 2, 2);
  nvgBeginPath(c.ctx);
  nvgMoveTo(c.ctx, 10, 25);
  nvgLineTo(c.ctx, 40, 25);
  nvgStrokeWidth(c.ctx, 5);
  nvgStroke(c.ctx);
  // The line lies at y 50 and its width of 5 becomes 10, so it covers rows 45 to 54. The default
  // cap adds nothing to the ends at 20 and 80.
  auto box = c.inkBox(128);
  EXPECT_EQ(box.x0, 20);
  EXPECT_EQ(box.x1, 79);
  EXPECT_EQ(box.y0, 45);
  EXPECT_EQ(box.y1, 54);
}

} // namespace
