#pragma once
// Tooltip balloons hanging below a point, and a tooltip that fades them in and out over time.
#include <functional>
#include <string>

#include "toolkit/Widget.h"

struct NVGcontext;

namespace synui {

/// A black balloon with white text (font size 12, wrapped at 150) centred below the anchor, with an
/// arrow pointing up at it, drawn at opacity min(alpha, 1). The caller's drawing state survives.
void drawTooltipBalloon(NVGcontext* ctx, const gui::Vector2i& anchor, const std::string& text, float alpha,
                        const std::string& font);

/// A balloon that appears a delay after it is shown, fades in, and fades out after it is hidden. Its
/// opacity never jumps: hiding fades out from whatever opacity it had reached, and showing it again
/// while it fades out fades back in from there.
struct FadingTooltip {
  bool shown = false;
  /// Clock time of the last show or hide, in seconds.
  double startTime = 0;
  /// Seconds between a show and the start of the fade-in.
  float delay = 0.25f;
  /// Length of the fade-in, in seconds.
  float fadeIn = 0.1f;
  /// Length of the fade-out after a hide, in seconds.
  float fadeOut = 0.25f;
  /// Font face of the balloon text: one of the fonts the theme registers.
  std::string font = "sans";
  /// The point the balloon hangs from, in the coordinates of the drawing context.
  gui::Vector2i anchor;
  /// Opacity when the last hide came; a fresh tooltip has shown nothing yet.
  float opacityAtHide = 0;
  /// Seconds since the windowing library started when empty; tests step their own clock.
  std::function<double()> clock;

  /// Moves the anchor; a tooltip that is not shown yet starts its delay.
  void show(const gui::Vector2i& point);
  /// Starts the fade-out of a shown tooltip.
  void hide();
  bool isShown() const { return shown; }
  /// The opacity at this moment, 0 to 1.
  float opacity() const;
  /// Whether the opacity may still change without a show or hide: waiting for or in its fade-in, or
  /// fading out. Whoever draws the balloon needs frames until then, input or not.
  bool changing() const;
  /// The balloon with the text at the current opacity; nothing while that is 0.
  void draw(NVGcontext* ctx, const std::string& text) const;

private:
  double now() const;
};

} // namespace synui
