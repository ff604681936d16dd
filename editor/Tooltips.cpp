#include "editor/Tooltips.h"

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "vg/VG.h"

namespace synui {

namespace {

constexpr float kBalloonFontSize = 12.0f;
constexpr float kBalloonLineHeight = 1.1f;
constexpr float kBalloonBreakWidth = 150.0f;
/// Half the text width beyond which the rows are centred on each other.
constexpr int kBalloonMaxHalfWidth = 75;
/// The balloon hangs this far below its anchor.
constexpr int kBalloonDrop = 20;
constexpr float kBalloonPadding = 4.0f;
constexpr float kBalloonCornerRadius = 3.0f;
constexpr float kArrowHalfWidth = 7.0f;
constexpr float kArrowHeight = 10.0f;

void wrappedBounds(NVGcontext* ctx, const std::string& text, float* bounds)
{
  nvgTextBoxBounds(ctx, 0, 0, kBalloonBreakWidth, text.c_str(), nullptr, bounds);
}

} // namespace

void drawTooltipBalloon(NVGcontext* ctx, const gui::Vector2i& anchor, const std::string& text, float alpha,
                        const std::string& font)
{
  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(anchor.x), static_cast<float>(anchor.y + kBalloonDrop));
  nvgFontFace(ctx, font.c_str());
  nvgFontSize(ctx, kBalloonFontSize);
  nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  nvgTextLineHeight(ctx, kBalloonLineHeight);
  float b[4] = {};
  wrappedBounds(ctx, text, b);
  if (static_cast<int>((b[2] - b[0]) * 0.5f) > kBalloonMaxHalfWidth) {
    nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    wrappedBounds(ctx, text, b);
  }
  // Centred rows sit in the middle of the wrapping width, not at its left edge: the balloon is
  // shifted by the middle of the bounds, so that it hangs centred below the anchor either way.
  const auto mid = static_cast<float>(static_cast<int>((b[0] + b[2]) / 2));

  nvgGlobalAlpha(ctx, std::min(alpha, 1.0f));
  nvgBeginPath(ctx);
  nvgFillColor(ctx, nvgRGBAf(0, 0, 0, 1));
  nvgRoundedRect(ctx, b[0] - kBalloonPadding - mid, b[1] - kBalloonPadding,
                 static_cast<float>(static_cast<int>(b[2] - b[0])) + 2 * kBalloonPadding,
                 static_cast<float>(static_cast<int>(b[3] - b[1])) + 2 * kBalloonPadding, kBalloonCornerRadius);
  nvgMoveTo(ctx, 0, b[1] - kArrowHeight);
  nvgLineTo(ctx, kArrowHalfWidth, b[1] + 1);
  nvgLineTo(ctx, -kArrowHalfWidth, b[1] + 1);
  nvgFill(ctx);

  nvgFillColor(ctx, nvgRGBAf(1, 1, 1, 1));
  nvgFontBlur(ctx, 0);
  nvgTextBox(ctx, -mid, 0, kBalloonBreakWidth, text.c_str(), nullptr);
  nvgRestore(ctx);
}

double FadingTooltip::now() const { return clock ? clock() : glfwGetTime(); }

float FadingTooltip::opacity() const
{
  const auto t = static_cast<float>(now() - startTime);
  const float a = shown ? (t - delay) / fadeIn : opacityAtHide - t / fadeOut;
  return std::clamp(a, 0.0f, 1.0f);
}

bool FadingTooltip::changing() const { return shown ? opacity() < 1.0f : opacity() > 0.0f; }

void FadingTooltip::show(const gui::Vector2i& point)
{
  anchor = point;
  if (shown)
    return;
  // Back in while it still fades out: the fade-in goes on from the opacity it has now.
  const float current = opacity();
  shown = true;
  startTime = now() - (current > 0 ? delay + current * fadeIn : 0);
}

void FadingTooltip::hide()
{
  if (!shown)
    return;
  // Hidden before it faded in fully (or at all): the fade-out starts where the fade-in stopped.
  opacityAtHide = opacity();
  shown = false;
  startTime = now();
}

void FadingTooltip::draw(NVGcontext* ctx, const std::string& text) const
{
  const float a = opacity();
  if (a > 0)
    drawTooltipBalloon(ctx, anchor, text, a, font);
}

} // namespace synui
