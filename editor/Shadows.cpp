/*
 * Paints soft rings by filling the area between an outer shape and a hole with a gradient, saving
 * and restoring the drawing state around it.
 */
#include "editor/Shadows.h"

#include <algorithm>

namespace synui {

void drawBoxShadow(NVGcontext* ctx, float w, float h, float r, float s, float f, const gui::Color& inner,
                   const gui::Color& outer)
{
  nvgSave(ctx);
  // A shadow reaches beyond the widget, so its parent's clip rectangle must not cut it off.
  nvgResetScissor(ctx);
  nvgBeginPath(ctx);
  nvgRect(ctx, -s, -s, w + 2 * s, h + 2 * s);
  nvgRoundedRect(ctx, 0, 0, w, h, r);
  nvgPathWinding(ctx, NVG_HOLE);
  // The feather stays at least 1 wide even when s or f is zero; s = 10 and f = 0.5 give 10.
  nvgFillPaint(ctx,
               nvgBoxGradient(ctx, 0, 0, w, h, 2 * r, std::max(1.0f, 2 * s * f), toNvgColor(inner), toNvgColor(outer)));
  nvgFill(ctx);
  nvgRestore(ctx);
}

void drawRingGlow(NVGcontext* ctx, float r, const gui::Color& inner, const gui::Color& outer)
{
  const float outside = r + kRingGlowWidth;
  nvgSave(ctx);
  nvgResetScissor(ctx);
  nvgBeginPath(ctx);
  nvgCircle(ctx, 0, 0, outside);
  nvgCircle(ctx, 0, 0, r);
  // The winding applies to the latest circle, so the inner one must come second.
  nvgPathWinding(ctx, NVG_HOLE);
  nvgFillPaint(ctx, nvgRadialGradient(ctx, 0, 0, r, outside, toNvgColor(inner), toNvgColor(outer)));
  nvgFill(ctx);
  nvgRestore(ctx);
}

} // namespace synui
