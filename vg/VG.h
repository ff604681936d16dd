#pragma once
// Vector drawing for the toolkit and the editor, with the calls and meaning of the nanovg API.
//
// Drawing happens in logical units inside a frame begun at a window size and pixel ratio. Everything
// drawn goes into a software layer (cairo, FreeType underneath) that is composited, premultiplied,
// onto the target at nvgEndFrame or nvgFlush; drawing may go on after either and lands on top of
// whatever the target received in between (a GL canvas, for instance). Two targets exist: the
// current OpenGL framebuffer (nvgCreateGL3) and a plain image with no window (vgCreateImageContext),
// whose pixels can be read back.
//
// A context is used by one thread at a time. Nothing here needs cairo, FreeType or GL headers.
#include <cstdint>

struct NVGcontext;

/// Colour with non-premultiplied components in 0..1.
struct NVGcolor {
  float r, g, b, a;
};

/// A fill or stroke source made by the gradient and pattern functions. Treat it as opaque.
struct NVGpaint {
  float xform[6];  // paint space to logical space
  float extent[2]; // box half-size, image size
  float radius;
  float feather;
  NVGcolor innerColor;
  NVGcolor outerColor;
  int image;
  int kind; // one of the internal paint kinds
};

enum NVGwinding {
  NVG_CCW = 1, // winding of solid shapes
  NVG_CW = 2,  // winding of holes
};

enum NVGsolidity {
  NVG_SOLID = 1,
  NVG_HOLE = 2,
};

enum NVGlineCap {
  NVG_BUTT,
  NVG_ROUND,
  NVG_SQUARE,
  NVG_BEVEL,
  NVG_MITER,
};

enum NVGalign {
  // Horizontal: where x lies on the text.
  NVG_ALIGN_LEFT = 1 << 0,
  NVG_ALIGN_CENTER = 1 << 1,
  NVG_ALIGN_RIGHT = 1 << 2,
  // Vertical: where y lies on the text.
  NVG_ALIGN_TOP = 1 << 3,
  NVG_ALIGN_MIDDLE = 1 << 4,
  NVG_ALIGN_BOTTOM = 1 << 5,
  NVG_ALIGN_BASELINE = 1 << 6, // default
};

enum NVGimageFlags {
  NVG_IMAGE_GENERATE_MIPMAPS = 1 << 0, // accepted, no effect
  NVG_IMAGE_REPEATX = 1 << 1,
  NVG_IMAGE_REPEATY = 1 << 2,
  NVG_IMAGE_FLIPY = 1 << 3,
  NVG_IMAGE_PREMULTIPLIED = 1 << 4,
  NVG_IMAGE_NEAREST = 1 << 5,
};

/// Creation flags of the GL context; accepted for compatibility (drawing is always antialiased).
enum NVGcreateFlags {
  NVG_ANTIALIAS = 1 << 0,
  NVG_STENCIL_STROKES = 1 << 1,
  NVG_DEBUG = 1 << 2,
};

struct NVGglyphPosition {
  const char* str;  // start of the glyph's code point in the input
  float x;          // pen position of the glyph
  float minx, maxx; // horizontal extent: the larger of ink and advance
};

struct NVGtextRow {
  const char* start; // first byte of the row
  const char* end;   // one past the row's last byte (trailing white space excluded)
  const char* next;  // first byte of the next row
  float width;       // advance width of the row
  float minx, maxx;  // ink extent of the row, relative to its start
};

// ---- Contexts ---------------------------------------------------------------------------------

/// A context on a fresh transparent image of width x height device pixels (no window, no GL).
/// Null when the size is not positive or memory is short.
NVGcontext* vgCreateImageContext(int width, int height);
/// A context that composites into the OpenGL 3.3 framebuffer current at each flush. Needs a current
/// GL 3.3 core context at creation (shaders are compiled once here); null when there is none or the
/// shaders fail.
NVGcontext* nvgCreateGL3(int flags);
/// Deletes a GL context; its GL context must be current.
void nvgDeleteGL3(NVGcontext* ctx);
/// Deletes any context (a GL one needs its GL context current). Null is ignored.
void vgDeleteContext(NVGcontext* ctx);

/// The image of an image context: premultiplied ARGB32 words in native byte order, rows of stride
/// bytes. Written by each flush; a caller may write into it between flushes (as a GL drawing would
/// write into the framebuffer). Null for a GL context.
uint32_t* vgImagePixels(NVGcontext* ctx, int* width, int* height, int* stride);
/// One pixel of an image context as premultiplied 8-bit RGBA; false outside the image or for a GL
/// context.
bool vgReadPixel(NVGcontext* ctx, int x, int y, unsigned char rgba[4]);

// ---- Frames -----------------------------------------------------------------------------------

/// Begins a frame of the given logical size; the target is windowWidth x windowHeight logical units,
/// each devicePixelRatio device pixels wide. Resets the state stack and the path.
void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
/// Drops what was drawn since the last flush.
void nvgCancelFrame(NVGcontext* ctx);
/// Composites what was drawn since the last flush onto the target. State and path are kept, so
/// drawing may go on and is composited at the next nvgFlush or nvgEndFrame.
void nvgEndFrame(NVGcontext* ctx);
/// Mid-frame flush: composites what was drawn so far; later drawing lands on top of the target.
void nvgFlush(NVGcontext* ctx);

// ---- Colours ----------------------------------------------------------------------------------

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b);
NVGcolor nvgRGBf(float r, float g, float b);
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGBAf(float r, float g, float b, float a);
/// Linear mix of two colours, u clamped to 0..1.
NVGcolor nvgLerpRGBA(NVGcolor c0, NVGcolor c1, float u);
NVGcolor nvgTransRGBA(NVGcolor c, unsigned char a);
NVGcolor nvgTransRGBAf(NVGcolor c, float a);
/// Hue in turns (wrapped to 0..1), saturation and lightness in 0..1.
NVGcolor nvgHSL(float h, float s, float l);
NVGcolor nvgHSLA(float h, float s, float l, unsigned char a);

// ---- State ------------------------------------------------------------------------------------

/// Pushes a copy of the whole state (paints, stroke, alpha, transform, scissor, text); at most 32.
void nvgSave(NVGcontext* ctx);
void nvgRestore(NVGcontext* ctx);
/// Resets the current state to the defaults (white fill, black stroke of width 1, miter joins, butt
/// caps, alpha 1, identity, no scissor, font 0 at size 16, left and baseline alignment).
void nvgReset(NVGcontext* ctx);

void nvgStrokeColor(NVGcontext* ctx, NVGcolor color);
void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint);
void nvgFillColor(NVGcontext* ctx, NVGcolor color);
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint);
void nvgMiterLimit(NVGcontext* ctx, float limit);
void nvgStrokeWidth(NVGcontext* ctx, float size);
/// NVG_BUTT, NVG_ROUND or NVG_SQUARE.
void nvgLineCap(NVGcontext* ctx, int cap);
/// NVG_MITER, NVG_ROUND or NVG_BEVEL.
void nvgLineJoin(NVGcontext* ctx, int join);
/// Multiplies the alpha of everything drawn afterwards.
void nvgGlobalAlpha(NVGcontext* ctx, float alpha);

// ---- Transforms -------------------------------------------------------------------------------
// A transform [a b c d e f] maps (x, y) to (a x + c y + e, b x + d y + f). Each call below applies its
// transform before the current one (in the current coordinate system).

void nvgResetTransform(NVGcontext* ctx);
void nvgTransform(NVGcontext* ctx, float a, float b, float c, float d, float e, float f);
void nvgTranslate(NVGcontext* ctx, float x, float y);
/// Angle in radians, clockwise on screen.
void nvgRotate(NVGcontext* ctx, float angle);
void nvgSkewX(NVGcontext* ctx, float angle);
void nvgSkewY(NVGcontext* ctx, float angle);
void nvgScale(NVGcontext* ctx, float x, float y);
void nvgCurrentTransform(NVGcontext* ctx, float* xform);
void nvgTransformPoint(float* dstx, float* dsty, const float* xform, float srcx, float srcy);
/// False (and the identity in dst) when src cannot be inverted.
bool nvgTransformInverse(float* dst, const float* src);
float nvgDegToRad(float deg);
float nvgRadToDeg(float rad);

// ---- Images -----------------------------------------------------------------------------------

/// An image from w x h RGBA pixels (non-premultiplied unless NVG_IMAGE_PREMULTIPLIED); 0 on failure.
int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data);
void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data);
void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h);
void nvgDeleteImage(NVGcontext* ctx, int image);

// ---- Paints -----------------------------------------------------------------------------------
// Paints are given in the coordinates current at nvgFillPaint/nvgStrokePaint time.

/// Colour ramp from icol at (sx, sy) to ocol at (ex, ey), constant beyond both ends.
NVGpaint nvgLinearGradient(NVGcontext* ctx, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol);
/// Feathered rounded rectangle (x, y, w, h, radius r): icol inside, ocol outside, ramping over
/// `f` across the rectangle's edge (from f/2 inside to f/2 outside). The usual drop shadow.
NVGpaint nvgBoxGradient(NVGcontext* ctx, float x, float y, float w, float h, float r, float f, NVGcolor icol,
                        NVGcolor ocol);
/// Ramp from icol at radius inr to ocol at radius outr around (cx, cy).
NVGpaint nvgRadialGradient(NVGcontext* ctx, float cx, float cy, float inr, float outr, NVGcolor icol, NVGcolor ocol);
/// The image stretched over (ox, oy, ex, ey), rotated by angle around (ox, oy), with alpha.
NVGpaint nvgImagePattern(NVGcontext* ctx, float ox, float oy, float ex, float ey, float angle, int image, float alpha);

// ---- Scissor ----------------------------------------------------------------------------------
// The scissor clips every later drawing to a rectangle given in the current coordinates. It is part
// of the state, separate from the path.

void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h);
/// Intersects the scissor with a rectangle; the result is the rectangle, in the current coordinates,
/// that bounds the intersection (so it stays a rectangle under rotations).
void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h);
void nvgResetScissor(NVGcontext* ctx);

// ---- Paths ------------------------------------------------------------------------------------
// A path is made of sub-paths, each begun by a move or a shape call. It stays until the next
// nvgBeginPath, so one path can be filled and stroked. Points are transformed when given.

void nvgBeginPath(NVGcontext* ctx);
void nvgMoveTo(NVGcontext* ctx, float x, float y);
void nvgLineTo(NVGcontext* ctx, float x, float y);
void nvgBezierTo(NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y);
void nvgQuadTo(NVGcontext* ctx, float cx, float cy, float x, float y);
/// Arc around (cx, cy) from angle a0 to a1 (radians) in direction NVG_CW (increasing angles) or
/// NVG_CCW; joined to the current sub-path by a line when there is one.
void nvgArc(NVGcontext* ctx, float cx, float cy, float r, float a0, float a1, int dir);
/// Negative sizes extend left or up.
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h);
/// A radius below 0.1 (negative included) gives a plain rectangle.
void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r);
void nvgEllipse(NVGcontext* ctx, float cx, float cy, float rx, float ry);
void nvgCircle(NVGcontext* ctx, float cx, float cy, float r);
void nvgClosePath(NVGcontext* ctx);
/// Marks the current sub-path solid (NVG_SOLID / NVG_CCW) or a hole (NVG_HOLE / NVG_CW). Fills count
/// solids +1 and holes -1 and paint where the sum is not zero, whatever the direction of drawing.
void nvgPathWinding(NVGcontext* ctx, int dir);
void nvgFill(NVGcontext* ctx);
void nvgStroke(NVGcontext* ctx);

// ---- Text -------------------------------------------------------------------------------------
// Font sizes follow the drawing library's convention: the size is the font's ascender-to-descender
// height. A code point that the font lacks is drawn with a close substitute of that font when it has
// one (U+274C as U+2715, ...), else as the font's missing-glyph box.

/// Registers a TrueType or OpenType font under a name; the data is copied (and freed here when
/// freeData is set). Returns its id, or -1 when the data is no font.
int nvgCreateFontMem(NVGcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData);
/// Id of the first font registered under the name, or -1.
int nvgFindFont(NVGcontext* ctx, const char* name);
void nvgFontSize(NVGcontext* ctx, float size);
/// Blur radius of the glyphs, in logical units.
void nvgFontBlur(NVGcontext* ctx, float blur);
void nvgTextLetterSpacing(NVGcontext* ctx, float spacing);
/// Line spacing of text boxes, as a multiple of the font's line height.
void nvgTextLineHeight(NVGcontext* ctx, float lineHeight);
/// NVG_ALIGN_* flags, one horizontal and one vertical.
void nvgTextAlign(NVGcontext* ctx, int align);
void nvgFontFaceId(NVGcontext* ctx, int font);
/// Selects a font by name; an unknown name selects no font, and text calls then draw nothing.
void nvgFontFace(NVGcontext* ctx, const char* font);

/// Draws text (UTF-8, up to end or the terminating zero when end is null) at (x, y) as aligned.
/// Returns the x where a following text would start.
float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end);
/// Draws text broken into rows of at most breakRowWidth; each row is aligned horizontally inside
/// (x, x + breakRowWidth); rows are lineHeight x the font's line height apart.
void nvgTextBox(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end);
/// Bounds [xmin, ymin, xmax, ymax] of the text as nvgText would draw it (ink horizontally, the line
/// vertically); returns its advance width.
float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds);
/// Bounds [xmin, ymin, xmax, ymax] of the text as nvgTextBox would draw it.
void nvgTextBoxBounds(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end,
                      float* bounds);
/// Positions of up to maxPositions glyphs as nvgText would place them; returns their number.
int nvgTextGlyphPositions(NVGcontext* ctx, float x, float y, const char* string, const char* end,
                          NVGglyphPosition* positions, int maxPositions);
/// Ascender (above the baseline, positive), descender (negative) and line height of the current
/// font and size. Any pointer may be null.
void nvgTextMetrics(NVGcontext* ctx, float* ascender, float* descender, float* lineh);
/// Breaks text into rows no wider than breakRowWidth: at new lines, between words, and inside a word
/// that is wider than a row; white space at the start of a row is skipped. Returns the row count.
int nvgTextBreakLines(NVGcontext* ctx, const char* string, const char* end, float breakRowWidth, NVGtextRow* rows,
                      int maxRows);
