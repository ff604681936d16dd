// State: scissor, save and restore, transforms, frames, flushes and the pixel ratio.
#include <cmath>

#include "tests/vg/VGTestUtil.h"

using namespace vgtest;

namespace {

// Each case draws a rectangle larger than the clip, so the box of painted pixels shows the scissor
// that was in force at the fill.
TEST(VGState, ScissorClipsAtDrawTimeIndependentlyOfThePath)
{
  struct Case {
    const char* name;
    std::function<void(NVGcontext*)> draw;
    Canvas::Box expected;
  };
  // This only builds the path. Filling is left to the cases because the order of scissor, path and
  // fill is what they vary.
  auto bigRect = [](NVGcontext* c) {
    nvgBeginPath(c);
    nvgRect(c, 0, 0, 100, 100);
  };
  for (const Case& k : std::vector<Case>{
           {"scissor, then path",
            [&](NVGcontext* c) {
              nvgScissor(c, 20, 30, 40, 20);
              bigRect(c);
              nvgFill(c);
            },
            {20, 30, 59, 49}},
           {"path, then scissor",
            [&](NVGcontext* c) {
              bigRect(c);
              nvgScissor(c, 20, 30, 40, 20);
              nvgFill(c);
            },
            {20, 30, 59, 49}},
           {"scissor reset before the fill",
            [&](NVGcontext* c) {
              nvgScissor(c, 20, 30, 40, 20);
              bigRect(c);
              nvgResetScissor(c);
              nvgFill(c);
            },
            {0, 0, 99, 99}},
           {"intersected",
            [&](NVGcontext* c) {
              // 10..60 in both directions meets 30..80 by 40..90, which leaves 30..60 by 40..60.
              nvgScissor(c, 10, 10, 50, 50);
              nvgIntersectScissor(c, 30, 40, 50, 50);
              bigRect(c);
              nvgFill(c);
            },
            {30, 40, 59, 59}},
           {"intersect without scissor",
            [&](NVGcontext* c) {
              // With no scissor set there is nothing to intersect with, so the call acts like
              // nvgScissor.
              nvgIntersectScissor(c, 30, 40, 10, 10);
              bigRect(c);
              nvgFill(c);
            },
            {30, 40, 39, 49}},
           {"scissor in translated coordinates",
            [&](NVGcontext* c) {
              nvgTranslate(c, 10, 5);
              nvgScissor(c, 0, 0, 20, 20);
              nvgResetTransform(c); // the scissor stays where it was given
              bigRect(c);
              nvgFill(c);
            },
            {10, 5, 29, 24}},
           {"intersect after a translation",
            [&](NVGcontext* c) {
              nvgScissor(c, 20, 20, 40, 40);
              nvgTranslate(c, 30, 30);
              // In canvas coordinates the new rectangle is 30..130, and cutting it with 20..60
              // leaves 30..60.
              nvgIntersectScissor(c, 0, 0, 100, 100);
              bigRect(c);
              nvgFill(c);
            },
            {30, 30, 59, 59}},
           {"intersect after a quarter turn keeps a rectangle",
            [&](NVGcontext* c) {
              nvgScissor(c, 20, 30, 40, 20);
              nvgTranslate(c, 50, 50);
              nvgRotate(c, 1.5707963f);
              // The rectangle reaches from -50 to 150 on the canvas, so it takes nothing away. The
              // older scissor has to be expressed in the turned system, where its width and height
              // trade places, and must still come out as 40 by 20.
              nvgIntersectScissor(c, -100, -100, 200, 200);
              // Needed for the fill: under the turned system the big rectangle would cover only x
              // -50..50 and y 50..150, which misses the scissor.
              nvgResetTransform(c);
              bigRect(c);
              nvgFill(c);
            },
            {20, 30, 59, 49}},
       }) {
    Canvas c;
    k.draw(c.ctx);
    Canvas::Box box = c.inkBox(128);
    EXPECT_EQ(box.x0, k.expected.x0) << k.name;
    EXPECT_EQ(box.y0, k.expected.y0) << k.name;
    EXPECT_EQ(box.x1, k.expected.x1) << k.name;
    EXPECT_EQ(box.y1, k.expected.y1) << k.name;
  }
}

TEST(VGState, EmptyScissorDrawsNothing)
{
  Canvas c;
  nvgScissor(c.ctx, 10, 10, 20, 20);
  // 10..30 and 50..70 do not meet. The empty result must block drawing and not be taken for no
  // scissor at all.
  nvgIntersectScissor(c.ctx, 50, 50, 20, 20);
  c.rect(0, 0, 100, 100, kRed);
  // A negative width is not turned around as it is for nvgRect; it gives an empty scissor.
  nvgScissor(c.ctx, 10, 10, -5, 20);
  c.rect(0, 0, 100, 100, kRed);
  EXPECT_TRUE(c.inkBox().empty());
}

TEST(VGState, SaveAndRestoreTheWholeState)
{
  Canvas c;
  nvgFillColor(c.ctx, kRed);
  nvgGlobalAlpha(c.ctx, 1);
  // Two levels are saved in this test: red and untransformed here, then blue, shifted, clipped and
  // half transparent below. Each drawing that follows uses another level and lands on its own
  // pixels.
  nvgSave(c.ctx);
  nvgFillColor(c.ctx, kBlue);
  nvgTranslate(c.ctx, 50, 0);
  nvgScissor(c.ctx, 0, 0, 10, 10);
  nvgGlobalAlpha(c.ctx, 0.5f);
  nvgSave(c.ctx);
  // The reset touches only the current level, so the restore after it must bring back blue with
  // its shift, clip and alpha.
  nvgReset(c.ctx); // white, no transform, no scissor, opaque
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 0, 90, 10, 10);
  nvgFill(c.ctx);
  nvgRestore(c.ctx);
  nvgBeginPath(c.ctx);
  // The scissor was given after the shift, so it covers 50..60 by 0..10. The rectangle reaches x
  // 100, which leaves (65, 5) to show that the clip came back.
  nvgRect(c.ctx, 0, 0, 50, 50); // at 50, clipped to 50..60, half blue
  nvgFill(c.ctx);
  nvgRestore(c.ctx);
  nvgRestore(c.ctx); // more restores than saves change nothing
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 0, 60, 10, 10);
  nvgFill(c.ctx);
  Pixel reset = c.at(5, 95), saved = c.at(55, 5), clipped = c.at(65, 5), restored = c.at(5, 65);
  EXPECT_EQ(reset.r, 255);
  EXPECT_EQ(reset.g, 255);
  EXPECT_EQ(reset.a, 255);
  EXPECT_NEAR(saved.b, 128, 1);
  EXPECT_NEAR(saved.a, 128, 1);
  EXPECT_EQ(clipped.a, 0);
  // Pixel (5, 65) is painted only if the shift and the scissor are gone as well as the blue; with
  // the shift still on, the rectangle would start at 50.
  EXPECT_EQ(restored.r, 255);
  EXPECT_EQ(restored.a, 255);
}

TEST(VGState, TransformsComposeInTheCurrentSystem)
{
  Canvas c;
  // Each call works inside the system left by the ones before it, so the last one given is the
  // first to touch a point.
  nvgTranslate(c.ctx, 10, 20);
  nvgScale(c.ctx, 2, 3);
  nvgRotate(c.ctx, 0.5f);
  float t[6];
  nvgCurrentTransform(c.ctx, t);
  // A point goes through the rotation first, then the scale, then the translation.
  float px = 3, py = 4;
  float rx = std::cos(0.5f) * px - std::sin(0.5f) * py, ry = std::sin(0.5f) * px + std::cos(0.5f) * py;
  float ex = 10 + 2 * rx, ey = 20 + 3 * ry;
  float x, y;
  nvgTransformPoint(&x, &y, t, px, py);
  EXPECT_NEAR(x, ex, 1e-4);
  EXPECT_NEAR(y, ey, 1e-4);
  float inv[6];
  // The inverse is applied to the independently computed point, so it must lead back to (3, 4)
  // without relying on the forward result.
  ASSERT_TRUE(nvgTransformInverse(inv, t));
  nvgTransformPoint(&x, &y, inv, ex, ey);
  EXPECT_NEAR(x, px, 1e-4);
  EXPECT_NEAR(y, py, 1e-4);
  // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists and the call has to report that.
  const float singular[6] = {1, 2, 2, 4, 0, 0};
  EXPECT_FALSE(nvgTransformInverse(inv, singular));
  EXPECT_NEAR(nvgDegToRad(180), 3.14159265f, 1e-6);
  // Skews shear the path.
  Canvas d;
  // A skew of 45 degrees moves a point right by its y. In row 49, at y 49.5, the rectangle covers
  // 49.5..59.5, so 52 is painted and 5 is not.
  nvgSkewX(d.ctx, 0.7853982f);
  d.rect(0, 0, 10, 50, kRed);
  EXPECT_GT(d.at(52, 49).a, 200);
  EXPECT_EQ(d.at(5, 49).a, 0);
}

TEST(VGState, PixelRatioScalesTheFrame)
{
  Canvas c(200, 200, 2);
  c.rect(10, 10, 20, 20, kRed);
  nvgBeginPath(c.ctx);
  nvgMoveTo(c.ctx, 50, 50);
  nvgLineTo(c.ctx, 90, 50);
  nvgStrokeWidth(c.ctx, 2); // four device pixels
  nvgStroke(c.ctx);
  Canvas::Box box = c.inkBox(128);
  EXPECT_EQ(box.x0, 20);
  EXPECT_EQ(box.y0, 20);
  EXPECT_EQ(box.x1, 179);
  EXPECT_EQ(box.y1, 101);
  EXPECT_GT(c.at(120, 98).a, 200);
  EXPECT_EQ(c.at(120, 97).a, 0);
}

TEST(VGState, MidFrameFlushKeepsTheOrderOfLayers)
{
  Canvas c;
  c.rect(0, 0, 60, 100, kRed);
  // Nothing reaches the target before a flush.
  unsigned char p[4];
  // The target is read directly here. In the other tests c.at shows a fill straight after it was
  // made, so it cannot be used to look at the state before a flush.
  ASSERT_TRUE(vgReadPixel(c.ctx, 10, 10, p));
  EXPECT_EQ(p[3], 0);
  nvgFlush(c.ctx);
  ASSERT_TRUE(vgReadPixel(c.ctx, 10, 10, p));
  EXPECT_EQ(p[0], 255);
  // Something else draws into the target after the flush (a GL canvas would): blue at 40..80.
  int w, h, stride;
  uint32_t* pixels = vgImagePixels(c.ctx, &w, &h, &stride);
  // stride is in bytes and the pixels are 32 bits wide, hence the division by 4. The value has
  // alpha in the top byte and blue in the lowest.
  for (int y = 0; y < h; ++y)
    for (int x = 40; x < 80; ++x)
      pixels[y * (stride / 4) + x] = 0xff0000ff;
  // Drawing goes on in the same frame and lands on top of both.
  c.rect(70, 0, 30, 50, kGreen);
  // Ending the frame must add only what came after the flush. Painting the red rectangle again
  // would cover the blue at x 50.
  nvgEndFrame(c.ctx);
  struct Case {
    int x, y;
    Pixel expected;
  };
  // In order: red alone, blue over red, green over blue, blue below the green rectangle's end at y
  // 50, and a point that none of the three reaches.
  for (const Case& k : std::vector<Case>{{10, 10, {255, 0, 0, 255}},
                                         {50, 10, {0, 0, 255, 255}},
                                         {75, 10, {0, 255, 0, 255}},
                                         {75, 60, {0, 0, 255, 255}},
                                         {90, 60, {0, 0, 0, 0}}}) {
    Pixel got = c.at(k.x, k.y);
    EXPECT_EQ(got.r, k.expected.r) << k.x << ", " << k.y;
    EXPECT_EQ(got.g, k.expected.g) << k.x << ", " << k.y;
    EXPECT_EQ(got.b, k.expected.b) << k.x << ", " << k.y;
    EXPECT_EQ(got.a, k.expected.a) << k.x << ", " << k.y;
  }
  // A second end of frame composites nothing twice: blending translucent drawing stays single.
  Canvas d;
  // Half alpha makes a repeat visible: painting it twice would give about 191 instead of 128.
  d.rect(0, 0, 10, 10, {1, 1, 1, 0.5f});
  nvgEndFrame(d.ctx);
  nvgEndFrame(d.ctx);
  nvgFlush(d.ctx);
  EXPECT_NEAR(d.at(5, 5).a, 128, 1);
}

TEST(VGState, FramesBeginClean)
{
  Canvas c;
  nvgFillColor(c.ctx, kRed);
  nvgTranslate(c.ctx, 50, 50);
  // The scissor, colour and shift set here would each spoil the later white square if one of them
  // outlived the frame.
  nvgScissor(c.ctx, 0, 0, 1, 1);
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 0, 0, 10, 10);
  c.rect(0, 0, 100, 100, kRed); // not flushed
  // Cancelling throws away the pending drawing, and beginning a frame resets the state and the
  // path.
  nvgCancelFrame(c.ctx);
  nvgBeginFrame(c.ctx, 100, 100, 1);
  nvgFill(c.ctx); // the path was dropped
  EXPECT_TRUE(c.inkBox().empty());
  nvgBeginPath(c.ctx);
  nvgRect(c.ctx, 0, 0, 10, 10);
  nvgFill(c.ctx); // white, untransformed, unclipped
  // Leftover red would leave green at 0, and a leftover shift would move the square to 50..60,
  // away from this pixel.
  Pixel p = c.at(5, 5);
  EXPECT_EQ(p.g, 255);
  EXPECT_EQ(p.a, 255);
  // A frame begun over unflushed drawing drops it.
  c.rect(50, 50, 10, 10, kRed);
  // No end or flush comes between the rectangle and this call, so its drawing was still pending
  // and must not turn up in the new frame.
  nvgBeginFrame(c.ctx, 100, 100, 1);
  nvgEndFrame(c.ctx);
  EXPECT_EQ(c.at(55, 55).a, 0);
}

// What a case itself paints is not checked. The test asks that the calls return and that the next
// frame draws a plain rectangle correctly.
TEST(VGState, BadInputLeavesTheContextDrawing)
{
  const NVGcolor red = kRed, blue = kBlue;
  // Builds the path only; the cases fill or stroke it, some of them several times.
  auto square = [](NVGcontext* c) {
    nvgBeginPath(c);
    nvgRect(c, 1, 1, 10, 10);
  };
  struct Case {
    const char* name;
    std::function<void(NVGcontext*)> draw;
  };
  for (const Case& k : std::vector<Case>{
           {"singular transform",
            [&](NVGcontext* c) {
              // A scale of 0 has no inverse, so the gradient and the text that follow cannot map
              // pixels back to their own coordinates.
              nvgScale(c, 0, 0);
              nvgFillPaint(c, nvgLinearGradient(c, 0, 0, 10, 0, red, blue));
              square(c);
              nvgFill(c);
              nvgText(c, 10, 10, "x", nullptr);
            }},
           {"non-finite points",
            [&](NVGcontext* c) {
              nvgBeginPath(c);
              nvgMoveTo(c, NAN, 0);
              nvgLineTo(c, INFINITY, 5);
              nvgLineTo(c, 5, 5);
              nvgFill(c);
              nvgStroke(c);
            }},
           {"huge coordinates",
            [&](NVGcontext* c) {
              nvgBeginPath(c);
              // The values are finite, so a check for NaN or infinity lets them through, yet they
              // are far beyond what an integer pixel position can hold.
              nvgRect(c, -1e30f, -1e30f, 2e30f, 2e30f);
              nvgFill(c);
              nvgStroke(c);
            }},
           {"bad stroke widths",
            [&](NVGcontext* c) {
              square(c);
              nvgStrokeWidth(c, NAN);
              nvgStroke(c);
              nvgStrokeWidth(c, -3);
              nvgMiterLimit(c, NAN);
              nvgStroke(c);
            }},
           {"non-finite paints",
            [&](NVGcontext* c) {
              square(c);
              nvgFillColor(c, nvgRGBAf(NAN, NAN, NAN, NAN));
              nvgFill(c);
              nvgFillPaint(c, nvgLinearGradient(c, NAN, 0, 1, 1, red, blue));
              nvgFill(c);
              nvgFillPaint(c, nvgRadialGradient(c, 5, 5, NAN, NAN, red, blue));
              nvgFill(c);
              nvgFillPaint(c, nvgBoxGradient(c, NAN, 0, 1, 1, NAN, NAN, red, blue));
              nvgFill(c);
              // 1e30 is a valid float, but its square is not, so distance arithmetic can overflow
              // although the input is finite.
              nvgFillPaint(c, nvgBoxGradient(c, 0, 0, 1e30f, 1, 1, 1, red, blue));
              nvgFill(c);
              // This stays in force until the state is restored, so it has to come after the other
              // paints of the case.
              nvgTranslate(c, INFINITY, 0);
              nvgFillPaint(c, nvgBoxGradient(c, 0, 0, 10, 10, 1, 1, red, blue));
              nvgFill(c);
            }},
           {"bad scissors",
            [&](NVGcontext* c) {
              nvgScissor(c, NAN, NAN, NAN, NAN);
              square(c);
              nvgFill(c);
              nvgScissor(c, -1e30f, -1e30f, 1e38f, 1e38f);
              // The path from before is filled again under the new scissor, since a scissor
              // applies at the fill.
              nvgFill(c);
            }},
           {"bad text sizes and blurs",
            [&](NVGcontext* c) {
              for (float size : {-5.0f, 0.0f, NAN, 1e38f}) {
                nvgFontSize(c, size);
                nvgText(c, 10, 10, "x", nullptr);
              }
              // Back to a usable size; otherwise 1e38 would still be set and the blurs would not
              // be tried on their own.
              nvgFontSize(c, 10);
              for (float blur : {NAN, 1e30f, -2.0f}) {
                nvgFontBlur(c, blur);
                nvgText(c, 10, 10, "x", nullptr);
              }
              // Size and transform are acceptable separately here, but together they ask for
              // glyphs of about 1e21 pixels.
              nvgScale(c, 1e20f, 1e20f);
              nvgText(c, 0, 0, "x", nullptr);
            }},
           {"state stack overrun",
            [&](NVGcontext* c) {
              // These come on top of the save made around each case. The surplus restores, and the
              // one after the case, then meet a stack with nothing left to take off.
              for (int i = 0; i < 40; ++i)
                nvgSave(c);
              for (int i = 0; i < 45; ++i)
                nvgRestore(c);
            }},
       }) {
    Canvas c;
    // The face is set before the case runs so that the text calls have a font to work with.
    nvgFontFace(c.ctx, "sans");
    nvgSave(c.ctx);
    k.draw(c.ctx);
    nvgRestore(c.ctx);
    // Ending the frame makes the bad drawing go through rendering, not just recording.
    nvgEndFrame(c.ctx);
    nvgBeginFrame(c.ctx, 100, 100, 0); // ratio 0 counts as 1
    c.rect(20, 20, 10, 10, kRed);
    EXPECT_EQ(c.at(25, 25).r, 255) << k.name;
    // Just to the right of the rectangle, whose last column is 29. It also catches anything left
    // behind by a case that covered the whole canvas.
    EXPECT_EQ(c.at(35, 25).a, 0) << k.name;
  }
  Canvas c;
  // Failure is reported by handle 0, while valid handles are above 0. A width of 0 fails for the
  // image and for the context, which comes back null.
  EXPECT_EQ(nvgCreateImageRGBA(c.ctx, 0, 4, 0, nullptr), 0);
  EXPECT_EQ(vgCreateImageContext(0, 10), nullptr);
}

} // namespace
