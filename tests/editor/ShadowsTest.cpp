// Box shadows and ring glows, sampled along lines that leave their shapes.
#include <cmath>

#include "editor/Shadows.h"
#include "tests/editor/PaintTestUtil.h"

using widgettest::Pixel;
using widgettest::Vector2i;

namespace {

const gui::Color kBlack{0.0f, 0.0f, 0.0f, 1.0f};
const gui::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const gui::Color kClear{};

constexpr int kBoxX = 60, kBoxY = 40, kBoxW = 80, kBoxH = 60;
constexpr int kCentreX = 100, kCentreY = 75;

/// A walk away from a shape: the first pixel and the step to the next one.
struct Walk {
  const char* side;
  Vector2i start, step;
};

/// From just outside each side of the box, at the middle of that side, outwards.
const std::vector<Walk> kBoxWalks{{"left", {kBoxX - 1, kBoxY + kBoxH / 2}, {-1, 0}},
                                  {"right", {kBoxX + kBoxW, kBoxY + kBoxH / 2}, {1, 0}},
                                  {"top", {kBoxX + kBoxW / 2, kBoxY - 1}, {0, -1}},
                                  {"bottom", {kBoxX + kBoxW / 2, kBoxY + kBoxH}, {0, 1}}};

/// From the centre outwards, in the four directions (pixel i's centre lies about i + 0.5 away).
const std::vector<Walk> kRadialWalks{{"right", {kCentreX, kCentreY}, {1, 0}},
                                     {"left", {kCentreX - 1, kCentreY}, {-1, 0}},
                                     {"down", {kCentreX, kCentreY}, {0, 1}},
                                     {"up", {kCentreX, kCentreY - 1}, {0, -1}}};

class Shadows : public painttest::PaintScreenTest {
protected:
  std::vector<int> walk(const Walk& w, int count) { return alphas(w.start.x, w.start.y, w.step.x, w.step.y, count); }
};

} // namespace

TEST_F(Shadows, BoxShadowFadesFromHalfAtTheEdgeToNothingWhereTheFeatherOrTheSizeEnds)
{
  // The feather is max(1, 2 s f), half of it outside the edge; nothing is painted beyond s.
  struct Case {
    float r, s, f;
    int lastLit, firstDark;
  };
  for (auto c : std::vector<Case>{{0, 5, 1, 4, 5}, {0, 15, 0.5f, 6, 8}, {0, 5, 0.46f, 1, 2}, {4, 5, 1, 4, 5}}) {
    paint([&](NVGcontext* ctx) {
      nvgTranslate(ctx, kBoxX, kBoxY);
      synui::drawBoxShadow(ctx, kBoxW, kBoxH, c.r, c.s, c.f, kBlack, kClear);
    });
    const std::string name = "r " + std::to_string(c.r) + " s " + std::to_string(c.s) + " f " + std::to_string(c.f);
    const float feather = std::max(1.0f, 2 * c.s * c.f);
    for (const Walk& w : kBoxWalks) {
      const std::vector<int> a = walk(w, c.firstDark + 1);
      EXPECT_NEAR(a[0], (0.5f - 0.5f / feather) * 255, 6) << name << " " << w.side;
      for (int i = 1; i <= c.lastLit; ++i)
        EXPECT_LT(a[i], a[i - 1]) << name << " " << w.side << " " << i;
      EXPECT_GT(a[c.lastLit], 0) << name << " " << w.side;
      EXPECT_EQ(a[c.firstDark], 0) << name << " " << w.side;
    }
    // The rounded rectangle itself stays unpainted, up to its edges and into its rounded corners.
    for (Vector2i p : {Vector2i(kBoxX, kBoxY + kBoxH / 2), Vector2i(kBoxX + kBoxW - 1, kBoxY + kBoxH / 2),
                       Vector2i(kBoxX + kBoxW / 2, kBoxY), Vector2i(kBoxX + kBoxW / 2, kBoxY + kBoxH - 1),
                       Vector2i(kBoxX + 2, kBoxY + 2), Vector2i(kBoxX + kBoxW / 2, kBoxY + kBoxH / 2)})
      EXPECT_EQ(pixel(p.x, p.y).a, 0) << name << " at " << p.x << ", " << p.y;
  }
}

TEST_F(Shadows, RingGlowFadesAcrossFourPixelsOutsideTheCircle)
{
  paint([&](NVGcontext* ctx) {
    nvgTranslate(ctx, kCentreX, kCentreY);
    synui::drawRingGlow(ctx, 10, kWhite, kClear);
  });
  for (const Walk& w : kRadialWalks) {
    const std::vector<int> a = walk(w, 16);
    // The pixel astride the circle may catch the edge's antialiasing.
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(a[i], 0) << w.side << " inside the circle at " << i;
    // From the circle (radius 10) to the ring's outside (radius 14) the glow falls linearly.
    for (int i = 10; i < 14; ++i)
      EXPECT_NEAR(a[i], (14 - (i + 0.5f)) / 4 * 255, 10) << w.side << " " << i;
    EXPECT_EQ(a[14], 0) << w.side;
    EXPECT_EQ(a[15], 0) << w.side;
  }
}

TEST_F(Shadows, DrawBeyondTheCallersScissorAndLeaveTheCallersStateAsItWas)
{
  struct Case {
    const char* name;
    Vector2i origin;
    float clip; // the caller's scissor: (0, 0) or (-clip, -clip) to clip, inside the shape
    std::function<void(NVGcontext*)> draw;
    Vector2i beyond; // a pixel outside the scissor that the shape paints
  };
  const std::vector<Case> cases{
      {"box shadow",
       {kBoxX, kBoxY},
       0,
       [](NVGcontext* ctx) { synui::drawBoxShadow(ctx, kBoxW, kBoxH, 0, 5, 1, kBlack, kClear); },
       {kBoxX - 2, kBoxY + kBoxH / 2}},
      {"ring glow",
       {kCentreX, kCentreY},
       10,
       [](NVGcontext* ctx) { synui::drawRingGlow(ctx, 20, kWhite, kClear); },
       {kCentreX + 21, kCentreY}},
  };
  for (const Case& c : cases) {
    paint([&](NVGcontext* ctx) {
      nvgTranslate(ctx, static_cast<float>(c.origin.x), static_cast<float>(c.origin.y));
      if (c.clip > 0)
        nvgScissor(ctx, -c.clip, -c.clip, 2 * c.clip, 2 * c.clip);
      else
        nvgScissor(ctx, 0, 0, kBoxW, kBoxH);
      nvgFillColor(ctx, nvgRGBAf(1, 0, 0, 1));
      c.draw(ctx);
      // The caller's transform, scissor and colour again: red only inside the scissor.
      nvgBeginPath(ctx);
      nvgRect(ctx, -50, -50, 300, 300);
      nvgFill(ctx);
    });
    EXPECT_EQ(pixel(c.origin.x, c.origin.y), (Pixel{255, 0, 0, 255})) << c.name;
    const Pixel beyond = pixel(c.beyond.x, c.beyond.y);
    EXPECT_GT(beyond.a, 0) << c.name << ": the shape is not clipped by the caller's scissor";
    EXPECT_EQ(beyond.r, beyond.g) << c.name << ": outside the scissor nothing red lands";
  }
}
