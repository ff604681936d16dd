// Paints: colours, linear, radial and box gradients, image patterns, global alpha.
#include <cmath>
#include <vector>

#include "tests/vg/VGTestUtil.h"

using namespace vgtest;

namespace {

/// The box gradient's definition, independent of the drawing layer: the share of the outer colour
/// at a point, from its signed distance to the rounded box.
float boxRamp(float px, float py, float x, float y, float w, float h, float r, float f)
{
  // Centre and half extents: folding the point with fabs around the centre lets one quarter of the
  // box answer for all four. For x 30 and w 40, cx is 50 and ex is 20.
  float cx = x + w / 2, cy = y + h / 2, ex = w / 2, ey = h / 2;
  // Both distances are taken from the box shrunk by r on each side, whose corners are the centres
  // of the corner arcs. Negative means within that inner box on the axis.
  float dx = std::fabs(px - cx) - (ex - r), dy = std::fabs(py - cy) - (ey - r);
  float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
  // Inside the inner box the larger negative distance counts, outside it the hypot; subtracting r
  // moves the zero line to the rounded edge. For the box 30, 30, 40, 30 with r 6, the point (70,
  // 45) has dx 6 and dy -9, so d is 0, while the centre has d -9 - 6 = -15.
  float d = std::min(std::max(dx, dy), 0.0f) + outside - r;
  // The ramp is f wide and centred on the edge: d 0 gives 0.5, -f / 2 gives 0 and f / 2 gives 1. f
  // is a divisor and must not be 0; a tiny f makes the ramp a plain inside test, as the shadow
  // test uses it.
  return std::clamp((d + f / 2) / f, 0.0f, 1.0f);
}

TEST(VGPaint, ColourHelpers)
{
  struct Case {
    NVGcolor got, expected;
  };
  // Byte channels are divided by 255, so 51 becomes 0.2. Hue is a fraction of a turn, and a lerp
  // factor of 2 is held at 1 instead of running past the second colour.
  for (const Case& k : std::vector<Case>{
           {nvgRGB(255, 0, 51), {1, 0, 0.2f, 1}},
           {nvgRGBA(0, 255, 0, 51), {0, 1, 0, 0.2f}},
           {nvgRGBf(0.25f, 0.5f, 0.75f), {0.25f, 0.5f, 0.75f, 1}},
           {nvgHSLA(0, 1, 0.5f, 255), {1, 0, 0, 1}},
           {nvgHSLA(1.0f / 3, 1, 0.5f, 128), {0, 1, 0, 128 / 255.0f}},
           {nvgHSLA(2.0f / 3, 1, 0.5f, 255), {0, 0, 1, 1}},
           {nvgHSLA(-1.0f / 3, 1, 0.5f, 255), {0, 0, 1, 1}}, // hue wraps
           {nvgHSLA(0.5f, 0, 0.3f, 255), {0.3f, 0.3f, 0.3f, 1}},
           {nvgHSLA(0.1f, 1, 1, 255), {1, 1, 1, 1}},
           {nvgHSL(1.0f / 6, 1, 0.25f), {0.5f, 0.5f, 0, 1}},
           {nvgLerpRGBA({0, 0, 0, 0}, {1, 0.5f, 0, 1}, 0.5f), {0.5f, 0.25f, 0, 0.5f}},
           {nvgLerpRGBA({0, 0, 0, 0}, {1, 1, 1, 1}, 2), {1, 1, 1, 1}},
           {nvgTransRGBA({1, 1, 1, 1}, 51), {1, 1, 1, 0.2f}},
           {nvgTransRGBAf({1, 1, 1, 1}, 0.5f), {1, 1, 1, 0.5f}},
       }) {
    EXPECT_NEAR(k.got.r, k.expected.r, 1e-4);
    EXPECT_NEAR(k.got.g, k.expected.g, 1e-4);
    EXPECT_NEAR(k.got.b, k.expected.b, 1e-4);
    EXPECT_NEAR(k.got.a, k.expected.a, 1e-4);
  }
}

TEST(VGPaint, LinearGradientRampsBetweenItsPointsAndPadsBeyond)
{
  Canvas c;
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 0, 0, 100, 100);
  nvgFillPaint(c.ctx, nvgLinearGradient(c.ctx, 20, 0, 80, 0, kRed, kBlue));
  nvgFill(c.ctx);
  for (int x : {0, 10, 19, 20, 35, 50, 65, 80, 90, 99}) {
    // The gradient is evaluated at the pixel centre, hence the half. At x 50, u is 30.5 / 60 =
    // 0.508, which gives red 125 and blue 130; x 19 falls before the start and clamps to pure red.
    float u = std::clamp((x + 0.5f - 20) / 60, 0.0f, 1.0f);
    Pixel p = c.at(x, 50);
    EXPECT_NEAR(p.r, 255 * (1 - u), 3) << x;
    EXPECT_NEAR(p.b, 255 * u, 3) << x;
    EXPECT_EQ(p.a, 255);
  }
  // Vertical, and given in a translated system: the paint follows the coordinates at fill time.
  Canvas d;
  // The shift moves the gradient's 0..20 to rows 40..60 of the canvas, and the rectangle starts at
  // -40 so that it still covers row 0.
  nvgTranslate(d.ctx, 0, 40);
  nvgBeginPath(d.ctx);
  nvgRect(d.ctx, 0, -40, 100, 100);
  nvgFillPaint(d.ctx, nvgLinearGradient(d.ctx, 0, 0, 0, 20, kRed, kBlue));
  nvgFill(d.ctx);
  EXPECT_EQ(d.at(50, 39).r, 255);
  // The centre of row 50 is 10.5 units into a ramp of 20, so blue is about 134. Rows 39 and 61 lie
  // beyond the ends and must be exact.
  EXPECT_NEAR(d.at(50, 50).b, 255 * 10.5 / 20, 3);
  EXPECT_EQ(d.at(50, 61).b, 255);
}

TEST(VGPaint, RadialGradientRampsBetweenItsRadii)
{
  Canvas c;
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 0, 0, 100, 100);
  nvgFillPaint(c.ctx, nvgRadialGradient(c.ctx, 50, 50, 10, 30, kRed, kBlue));
  nvgFill(c.ctx);
  for (int dx : {0, 5, 12, 20, 25, 35, 45}) {
    // The centre of pixel row 50 is at 50.5, half a unit below the gradient's centre, so the
    // radius is not just dx + 0.5. For dx 20 it is 20.51 and u is 0.525.
    float r = std::hypot(dx + 0.5f, 0.5f);
    float u = std::clamp((r - 10) / 20, 0.0f, 1.0f);
    Pixel p = c.at(50 + dx, 50);
    EXPECT_NEAR(p.r, 255 * (1 - u), 3) << dx;
    EXPECT_NEAR(p.b, 255 * u, 3) << dx;
  }
}

TEST(VGPaint, BoxGradientFollowsTheFeatheredRoundedBox)
{
  struct Case {
    float x, y, w, h, r, f;
  };
  // The radius goes into boxRamp as given, neither cut to the half-height nor raised to 0, so the
  // drawn gradient must follow the plain distance formula for 15 on a height of 20 and for -3 too.
  for (const Case& k : std::vector<Case>{{30, 30, 40, 30, 6, 10},
                                         {20, 25, 50, 40, 0, 4},
                                         {25, 25, 50, 50, 25, 16}, // a disc
                                         {35, 35, 30, 20, 3, 1},
                                         {35, 40, 30, 20, 15, 6}, // radius beyond the half-height
                                         {30, 30, 40, 30, -3, 5}}) {
    Canvas c;
    nvgBeginPath(c.ctx);
    nvgRect(c.ctx, 0, 0, 100, 100);
    // The outer colour is blue with alpha 0, so blending has to happen on premultiplied colours:
    // half way, red is 128. Blending the unpremultiplied colours and multiplying afterwards would
    // give 64.
    nvgFillPaint(c.ctx, nvgBoxGradient(c.ctx, k.x, k.y, k.w, k.h, k.r, k.f, kRed, {0, 0, 1, 0}));
    nvgFill(c.ctx);
    for (int y = 0; y < 100; y += 3)
      for (int x = 0; x < 100; x += 3) {
        float u = boxRamp(x + 0.5f, y + 0.5f, k.x, k.y, k.w, k.h, k.r, k.f);
        Pixel p = c.at(x, y);
        // An ASSERT leaves the whole test at the first bad pixel, so the boxes after it are not
        // tried; the message therefore carries radius and feather.
        ASSERT_NEAR(p.a, 255 * (1 - u), 2) << x << ", " << y << " box r " << k.r << " f " << k.f;
        ASSERT_NEAR(p.r, 255 * (1 - u), 2) << x << ", " << y;
      }
  }
}

TEST(VGPaint, BoxGradientUnderRotationAndPixelRatio)
{
  // Rotated by 90 degrees around (50, 50) and drawn at ratio 2 the ramp is the same at the
  // corresponding logical points.
  Canvas c(200, 200, 2);
  // The translation comes first so that the rotation turns around (50, 50); the rectangle and the
  // box are then given relative to that point.
  nvgTranslate(c.ctx, 50, 50);
  nvgRotate(c.ctx, 1.5707963f);
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, -50, -50, 100, 100);
  nvgFillPaint(c.ctx, nvgBoxGradient(c.ctx, -20, -10, 40, 20, 5, 8, kRed, {1, 0, 0, 0}));
  nvgFill(c.ctx);
  for (int y = 0; y < 200; y += 5)
    for (int x = 0; x < 200; x += 5) {
      // Device pixel centre to logical, then into the unrotated box system.
      float lx = (x + 0.5f) / 2 - 50, ly = (y + 0.5f) / 2 - 50;
      // The quarter turn sends a box point (a, b) to (-b, a), so the way back is a = ly and b =
      // -lx. The feather of 8 is in logical units and spans 16 device pixels.
      float u = boxRamp(ly, -lx, -20, -10, 40, 20, 5, 8);
      ASSERT_NEAR(c.at(x, y).a, 255 * (1 - u), 2) << x << ", " << y;
    }
}

TEST(VGPaint, BoxShadowWithHoleNeverPaintsInsideTheRoundedRect)
{
  struct Case {
    float x, y, w, h, cr, ds;
    float ratio;
  };
  for (const Case& k : std::vector<Case>{{20, 20, 60, 40, 3, 10, 1},
                                         {25.5f, 30.25f, 50, 30, 6, 6, 1},
                                         {20, 20, 30, 30, 0, 2, 1},
                                         {15, 20, 40, 30, 4, 8, 2}}) {
    int side = static_cast<int>(100 * k.ratio);
    Canvas c(side, side, k.ratio);
    // The usual drop shadow: a box gradient over the rectangle, filled into a path of a larger
    // rectangle with the rounded rectangle as a hole.
    nvgBeginPath(c.ctx);
    // The ramp reaches the outer colour half a feather outside the box, and half of 2 * ds is ds.
    // Growing the rectangle by ds on each side therefore takes in the whole visible shadow.
    nvgRect(c.ctx, k.x - k.ds, k.y - k.ds, k.w + 2 * k.ds, k.h + 2 * k.ds);
    nvgRoundedRect(c.ctx, k.x, k.y, k.w, k.h, k.cr);
    nvgPathWinding(c.ctx, NVG_HOLE);
    nvgFillPaint(c.ctx, nvgBoxGradient(c.ctx, k.x, k.y, k.w, k.h, 2 * k.cr, std::max(1.0f, 2 * k.ds), {0, 0, 0, 0.5f},
                                       {0, 0, 0, 0}));
    nvgFill(c.ctx);
    int paintedInside = 0, paintedOutside = 0;
    // count serves only to visit the pixels here; the lambda keeps its own two tallies and returns
    // false.
    c.count([&](int px, int py, Pixel p) {
      float lx = (px + 0.5f) / k.ratio, ly = (py + 0.5f) / k.ratio;
      // Pixel centres more than half a device pixel inside the rounded rectangle.
      float inset = 0.5f / k.ratio + 0.5f;
      // With a feather of 1e-4 the result is 0 only inside the inset shape. The corner radius
      // shrinks with the inset, 3 becoming 2, and stops at 0 for sharp corners.
      bool inside = boxRamp(lx, ly, k.x + inset, k.y + inset, k.w - 2 * inset, k.h - 2 * inset,
                            std::max(k.cr - inset, 0.0f), 1e-4f) == 0;
      if (inside && p.a > 0)
        paintedInside++;
      // Antialiased pixels on the hole's edge land in this tally, so they do not count as paint
      // inside.
      if (!inside && p.a > 0)
        paintedOutside++;
      return false;
    });
    EXPECT_EQ(paintedInside, 0) << "shadow at " << k.x << ", " << k.y;
    // Without this a shadow that drew nothing at all would pass the check above.
    EXPECT_GT(paintedOutside, 0);
    // Just outside the edge the shadow shows; at the outer rectangle's edge it has faded.
    EXPECT_GT(c.at(static_cast<int>((k.x + k.w / 2) * k.ratio), static_cast<int>((k.y - 1) * k.ratio)).a, 20);
  }
}

TEST(VGPaint, ImagePatternsStretchRotateAndFade)
{
  // 2 x 2: red, green / blue, white at half alpha.
  const unsigned char rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  struct Case {
    int flags;
    float angle, alpha;
    Pixel topLeft, bottomRight;
  };
  // Each of the 2 x 2 texels covers 20 x 20 pixels, so (25, 25) reads the first and (55, 55) the
  // last. Pixels are premultiplied: white at alpha 128 is 128 in all channels, and 64 once the
  // pattern's alpha halves it. Flipping swaps the rows, which brings blue to the top left and
  // green to the bottom right.
  for (const Case& k : std::vector<Case>{
           {NVG_IMAGE_NEAREST, 0, 1, {255, 0, 0, 255}, {128, 128, 128, 128}},
           {NVG_IMAGE_NEAREST, 0, 0.5f, {128, 0, 0, 128}, {64, 64, 64, 64}},
           {NVG_IMAGE_NEAREST | NVG_IMAGE_FLIPY, 0, 1, {0, 0, 255, 255}, {0, 255, 0, 255}},
       }) {
    Canvas c;
    int image = nvgCreateImageRGBA(c.ctx, 2, 2, k.flags, rgba);
    ASSERT_GT(image, 0);
    int w = 0, h = 0;
    nvgImageSize(c.ctx, image, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    nvgBeginPath(c.ctx);
    nvgRect(c.ctx, 20, 20, 40, 40);
    nvgFillPaint(c.ctx, nvgImagePattern(c.ctx, 20, 20, 40, 40, k.angle, image, k.alpha));
    nvgFill(c.ctx);
    Pixel tl = c.at(25, 25), br = c.at(55, 55);
    EXPECT_NEAR(tl.r, k.topLeft.r, 2);
    EXPECT_NEAR(tl.g, k.topLeft.g, 2);
    EXPECT_NEAR(tl.b, k.topLeft.b, 2);
    EXPECT_NEAR(tl.a, k.topLeft.a, 2);
    EXPECT_NEAR(br.r, k.bottomRight.r, 2);
    EXPECT_NEAR(br.a, k.bottomRight.a, 2);
    EXPECT_EQ(c.at(15, 15).a, 0);
  }
  // Rotated a quarter turn around its origin the image covers (-40..0) x (0..40) from the origin.
  Canvas c;
  int image = nvgCreateImageRGBA(c.ctx, 2, 2, NVG_IMAGE_NEAREST, rgba);
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 0, 0, 100, 100);
  // Image x now points down and image y points left. The pixel (25, 25) is about 35 to the left of
  // the origin and 5 below it, which is image position (5, 35), the lower left texel.
  nvgFillPaint(c.ctx, nvgImagePattern(c.ctx, 60, 20, 40, 40, 1.5707963f, image, 1));
  nvgFill(c.ctx);
  EXPECT_EQ(c.at(55, 25).r, 255); // image (0, 0) corner, red
  EXPECT_EQ(c.at(25, 25).b, 255); // image's bottom-left, blue
  // Deleted images paint nothing.
  nvgDeleteImage(c.ctx, image);
  // The handle is passed by value, so the same variable can receive the size. Had the call left
  // its outputs alone, the old handle would still be there and the next check would fail.
  nvgImageSize(c.ctx, image, &image, &image);
  EXPECT_EQ(image, 0);
}

TEST(VGPaint, GlobalAlphaFadesEveryPaint)
{
  const unsigned char white[] = {255, 255, 255, 255};
  struct Case {
    const char* name;
    std::function<void(NVGcontext*)> paint;
  };
  for (const Case& k : std::vector<Case>{
           {"colour", [](NVGcontext* c) { nvgFillColor(c, kWhite); }},
           {"linear", [](NVGcontext* c) { nvgFillPaint(c, nvgLinearGradient(c, 0, 0, 100, 0, kWhite, kWhite)); }},
           {"radial", [](NVGcontext* c) { nvgFillPaint(c, nvgRadialGradient(c, 50, 50, 1, 2, kWhite, kWhite)); }},
           {"box", [](NVGcontext* c) { nvgFillPaint(c, nvgBoxGradient(c, 0, 0, 100, 100, 0, 1, kWhite, kWhite)); }},
           {"image",
            [&white](NVGcontext* c) {
              // The image belongs to the context of the case, so it can only be made once that
              // canvas exists.
              int image = nvgCreateImageRGBA(c, 1, 1, 0, white);
              nvgFillPaint(c, nvgImagePattern(c, 0, 0, 100, 100, 0, image, 1));
            }},
       }) {
    Canvas c;
    nvgGlobalAlpha(c.ctx, 0.25f);
    nvgBeginPath(c.ctx);
    nvgRect(c.ctx, 10, 10, 80, 80);
    k.paint(c.ctx);
    nvgFill(c.ctx);
    // 255 * 0.25 rounds to 64. Green is checked as well because the fade must scale the
    // premultiplied colour together with alpha.
    EXPECT_NEAR(c.at(50, 50).a, 64, 1) << k.name;
    EXPECT_NEAR(c.at(50, 50).g, 64, 1) << k.name;
  }
  // Strokes fade too; no stroke colour is set, so this uses the context's default.
  Canvas c;
  nvgGlobalAlpha(c.ctx, 0.5f);
  nvgBeginPath(c.ctx);
  nvgMoveTo(c.ctx, 10, 50);
  nvgLineTo(c.ctx, 90, 50);
  nvgStrokeWidth(c.ctx, 10);
  nvgStroke(c.ctx);
  EXPECT_NEAR(c.at(50, 50).a, 128, 1);
}

} // namespace
