#pragma once
// Soft shadows around boxes and glowing rings around circles, shared by the editor's widgets.
#include "toolkit/Color.h"
#include "vg/VG.h"

namespace synui {

/// A shadow ring of size s around the rectangle (0, 0, w, h) of the current transform, whose
/// rounded inside (radius r) stays unpainted: inner colour at the rectangle's edge, fading to the
/// outer colour over a feather of max(1, 2 s f). Drawn outside the caller's scissor; the caller's
/// drawing state survives.
void drawBoxShadow(NVGcontext* ctx, float w, float h, float r, float s, float f, const gui::Color& inner,
                   const gui::Color& outer);

/// A ring of width kRingGlowWidth around the circle of radius r centred on the current origin,
/// fading from the inner colour at r to the outer colour at its outside; the circle itself stays
/// unpainted. Drawn outside the caller's scissor; the caller's drawing state survives.
void drawRingGlow(NVGcontext* ctx, float r, const gui::Color& inner, const gui::Color& outer);

static constexpr float kRingGlowWidth = 4.0f;

} // namespace synui
