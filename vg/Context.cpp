// The context itself: its lifetime, the layer it draws into, flushing the layer to the target, and
// the frame calls. State, paths, paints and text live in their own files.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vg/Context.h"
#include "vg/Geometry.h"

using vg::kMaxLayerSide;
using vg::PixelRect;

// ---- Pixel rectangles and images --------------------------------------------------------------

namespace vg {

// Grows this rectangle to the bounding box of both. Empty ones are handled apart because their
// corners mean nothing: the default {0, 0, 0, 0} united with {10, 10, 20, 20} must give the
// latter, not a box stretched to the origin.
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

// Rectangles that don't meet give crossed edges, which empty() reports: x ranges [0, 4) and [6, 9)
// give x0 = 6, x1 = 4. Check empty() before using a width or height.
PixelRect PixelRect::intersected(const PixelRect& r) const
{
  return {std::max(x0, r.x0), std::max(y0, r.y0), std::min(x1, r.x1), std::min(y1, r.y1)};
}

PixelRect PixelRect::covering(double minx, double miny, double maxx, double maxy, double margin)
{
  // Converting an out-of-range double to int is undefined, so values are clamped first. Rounding
  // goes outwards: 2.3 to 5.1 with margin 1 becomes [1, 7).
  auto lo = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e7, 1e7)); };
  auto hi = [](double v) { return static_cast<int>(std::clamp(std::ceil(v), -1e7, 1e7)); };
  if (!(minx <= maxx) || !(miny <= maxy)) // also catches NaN
    return {};
  return {lo(minx - margin), lo(miny - margin), hi(maxx + margin), hi(maxy + margin)};
}

cairo_surface_t* createImageSurface(cairo_format_t format, int width, int height)
{
  cairo_surface_t* s = cairo_image_surface_create(format, width, height);
  // cairo reports failure through an error surface rather than a null pointer, and that surface is
  // turned into null here.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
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
  // state() reads states[nstates - 1], so a state has to be pushed before the reset can fill it.
  nstates = 0;
  nvgSave(this);
  nvgReset(this);
}

NVGcontext::~NVGcontext()
{
  for (vg::Image& image : images)
    if (image.surface)
      cairo_surface_destroy(image.surface);
  releaseLayer();
  fonts.clear(); // before the font options and the FreeType library
  cairo_font_options_destroy(fontOptions);
}

// Nulling each pointer makes a repeated call harmless and lets ensureScratch create scratch images
// at the next layer's size. The layer's stored size is left to the caller.
void NVGcontext::releaseLayer()
{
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
}

// Overwrites cr without destroying it, so the old context must already be gone. A new cairo
// context starts from defaults, hence the settings made here.
void NVGcontext::createLayerContext()
{
  cr = cairo_create(layer);
  cairo_set_font_options(cr, fontOptions);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// Leaves a fully transparent layer of the clamped size and returns true, or returns false with no
// layer when a side is zero or allocation fails.
bool NVGcontext::ensureLayer(int width, int height)
{
  width = std::clamp(width, 0, kMaxLayerSide);
  height = std::clamp(height, 0, kMaxLayerSide);
  if (layer && width == layerWidth && height == layerHeight) {
    // Pixels outside the dirty region are still transparent, so a layer of unchanged size needs
    // only that part cleared.
    clearLayerRegion(dirty);
    dirty = {};
    return true;
  }
  releaseLayer();
  // The size stays zero until the new layer exists, so after a failure layerRect() is empty and
  // flush() has nothing to send.
  layerWidth = layerHeight = 0;
  dirty = {};
  clipValid = false;
  if (width == 0 || height == 0)
    return false;
  layer = vg::createImageSurface(CAIRO_FORMAT_ARGB32, width, height);
  if (!layer)
    return false;
  createLayerContext();
  layerWidth = width;
  layerHeight = height;
  return true;
}

bool NVGcontext::ensureScratch(cairo_surface_t*& scratch, cairo_format_t format)
{
  // An existing scratch image is returned whatever its format and with its old contents, so each
  // pointer must be used with one format.
  if (!scratch)
    scratch = vg::createImageSurface(format, layerWidth, layerHeight);
  return scratch != nullptr;
}

void NVGcontext::clearLayerRegion(const PixelRect& region)
{
  PixelRect r = region.intersected(layerRect());
  if (!layer || r.empty())
    return;
  // The pixels are written behind cairo's back: it must finish pending drawing before this, and be
  // told of the change afterwards.
  cairo_surface_flush(layer);
  unsigned char* data = cairo_image_surface_get_data(layer);
  int stride = cairo_image_surface_get_stride(layer);
  for (int y = r.y0; y < r.y1; ++y)
    std::memset(data + std::size_t(y) * stride + std::size_t(r.x0) * 4, 0, std::size_t(r.x1 - r.x0) * 4);
  cairo_surface_mark_dirty_rectangle(layer, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
}

// Sends the dirty part to the target and then clears it. Without the clearing, translucent pixels
// would be blended a second time by the next flush.
void NVGcontext::flush()
{
  // A cairo context stops drawing for good after an error; start a fresh one so a bad value given
  // once cannot blank every later frame.
  for (cairo_t** c : {&cr, &blurCr})
    if (*c && cairo_status(*c) != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(*c);
      *c = nullptr;
      // Only the layer's context is replaced at once; blurCr stays null. The new context has no
      // clip, so the scissor recorded as applied no longer holds.
      if (c == &cr) {
        createLayerContext();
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

// Uses the scissor of the current state, so call it while the state that did the drawing is still
// current.
void NVGcontext::markDirty(const PixelRect& r) { dirty.unite(r.intersected(scissorBounds())); }

// ---- Public: contexts and frames --------------------------------------------------------------

NVGcontext* vgCreateImageContext(int width, int height)
{
  // Oversized requests are refused because ensureLayer would clamp them, leaving a layer smaller
  // than the target.
  if (width <= 0 || height <= 0 || width > kMaxLayerSide || height > kMaxLayerSide)
    return nullptr;
  auto ctx = new NVGcontext(vg::makeImageCompositor(width, height));
  if (!ctx->ensureLayer(width, height)) {
    delete ctx;
    return nullptr;
  }
  return ctx;
}

void vgDeleteContext(NVGcontext* ctx) { delete ctx; }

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
  // The stride is in bytes and the index in 32-bit words: with stride 400, pixel (3, 2) is word 2
  // * 100 + 3 = 203.
  uint32_t v = p[std::size_t(y) * (stride / 4) + x];
  // The word holds alpha in its top byte, then red, green and blue: 0x80402010 gives rgba 64, 32,
  // 16, 128.
  rgba[0] = v >> 16 & 255, rgba[1] = v >> 8 & 255, rgba[2] = v & 255, rgba[3] = v >> 24;
  return true;
}

void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio)
{
  // Written as a negated comparison so that NaN is caught along with zero and negative ratios.
  if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio))
    devicePixelRatio = 1;
  // Discards states left by unbalanced saves in the previous frame.
  ctx->nstates = 0;
  nvgSave(ctx);
  nvgReset(ctx);
  nvgBeginPath(ctx);
  ctx->devicePxRatio = devicePixelRatio;
  auto side = [&](float v) {
    // The layer is sized in device pixels: a width of 100.3 at ratio 1.5 is 150.45, rounded to
    // 150. Non-finite sizes become 0, which gives no layer.
    double px = std::isfinite(v) ? std::round(static_cast<double>(v) * devicePixelRatio) : 0;
    return static_cast<int>(std::clamp(px, 0.0, static_cast<double>(kMaxLayerSide)));
  };
  ctx->ensureLayer(side(windowWidth), side(windowHeight));
  ctx->clipValid = false;
}

// Drops what was drawn since the last flush; anything flushed earlier in the frame stays on the
// target.
void nvgCancelFrame(NVGcontext* ctx)
{
  ctx->clearLayerRegion(ctx->dirty);
  ctx->dirty = {};
}

void nvgEndFrame(NVGcontext* ctx) { ctx->flush(); }

// Can be called in mid-frame, since flushing leaves the state stack and the current path alone.
void nvgFlush(NVGcontext* ctx) { ctx->flush(); }
