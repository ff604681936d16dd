// Frames, state, transforms, scissor, paths, paints and images of the drawing layer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vg/Context.h"

using vg::PixelRect;

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kKappa90 = 0.5522847493f; // cubic control length of a quarter circle of radius 1
constexpr int kMaxLayerSide = 16384;
constexpr float kMaxStrokeWidth = 200; // logical units, as wide as a stroke may get

// ---- Affine transforms [a b c d e f] ----------------------------------------------------------

void xformIdentity(float* t)
{
  t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1, t[4] = 0, t[5] = 0;
}

/// t := t followed by s.
void xformMultiply(float* t, const float* s)
{
  float t0 = t[0] * s[0] + t[1] * s[2];
  float t2 = t[2] * s[0] + t[3] * s[2];
  float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
  t[1] = t[0] * s[1] + t[1] * s[3];
  t[3] = t[2] * s[1] + t[3] * s[3];
  t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
  t[0] = t0;
  t[2] = t2;
  t[4] = t4;
}

/// t := s followed by t.
void xformPremultiply(float* t, const float* s)
{
  float s2[6];
  std::memcpy(s2, s, sizeof s2);
  xformMultiply(s2, t);
  std::memcpy(t, s2, sizeof s2);
}

bool xformInverse(double* inv, const float* t)
{
  double det = static_cast<double>(t[0]) * t[3] - static_cast<double>(t[2]) * t[1];
  if (std::fabs(det) < 1e-12 || !std::isfinite(det)) {
    inv[0] = 1, inv[1] = 0, inv[2] = 0, inv[3] = 1, inv[4] = 0, inv[5] = 0;
    return false;
  }
  double invdet = 1.0 / det;
  inv[0] = t[3] * invdet;
  inv[2] = -t[2] * invdet;
  inv[4] = (static_cast<double>(t[2]) * t[5] - static_cast<double>(t[3]) * t[4]) * invdet;
  inv[1] = -t[1] * invdet;
  inv[3] = t[0] * invdet;
  inv[5] = (static_cast<double>(t[1]) * t[4] - static_cast<double>(t[0]) * t[5]) * invdet;
  return true;
}

float averageScale(const float* t)
{
  float sx = std::sqrt(t[0] * t[0] + t[2] * t[2]);
  float sy = std::sqrt(t[1] * t[1] + t[3] * t[3]);
  return (sx + sy) * 0.5f;
}

/// Clamps, taking NaN to the lower bound.
float clampf(float v, float lo, float hi)
{
  return v >= lo ? (v <= hi ? v : hi) : lo;
}

/// Rounds a pixel coordinate into [lo, hi], taking NaN to lo.
int clampToPixel(double v, int lo, int hi)
{
  return v >= lo ? (v <= hi ? static_cast<int>(v) : hi) : lo;
}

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

/// The cairo matrix from device pixels to a paint's own space (paint xform, then the pixel ratio).
bool paintMatrix(const NVGpaint& paint, float ratio, cairo_matrix_t* m)
{
  float t[6];
  std::memcpy(t, paint.xform, sizeof t);
  for (float& v : t)
    v *= ratio;
  double inv[6];
  if (!xformInverse(inv, t))
    return false;
  for (double v : inv)
    if (!std::isfinite(v))
      return false;
  cairo_matrix_init(m, inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]);
  return true;
}

void addStops(cairo_pattern_t* p, const NVGpaint& paint, float alpha)
{
  const NVGcolor& i = paint.innerColor;
  const NVGcolor& o = paint.outerColor;
  cairo_pattern_add_color_stop_rgba(p, 0, i.r, i.g, i.b, i.a * alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, o.r, o.g, o.b, o.a * alpha);
}

uint32_t packPremultiplied(float r, float g, float b, float a)
{
  auto q = [](float v) { return static_cast<uint32_t>(clampf(v, 0, 1) * 255.0f + 0.5f); };
  return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

/// Signed distance from p to a rounded box centred at the origin (half-size ex, ey, corner radius r).
inline float roundedBoxDistance(float px, float py, float ex, float ey, float r)
{
  float dx = std::fabs(px) - (ex - r);
  float dy = std::fabs(py) - (ey - r);
  float inside = std::min(std::max(dx, dy), 0.0f);
  float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
  return inside + std::sqrt(ox * ox + oy * oy) - r;
}

/// Half-width at height |y| of the rounded box (half-size ex, ey, radius r); negative when |y| is
/// outside it.
float roundedBoxHalfWidth(float ay, float ex, float ey, float r)
{
  if (ex < 0 || ey < 0 || ay > ey)
    return -1;
  float straight = ey - r;
  if (ay <= straight)
    return ex;
  float dy = ay - straight;
  return ex - r + std::sqrt(std::max(r * r - dy * dy, 0.0f));
}

// ---- The image target -------------------------------------------------------------------------

class ImageCompositor : public vg::Compositor {
public:
  ImageCompositor(int width, int height) : m_width(width), m_height(height), m_pixels(std::size_t(width) * height) {}

  void composite(const unsigned char* data, int stride, int width, int height, const PixelRect& region) override
  {
    PixelRect r = region.intersected({0, 0, std::min(width, m_width), std::min(height, m_height)});
    for (int y = r.y0; y < r.y1; ++y) {
      const uint32_t* src = reinterpret_cast<const uint32_t*>(data + std::size_t(y) * stride);
      uint32_t* dst = m_pixels.data() + std::size_t(y) * m_width;
      for (int x = r.x0; x < r.x1; ++x)
        dst[x] = over(src[x], dst[x]);
    }
  }

  uint32_t* pixels(int* width, int* height, int* stride) override
  {
    if (width)
      *width = m_width;
    if (height)
      *height = m_height;
    if (stride)
      *stride = m_width * 4;
    return m_pixels.data();
  }

private:
  /// Premultiplied source over destination, two channels at a time, rounding like x / 255.
  static uint32_t over(uint32_t s, uint32_t d)
  {
    uint32_t k = 255 - (s >> 24);
    if (k == 0)
      return s;
    if (s == 0)
      return d;
    uint32_t rb = (d & 0x00FF00FFu) * k + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((d >> 8) & 0x00FF00FFu) * k + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return s + (rb | ag);
  }

  int m_width, m_height;
  std::vector<uint32_t> m_pixels;
};

} // namespace

// ---- Pixel rectangles -------------------------------------------------------------------------

namespace vg {

void PixelRect::unite(const PixelRect& r)
{
  if (r.empty())
    return;
  if (empty()) {
    *this = r;
    return;
  }
  x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0), x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
}

PixelRect PixelRect::intersected(const PixelRect& r) const
{
  return {std::max(x0, r.x0), std::max(y0, r.y0), std::min(x1, r.x1), std::min(y1, r.y1)};
}

PixelRect PixelRect::covering(double minx, double miny, double maxx, double maxy, double margin)
{
  auto lo = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e7, 1e7)); };
  auto hi = [](double v) { return static_cast<int>(std::clamp(std::ceil(v), -1e7, 1e7)); };
  if (!(minx <= maxx) || !(miny <= maxy)) // also catches NaN
    return {};
  return {lo(minx - margin), lo(miny - margin), hi(maxx + margin), hi(maxy + margin)};
}

std::unique_ptr<Compositor> makeImageCompositor(int width, int height)
{
  return std::make_unique<ImageCompositor>(width, height);
}

} // namespace vg

// ---- Context ----------------------------------------------------------------------------------

NVGcontext::NVGcontext(std::unique_ptr<vg::Compositor> c) : compositor(std::move(c))
{
  fontOptions = cairo_font_options_create();
  cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
  segments.reserve(256);
  subpaths.reserve(32);
  run.reserve(256);
  cairoGlyphs.reserve(256);
  nstates = 0;
  nvgSave(this);
  nvgReset(this);
}

NVGcontext::~NVGcontext()
{
  for (vg::Image& image : images)
    if (image.surface)
      cairo_surface_destroy(image.surface);
  for (cairo_t* c : {cr, blurCr})
    if (c)
      cairo_destroy(c);
  for (cairo_surface_t* s : {layer, gradientScratch, blurScratch})
    if (s)
      cairo_surface_destroy(s);
  fonts.clear(); // before the font options and the FreeType library
  cairo_font_options_destroy(fontOptions);
}

bool NVGcontext::ensureLayer(int width, int height)
{
  width = std::clamp(width, 0, kMaxLayerSide);
  height = std::clamp(height, 0, kMaxLayerSide);
  if (layer && width == layerWidth && height == layerHeight) {
    clearLayerRegion(dirty);
    dirty = {};
    return true;
  }
  for (cairo_t** c : {&cr, &blurCr})
    if (*c) {
      cairo_destroy(*c);
      *c = nullptr;
    }
  for (cairo_surface_t** s : {&layer, &gradientScratch, &blurScratch})
    if (*s) {
      cairo_surface_destroy(*s);
      *s = nullptr;
    }
  layerWidth = layerHeight = 0;
  dirty = {};
  clipValid = false;
  if (width == 0 || height == 0)
    return false;
  layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(layer) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(layer);
    layer = nullptr;
    return false;
  }
  cr = cairo_create(layer);
  cairo_set_font_options(cr, fontOptions);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  layerWidth = width;
  layerHeight = height;
  return true;
}

void NVGcontext::clearLayerRegion(const PixelRect& region)
{
  PixelRect r = region.intersected(layerRect());
  if (!layer || r.empty())
    return;
  cairo_surface_flush(layer);
  unsigned char* data = cairo_image_surface_get_data(layer);
  int stride = cairo_image_surface_get_stride(layer);
  for (int y = r.y0; y < r.y1; ++y)
    std::memset(data + std::size_t(y) * stride + std::size_t(r.x0) * 4, 0, std::size_t(r.x1 - r.x0) * 4);
  cairo_surface_mark_dirty_rectangle(layer, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
}

void NVGcontext::flush()
{
  // A cairo context stops drawing for good after an error; start a fresh one so a bad value given
  // once cannot blank every later frame.
  for (cairo_t** c : {&cr, &blurCr})
    if (*c && cairo_status(*c) != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(*c);
      *c = nullptr;
      if (c == &cr) {
        cr = cairo_create(layer);
        cairo_set_font_options(cr, fontOptions);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        clipValid = false;
      }
    }
  PixelRect r = dirty.intersected(layerRect());
  if (!layer || r.empty()) {
    dirty = {};
    return;
  }
  cairo_surface_flush(layer);
  compositor->composite(cairo_image_surface_get_data(layer), cairo_image_surface_get_stride(layer), layerWidth,
                        layerHeight, r);
  clearLayerRegion(r);
  dirty = {};
}

void NVGcontext::deviceXform(float* out) const
{
  const float* t = states[nstates - 1].xform;
  for (int i = 0; i < 6; ++i)
    out[i] = t[i] * devicePxRatio;
}

bool NVGcontext::scissorEmpty() const
{
  const vg::Scissor& s = states[nstates - 1].scissor;
  return s.extent[0] >= 0 && (s.extent[0] <= 0 || s.extent[1] <= 0);
}

PixelRect NVGcontext::scissorBounds() const
{
  const vg::Scissor& s = states[nstates - 1].scissor;
  if (s.extent[0] < 0)
    return layerRect();
  const float* t = s.xform;
  float ex = s.extent[0], ey = s.extent[1];
  float hx = (std::fabs(t[0]) * ex + std::fabs(t[2]) * ey) * devicePxRatio;
  float hy = (std::fabs(t[1]) * ex + std::fabs(t[3]) * ey) * devicePxRatio;
  float cx = t[4] * devicePxRatio, cy = t[5] * devicePxRatio;
  return PixelRect::covering(cx - hx, cy - hy, cx + hx, cy + hy, 0).intersected(layerRect());
}

void NVGcontext::applyScissorClip()
{
  const vg::Scissor& s = state().scissor;
  if (clipValid && appliedRatio == devicePxRatio && std::memcmp(&s, &appliedScissor, sizeof s) == 0)
    return;
  cairo_reset_clip(cr);
  if (s.extent[0] >= 0) {
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    const float* t = s.xform;
    float r = devicePxRatio, ex = s.extent[0], ey = s.extent[1];
    if (t[1] == 0 && t[2] == 0) {
      float hx = std::fabs(t[0]) * ex * r, hy = std::fabs(t[3]) * ey * r;
      cairo_rectangle(cr, t[4] * r - hx, t[5] * r - hy, 2 * hx, 2 * hy);
    } else {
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
  appliedScissor = s;
  appliedRatio = devicePxRatio;
  clipValid = true;
}

void NVGcontext::markDirty(const PixelRect& r)
{
  dirty.unite(r.intersected(scissorBounds()));
}

void NVGcontext::addPoint(float x, float y)
{
  pathMinX = std::min(pathMinX, x);
  pathMaxX = std::max(pathMaxX, x);
  pathMinY = std::min(pathMinY, y);
  pathMaxY = std::max(pathMaxY, y);
}

void NVGcontext::replayPath(bool forFill)
{
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  for (const vg::SubPath& sp : subpaths) {
    const vg::Segment* seg = segments.data() + sp.first;
    float endx = sp.count ? seg[sp.count - 1].x : sp.sx;
    float endy = sp.count ? seg[sp.count - 1].y : sp.sy;
    if (forFill) {
      // Solid sub-paths are filled with positive area, holes with negative, so that with the
      // non-zero rule a hole cancels the solid it lies in whatever way either was drawn.
      double area2 = sp.area2 + (static_cast<double>(endx) * sp.sy - static_cast<double>(sp.sx) * endy);
      bool reverse = sp.winding == NVG_HOLE ? area2 > 0 : area2 < 0;
      if (reverse) {
        cairo_move_to(cr, endx, endy);
        for (int i = sp.count - 1; i >= 0; --i) {
          float tx = i > 0 ? seg[i - 1].x : sp.sx;
          float ty = i > 0 ? seg[i - 1].y : sp.sy;
          if (seg[i].cubic)
            cairo_curve_to(cr, seg[i].c2x, seg[i].c2y, seg[i].c1x, seg[i].c1y, tx, ty);
          else
            cairo_line_to(cr, tx, ty);
        }
        cairo_close_path(cr);
        continue;
      }
    }
    cairo_move_to(cr, sp.sx, sp.sy);
    for (int i = 0; i < sp.count; ++i) {
      if (seg[i].cubic)
        cairo_curve_to(cr, seg[i].c1x, seg[i].c1y, seg[i].c2x, seg[i].c2y, seg[i].x, seg[i].y);
      else
        cairo_line_to(cr, seg[i].x, seg[i].y);
    }
    if (sp.closed || forFill)
      cairo_close_path(cr);
  }
}

bool NVGcontext::setSource(const NVGpaint& paint, const PixelRect& region, cairo_pattern_t** pattern, float* paintAlpha)
{
  float alpha = clampf(state().alpha, 0, 1);
  *pattern = nullptr;
  *paintAlpha = 1;
  switch (paint.kind) {
  case vg::kPaintLinear:
  case vg::kPaintRadial: {
    cairo_matrix_t m;
    if (!paintMatrix(paint, devicePxRatio, &m))
      return false;
    float h = paint.feather * 0.5f;
    cairo_pattern_t* p =
        paint.kind == vg::kPaintLinear
            ? cairo_pattern_create_linear(0, -h, 0, h)
            : cairo_pattern_create_radial(0, 0, std::max(paint.radius - h, 0.0f), 0, 0, paint.radius + h);
    if (paint.kind == vg::kPaintRadial && paint.radius - h < 0) {
      // The ramp starts inside the centre: keep its slope by starting at the colour it has there.
      float u = (h - paint.radius) / paint.feather;
      NVGpaint clipped = paint;
      clipped.innerColor = nvgLerpRGBA(paint.innerColor, paint.outerColor, u);
      addStops(p, clipped, alpha);
    } else {
      addStops(p, paint, alpha);
    }
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    *pattern = p;
    return true;
  }
  case vg::kPaintBox: {
    // cairo has no feathered rounded box: evaluate it for every pixel of the region from the signed
    // distance to the box, ramping from inner to outer colour across the feather, premultiplied.
    if (!gradientScratch) {
      gradientScratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layerWidth, layerHeight);
      if (cairo_surface_status(gradientScratch) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(gradientScratch);
        gradientScratch = nullptr;
        return false;
      }
    }
    float t[6];
    std::memcpy(t, paint.xform, sizeof t);
    for (float& v : t)
      v *= devicePxRatio;
    double inv[6];
    if (!xformInverse(inv, t))
      return false;
    if (!std::isfinite(paint.extent[0] + paint.extent[1] + paint.radius + paint.feather))
      return false;
    const NVGcolor& ic = paint.innerColor;
    const NVGcolor& oc = paint.outerColor;
    const float ia = ic.a * alpha, oa = oc.a * alpha;
    const float in[4] = {ic.r * ia, ic.g * ia, ic.b * ia, ia};
    const float out[4] = {oc.r * oa, oc.g * oa, oc.b * oa, oa};
    const uint32_t inner = packPremultiplied(in[0], in[1], in[2], in[3]);
    const uint32_t outer = packPremultiplied(out[0], out[1], out[2], out[3]);
    const float ex = paint.extent[0], ey = paint.extent[1];
    const float rad = paint.radius;
    const float f = std::max(paint.feather, 1e-3f), hf = f * 0.5f;
    constexpr int kRampSteps = NVGcontext::kBoxRampSteps;
    for (int i = 0; i <= kRampSteps; ++i) {
      float u = static_cast<float>(i) / kRampSteps;
      ramp[i] = packPremultiplied(in[0] + (out[0] - in[0]) * u, in[1] + (out[1] - in[1]) * u,
                                  in[2] + (out[2] - in[2]) * u, in[3] + (out[3] - in[3]) * u);
    }
    const float rampScale = kRampSteps / f;
    auto mix = [&](float d) {
      float u = clampf((d + hf) * rampScale, 0, kRampSteps);
      return ramp[static_cast<int>(u + 0.5f)];
    };
    cairo_surface_flush(gradientScratch);
    unsigned char* data = cairo_image_surface_get_data(gradientScratch);
    int stride = cairo_image_surface_get_stride(gradientScratch);
    // Rows are filled by spans when the box is upright and its radius fits it; any other box is
    // evaluated pixel by pixel from the same distance.
    const bool axisAligned = inv[1] == 0 && inv[2] == 0 && rad >= 0 && rad <= std::min(ex, ey);
    for (int y = region.y0; y < region.y1; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(data + std::size_t(y) * stride);
      double py = y + 0.5;
      double lx = inv[0] * (region.x0 + 0.5) + inv[2] * py + inv[4];
      double ly = inv[1] * (region.x0 + 0.5) + inv[3] * py + inv[5];
      if (axisAligned) {
        // Along a row the colour is inner inside the box shrunk by half the feather and outer outside
        // the box grown by it; only the bands between need the distance. The spans are found from
        // the row's half-widths, one pixel conservatively on each side.
        float ay = std::fabs(static_cast<float>(ly));
        float wIn = roundedBoxHalfWidth(ay, ex - hf, ey - hf, std::max(rad - hf, 0.0f));
        float wOut = roundedBoxHalfWidth(ay, ex + hf, ey + hf, rad + hf);
        if (wOut < 0) {
          std::fill(row + region.x0, row + region.x1, outer);
          continue;
        }
        auto span = [&](float halfWidth, bool grow, int& a, int& b) {
          double c0 = (-halfWidth - inv[4]) / inv[0] - 0.5, c1 = (halfWidth - inv[4]) / inv[0] - 0.5;
          if (c0 > c1)
            std::swap(c0, c1);
          double lo = grow ? std::floor(c0) - 1 : std::ceil(c0) + 1;
          double hi = grow ? std::ceil(c1) + 2 : std::floor(c1);
          a = clampToPixel(lo, region.x0, region.x1);
          b = std::max(a, clampToPixel(hi, region.x0, region.x1));
        };
        int outA, outB, inA = 0, inB = 0;
        span(wOut, true, outA, outB);
        if (wIn > 0)
          span(wIn, false, inA, inB);
        inA = std::clamp(inA, outA, outB);
        inB = std::clamp(inB, inA, outB);
        if (wIn <= 0)
          inA = inB = outB;
        auto evaluate = [&](int from, int to) {
          for (int x = from; x < to; ++x)
            row[x] = mix(roundedBoxDistance(static_cast<float>(inv[0] * (x + 0.5) + inv[4]), static_cast<float>(ly), ex,
                                            ey, rad));
        };
        std::fill(row + region.x0, row + outA, outer);
        float dy = ay - (ey - rad);
        if (dy >= 0 && inA == inB && ex - rad > 1) {
          // Above or below the straight part of the edge the distance depends on the row alone.
          int midA, midB;
          span(ex - rad, false, midA, midB);
          midA = std::clamp(midA, outA, outB);
          midB = std::clamp(midB, midA, outB);
          evaluate(outA, midA);
          std::fill(row + midA, row + midB, mix(dy - rad));
          evaluate(midB, outB);
        } else {
          evaluate(outA, inA);
          std::fill(row + inA, row + inB, inner);
          evaluate(inB, outB);
        }
        std::fill(row + outB, row + region.x1, outer);
      } else {
        for (int x = region.x0; x < region.x1; ++x) {
          row[x] = mix(roundedBoxDistance(static_cast<float>(lx), static_cast<float>(ly), ex, ey, rad));
          lx += inv[0];
          ly += inv[1];
        }
      }
    }
    cairo_surface_mark_dirty_rectangle(gradientScratch, region.x0, region.y0, region.x1 - region.x0,
                                       region.y1 - region.y0);
    cairo_set_source_surface(cr, gradientScratch, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    return true;
  }
  case vg::kPaintImage: {
    if (paint.image <= 0 || paint.image > static_cast<int>(images.size()) || !images[paint.image - 1].surface)
      return false;
    const vg::Image& image = images[paint.image - 1];
    cairo_matrix_t m;
    if (!paintMatrix(paint, devicePxRatio, &m) || paint.extent[0] == 0 || paint.extent[1] == 0)
      return false;
    cairo_matrix_t toPixels;
    cairo_matrix_init_scale(&toPixels, image.width / paint.extent[0], image.height / paint.extent[1]);
    cairo_matrix_multiply(&m, &m, &toPixels);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(image.surface);
    cairo_pattern_set_matrix(p, &m);
    bool repeat = (image.flags & NVG_IMAGE_REPEATX) && (image.flags & NVG_IMAGE_REPEATY);
    cairo_pattern_set_extend(p, repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, image.flags & NVG_IMAGE_NEAREST ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source(cr, p);
    *pattern = p;
    *paintAlpha = clampf(paint.innerColor.a, 0, 1) * alpha;
    return *paintAlpha > 0;
  }
  default: {
    const NVGcolor& c = paint.innerColor;
    float a = c.a * alpha;
    if (a <= 0)
      return false;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
    return true;
  }
  }
}

// ---- Public: contexts and frames --------------------------------------------------------------

NVGcontext* vgCreateImageContext(int width, int height)
{
  if (width <= 0 || height <= 0 || width > kMaxLayerSide || height > kMaxLayerSide)
    return nullptr;
  auto ctx = new NVGcontext(vg::makeImageCompositor(width, height));
  if (!ctx->ensureLayer(width, height)) {
    delete ctx;
    return nullptr;
  }
  return ctx;
}

void vgDeleteContext(NVGcontext* ctx)
{
  delete ctx;
}

uint32_t* vgImagePixels(NVGcontext* ctx, int* width, int* height, int* stride)
{
  return ctx ? ctx->compositor->pixels(width, height, stride) : nullptr;
}

bool vgReadPixel(NVGcontext* ctx, int x, int y, unsigned char rgba[4])
{
  int w = 0, h = 0, stride = 0;
  uint32_t* p = vgImagePixels(ctx, &w, &h, &stride);
  if (!p || x < 0 || y < 0 || x >= w || y >= h)
    return false;
  uint32_t v = p[std::size_t(y) * (stride / 4) + x];
  rgba[0] = v >> 16 & 255, rgba[1] = v >> 8 & 255, rgba[2] = v & 255, rgba[3] = v >> 24;
  return true;
}

void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio)
{
  if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio))
    devicePixelRatio = 1;
  ctx->nstates = 0;
  nvgSave(ctx);
  nvgReset(ctx);
  nvgBeginPath(ctx);
  ctx->devicePxRatio = devicePixelRatio;
  auto side = [&](float v) {
    double px = std::isfinite(v) ? std::round(static_cast<double>(v) * devicePixelRatio) : 0;
    return static_cast<int>(std::clamp(px, 0.0, static_cast<double>(kMaxLayerSide)));
  };
  ctx->ensureLayer(side(windowWidth), side(windowHeight));
  ctx->clipValid = false;
}

void nvgCancelFrame(NVGcontext* ctx)
{
  ctx->clearLayerRegion(ctx->dirty);
  ctx->dirty = {};
}

void nvgEndFrame(NVGcontext* ctx)
{
  ctx->flush();
}

void nvgFlush(NVGcontext* ctx)
{
  ctx->flush();
}

// ---- Public: colours --------------------------------------------------------------------------

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b)
{
  return nvgRGBA(r, g, b, 255);
}

NVGcolor nvgRGBf(float r, float g, float b)
{
  return nvgRGBAf(r, g, b, 1);
}

NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

NVGcolor nvgRGBAf(float r, float g, float b, float a)
{
  return {r, g, b, a};
}

NVGcolor nvgLerpRGBA(NVGcolor c0, NVGcolor c1, float u)
{
  u = clampf(u, 0, 1);
  float k = 1 - u;
  return {c0.r * k + c1.r * u, c0.g * k + c1.g * u, c0.b * k + c1.b * u, c0.a * k + c1.a * u};
}

NVGcolor nvgTransRGBA(NVGcolor c, unsigned char a)
{
  c.a = a / 255.0f;
  return c;
}

NVGcolor nvgTransRGBAf(NVGcolor c, float a)
{
  c.a = a;
  return c;
}

namespace {
float hueChannel(float h, float m1, float m2)
{
  if (h < 0)
    h += 1;
  if (h > 1)
    h -= 1;
  if (h < 1.0f / 6.0f)
    return m1 + (m2 - m1) * h * 6.0f;
  if (h < 3.0f / 6.0f)
    return m2;
  if (h < 4.0f / 6.0f)
    return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
  return m1;
}
} // namespace

NVGcolor nvgHSL(float h, float s, float l)
{
  return nvgHSLA(h, s, l, 255);
}

NVGcolor nvgHSLA(float h, float s, float l, unsigned char a)
{
  h = std::fmod(h, 1.0f);
  if (h < 0)
    h += 1;
  s = clampf(s, 0, 1);
  l = clampf(l, 0, 1);
  float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
  float m1 = 2 * l - m2;
  return {clampf(hueChannel(h + 1.0f / 3.0f, m1, m2), 0, 1), clampf(hueChannel(h, m1, m2), 0, 1),
          clampf(hueChannel(h - 1.0f / 3.0f, m1, m2), 0, 1), a / 255.0f};
}

// ---- Public: state ----------------------------------------------------------------------------

void nvgSave(NVGcontext* ctx)
{
  if (ctx->nstates >= NVGcontext::kMaxStates)
    return;
  if (ctx->nstates > 0)
    ctx->states[ctx->nstates] = ctx->states[ctx->nstates - 1];
  ctx->nstates++;
}

void nvgRestore(NVGcontext* ctx)
{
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
  s.scissor.extent[0] = -1;
  s.scissor.extent[1] = -1;
  s.fontSize = 16;
  s.letterSpacing = 0;
  s.lineHeight = 1;
  s.fontBlur = 0;
  s.textAlign = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
  s.fontId = 0;
}

void nvgStrokeColor(NVGcontext* ctx, NVGcolor color)
{
  ctx->state().stroke = colorPaint(color);
}

void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint)
{
  vg::State& s = ctx->state();
  s.stroke = paint;
  xformMultiply(s.stroke.xform, s.xform);
}

void nvgFillColor(NVGcontext* ctx, NVGcolor color)
{
  ctx->state().fill = colorPaint(color);
}

void nvgFillPaint(NVGcontext* ctx, NVGpaint paint)
{
  vg::State& s = ctx->state();
  s.fill = paint;
  xformMultiply(s.fill.xform, s.xform);
}

void nvgMiterLimit(NVGcontext* ctx, float limit)
{
  ctx->state().miterLimit = limit;
}

void nvgStrokeWidth(NVGcontext* ctx, float size)
{
  ctx->state().strokeWidth = size;
}

void nvgLineCap(NVGcontext* ctx, int cap)
{
  ctx->state().lineCap = cap;
}

void nvgLineJoin(NVGcontext* ctx, int join)
{
  ctx->state().lineJoin = join;
}

void nvgGlobalAlpha(NVGcontext* ctx, float alpha)
{
  ctx->state().alpha = alpha;
}

// ---- Public: transforms -----------------------------------------------------------------------

void nvgResetTransform(NVGcontext* ctx)
{
  xformIdentity(ctx->state().xform);
}

void nvgTransform(NVGcontext* ctx, float a, float b, float c, float d, float e, float f)
{
  const float t[6] = {a, b, c, d, e, f};
  xformPremultiply(ctx->state().xform, t);
}

void nvgTranslate(NVGcontext* ctx, float x, float y)
{
  nvgTransform(ctx, 1, 0, 0, 1, x, y);
}

void nvgRotate(NVGcontext* ctx, float angle)
{
  float cs = std::cos(angle), sn = std::sin(angle);
  nvgTransform(ctx, cs, sn, -sn, cs, 0, 0);
}

void nvgSkewX(NVGcontext* ctx, float angle)
{
  nvgTransform(ctx, 1, 0, std::tan(angle), 1, 0, 0);
}

void nvgSkewY(NVGcontext* ctx, float angle)
{
  nvgTransform(ctx, 1, std::tan(angle), 0, 1, 0, 0);
}

void nvgScale(NVGcontext* ctx, float x, float y)
{
  nvgTransform(ctx, x, 0, 0, y, 0, 0);
}

void nvgCurrentTransform(NVGcontext* ctx, float* xform)
{
  std::memcpy(xform, ctx->state().xform, sizeof(float) * 6);
}

void nvgTransformPoint(float* dstx, float* dsty, const float* t, float srcx, float srcy)
{
  *dstx = srcx * t[0] + srcy * t[2] + t[4];
  *dsty = srcx * t[1] + srcy * t[3] + t[5];
}

bool nvgTransformInverse(float* dst, const float* src)
{
  double inv[6];
  bool ok = xformInverse(inv, src);
  for (int i = 0; i < 6; ++i)
    dst[i] = static_cast<float>(inv[i]);
  return ok;
}

float nvgDegToRad(float deg)
{
  return deg / 180.0f * kPi;
}

float nvgRadToDeg(float rad)
{
  return rad / kPi * 180.0f;
}

// ---- Public: images ---------------------------------------------------------------------------

namespace {
void writeImage(cairo_surface_t* surface, int w, int h, int flags, const unsigned char* rgba)
{
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = rgba + std::size_t(flags & NVG_IMAGE_FLIPY ? h - 1 - y : y) * w * 4;
    uint32_t* dst = reinterpret_cast<uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x, src += 4) {
      uint32_t r = src[0], g = src[1], b = src[2], a = src[3];
      if (!(flags & NVG_IMAGE_PREMULTIPLIED)) {
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      } else {
        r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
      }
      dst[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(surface);
}
} // namespace

int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data)
{
  if (w <= 0 || h <= 0 || w > kMaxLayerSide || h > kMaxLayerSide)
    return 0;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return 0;
  }
  if (data)
    writeImage(s, w, h, imageFlags, data);
  ctx->images.push_back({s, w, h, imageFlags});
  return static_cast<int>(ctx->images.size());
}

void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data)
{
  if (image <= 0 || image > static_cast<int>(ctx->images.size()) || !data)
    return;
  vg::Image& i = ctx->images[image - 1];
  if (i.surface)
    writeImage(i.surface, i.width, i.height, i.flags, data);
}

void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h)
{
  bool ok = image > 0 && image <= static_cast<int>(ctx->images.size()) && ctx->images[image - 1].surface;
  if (w)
    *w = ok ? ctx->images[image - 1].width : 0;
  if (h)
    *h = ok ? ctx->images[image - 1].height : 0;
}

void nvgDeleteImage(NVGcontext* ctx, int image)
{
  if (image <= 0 || image > static_cast<int>(ctx->images.size()))
    return;
  vg::Image& i = ctx->images[image - 1];
  if (i.surface)
    cairo_surface_destroy(i.surface);
  i = vg::Image{};
}

// ---- Public: paints ---------------------------------------------------------------------------

NVGpaint nvgLinearGradient(NVGcontext*, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol)
{
  // Paint space: y runs from start to end, centred on their midpoint; the ramp is at least one unit
  // wide so that coinciding points still give a defined edge.
  float dx = ex - sx, dy = ey - sy;
  float d = std::sqrt(dx * dx + dy * dy);
  if (d > 0.0001f) {
    dx /= d;
    dy /= d;
  } else {
    dx = 0;
    dy = 1;
  }
  NVGpaint p{};
  p.xform[0] = dy;
  p.xform[1] = -dx;
  p.xform[2] = dx;
  p.xform[3] = dy;
  p.xform[4] = (sx + ex) * 0.5f;
  p.xform[5] = (sy + ey) * 0.5f;
  p.feather = std::max(1.0f, d);
  p.innerColor = icol;
  p.outerColor = ocol;
  p.kind = vg::kPaintLinear;
  return p;
}

NVGpaint nvgRadialGradient(NVGcontext*, float cx, float cy, float inr, float outr, NVGcolor icol, NVGcolor ocol)
{
  NVGpaint p{};
  xformIdentity(p.xform);
  p.xform[4] = cx;
  p.xform[5] = cy;
  p.radius = (inr + outr) * 0.5f;
  p.feather = std::max(1.0f, outr - inr);
  p.extent[0] = p.extent[1] = p.radius;
  p.innerColor = icol;
  p.outerColor = ocol;
  p.kind = vg::kPaintRadial;
  return p;
}

NVGpaint nvgBoxGradient(NVGcontext*, float x, float y, float w, float h, float r, float f, NVGcolor icol, NVGcolor ocol)
{
  NVGpaint p{};
  xformIdentity(p.xform);
  p.xform[4] = x + w * 0.5f;
  p.xform[5] = y + h * 0.5f;
  p.extent[0] = std::fabs(w) * 0.5f;
  p.extent[1] = std::fabs(h) * 0.5f;
  p.radius = r;
  p.feather = std::max(1.0f, f);
  p.innerColor = icol;
  p.outerColor = ocol;
  p.kind = vg::kPaintBox;
  return p;
}

NVGpaint nvgImagePattern(NVGcontext*, float ox, float oy, float ex, float ey, float angle, int image, float alpha)
{
  NVGpaint p{};
  float cs = std::cos(angle), sn = std::sin(angle);
  p.xform[0] = cs;
  p.xform[1] = sn;
  p.xform[2] = -sn;
  p.xform[3] = cs;
  p.xform[4] = ox;
  p.xform[5] = oy;
  p.extent[0] = ex;
  p.extent[1] = ey;
  p.image = image;
  p.innerColor = p.outerColor = nvgRGBAf(1, 1, 1, alpha);
  p.kind = vg::kPaintImage;
  return p;
}

// ---- Public: scissor --------------------------------------------------------------------------

void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h)
{
  vg::State& s = ctx->state();
  w = std::max(0.0f, w);
  h = std::max(0.0f, h);
  xformIdentity(s.scissor.xform);
  s.scissor.xform[4] = x + w * 0.5f;
  s.scissor.xform[5] = y + h * 0.5f;
  xformMultiply(s.scissor.xform, s.xform);
  s.scissor.extent[0] = w * 0.5f;
  s.scissor.extent[1] = h * 0.5f;
}

void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h)
{
  vg::State& s = ctx->state();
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
  float tex = ex * std::fabs(p[0]) + ey * std::fabs(p[2]);
  float tey = ex * std::fabs(p[1]) + ey * std::fabs(p[3]);
  float ax = p[4] - tex, ay = p[5] - tey, aw = tex * 2, ah = tey * 2;
  float minx = std::max(ax, x), miny = std::max(ay, y);
  float maxx = std::min(ax + aw, x + w), maxy = std::min(ay + ah, y + h);
  nvgScissor(ctx, minx, miny, std::max(0.0f, maxx - minx), std::max(0.0f, maxy - miny));
}

void nvgResetScissor(NVGcontext* ctx)
{
  vg::State& s = ctx->state();
  xformIdentity(s.scissor.xform);
  s.scissor.extent[0] = -1;
  s.scissor.extent[1] = -1;
}

// ---- Public: paths ----------------------------------------------------------------------------

namespace {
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
  sp.area2 += static_cast<double>(ctx->lastX) * y - static_cast<double>(x) * ctx->lastY;
  ctx->segments.push_back({0, 0, 0, 0, x, y, false});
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
  sp.area2 += 2 * a;
  ctx->segments.push_back({c1x, c1y, c2x, c2y, x, y, true});
  sp.count++;
  ctx->addPoint(c1x, c1y);
  ctx->addPoint(c2x, c2y);
  ctx->addPoint(x, y);
  ctx->lastX = x;
  ctx->lastY = y;
}
} // namespace

void nvgBeginPath(NVGcontext* ctx)
{
  ctx->segments.clear();
  ctx->subpaths.clear();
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
  bool first = ctx->subpaths.empty();
  ctx->subpaths.push_back(sp);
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
  toDevice(ctx, c1x, c1y, a, b);
  toDevice(ctx, c2x, c2y, c, d);
  toDevice(ctx, x, y, e, f);
  deviceBezierTo(ctx, a, b, c, d, e, f);
}

void nvgQuadTo(NVGcontext* ctx, float cx, float cy, float x, float y)
{
  if (ctx->subpaths.empty())
    return;
  float qx, qy, ex, ey;
  toDevice(ctx, cx, cy, qx, qy);
  toDevice(ctx, x, y, ex, ey);
  float x0 = ctx->lastX, y0 = ctx->lastY;
  deviceBezierTo(ctx, x0 + 2.0f / 3.0f * (qx - x0), y0 + 2.0f / 3.0f * (qy - y0), ex + 2.0f / 3.0f * (qx - ex),
                 ey + 2.0f / 3.0f * (qy - ey), ex, ey);
}

void nvgArc(NVGcontext* ctx, float cx, float cy, float r, float a0, float a1, int dir)
{
  constexpr float kTwoPi = 2 * kPi;
  float da = a1 - a0;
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
  if (!std::isfinite(da))
    return;
  // At most a quarter turn per cubic; each cubic's control arms are 4/3 tan(quarter of its angle).
  int n = std::clamp(static_cast<int>(std::ceil(std::fabs(da) / (kPi * 0.5f) - 1e-4f)), 1, 4);
  float step = da / n;
  float k = 4.0f / 3.0f * std::tan(step / 4) * r;
  float px = cx + std::cos(a0) * r, py = cy + std::sin(a0) * r;
  if (ctx->subpaths.empty())
    nvgMoveTo(ctx, px, py);
  else
    nvgLineTo(ctx, px, py);
  for (int i = 1; i <= n; ++i) {
    float a = a0 + step * i, ap = a - step;
    float x = cx + std::cos(a) * r, y = cy + std::sin(a) * r;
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
  if (!(r >= 0.1f)) {
    nvgRect(ctx, x, y, w, h);
    return;
  }
  float rx = std::min(r, std::fabs(w) * 0.5f) * (w < 0 ? -1.0f : 1.0f);
  float ry = std::min(r, std::fabs(h) * 0.5f) * (h < 0 ? -1.0f : 1.0f);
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

void nvgCircle(NVGcontext* ctx, float cx, float cy, float r)
{
  nvgEllipse(ctx, cx, cy, r, r);
}

void nvgClosePath(NVGcontext* ctx)
{
  if (ctx->subpaths.empty())
    return;
  vg::SubPath& sp = ctx->subpaths.back();
  sp.closed = true;
}

void nvgPathWinding(NVGcontext* ctx, int dir)
{
  if (ctx->subpaths.empty())
    return;
  ctx->subpaths.back().winding = dir == NVG_HOLE ? NVG_HOLE : NVG_SOLID;
}

void nvgFill(NVGcontext* ctx)
{
  if (!ctx->cr || ctx->subpaths.empty() || ctx->scissorEmpty())
    return;
  PixelRect region = PixelRect::covering(ctx->pathMinX, ctx->pathMinY, ctx->pathMaxX, ctx->pathMaxY, 1)
                         .intersected(ctx->scissorBounds());
  if (region.empty())
    return;
  ctx->applyScissorClip();
  cairo_pattern_t* pattern;
  float alpha;
  if (!ctx->setSource(ctx->state().fill, region, &pattern, &alpha)) {
    if (pattern)
      cairo_pattern_destroy(pattern);
    return;
  }
  ctx->replayPath(true);
  if (alpha < 1) {
    cairo_save(ctx->cr);
    cairo_clip(ctx->cr);
    cairo_paint_with_alpha(ctx->cr, alpha);
    cairo_restore(ctx->cr);
  } else {
    cairo_fill(ctx->cr);
  }
  if (pattern)
    cairo_pattern_destroy(pattern);
  ctx->markDirty(region);
}

void nvgStroke(NVGcontext* ctx)
{
  if (!ctx->cr || ctx->subpaths.empty() || ctx->scissorEmpty())
    return;
  vg::State& s = ctx->state();
  float width = clampf(s.strokeWidth * averageScale(s.xform), 0, kMaxStrokeWidth) * ctx->devicePxRatio;
  if (!(width > 0))
    return;
  NVGpaint paint = s.stroke;
  if (width < 1) {
    // Hairlines are drawn one pixel wide and faded by their coverage squared.
    float a = width * width;
    paint.innerColor.a *= a;
    paint.outerColor.a *= a;
    width = 1;
  }
  float reach = width * 0.5f * std::max(s.lineJoin == NVG_MITER ? s.miterLimit : 1.0f, 1.5f);
  PixelRect region = PixelRect::covering(ctx->pathMinX, ctx->pathMinY, ctx->pathMaxX, ctx->pathMaxY, reach + 1)
                         .intersected(ctx->scissorBounds());
  if (region.empty())
    return;
  ctx->applyScissorClip();
  cairo_pattern_t* pattern;
  float alpha;
  if (!ctx->setSource(paint, region, &pattern, &alpha)) {
    if (pattern)
      cairo_pattern_destroy(pattern);
    return;
  }
  cairo_t* cr = ctx->cr;
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, s.lineCap == NVG_ROUND    ? CAIRO_LINE_CAP_ROUND
                         : s.lineCap == NVG_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.lineJoin == NVG_ROUND   ? CAIRO_LINE_JOIN_ROUND
                          : s.lineJoin == NVG_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                    : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, std::max(1.0f, s.miterLimit));
  ctx->replayPath(false);
  if (alpha < 1) {
    cairo_push_group(cr);
    cairo_stroke(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  } else {
    cairo_stroke(cr);
  }
  if (pattern)
    cairo_pattern_destroy(pattern);
  ctx->markDirty(region);
}
