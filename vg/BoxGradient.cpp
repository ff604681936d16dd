// Box gradients. cairo has no feathered rounded box, so each one is rasterised, for the pixels of the
// region it paints, into a layer-sized scratch image that then serves as the source: every pixel's
// colour comes from its centre's signed distance to the box, ramping from the inner to the outer
// colour across the feather, premultiplied.
#include <algorithm>
#include <array>
#include <cmath>

#include "vg/Context.h"
#include "vg/Geometry.h"

using vg::clampf;
using vg::PixelRect;

namespace {

constexpr int kRampSteps = NVGcontext::kBoxRampSteps;
using Ramp = std::array<uint32_t, kRampSteps + 1>;

/// Premultiplied r, g, b, a.
using Premultiplied = std::array<float, 4>;

/// The colour with its alpha times the global alpha, premultiplied.
Premultiplied premultiplied(const NVGcolor& c, float alpha)
{
  const float a = c.a * alpha;
  return {c.r * a, c.g * a, c.b * a, a};
}

uint32_t pack(const Premultiplied& c)
{
  auto q = [](float v) { return static_cast<uint32_t>(clampf(v, 0, 1) * 255.0f + 0.5f); };
  return q(c[3]) << 24 | q(c[0]) << 16 | q(c[1]) << 8 | q(c[2]);
}

/// Fills the ramp from the inner colour at step 0 to the outer one at the last step.
void fillRamp(Ramp& ramp, const Premultiplied& in, const Premultiplied& out)
{
  for (int i = 0; i <= kRampSteps; ++i) {
    float u = static_cast<float>(i) / kRampSteps;
    ramp[i] = pack({in[0] + (out[0] - in[0]) * u, in[1] + (out[1] - in[1]) * u, in[2] + (out[2] - in[2]) * u,
                    in[3] + (out[3] - in[3]) * u});
  }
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

/// The columns [a, b) of a row.
struct Span {
  int a = 0, b = 0;
};

/// The span, narrowed to lie inside `bounds`.
Span clampedTo(Span s, Span bounds)
{
  s.a = std::clamp(s.a, bounds.a, bounds.b);
  s.b = std::clamp(s.b, s.a, bounds.b);
  return s;
}

/// One box gradient, filling the rows of a region with its colours.
class BoxRasteriser {
public:
  BoxRasteriser(const NVGpaint& paint, const double* inv, const PixelRect& region, const Ramp& ramp, uint32_t inner,
                uint32_t outer);

  void fillRow(uint32_t* row, int y) const;

private:
  uint32_t colorAt(float distance) const;
  void fillUprightRow(uint32_t* row, double ly) const;
  void fillSlantedRow(uint32_t* row, double lx, double ly) const;
  Span span(float halfWidth, bool grow) const;
  /// Fills [band.a, band.b): `color` in the middle span, the distance-evaluated colours either side.
  void fillBand(uint32_t* row, Span band, Span middle, uint32_t color, float ly) const;

  double m_inv[6]; // device pixels to the box's own space
  PixelRect m_region;
  const Ramp& m_ramp;
  uint32_t m_inner, m_outer;
  float m_ex, m_ey, m_radius; // half-size and corner radius
  float m_halfFeather;
  float m_rampScale; // ramp steps per unit of distance
  bool m_upright;
};

BoxRasteriser::BoxRasteriser(const NVGpaint& paint, const double* inv, const PixelRect& region, const Ramp& ramp,
                             uint32_t inner, uint32_t outer)
    : m_region(region), m_ramp(ramp), m_inner(inner), m_outer(outer), m_ex(paint.extent[0]), m_ey(paint.extent[1]),
      m_radius(paint.radius)
{
  std::copy(inv, inv + 6, m_inv);
  const float f = std::max(paint.feather, 1e-3f);
  m_halfFeather = f * 0.5f;
  m_rampScale = kRampSteps / f;
  // Rows are filled by spans when the box is upright and its radius fits it; any other box is
  // evaluated pixel by pixel from the same distance.
  m_upright = inv[1] == 0 && inv[2] == 0 && m_radius >= 0 && m_radius <= std::min(m_ex, m_ey);
}

uint32_t BoxRasteriser::colorAt(float distance) const
{
  float u = clampf((distance + m_halfFeather) * m_rampScale, 0, kRampSteps);
  return m_ramp[static_cast<int>(u + 0.5f)];
}

void BoxRasteriser::fillRow(uint32_t* row, int y) const
{
  double py = y + 0.5;
  double lx = m_inv[0] * (m_region.x0 + 0.5) + m_inv[2] * py + m_inv[4];
  double ly = m_inv[1] * (m_region.x0 + 0.5) + m_inv[3] * py + m_inv[5];
  if (m_upright)
    fillUprightRow(row, ly);
  else
    fillSlantedRow(row, lx, ly);
}

void BoxRasteriser::fillSlantedRow(uint32_t* row, double lx, double ly) const
{
  for (int x = m_region.x0; x < m_region.x1; ++x) {
    row[x] = colorAt(roundedBoxDistance(static_cast<float>(lx), static_cast<float>(ly), m_ex, m_ey, m_radius));
    lx += m_inv[0];
    ly += m_inv[1];
  }
}

void BoxRasteriser::fillUprightRow(uint32_t* row, double ly) const
{
  // Along a row the colour is inner inside the box shrunk by half the feather and outer outside the
  // box grown by it; only the band between needs the distance.
  const float hf = m_halfFeather;
  float ay = std::fabs(static_cast<float>(ly));
  float wIn = roundedBoxHalfWidth(ay, m_ex - hf, m_ey - hf, std::max(m_radius - hf, 0.0f));
  float wOut = roundedBoxHalfWidth(ay, m_ex + hf, m_ey + hf, m_radius + hf);
  if (wOut < 0) {
    std::fill(row + m_region.x0, row + m_region.x1, m_outer);
    return;
  }
  Span band = span(wOut, true);
  Span core;
  if (wIn > 0)
    core = span(wIn, false);
  core = clampedTo(core, band);
  if (wIn <= 0)
    core.a = core.b = band.b;
  std::fill(row + m_region.x0, row + band.a, m_outer);
  float dy = ay - (m_ey - m_radius);
  if (dy >= 0 && core.a == core.b && m_ex - m_radius > 1) {
    // Above or below the straight part of the edge the distance depends on the row alone.
    Span straight = clampedTo(span(m_ex - m_radius, false), band);
    fillBand(row, band, straight, colorAt(dy - m_radius), static_cast<float>(ly));
  } else {
    fillBand(row, band, core, m_inner, static_cast<float>(ly));
  }
  std::fill(row + band.b, row + m_region.x1, m_outer);
}

Span BoxRasteriser::span(float halfWidth, bool grow) const
{
  // The columns whose centres lie within halfWidth of the box's centre, found one pixel
  // conservatively on each side: outwards when growing, inwards when shrinking.
  double c0 = (-halfWidth - m_inv[4]) / m_inv[0] - 0.5, c1 = (halfWidth - m_inv[4]) / m_inv[0] - 0.5;
  if (c0 > c1)
    std::swap(c0, c1);
  double lo = grow ? std::floor(c0) - 1 : std::ceil(c0) + 1;
  double hi = grow ? std::ceil(c1) + 2 : std::floor(c1);
  Span s;
  s.a = vg::clampToPixel(lo, m_region.x0, m_region.x1);
  s.b = std::max(s.a, vg::clampToPixel(hi, m_region.x0, m_region.x1));
  return s;
}

void BoxRasteriser::fillBand(uint32_t* row, Span band, Span middle, uint32_t color, float ly) const
{
  auto evaluate = [&](int from, int to) {
    for (int x = from; x < to; ++x)
      row[x] =
          colorAt(roundedBoxDistance(static_cast<float>(m_inv[0] * (x + 0.5) + m_inv[4]), ly, m_ex, m_ey, m_radius));
  };
  evaluate(band.a, middle.a);
  std::fill(row + middle.a, row + middle.b, color);
  evaluate(middle.b, band.b);
}

} // namespace

bool NVGcontext::setBoxGradientSource(const NVGpaint& paint, const PixelRect& region, float alpha)
{
  if (!ensureScratch(gradientScratch, CAIRO_FORMAT_ARGB32))
    return false;
  double inv[6];
  if (!vg::deviceToPaint(inv, paint.xform, devicePxRatio))
    return false;
  if (!std::isfinite(paint.extent[0] + paint.extent[1] + paint.radius + paint.feather))
    return false;
  const Premultiplied in = premultiplied(paint.innerColor, alpha);
  const Premultiplied out = premultiplied(paint.outerColor, alpha);
  fillRamp(ramp, in, out);
  const BoxRasteriser box(paint, inv, region, ramp, pack(in), pack(out));
  cairo_surface_flush(gradientScratch);
  unsigned char* data = cairo_image_surface_get_data(gradientScratch);
  int stride = cairo_image_surface_get_stride(gradientScratch);
  for (int y = region.y0; y < region.y1; ++y)
    box.fillRow(reinterpret_cast<uint32_t*>(data + std::size_t(y) * stride), y);
  cairo_surface_mark_dirty_rectangle(gradientScratch, region.x0, region.y0, region.x1 - region.x0,
                                     region.y1 - region.y0);
  cairo_set_source_surface(cr, gradientScratch, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  return true;
}
