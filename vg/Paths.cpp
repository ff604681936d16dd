// Paths: sub-paths kept in device pixels as they are given, replayed into cairo for each fill (with
// solids and holes oriented so that holes cancel) and each stroke.
#include <algorithm>
#include <cmath>

#include "vg/Context.h"
#include "vg/Geometry.h"

using vg::clampf;
using vg::kPi;
using vg::PixelRect;

namespace {

constexpr float kKappa90 = 0.5522847493f; // cubic control length of a quarter circle of radius 1
constexpr float kMaxStrokeWidth = 200;    // logical units, as wide as a stroke may get

// Applies the current transform and then the pixel ratio: x = 5 under a translation of 10 at ratio
// 2 becomes 30. Points are converted as they arrive, so later transform changes do not move what
// is already in the path. At least one state must be on the stack.
inline void toDevice(const NVGcontext* ctx, float x, float y, float& dx, float& dy)
{
  const float* t = ctx->states[ctx->nstates - 1].xform;
  float r = ctx->devicePxRatio;
  dx = (t[0] * x + t[2] * y + t[4]) * r;
  dy = (t[1] * x + t[3] * y + t[5]) * r;
}

void deviceLineTo(NVGcontext* ctx, float x, float y)
{
  if (ctx->subpaths.empty())
    return;
  vg::SubPath& sp = ctx->subpaths.back();
  // The shoelace term of this edge, twice the area it spans with the origin; from (10, 0) to (10,
  // 10) it adds 100. The closing edge is left out, and replayPath adds it. It must be computed
  // before lastX and lastY move on.
  sp.area2 += static_cast<double>(ctx->lastX) * y - static_cast<double>(x) * ctx->lastY;
  ctx->segments.push_back({0, 0, 0, 0, x, y, false});
  // Segments are appended just to the last sub-path, which keeps the range given by first and
  // count contiguous in the shared vector.
  sp.count++;
  ctx->addPoint(x, y);
  ctx->lastX = x;
  ctx->lastY = y;
}

void deviceBezierTo(NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y)
{
  if (ctx->subpaths.empty())
    return;
  vg::SubPath& sp = ctx->subpaths.back();
  // Twice the exact signed area under the cubic (Green's theorem over the curve).
  auto cross = [](double ax, double ay, double bx, double by) { return ax * by - bx * ay; };
  double x0 = ctx->lastX, y0 = ctx->lastY;
  double a = 0.3 * cross(x0, y0, c1x, c1y) + 0.15 * cross(x0, y0, c2x, c2y) + 0.05 * cross(x0, y0, x, y) +
             0.15 * cross(c1x, c1y, c2x, c2y) + 0.15 * cross(c1x, c1y, x, y) + 0.3 * cross(c2x, c2y, x, y);
  // Matches the scale of deviceLineTo: a cubic along a straight line with its controls at the
  // thirds adds exactly that line's term.
  sp.area2 += 2 * a;
  ctx->segments.push_back({c1x, c1y, c2x, c2y, x, y, true});
  sp.count++;
  // A cubic stays inside the hull of its four points, so including the controls gives bounds that
  // contain the curve, though they may be larger than it.
  ctx->addPoint(c1x, c1y);
  ctx->addPoint(c2x, c2y);
  ctx->addPoint(x, y);
  ctx->lastX = x;
  ctx->lastY = y;
}

/// Replays a sub-path backwards, closed, from its end point.
void replayReversed(cairo_t* cr, const vg::SubPath& sp, const vg::Segment* seg, float endx, float endy)
{
  cairo_move_to(cr, endx, endy);
  // Walking back, each segment ends where its predecessor ended, or at the sub-path's start for
  // the first one. A cubic run backwards is the same curve with its two controls swapped.
  for (int i = sp.count - 1; i >= 0; --i) {
    float tx = i > 0 ? seg[i - 1].x : sp.sx;
    float ty = i > 0 ? seg[i - 1].y : sp.sy;
    if (seg[i].cubic)
      cairo_curve_to(cr, seg[i].c2x, seg[i].c2y, seg[i].c1x, seg[i].c1y, tx, ty);
    else
      cairo_line_to(cr, tx, ty);
  }
  cairo_close_path(cr);
}

void replayForward(cairo_t* cr, const vg::SubPath& sp, const vg::Segment* seg, bool close)
{
  cairo_move_to(cr, sp.sx, sp.sy);
  for (int i = 0; i < sp.count; ++i) {
    if (seg[i].cubic)
      cairo_curve_to(cr, seg[i].c1x, seg[i].c1y, seg[i].c2x, seg[i].c2y, seg[i].x, seg[i].y);
    else
      cairo_line_to(cr, seg[i].x, seg[i].y);
  }
  if (close)
    cairo_close_path(cr);
}

/// Sets the paint as the source inside the scissor and, when anything can show, draws with the
/// paint's own alpha (below 1 only for image patterns) and marks the region drawn.
template <typename Draw>
void paintPath(NVGcontext* ctx, const NVGpaint& paint, const PixelRect& region, Draw draw)
{
  // The clip must come first: applying it may discard cairo's current path, so the callback builds
  // its path afterwards.
  ctx->applyScissorClip();
  cairo_pattern_t* pattern;
  float alpha;
  bool shows = ctx->setSource(paint, region, &pattern, &alpha);
  if (shows)
    draw(alpha);
  // Released whether or not anything was drawn, since a source can be created and then found to be
  // invisible. Cairo holds its own reference while the pattern is its source.
  if (pattern)
    cairo_pattern_destroy(pattern);
  if (shows)
    ctx->markDirty(region);
}

void setLineStyle(cairo_t* cr, const vg::State& s, float width)
{
  // The width is already in device pixels, matching the identity matrix that replayPath sets.
  cairo_set_line_width(cr, width);
  // Caps and joins share NVG_ROUND; a value not recognised here falls back to butt caps or miter
  // joins.
  cairo_set_line_cap(cr, s.lineCap == NVG_ROUND    ? CAIRO_LINE_CAP_ROUND
                         : s.lineCap == NVG_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.lineJoin == NVG_ROUND   ? CAIRO_LINE_JOIN_ROUND
                          : s.lineJoin == NVG_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                    : CAIRO_LINE_JOIN_MITER);
  // A limit below 1, or NaN, becomes 1.
  cairo_set_miter_limit(cr, std::max(1.0f, s.miterLimit));
}

} // namespace

// ---- Path kept in device pixels ---------------------------------------------------------------

void NVGcontext::addPoint(float x, float y)
{
  // The argument order matters for NaN: the comparison fails and the old bound is kept.
  pathMinX = std::min(pathMinX, x);
  pathMaxX = std::max(pathMaxX, x);
  pathMinY = std::min(pathMinY, y);
  pathMaxY = std::max(pathMaxY, y);
}

void NVGcontext::replayPath(bool forFill)
{
  // The points have been transformed already, so any other matrix would transform them a second
  // time.
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  for (const vg::SubPath& sp : subpaths) {
    const vg::Segment* seg = segments.data() + sp.first;
    // A sub-path without segments ends where it starts.
    float endx = sp.count ? seg[sp.count - 1].x : sp.sx;
    float endy = sp.count ? seg[sp.count - 1].y : sp.sy;
    if (forFill) {
      // Solid sub-paths are filled with positive area, holes with negative, so that with the
      // non-zero rule a hole cancels the solid it lies in whatever way either was drawn.
      double area2 = sp.area2 + (static_cast<double>(endx) * sp.sy - static_cast<double>(sp.sx) * endy);
      // A 10 by 20 nvgRect at the origin, untransformed, has area2 = -400: as a solid it is
      // replayed in reverse, as a hole it is kept as drawn. A mirroring transform flips the sign,
      // and the choice follows since the area is measured after transforming.
      bool reverse = sp.winding == NVG_HOLE ? area2 > 0 : area2 < 0;
      if (reverse) {
        replayReversed(cr, sp, seg, endx, endy);
        continue;
      }
    }
    // Fills are closed in any case; a stroke joins its ends just when nvgClosePath was called, and
    // otherwise gets caps.
    replayForward(cr, sp, seg, sp.closed || forFill);
  }
}

// ---- Public: paths ----------------------------------------------------------------------------

void nvgBeginPath(NVGcontext* ctx)
{
  ctx->segments.clear();
  ctx->subpaths.clear();
  // These zeros are placeholders that the first nvgMoveTo replaces.
  ctx->pathMinX = ctx->pathMinY = ctx->pathMaxX = ctx->pathMaxY = 0;
}

void nvgMoveTo(NVGcontext* ctx, float x, float y)
{
  float dx, dy;
  toDevice(ctx, x, y, dx, dy);
  vg::SubPath sp;
  sp.first = static_cast<int>(ctx->segments.size());
  sp.sx = dx;
  sp.sy = dy;
  // Read before the push, after which the list can no longer be empty.
  bool first = ctx->subpaths.empty();
  ctx->subpaths.push_back(sp);
  // The first point sets the bounds instead of widening them, or they would stretch to the origin.
  if (first) {
    ctx->pathMinX = ctx->pathMaxX = dx;
    ctx->pathMinY = ctx->pathMaxY = dy;
  } else {
    ctx->addPoint(dx, dy);
  }
  ctx->lastX = dx;
  ctx->lastY = dy;
}

void nvgLineTo(NVGcontext* ctx, float x, float y)
{
  float dx, dy;
  toDevice(ctx, x, y, dx, dy);
  deviceLineTo(ctx, dx, dy);
}

void nvgBezierTo(NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y)
{
  float a, b, c, d, e, f;
  // An affine transform of a Bezier's points gives the transformed curve, so converting the three
  // points is enough.
  toDevice(ctx, c1x, c1y, a, b);
  toDevice(ctx, c2x, c2y, c, d);
  toDevice(ctx, x, y, e, f);
  deviceBezierTo(ctx, a, b, c, d, e, f);
}

void nvgQuadTo(NVGcontext* ctx, float cx, float cy, float x, float y)
{
  // Tested here as well as in deviceBezierTo because the current point is read before that call.
  if (ctx->subpaths.empty())
    return;
  float qx, qy, ex, ey;
  toDevice(ctx, cx, cy, qx, qy);
  toDevice(ctx, x, y, ex, ey);
  float x0 = ctx->lastX, y0 = ctx->lastY;
  // Raises the quadratic to an equal cubic, with each control two thirds of the way from an end
  // point to the quadratic's control. For x values 0, 30, 60 the new controls are at 20 and 40. It
  // works in device pixels because the current point is kept there.
  deviceBezierTo(ctx, x0 + 2.0f / 3.0f * (qx - x0), y0 + 2.0f / 3.0f * (qy - y0), ex + 2.0f / 3.0f * (qx - ex),
                 ey + 2.0f / 3.0f * (qy - ey), ex, ey);
}

void nvgArc(NVGcontext* ctx, float cx, float cy, float r, float a0, float a1, int dir)
{
  constexpr float kTwoPi = 2 * kPi;
  float da = a1 - a0;
  // Clockwise sweeps are made positive and the others negative: from 0 to -pi/2 clockwise becomes
  // 3pi/2. A difference of a full turn or more is drawn as one turn.
  if (dir == NVG_CW) {
    if (std::fabs(da) >= kTwoPi)
      da = kTwoPi;
    else
      while (da < 0)
        da += kTwoPi;
  } else {
    if (std::fabs(da) >= kTwoPi)
      da = -kTwoPi;
    else
      while (da > 0)
        da -= kTwoPi;
  }
  // NaN fails the comparisons above and arrives here unchanged; converting it to an integer below
  // would be undefined.
  if (!std::isfinite(da))
    return;
  // At most a quarter turn per cubic; each cubic's control arms are 4/3 tan(quarter of its angle).
  int n = std::clamp(static_cast<int>(std::ceil(std::fabs(da) / (kPi * 0.5f) - 1e-4f)), 1, 4);
  // The sign of the sweep carries into step and k, so the control arms point the right way in both
  // directions. For a quarter turn k is about 0.5523 * r, the constant the ellipse uses.
  float step = da / n;
  float k = 4.0f / 3.0f * std::tan(step / 4) * r;
  float px = cx + std::cos(a0) * r, py = cy + std::sin(a0) * r;
  // With a path in progress the arc is joined to the current point by a line.
  if (ctx->subpaths.empty())
    nvgMoveTo(ctx, px, py);
  else
    nvgLineTo(ctx, px, py);
  for (int i = 1; i <= n; ++i) {
    float a = a0 + step * i, ap = a - step;
    float x = cx + std::cos(a) * r, y = cy + std::sin(a) * r;
    // The tangent at an angle is (-sin, cos). The first control goes forward along it from the
    // previous point, the second goes back along it from the new one.
    nvgBezierTo(ctx, px - std::sin(ap) * k, py + std::cos(ap) * k, x + std::sin(a) * k, y - std::cos(a) * k, x, y);
    px = x;
    py = y;
  }
}

void nvgRect(NVGcontext* ctx, float x, float y, float w, float h)
{
  nvgMoveTo(ctx, x, y);
  nvgLineTo(ctx, x, y + h);
  nvgLineTo(ctx, x + w, y + h);
  nvgLineTo(ctx, x + w, y);
  nvgClosePath(ctx);
}

void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r)
{
  // Written as a negation so that a NaN radius also gives a plain rectangle.
  if (!(r >= 0.1f)) {
    nvgRect(ctx, x, y, w, h);
    return;
  }
  // The radius is limited to half of each side and takes the side's sign: r = 8 gives 5 for w = 10
  // and -5 for w = -10, so the corners still turn inwards on negative sizes.
  float rx = std::min(r, std::fabs(w) * 0.5f) * (w < 0 ? -1.0f : 1.0f);
  float ry = std::min(r, std::fabs(h) * 0.5f) * (h < 0 ? -1.0f : 1.0f);
  // Distance of the controls from the corner itself, which is why this is one minus the constant.
  float kx = rx * (1 - kKappa90), ky = ry * (1 - kKappa90);
  nvgMoveTo(ctx, x, y + ry);
  nvgLineTo(ctx, x, y + h - ry);
  nvgBezierTo(ctx, x, y + h - ky, x + kx, y + h, x + rx, y + h);
  nvgLineTo(ctx, x + w - rx, y + h);
  nvgBezierTo(ctx, x + w - kx, y + h, x + w, y + h - ky, x + w, y + h - ry);
  nvgLineTo(ctx, x + w, y + ry);
  nvgBezierTo(ctx, x + w, y + ky, x + w - kx, y, x + w - rx, y);
  nvgLineTo(ctx, x + rx, y);
  nvgBezierTo(ctx, x + kx, y, x, y + ky, x, y + ry);
  nvgClosePath(ctx);
}

void nvgEllipse(NVGcontext* ctx, float cx, float cy, float rx, float ry)
{
  float kx = rx * kKappa90, ky = ry * kKappa90;
  nvgMoveTo(ctx, cx - rx, cy);
  nvgBezierTo(ctx, cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry);
  nvgBezierTo(ctx, cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy);
  nvgBezierTo(ctx, cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry);
  nvgBezierTo(ctx, cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy);
  nvgClosePath(ctx);
}

void nvgCircle(NVGcontext* ctx, float cx, float cy, float r) { nvgEllipse(ctx, cx, cy, r, r); }

void nvgClosePath(NVGcontext* ctx)
{
  if (ctx->subpaths.empty())
    return;
  vg::SubPath& sp = ctx->subpaths.back();
  // Just a flag; the closing edge is added when the path is replayed.
  sp.closed = true;
}

void nvgPathWinding(NVGcontext* ctx, int dir)
{
  if (ctx->subpaths.empty())
    return;
  // Applies to the latest sub-path, so it must follow the shape it describes. Values other than
  // NVG_HOLE count as solid, and strokes ignore the setting.
  ctx->subpaths.back().winding = dir == NVG_HOLE ? NVG_HOLE : NVG_SOLID;
}

void nvgFill(NVGcontext* ctx)
{
  if (!ctx->cr || ctx->subpaths.empty() || ctx->scissorEmpty())
    return;
  // The margin of one pixel leaves room for antialiased edges.
  PixelRect region = PixelRect::covering(ctx->pathMinX, ctx->pathMinY, ctx->pathMaxX, ctx->pathMaxY, 1)
                         .intersected(ctx->scissorBounds());
  if (region.empty())
    return;
  paintPath(ctx, ctx->state().fill, region, [ctx](float alpha) {
    ctx->replayPath(true);
    // cairo_fill takes no alpha, so the path becomes a clip and the source is painted through it.
    // The restore brings back the scissor clip, which applyScissorClip assumes is still in place
    // on the next draw.
    if (alpha < 1) {
      cairo_save(ctx->cr);
      cairo_clip(ctx->cr);
      cairo_paint_with_alpha(ctx->cr, alpha);
      cairo_restore(ctx->cr);
    } else {
      cairo_fill(ctx->cr);
    }
  });
}

void nvgStroke(NVGcontext* ctx)
{
  if (!ctx->cr || ctx->subpaths.empty() || ctx->scissorEmpty())
    return;
  vg::State& s = ctx->state();
  // The limit applies before the pixel ratio: a scaled width of 300 is cut to 200 and is 400
  // pixels wide at ratio 2. NaN becomes 0 and draws nothing.
  float width = clampf(s.strokeWidth * vg::averageScale(s.xform), 0, kMaxStrokeWidth) * ctx->devicePxRatio;
  if (!(width > 0))
    return;
  // A copy, so that fading a hairline leaves the state's paint unchanged.
  NVGpaint paint = s.stroke;
  if (width < 1) {
    // Hairlines are drawn one pixel wide and faded by their coverage squared.
    float a = width * width;
    // Width 0.5 gives a factor of 0.25. Both colours are scaled so that gradients fade evenly.
    paint.innerColor.a *= a;
    paint.outerColor.a *= a;
    width = 1;
  }
  // How far ink can lie from the path. A miter tip reaches half the width times the limit, so
  // width 4 with limit 10 needs 20 pixels; the floor of 1.5 covers the corner of a square cap,
  // about 1.41 half widths away.
  float reach = width * 0.5f * std::max(s.lineJoin == NVG_MITER ? s.miterLimit : 1.0f, 1.5f);
  PixelRect region = PixelRect::covering(ctx->pathMinX, ctx->pathMinY, ctx->pathMaxX, ctx->pathMaxY, reach + 1)
                         .intersected(ctx->scissorBounds());
  if (region.empty())
    return;
  paintPath(ctx, paint, region, [&](float alpha) {
    cairo_t* cr = ctx->cr;
    setLineStyle(cr, s, width);
    ctx->replayPath(false);
    if (alpha < 1) {
      // The stroke is drawn at full strength into a temporary group, which is then painted once
      // with the alpha.
      cairo_push_group(cr);
      cairo_stroke(cr);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, alpha);
    } else {
      cairo_stroke(cr);
    }
  });
}
