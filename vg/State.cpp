// The drawing state: the state stack and its settings, transforms, and the scissor (kept as a
// rectangle in its own transform and applied to cairo's clip when drawing).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vg/Context.h"
#include "vg/Geometry.h"

using vg::kPi;
using vg::PixelRect;
using vg::xformIdentity;
using vg::xformInverse;
using vg::xformMultiply;
using vg::xformPremultiply;

namespace {

// Both colours are set alike, so code that changes the two together, such as the hairline fade,
// needs no special case.
NVGpaint colorPaint(NVGcolor color)
{
  NVGpaint p{};
  xformIdentity(p.xform);
  p.feather = 1;
  p.innerColor = color;
  p.outerColor = color;
  p.kind = vg::kPaintColor;
  return p;
}

} // namespace

// ---- Public: state ----------------------------------------------------------------------------

void nvgSave(NVGcontext* ctx)
{
  // A full stack ignores the call.
  if (ctx->nstates >= NVGcontext::kMaxStates)
    return;
  // The first state has no predecessor to copy, so its settings must come from nvgReset.
  if (ctx->nstates > 0)
    ctx->states[ctx->nstates] = ctx->states[ctx->nstates - 1];
  ctx->nstates++;
}

void nvgRestore(NVGcontext* ctx)
{
  // The bottom state is never popped, because drawing code reads entry nstates - 1 without a
  // check. Cairo needs no call here: the next draw compares the scissor and updates the clip.
  if (ctx->nstates <= 1)
    return;
  ctx->nstates--;
}

void nvgReset(NVGcontext* ctx)
{
  vg::State& s = ctx->state();
  s = vg::State{};
  s.fill = colorPaint(nvgRGBA(255, 255, 255, 255));
  s.stroke = colorPaint(nvgRGBA(0, 0, 0, 255));
  s.strokeWidth = 1;
  s.miterLimit = 10;
  s.lineCap = NVG_BUTT;
  s.lineJoin = NVG_MITER;
  s.alpha = 1;
  xformIdentity(s.xform);
  xformIdentity(s.scissor.xform);
  // A negative extent means no scissor, whereas zero means an empty one that hides everything.
  s.scissor.extent[0] = -1;
  s.scissor.extent[1] = -1;
  s.fontSize = 16;
  s.letterSpacing = 0;
  s.lineHeight = 1;
  s.fontBlur = 0;
  s.textAlign = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
  s.fontId = 0;
}

void nvgStrokeColor(NVGcontext* ctx, NVGcolor color) { ctx->state().stroke = colorPaint(color); }

void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint)
{
  vg::State& s = ctx->state();
  s.stroke = paint;
  // Fixes the paint to the transform in force now, so transforming later does not move it relative
  // to the layer.
  xformMultiply(s.stroke.xform, s.xform);
}

void nvgFillColor(NVGcontext* ctx, NVGcolor color) { ctx->state().fill = colorPaint(color); }

void nvgFillPaint(NVGcontext* ctx, NVGpaint paint)
{
  vg::State& s = ctx->state();
  s.fill = paint;
  // As for strokes, the paint's own transform applies first and the current one after it.
  xformMultiply(s.fill.xform, s.xform);
}

void nvgMiterLimit(NVGcontext* ctx, float limit) { ctx->state().miterLimit = limit; }

void nvgStrokeWidth(NVGcontext* ctx, float size) { ctx->state().strokeWidth = size; }

void nvgLineCap(NVGcontext* ctx, int cap) { ctx->state().lineCap = cap; }

void nvgLineJoin(NVGcontext* ctx, int join) { ctx->state().lineJoin = join; }

// Stored unclamped; setSource limits it to 0..1 when drawing.
void nvgGlobalAlpha(NVGcontext* ctx, float alpha) { ctx->state().alpha = alpha; }

// ---- Public: transforms -----------------------------------------------------------------------

void nvgResetTransform(NVGcontext* ctx) { xformIdentity(ctx->state().xform); }

void nvgTransform(NVGcontext* ctx, float a, float b, float c, float d, float e, float f)
{
  const float t[6] = {a, b, c, d, e, f};
  // The new transform acts on coordinates before the existing one. After a translation by 10,
  // scaling by 2 sends x = 1 to 2 and then to 12.
  xformPremultiply(ctx->state().xform, t);
}

void nvgTranslate(NVGcontext* ctx, float x, float y) { nvgTransform(ctx, 1, 0, 0, 1, x, y); }

void nvgRotate(NVGcontext* ctx, float angle)
{
  // The angle is in radians, and positive values turn the x axis towards the y axis.
  float cs = std::cos(angle), sn = std::sin(angle);
  nvgTransform(ctx, cs, sn, -sn, cs, 0, 0);
}

void nvgSkewX(NVGcontext* ctx, float angle) { nvgTransform(ctx, 1, 0, std::tan(angle), 1, 0, 0); }

void nvgSkewY(NVGcontext* ctx, float angle) { nvgTransform(ctx, 1, std::tan(angle), 0, 1, 0, 0); }

void nvgScale(NVGcontext* ctx, float x, float y) { nvgTransform(ctx, x, 0, 0, y, 0, 0); }

// The caller's array must have room for six floats.
void nvgCurrentTransform(NVGcontext* ctx, float* xform) { std::memcpy(xform, ctx->state().xform, sizeof(float) * 6); }

void nvgTransformPoint(float* dstx, float* dsty, const float* t, float srcx, float srcy)
{
  *dstx = srcx * t[0] + srcy * t[2] + t[4];
  *dsty = srcx * t[1] + srcy * t[3] + t[5];
}

bool nvgTransformInverse(float* dst, const float* src)
{
  // The result is built in a local array, so dst and src may be the same. When src cannot be
  // inverted, dst receives the identity.
  double inv[6];
  bool ok = xformInverse(inv, src);
  for (int i = 0; i < 6; ++i)
    dst[i] = static_cast<float>(inv[i]);
  return ok;
}

float nvgDegToRad(float deg) { return deg / 180.0f * kPi; }

float nvgRadToDeg(float rad) { return rad / kPi * 180.0f; }

// ---- Public: scissor --------------------------------------------------------------------------

void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h)
{
  vg::State& s = ctx->state();
  // A negative size becomes an empty scissor; stored as it is, it would read as no scissor.
  w = std::max(0.0f, w);
  h = std::max(0.0f, h);
  xformIdentity(s.scissor.xform);
  // The rectangle is kept as a centre and half sizes: x = 10 with w = 20 gives centre 20 and
  // extent 10. Multiplying by the current transform then fixes it in place against later changes.
  s.scissor.xform[4] = x + w * 0.5f;
  s.scissor.xform[5] = y + h * 0.5f;
  xformMultiply(s.scissor.xform, s.xform);
  s.scissor.extent[0] = w * 0.5f;
  s.scissor.extent[1] = h * 0.5f;
}

void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h)
{
  vg::State& s = ctx->state();
  // With no scissor set there is nothing to intersect, so the new rectangle is used alone.
  if (s.scissor.extent[0] < 0) {
    nvgScissor(ctx, x, y, w, h);
    return;
  }
  // The previous scissor, taken into the current coordinates, bounded by an axis-aligned rectangle.
  float p[6];
  std::memcpy(p, s.scissor.xform, sizeof p);
  float ex = s.scissor.extent[0], ey = s.scissor.extent[1];
  float inv[6];
  nvgTransformInverse(inv, s.xform);
  xformMultiply(p, inv);
  // Half sizes of the box around the transformed rectangle. It is exact without rotation or skew;
  // a 10 by 10 extent turned by 45 degrees grows to about 14.14 each way, so the result can be
  // larger than the true overlap.
  float tex = ex * std::fabs(p[0]) + ey * std::fabs(p[2]);
  float tey = ex * std::fabs(p[1]) + ey * std::fabs(p[3]);
  float ax = p[4] - tex, ay = p[5] - tey, aw = tex * 2, ah = tey * 2;
  float minx = std::max(ax, x), miny = std::max(ay, y);
  float maxx = std::min(ax + aw, x + w), maxy = std::min(ay + ah, y + h);
  // Rectangles that do not meet give a negative difference, which is raised to 0 and leaves an
  // empty scissor. The values are in current coordinates, as nvgScissor expects.
  nvgScissor(ctx, minx, miny, std::max(0.0f, maxx - minx), std::max(0.0f, maxy - miny));
}

void nvgResetScissor(NVGcontext* ctx)
{
  vg::State& s = ctx->state();
  xformIdentity(s.scissor.xform);
  s.scissor.extent[0] = -1;
  s.scissor.extent[1] = -1;
}

// ---- Device transform and clip ----------------------------------------------------------------

void NVGcontext::deviceXform(float* out) const
{
  const float* t = states[nstates - 1].xform;
  // The offsets are scaled along with the rest because the result maps straight to device pixels.
  for (int i = 0; i < 6; ++i)
    out[i] = t[i] * devicePxRatio;
}

bool NVGcontext::scissorEmpty() const
{
  const vg::Scissor& s = states[nstates - 1].scissor;
  // The first test keeps the negative marker for no scissor from counting as empty.
  return s.extent[0] >= 0 && (s.extent[0] <= 0 || s.extent[1] <= 0);
}

PixelRect NVGcontext::scissorBounds() const
{
  const vg::Scissor& s = states[nstates - 1].scissor;
  if (s.extent[0] < 0)
    return layerRect();
  const float* t = s.xform;
  float ex = s.extent[0], ey = s.extent[1];
  // The absolute values give the half size of the box around a rotated or flipped scissor, so the
  // bounds may cover more than the clip itself.
  float hx = (std::fabs(t[0]) * ex + std::fabs(t[2]) * ey) * devicePxRatio;
  float hy = (std::fabs(t[1]) * ex + std::fabs(t[3]) * ey) * devicePxRatio;
  float cx = t[4] * devicePxRatio, cy = t[5] * devicePxRatio;
  return PixelRect::covering(cx - hx, cy - hy, cx + hx, cy + hy, 0).intersected(layerRect());
}

void NVGcontext::applyScissorClip()
{
  const vg::Scissor& s = state().scissor;
  // Skips rebuilding when neither scissor nor ratio has changed since the last draw. This relies
  // on cairo's clip being left as it was set here; code that changes it must restore it or clear
  // clipValid.
  if (clipValid && appliedRatio == devicePxRatio && std::memcmp(&s, &appliedScissor, sizeof s) == 0)
    return;
  // Cairo can only shrink a clip by intersection, so moving or widening the scissor needs a reset
  // first.
  cairo_reset_clip(cr);
  if (s.extent[0] >= 0) {
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    const float* t = s.xform;
    float r = devicePxRatio, ex = s.extent[0], ey = s.extent[1];
    // Without rotation or skew a plain rectangle is enough. The absolute values below keep its
    // size positive under a mirroring scale.
    if (t[1] == 0 && t[2] == 0) {
      float hx = std::fabs(t[0]) * ex * r, hy = std::fabs(t[3]) * ey * r;
      cairo_rectangle(cr, t[4] * r - hx, t[5] * r - hy, 2 * hx, 2 * hy);
    } else {
      // The corners go round the rectangle in order, so the outline does not cross itself.
      const float corners[4][2] = {{-ex, -ey}, {ex, -ey}, {ex, ey}, {-ex, ey}};
      for (int i = 0; i < 4; ++i) {
        float x = (t[0] * corners[i][0] + t[2] * corners[i][1] + t[4]) * r;
        float y = (t[1] * corners[i][0] + t[3] * corners[i][1] + t[5]) * r;
        i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
      }
      cairo_close_path(cr);
    }
    cairo_clip(cr);
  }
  // Recorded even when there is no scissor, so that repeated unclipped draws also take the early
  // return.
  appliedScissor = s;
  appliedRatio = devicePxRatio;
  clipValid = true;
}
