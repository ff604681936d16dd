// Colours, paints and the sources they set in cairo: colours, linear and radial gradients, image
// patterns and the images behind them. Box gradients are rasterised in BoxGradient.cpp.
#include <algorithm>
#include <cmath>

#include "vg/Context.h"
#include "vg/Geometry.h"

using vg::clampf;
using vg::kMaxLayerSide;
using vg::PixelRect;
using vg::xformIdentity;

namespace {

/// The cairo matrix from device pixels to a paint's own space (paint xform, then the pixel ratio).
bool paintMatrix(const NVGpaint& paint, float ratio, cairo_matrix_t* m)
{
  // Cairo wants a pattern's matrix to run from the drawing surface into pattern space, so the
  // paint's forward transform has to be inverted here.
  double inv[6];
  if (!vg::deviceToPaint(inv, paint.xform, ratio))
    return false;
  // The determinant does not involve the translation, so a NaN or infinite offset gets past the
  // inversion test and is caught by this loop.
  for (double v : inv)
    if (!std::isfinite(v))
      return false;
  cairo_matrix_init(m, inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]);
  return true;
}

// Multiplies the alpha of both stops by the global alpha, which fades the ramp without touching
// its colours. The stops are given unpremultiplied, as cairo expects, at the two ends of the
// gradient's own line or pair of circles.
void addStops(cairo_pattern_t* p, const NVGpaint& paint, float alpha)
{
  const NVGcolor& i = paint.innerColor;
  const NVGcolor& o = paint.outerColor;
  cairo_pattern_add_color_stop_rgba(p, 0, i.r, i.g, i.b, i.a * alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, o.r, o.g, o.b, o.a * alpha);
}

// Replaces the pixels of the whole surface. The caller must supply w * h * 4 tightly packed bytes
// in R, G, B, A order.
void writeImage(cairo_surface_t* surface, int w, int h, int flags, const unsigned char* rgba)
{
  // Cairo needs a flush before its pixels are written directly and cairo_surface_mark_dirty
  // afterwards; without the pair, pending drawing or cached copies could disagree with the new
  // pixels.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    // With the flip flag, rows are read from the bottom up: for h = 4, row 0 comes from source row
    // 3. Source rows are w * 4 bytes apart, while the destination uses cairo's stride, which may
    // be wider.
    const unsigned char* src = rgba + std::size_t(flags & NVG_IMAGE_FLIPY ? h - 1 - y : y) * w * 4;
    uint32_t* dst = reinterpret_cast<uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x, src += 4) {
      uint32_t r = src[0], g = src[1], b = src[2], a = src[3];
      if (!(flags & NVG_IMAGE_PREMULTIPLIED)) {
        // Adding 127 makes the integer division round to the nearest value: 200 at alpha 128 gives
        // 25727 / 255 = 100.
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      } else {
        // In premultiplied pixels no channel may exceed its alpha, or sums made while blending
        // could carry into the neighbouring channel. A value of 200 at alpha 128 is therefore cut
        // to 128.
        r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
      }
      // ARGB32 is defined as a native-endian 32-bit word with alpha on top, so the word is built
      // with shifts rather than byte by byte.
      dst[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(surface);
}

// Gives one channel from its own hue position: it climbs from m1 to m2 over the first sixth of the
// circle, holds m2 up to one half, falls back by two thirds and stays at m1. One wrap in either
// direction is enough because nvgHSLA passes a hue within one turn, shifted by at most a third.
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

// ---- Public: colours --------------------------------------------------------------------------

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b) { return nvgRGBA(r, g, b, 255); }

NVGcolor nvgRGBf(float r, float g, float b) { return nvgRGBAf(r, g, b, 1); }

NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// Components are stored as given, with no clamp to 0..1.
NVGcolor nvgRGBAf(float r, float g, float b, float a) { return {r, g, b, a}; }

NVGcolor nvgLerpRGBA(NVGcolor c0, NVGcolor c1, float u)
{
  // The clamp sends NaN to 0, so a bad u returns c0. The mix is on unpremultiplied channels, alpha
  // included; setGradientSource also uses it to find the colour part of the way along a ramp.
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

NVGcolor nvgHSL(float h, float s, float l) { return nvgHSLA(h, s, l, 255); }

NVGcolor nvgHSLA(float h, float s, float l, unsigned char a)
{
  // The hue is a fraction of a turn, and fmod keeps its sign: 1.25 becomes 0.25, while -0.25 stays
  // negative until the next step makes it 0.75.
  h = std::fmod(h, 1.0f);
  if (h < 0)
    h += 1;
  s = clampf(s, 0, 1);
  l = clampf(l, 0, 1);
  // m2 and m1 are the largest and smallest channel values, and they average to l. For h = 0, s =
  // 1, l = 0.5 they are 1 and 0; the red channel, looked up a third of a turn ahead, gets 1 and
  // the other two get 0, which is pure red.
  float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
  float m1 = 2 * l - m2;
  return {clampf(hueChannel(h + 1.0f / 3.0f, m1, m2), 0, 1), clampf(hueChannel(h, m1, m2), 0, 1),
          clampf(hueChannel(h - 1.0f / 3.0f, m1, m2), 0, 1), a / 255.0f};
}

// ---- Public: paints ---------------------------------------------------------------------------

NVGpaint nvgLinearGradient(NVGcontext*, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol)
{
  // Paint space: y runs from start to end, centred on their midpoint; the ramp is at least one unit
  // wide so that coinciding points still give a defined edge.
  float dx = ex - sx, dy = ey - sy;
  float d = std::sqrt(dx * dx + dy * dy);
  // Points closer than this have no usable direction, so the ramp runs along y instead of dividing
  // by a length near zero.
  if (d > 0.0001f) {
    dx /= d;
    dy /= d;
  } else {
    dx = 0;
    dy = 1;
  }
  NVGpaint p{};
  // The columns form a rotation: paint x maps to (dy, -dx) and paint y to (dx, dy), the direction
  // of the gradient. From (0, 0) to (0, 10) the origin lies at (0, 5) and feather is 10, so
  // setGradientSource draws the ramp from y = -5 to 5.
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
  // The two radii are kept as their middle and their distance: 10 and 30 become radius 20 and
  // feather 20, which setGradientSource turns back into 20 - 10 and 20 + 10. Equal radii still get
  // a ramp one unit wide.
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
  // Extents are half sizes measured from the centre. The centre above is right for a negative w or
  // h too, so just the magnitude is needed here.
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
  // Paint space has its origin at the image's corner (ox, oy) and is rotated about it. Here extent
  // is the full drawn size of one image, not half of it as in a box gradient.
  p.xform[0] = cs;
  p.xform[1] = sn;
  p.xform[2] = -sn;
  p.xform[3] = cs;
  p.xform[4] = ox;
  p.xform[5] = oy;
  p.extent[0] = ex;
  p.extent[1] = ey;
  p.image = image;
  // The alpha travels in the colour's alpha channel, where setImageSource reads it and nvgStroke
  // can fade it.
  p.innerColor = p.outerColor = nvgRGBAf(1, 1, 1, alpha);
  p.kind = vg::kPaintImage;
  return p;
}

// ---- Public: images ---------------------------------------------------------------------------

int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data)
{
  // Returns 0 on failure, which can stand for no image because handles start at 1.
  if (w <= 0 || h <= 0 || w > kMaxLayerSide || h > kMaxLayerSide)
    return 0;
  cairo_surface_t* s = vg::createImageSurface(CAIRO_FORMAT_ARGB32, w, h);
  if (!s)
    return 0;
  if (data)
    writeImage(s, w, h, imageFlags, data);
  // The flags are kept with the surface so that nvgUpdateImage flips and premultiplies later data
  // in the same way.
  ctx->images.push_back({s, w, h, imageFlags});
  return static_cast<int>(ctx->images.size());
}

void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data)
{
  if (image <= 0 || image > static_cast<int>(ctx->images.size()) || !data)
    return;
  vg::Image& i = ctx->images[image - 1];
  // A deleted image keeps its slot but has no surface, so updating it does nothing.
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
  // The slot is cleared, not erased: handles are positions in the vector plus one, and erasing
  // would shift the later ones onto other images.
  i = vg::Image{};
}

// ---- Sources ----------------------------------------------------------------------------------

bool NVGcontext::setSource(const NVGpaint& paint, const PixelRect& region, cairo_pattern_t** pattern, float* paintAlpha)
{
  // A NaN global alpha becomes 0 here.
  float alpha = clampf(state().alpha, 0, 1);
  *pattern = nullptr;
  *paintAlpha = 1;
  // A false result tells paintPath that nothing can show. The pattern stays null for colours and
  // box gradients; for the other kinds the caller receives a reference it must destroy.
  switch (paint.kind) {
  case vg::kPaintLinear:
  case vg::kPaintRadial: return setGradientSource(paint, alpha, pattern);
  case vg::kPaintBox: return setBoxGradientSource(paint, region, alpha);
  case vg::kPaintImage: return setImageSource(paint, alpha, pattern, paintAlpha);
  default: return setColorSource(paint.innerColor, alpha);
  }
}

bool NVGcontext::setGradientSource(const NVGpaint& paint, float alpha, cairo_pattern_t** pattern)
{
  cairo_matrix_t m;
  if (!paintMatrix(paint, devicePxRatio, &m))
    return false;
  float h = paint.feather * 0.5f;
  // Both shapes are laid out in paint space around the origin. Cairo radii cannot be negative, so
  // the inner one stops at 0.
  cairo_pattern_t* p =
      paint.kind == vg::kPaintLinear
          ? cairo_pattern_create_linear(0, -h, 0, h)
          : cairo_pattern_create_radial(0, 0, std::max(paint.radius - h, 0.0f), 0, 0, paint.radius + h);
  if (paint.kind == vg::kPaintRadial && paint.radius - h < 0) {
    // The ramp starts inside the centre: keep its slope by starting at the colour it has there.
    float u = (h - paint.radius) / paint.feather;
    // With radius 0.25 and feather 1 the ramp would run from -0.25 to 0.75; at the centre a
    // quarter of it has passed, so u = 0.25.
    NVGpaint clipped = paint;
    clipped.innerColor = nvgLerpRGBA(paint.innerColor, paint.outerColor, u);
    addStops(p, clipped, alpha);
  } else {
    addStops(p, paint, alpha);
  }
  cairo_pattern_set_matrix(p, &m);
  // PAD carries the end colours on past the ramp, including the area inside a radial gradient's
  // inner circle.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, p);
  *pattern = p;
  return true;
}

bool NVGcontext::setImageSource(const NVGpaint& paint, float alpha, cairo_pattern_t** pattern, float* paintAlpha)
{
  if (paint.image <= 0 || paint.image > static_cast<int>(images.size()) || !images[paint.image - 1].surface)
    return false;
  const vg::Image& image = images[paint.image - 1];
  cairo_matrix_t m;
  // A zero extent would be divided by just below.
  if (!paintMatrix(paint, devicePxRatio, &m) || paint.extent[0] == 0 || paint.extent[1] == 0)
    return false;
  cairo_matrix_t toPixels;
  cairo_matrix_init_scale(&toPixels, image.width / paint.extent[0], image.height / paint.extent[1]);
  // Cairo applies the first operand first: device pixels to paint space, then paint space to image
  // pixels. A 100-pixel image drawn 50 units wide gets a factor of 2.
  cairo_matrix_multiply(&m, &m, &toPixels);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(image.surface);
  cairo_pattern_set_matrix(p, &m);
  // Cairo's extend mode covers both axes at once, so tiling needs both flags; with one alone the
  // edge pixels are extended.
  bool repeat = (image.flags & NVG_IMAGE_REPEATX) && (image.flags & NVG_IMAGE_REPEATY);
  cairo_pattern_set_extend(p, repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(p, image.flags & NVG_IMAGE_NEAREST ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_set_source(cr, p);
  *pattern = p;
  *paintAlpha = clampf(paint.innerColor.a, 0, 1) * alpha;
  // The alpha goes back separately because a surface pattern has none of its own. Even when this
  // is false the pattern has been handed over and must still be destroyed.
  return *paintAlpha > 0;
}

bool NVGcontext::setColorSource(const NVGcolor& c, float alpha)
{
  float a = c.a * alpha;
  if (a <= 0)
    return false;
  cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
  return true;
}
