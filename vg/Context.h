#pragma once
// Inside of the drawing layer: the context, its state, path and fonts. Only vg/ sources include this.
// The context's members are defined by concern: Context.cpp (lifetime, layer, frames), State.cpp
// (state, transforms, scissor), Paths.cpp, Paints.cpp (colours, paints, images), BoxGradient.cpp and
// Text.cpp; the two targets are ImageCompositor.cpp and GLCompositor.cpp.
#include <cairo.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vg/VG.h"

namespace vg {

enum PaintKind { kPaintColor = 0, kPaintLinear, kPaintRadial, kPaintBox, kPaintImage };

/// Integer rectangle in device pixels, [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  void unite(const PixelRect& r);
  PixelRect intersected(const PixelRect& r) const;
  /// Smallest pixel rectangle covering the float box, grown by margin pixels.
  static PixelRect covering(double minx, double miny, double maxx, double maxy, double margin);
};

struct Scissor {
  float xform[6];
  float extent[2]; // half-size; extent[0] < 0 means no scissor
};

struct State {
  NVGpaint fill;
  NVGpaint stroke;
  float strokeWidth;
  float miterLimit;
  int lineJoin;
  int lineCap;
  float alpha;
  float xform[6];
  Scissor scissor;
  float fontSize;
  float letterSpacing;
  float lineHeight;
  float fontBlur;
  int textAlign;
  int fontId;
};

/// One segment of a sub-path in device pixels: a line to (x, y) or a cubic through c1, c2 to (x, y).
struct Segment {
  float c1x, c1y, c2x, c2y, x, y;
  bool cubic;
};

struct SubPath {
  int first = 0;        // index of its first segment
  int count = 0;        // segment count
  float sx = 0, sy = 0; // start point
  double area2 = 0;     // twice the signed area of the open contour, without the closing line
  int winding = NVG_SOLID;
  bool closed = false;
};

struct Glyph {
  unsigned index = 0; // glyph index in its font's face
  // In units of the font size (the ascender-to-descender height), y down from the baseline.
  float advance = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct FontFile;
struct FtLibrary;

struct Font {
  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();

  std::string name;
  std::shared_ptr<FontFile> file;                    // data and the face used for metrics
  cairo_font_face_t* cairoFace = nullptr;            // owns a second face for cairo's rasterising
  float ascender = 0, descender = 0, lineHeight = 0; // in units of the font size
  float emPerSize = 1;                               // em size for a font size of 1
  bool hasKerning = false;
  std::array<Glyph, 128> ascii{};
  std::array<bool, 128> asciiLoaded{};
  std::unordered_map<uint32_t, Glyph> others;
};

/// One laid-out glyph of a text run, in logical units.
struct LaidGlyph {
  const char* str;
  const char* next;
  uint32_t codepoint;
  const Glyph* glyph;
  float x, nextx; // pen position and the position after the advance (and letter spacing)
};

struct Image {
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0, flags = 0;
};

/// Where a flush sends the layer's pixels.
class Compositor {
public:
  virtual ~Compositor() = default;
  /// Blends the region of the premultiplied ARGB32 layer over the target.
  virtual void composite(const unsigned char* data, int stride, int width, int height, const PixelRect& region) = 0;
  virtual uint32_t* pixels(int* width, int* height, int* stride) = 0;
};

std::unique_ptr<Compositor> makeImageCompositor(int width, int height);
/// A new image surface, or null when the size is refused or memory is short.
cairo_surface_t* createImageSurface(cairo_format_t format, int width, int height);
std::unique_ptr<Compositor> makeGLCompositor();

} // namespace vg

struct NVGcontext {
  NVGcontext(std::unique_ptr<vg::Compositor> compositor);
  ~NVGcontext();

  static constexpr int kMaxStates = 32;

  // Target and layer.
  std::unique_ptr<vg::Compositor> compositor;
  cairo_surface_t* layer = nullptr; // premultiplied ARGB32, framebuffer size
  cairo_t* cr = nullptr;
  int layerWidth = 0, layerHeight = 0;
  float devicePxRatio = 1;
  vg::PixelRect dirty; // drawn since the last flush

  // State stack.
  std::array<vg::State, kMaxStates> states;
  int nstates = 0;
  vg::State& state() { return states[nstates - 1]; }

  // Path, in device pixels.
  std::vector<vg::Segment> segments;
  std::vector<vg::SubPath> subpaths;
  float lastX = 0, lastY = 0; // current point
  float pathMinX = 0, pathMinY = 0, pathMaxX = 0, pathMaxY = 0;

  // Scissor last applied to cairo's clip.
  bool clipValid = false;
  vg::Scissor appliedScissor{};
  float appliedRatio = 0;

  // Box gradients are rasterised into this layer-sized scratch image.
  cairo_surface_t* gradientScratch = nullptr;
  // Blurred text is drawn into this layer-sized alpha scratch image.
  cairo_surface_t* blurScratch = nullptr;
  cairo_t* blurCr = nullptr;
  std::vector<float> blurLine;
  static constexpr int kBoxRampSteps = 1024;      // far finer than 8-bit colour resolves
  std::array<uint32_t, kBoxRampSteps + 1> ramp{}; // a box gradient's colours, premultiplied

  std::vector<vg::Image> images; // by id - 1

  // Text.
  std::shared_ptr<vg::FtLibrary> freetype;
  std::vector<std::unique_ptr<vg::Font>> fonts;
  std::vector<vg::LaidGlyph> run;
  std::vector<cairo_glyph_t> cairoGlyphs;
  cairo_font_options_t* fontOptions = nullptr;

  bool ensureLayer(int width, int height);
  void releaseLayer();
  void createLayerContext();
  /// Creates a layer-sized scratch image of the format unless there is one; false when memory is short.
  bool ensureScratch(cairo_surface_t*& scratch, cairo_format_t format);
  void clearLayerRegion(const vg::PixelRect& r);
  void flush();

  // Device transform of the current state: pixel ratio times the state transform.
  void deviceXform(float* out) const;
  void applyScissorClip();
  /// Device bounds of the current scissor, or the whole layer.
  vg::PixelRect scissorBounds() const;
  bool scissorEmpty() const;
  void markDirty(const vg::PixelRect& r);
  vg::PixelRect layerRect() const { return {0, 0, layerWidth, layerHeight}; }

  void addPoint(float x, float y);
  void replayPath(bool forFill);
  /// Sets cairo's source to the paint (alpha multiplied in); false when nothing would show.
  bool setSource(const NVGpaint& paint, const vg::PixelRect& region, cairo_pattern_t** pattern, float* paintAlpha);
  // The sources of each paint kind, given the clamped global alpha.
  bool setGradientSource(const NVGpaint& paint, float alpha, cairo_pattern_t** pattern);
  bool setBoxGradientSource(const NVGpaint& paint, const vg::PixelRect& region, float alpha);
  bool setImageSource(const NVGpaint& paint, float alpha, cairo_pattern_t** pattern, float* paintAlpha);
  bool setColorSource(const NVGcolor& color, float alpha);

  // Text.
  vg::Font* currentFont();
  const vg::Glyph* glyphFor(vg::Font& font, uint32_t codepoint);
  float kerning(vg::Font& font, const vg::Glyph* left, const vg::Glyph* right);
  /// Lays out [string, end) at pen x with letter spacing; fills `run`; returns the end pen x.
  float layoutRun(vg::Font& font, float size, float spacing, float x, const char* string, const char* end);
  float verticalAlignOffset(const vg::Font& font, float size, int align) const;
  /// Draws `run` shifted by (dx, baseline y) in the fill colour.
  void drawRun(vg::Font& font, float size, float dx, float y);
};
