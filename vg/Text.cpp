// Fonts and text of the drawing layer: FreeType for metrics, cairo for the glyphs.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vg/Context.h"
#include "vg/Geometry.h"

using vg::PixelRect;

namespace vg {

/// FreeType libraries and faces are created and released under one lock: cairo releases its faces
/// from its own caches, possibly on another context's thread.
std::mutex& freetypeMutex()
{
  // A function-local static is built on first use, so a lock taken during start-up still finds it
  // ready. It is not recursive: code that holds it must not drop the last reference to an
  // FtLibrary or a FontFile, whose destructors lock it again.
  static std::mutex m;
  return m;
}

struct FtLibrary {
  FT_Library library = nullptr;
  ~FtLibrary()
  {
    std::lock_guard<std::mutex> lock(freetypeMutex());
    if (library)
      FT_Done_FreeType(library);
  }
};

/// One FreeType face over shared font bytes. The library outlives every face made from it.
struct FontFile {
  // FreeType reads a memory face straight from this buffer and keeps no copy, so the bytes must
  // stay until FT_Done_Face has run. Members are destroyed after the destructor body, when its
  // lock is already released, so a last reference to the library can lock again in ~FtLibrary.
  std::shared_ptr<const std::vector<unsigned char>> bytes;
  std::shared_ptr<FtLibrary> library;
  FT_Face face = nullptr;
  ~FontFile()
  {
    std::lock_guard<std::mutex> lock(freetypeMutex());
    if (face)
      FT_Done_Face(face);
  }
};

// This drops only our reference. cairo may keep the face in its caches, and the FontFile tied to
// it goes when cairo lets go of the face.
Font::~Font()
{
  if (cairoFace)
    cairo_font_face_destroy(cairoFace);
}

} // namespace vg

namespace {

// cairo compares the address of the key, so its content does not matter.
const cairo_user_data_key_t kFontFileKey{};

/// Close stand-ins for code points that a font may lack, tried in order.
struct Substitute {
  uint32_t missing, replacement;
};
// clang-format off
constexpr Substitute kSubstitutes[] = {
    {0x274C, 0x2715}, // cross mark: multiplication x
    {0x274C, 0x2716}, //   or heavy multiplication x
    {0x2717, 0x2715}, // ballot x
    {0x2718, 0x2716}, // heavy ballot x
    {0x2716, 0x2715}, // heavy multiplication x
    {0x2715, 0x2716}, // multiplication x
    {0x2714, 0x2713}, // heavy check mark
    {0x2705, 0x2713}, // white heavy check mark
    {0x2713, 0x2714}, // check mark
    {0x00A0, 0x0020}, // no-break space
    {0x2212, 0x002D}, // minus sign
};
// clang-format on

std::unique_ptr<vg::FontFile> openFace(const std::shared_ptr<const std::vector<unsigned char>>& bytes,
                                       const std::shared_ptr<vg::FtLibrary>& library)
{
  auto file = std::make_unique<vg::FontFile>();
  file->bytes = bytes;
  file->library = library;
  {
    std::lock_guard<std::mutex> lock(vg::freetypeMutex());
    if (FT_New_Memory_Face(library->library, bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &file->face) != 0)
      file->face = nullptr;
  }
  // Released outside the lock: the face's destructor takes it.
  if (!file->face || !FT_IS_SCALABLE(file->face))
    return nullptr;
  FT_Select_Charmap(file->face, FT_ENCODING_UNICODE);
  return file;
}

// Called by cairo when it destroys the font face. The FontFile destructor takes the FreeType lock,
// so cairo_font_face_destroy must not be called with that lock held.
void releaseFontFile(void* file) { delete static_cast<vg::FontFile*>(file); }

/// Decodes one code point and advances p. A byte that starts no valid UTF-8 sequence stands for the
/// Latin-1 character of its value, so that single bytes typed into text fields still show.
uint32_t decodeUtf8(const char*& p, const char* end)
{
  // Needs p < end. The cast keeps bytes from 0x80 up from turning negative where char is signed.
  uint32_t c0 = static_cast<unsigned char>(*p++);
  if (c0 < 0x80)
    return c0;
  // n counts the continuation bytes, and least is the smallest value that needs this length. For
  // E2 9C 95, n is 2 and cp starts at 2, becomes 0x9C after the second byte and 0x2715 after the
  // third.
  int n;
  uint32_t cp, least;
  if ((c0 & 0xE0) == 0xC0)
    n = 1, cp = c0 & 0x1F, least = 0x80;
  else if ((c0 & 0xF0) == 0xE0)
    n = 2, cp = c0 & 0x0F, least = 0x800;
  else if ((c0 & 0xF8) == 0xF0)
    n = 3, cp = c0 & 0x07, least = 0x10000;
  else
    return c0;
  // A sequence cut off by the end gives its lead byte alone. p has already moved past that byte,
  // so a caller's loop always advances.
  if (end - p < n)
    return c0;
  for (int i = 0; i < n; ++i) {
    uint32_t c = static_cast<unsigned char>(p[i]);
    // Only the lead byte is consumed here; the bytes after it are decoded again on their own.
    if ((c & 0xC0) != 0x80)
      return c0;
    cp = cp << 6 | (c & 0x3F);
  }
  // Rejects overlong forms, values past the Unicode range and surrogates. C0 80 would decode to 0,
  // which is below 0x80, so it yields 0xC0 instead.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return c0;
  p += n;
  return cp;
}

const char* stringEnd(const char* string, const char* end) { return end ? end : string + std::strlen(string); }

bool hasInk(const vg::Glyph* g) { return g->x1 > g->x0 && g->y1 > g->y0; }

/// Recursive exponential smoothing down the columns of a rows x cols image, forward and back, twice:
/// close to a Gaussian. All columns advance together, so the work vectorises.
void blurColumns(float* v, int rows, int cols, float a, float* z)
{
  // z holds one running value per column and needs room for cols floats. Starting each sweep at
  // zero treats everything outside the image as transparent. With a = 0.5 the column 0, 8, 0
  // becomes 0, 4, 2 going down and 1.25, 2.5, 1 coming back up; a = 1 changes nothing.
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(z, z + cols, 0.0f);
    for (int y = 0; y < rows; ++y) {
      float* row = v + std::size_t(y) * cols;
      for (int x = 0; x < cols; ++x)
        row[x] = z[x] += a * (row[x] - z[x]);
    }
    std::fill(z, z + cols, 0.0f);
    for (int y = rows - 1; y >= 0; --y) {
      float* row = v + std::size_t(y) * cols;
      for (int x = 0; x < cols; ++x)
        row[x] = z[x] += a * (row[x] - z[x]);
    }
  }
}

/// Blurs the region of an A8 image; radius in pixels spreads like a box of that half-width.
void blurAlpha(unsigned char* data, int stride, const PixelRect& r, float radius, std::vector<float>& buffer)
{
  const int w = r.x1 - r.x0, h = r.y1 - r.y0;
  const std::size_t n = std::size_t(w) * h;
  // A box of half-width r has standard deviation r / sqrt(3), hence the factor.
  float sigma = radius * 0.57735f;
  // The variance formula solved for a gives 2 (sqrt(1 + s2) - 1) / s2. A radius of 3 gives s2 = 3
  // and a = 2/3, and 4 (1/3) / (4/9) is 3 again. A tiny s2 would divide by almost zero, so a is
  // then 1, which means no blur.
  float s2 = sigma * sigma;
  // Forward and back twice has variance 4 (1 - a) / a^2.
  float a = s2 > 1e-6f ? 2 * (std::sqrt(1 + s2) - 1) / s2 : 1;
  // z serves w columns in the first blur and h in the second, so it gets the larger of the two.
  // The pointers are taken after the resize, which may move the buffer.
  buffer.resize(2 * n + std::size_t(std::max(w, h)));
  float* image = buffer.data();  // h rows of w
  float* transposed = image + n; // w rows of h
  float* z = transposed + n;     // one running value per column
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image[std::size_t(y) * w + x] = data[std::size_t(r.y0 + y) * stride + r.x0 + x];
  blurColumns(image, h, w, a, z);
  // Transposing turns rows into columns, so the horizontal blur can use the same column routine.
  // The result is written back through swapped indices.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      transposed[std::size_t(x) * h + y] = image[std::size_t(y) * w + x];
  blurColumns(transposed, w, h, a, z);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      data[std::size_t(r.y0 + y) * stride + r.x0 + x] =
          static_cast<unsigned char>(std::clamp(transposed[std::size_t(x) * h + y] + 0.5f, 0.0f, 255.0f));
}

enum CharKind { kSpace, kNewline, kChar };

// The no-break space counts as ordinary white space here, so a row may end at it.
CharKind charKind(uint32_t cp)
{
  switch (cp) {
  case 9:
  case 11:
  case 12:
  case 32:
  case 0xA0: return kSpace;
  case 10:
  case 13:
  case 0x85: return kNewline;
  default: return kChar;
  }
}

} // namespace

// ---- Context: glyphs and layout ---------------------------------------------------------------

vg::Font* NVGcontext::currentFont()
{
  // The id may be -1, from nvgFontFace with an unknown name, or any number given to nvgFontFaceId.
  // It is checked here rather than in the setters, and callers must handle null.
  int id = state().fontId;
  if (id < 0 || id >= static_cast<int>(fonts.size()))
    return nullptr;
  return fonts[id].get();
}

const vg::Glyph* NVGcontext::glyphFor(vg::Font& font, uint32_t codepoint)
{
  // ASCII glyphs sit in an array and the rest in a map, each loaded once per font. layoutRun keeps
  // the returned pointers while further glyphs are added, so the map must not move its elements
  // when it grows.
  if (codepoint < 128 && font.asciiLoaded[codepoint])
    return &font.ascii[codepoint];
  if (codepoint >= 128) {
    auto it = font.others.find(codepoint);
    if (it != font.others.end())
      return &it->second;
  }
  FT_Face face = font.file->face;
  // Index 0 is the missing glyph. The loop tries substitutes only while the index is 0, so the
  // first one found wins: U+274C tries U+2715, then U+2716. If none exists, index 0 stays and the
  // missing-glyph box is loaded. The result is cached under the code point asked for.
  FT_UInt index = FT_Get_Char_Index(face, codepoint);
  for (const Substitute& s : kSubstitutes)
    if (index == 0 && s.missing == codepoint)
      index = FT_Get_Char_Index(face, s.replacement);
  vg::Glyph g;
  g.index = index;
  // Unscaled metrics are in font units; divided by the ascender-to-descender height they hold for
  // every size. With ascender 1600 and descender -400, an advance of 1000 is stored as 0.5 and is
  // 10 units wide at size 20. nvgCreateFontMem refuses fonts where this height is not positive.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0) {
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    float unit = 1.0f / static_cast<float>(face->ascender - face->descender);
    g.advance = m.horiAdvance * unit;
    if (m.width > 0 && m.height > 0) {
      g.x0 = m.horiBearingX * unit;
      g.x1 = (m.horiBearingX + m.width) * unit;
      // FreeType measures upwards from the baseline, while y grows downwards here. With a height
      // of 2000, a bearing of 1400 and a glyph height of 1500 give y0 = -0.7 and y1 = 0.05.
      g.y0 = -m.horiBearingY * unit;
      g.y1 = (m.height - m.horiBearingY) * unit;
    }
  }
  if (codepoint < 128) {
    font.ascii[codepoint] = g;
    font.asciiLoaded[codepoint] = true;
    return &font.ascii[codepoint];
  }
  return &font.others.emplace(codepoint, g).first->second;
}

float NVGcontext::kerning(vg::Font& font, const vg::Glyph* left, const vg::Glyph* right)
{
  if (!font.hasKerning)
    return 0;
  // The offset is in font units and is scaled like the glyph metrics: -80 in a font 2000 high
  // gives -0.04, which is -0.8 at size 20. A failed lookup counts as no kerning.
  FT_Vector k{};
  FT_Face face = font.file->face;
  if (FT_Get_Kerning(face, left->index, right->index, FT_KERNING_UNSCALED, &k) != 0)
    return 0;
  return k.x / static_cast<float>(face->ascender - face->descender);
}

float NVGcontext::layoutRun(vg::Font& font, float size, float spacing, float x, const char* string, const char* end)
{
  // run is shared by the text calls and holds only the latest layout, so it must be used before
  // the next layoutRun. Spacing goes between glyphs, not before the first or after the last: two
  // advances of 10 with spacing 2 start at 0 and 12 and end at 22. New lines are laid out like
  // other characters; only nvgTextBreakLines gives them meaning.
  run.clear();
  const vg::Glyph* prev = nullptr;
  for (const char* p = string; p < end;) {
    const char* start = p;
    uint32_t cp = decodeUtf8(p, end);
    const vg::Glyph* g = glyphFor(font, cp);
    if (prev)
      x += kerning(font, prev, g) * size + spacing;
    float nextx = x + g->advance * size;
    run.push_back({start, p, cp, g, x, nextx});
    x = nextx;
    prev = g;
  }
  return x;
}

float NVGcontext::verticalAlignOffset(const vg::Font& font, float size, int align) const
{
  // The offset moves the baseline, with y growing downwards. With ascender 0.8, descender -0.2 and
  // size 20, top gives +16, middle +6 and bottom -4. If several flags are set, the first one
  // tested wins.
  if (align & NVG_ALIGN_TOP)
    return font.ascender * size;
  if (align & NVG_ALIGN_MIDDLE)
    return (font.ascender + font.descender) * 0.5f * size;
  if (align & NVG_ALIGN_BOTTOM)
    return font.descender * size;
  return 0;
}

void NVGcontext::drawRun(vg::Font& font, float size, float dx, float y)
{
  // Draws the glyphs that layoutRun left in run, shifted by dx, with y as the baseline. The
  // negated comparison also turns away a NaN size.
  if (!cr || scissorEmpty() || !(size > 0) || !std::isfinite(size))
    return;
  const vg::State& s = state();
  // Text takes a single colour, so a gradient fill contributes only its inner colour.
  NVGcolor c = s.fill.innerColor;
  float a = c.a * std::clamp(s.alpha, 0.0f, 1.0f);
  if (!(a > 0))
    return;
  float t[6];
  deviceXform(t);
  // A matrix that cannot be inverted would put the cairo context into a lasting error state, so
  // nothing is drawn with one. The product is taken in double to keep small determinants accurate.
  double det = static_cast<double>(t[0]) * t[3] - static_cast<double>(t[1]) * t[2];
  if (!(std::fabs(det) >= 1e-9) || !std::isfinite(det + t[4] + t[5]))
    return;

  // Ink bounds, in logical units, then in device pixels.
  float minx = 1e30f, miny = 1e30f, maxx = -1e30f, maxy = -1e30f;
  // The bounds start inverted, so the first glyph with ink sets all four. Glyphs without ink are
  // left out, and a run of spaces alone ends at the empty test.
  cairoGlyphs.clear();
  for (const vg::LaidGlyph& g : run) {
    if (!hasInk(g.glyph))
      continue;
    float gx = dx + g.x;
    minx = std::min(minx, gx + g.glyph->x0 * size);
    maxx = std::max(maxx, gx + g.glyph->x1 * size);
    miny = std::min(miny, y + g.glyph->y0 * size);
    maxy = std::max(maxy, y + g.glyph->y1 * size);
    cairoGlyphs.push_back({g.glyph->index, gx, y});
  }
  if (cairoGlyphs.empty())
    return;
  // Under rotation or skew any corner can become the outermost, so all four are mapped.
  float dminx = 1e30f, dminy = 1e30f, dmaxx = -1e30f, dmaxy = -1e30f;
  const float cx[2] = {minx, maxx}, cy[2] = {miny, maxy};
  for (float px : cx)
    for (float py : cy) {
      float qx = t[0] * px + t[2] * py + t[4], qy = t[1] * px + t[3] * py + t[5];
      dminx = std::min(dminx, qx), dmaxx = std::max(dmaxx, qx);
      dminy = std::min(dminy, qy), dmaxy = std::max(dmaxy, qy);
    }
  // The blur is turned into device pixels and capped at 20. A fontBlur of 2 at pixel ratio 2 and
  // scale 1.5 gives 6, so pad is 8 and the region is asked for with a margin of 10.
  float blur = std::min(s.fontBlur * devicePxRatio * vg::averageScale(s.xform), 20.0f);
  float pad = blur > 0 ? std::ceil(blur) + 2 : 0;
  // The code below indexes scratch pixels by these coordinates without further checks, so the
  // region must lie inside the image.
  PixelRect region = PixelRect::covering(dminx, dminy, dmaxx, dmaxy, pad + 2).intersected(scissorBounds());
  if (region.empty())
    return;

  applyScissorClip();
  cairo_matrix_t m;
  cairo_matrix_init(&m, t[0], t[1], t[2], t[3], t[4], t[5]);
  // cairo sizes fonts by the em, while size here is the ascender-to-descender height. An em of
  // 1000 in a font 1250 high gives 0.8, so size 20 becomes 16 for cairo.
  double em = size * font.emPerSize;
  if (!(blur > 0)) {
    cairo_set_matrix(cr, &m);
    cairo_set_font_face(cr, font.cairoFace);
    cairo_set_font_size(cr, em);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
    cairo_show_glyphs(cr, cairoGlyphs.data(), static_cast<int>(cairoGlyphs.size()));
    cairo_identity_matrix(cr);
    markDirty(region);
    return;
  }

  // Blurred text: the glyphs' coverage is drawn into an alpha scratch image, blurred there and
  // painted through it as a mask.
  if (!ensureScratch(blurScratch, CAIRO_FORMAT_A8))
    return;
  // cairo must finish its pending drawing before the pixels are touched directly, and must be told
  // afterwards that they changed. The same pair surrounds the blur below.
  cairo_surface_flush(blurScratch);
  unsigned char* data = cairo_image_surface_get_data(blurScratch);
  int stride = cairo_image_surface_get_stride(blurScratch);
  // Only the region is cleared, at one byte per pixel. The rest of the scratch image may still
  // hold coverage from earlier text.
  for (int row = region.y0; row < region.y1; ++row)
    std::memset(data + std::size_t(row) * stride + region.x0, 0, std::size_t(region.x1 - region.x0));
  cairo_surface_mark_dirty(blurScratch);
  if (!blurCr) {
    blurCr = cairo_create(blurScratch);
    cairo_set_font_options(blurCr, fontOptions);
  }
  cairo_t* bc = blurCr;
  // The clip is set before the matrix, so its rectangle is in device pixels. Restoring drops clip,
  // matrix and font together, which leaves the kept context ready for the next run.
  cairo_save(bc);
  cairo_rectangle(bc, region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0);
  cairo_clip(bc);
  cairo_set_matrix(bc, &m);
  cairo_set_font_face(bc, font.cairoFace);
  cairo_set_font_size(bc, em);
  // Opaque, since only coverage is stored. The text's colour and alpha are applied once, when the
  // mask is painted.
  cairo_set_source_rgba(bc, 0, 0, 0, 1);
  cairo_show_glyphs(bc, cairoGlyphs.data(), static_cast<int>(cairoGlyphs.size()));
  cairo_restore(bc);
  cairo_surface_flush(blurScratch);
  blurAlpha(data, stride, region, blur, blurLine);
  cairo_surface_mark_dirty(blurScratch);

  // With the identity matrix, scratch pixels fall one to one on the layer's device pixels.
  cairo_identity_matrix(cr);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
  cairo_save(cr);
  // Without this clip, old coverage outside the region would be painted as well.
  cairo_rectangle(cr, region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0);
  cairo_clip(cr);
  cairo_mask_surface(cr, blurScratch, 0, 0);
  cairo_restore(cr);
  markDirty(region);
}

// ---- Public: fonts ----------------------------------------------------------------------------

int nvgCreateFontMem(NVGcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData)
{
  // With freeData set, data is released with std::free on the failing path too, so the caller must
  // have allocated it with malloc and must not free it again.
  if (!name || !data || ndata <= 0) {
    if (freeData)
      std::free(data);
    return -1;
  }
  auto bytes = std::make_shared<const std::vector<unsigned char>>(data, data + ndata);
  if (freeData)
    std::free(data);
  // The library is made with the first font and then shared by all fonts of the context. The lock
  // has its own scope because the early return destroys the FtLibrary, whose destructor locks
  // again.
  if (!ctx->freetype) {
    auto library = std::make_shared<vg::FtLibrary>();
    {
      std::lock_guard<std::mutex> lock(vg::freetypeMutex());
      if (FT_Init_FreeType(&library->library) != 0)
        library->library = nullptr;
    }
    if (!library->library)
      return -1;
    ctx->freetype = library;
  }
  // One face for our metrics, another that cairo owns and releases from its caches.
  std::unique_ptr<vg::FontFile> metrics = openFace(bytes, ctx->freetype);
  if (!metrics)
    return -1;
  // This height divides every metric, so a font where it is zero or negative is refused before
  // anything is stored.
  FT_Face face = metrics->face;
  if (face->ascender - face->descender <= 0 || face->units_per_EM == 0)
    return -1;
  std::unique_ptr<vg::FontFile> rasterFile = openFace(bytes, ctx->freetype);
  if (!rasterFile)
    return -1;
  // cairo does not take ownership of the FT_Face, so the FontFile is attached as user data and
  // lives as long as the cairo face. Hinting is off so that the drawn shapes keep to the unscaled
  // metrics used for layout.
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(rasterFile->face, FT_LOAD_NO_HINTING);
  if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cairoFace, &kFontFileKey, rasterFile.get(), releaseFontFile) !=
          CAIRO_STATUS_SUCCESS) {
    // Here the attachment has not succeeded, so rasterFile still owns the face and frees it on
    // return, after our reference to the cairo face is gone.
    cairo_font_face_destroy(cairoFace);
    return -1;
  }
  // Must come only after the user data was accepted; otherwise the FontFile would be deleted twice
  // or leak.
  rasterFile.release(); // now cairo's

  auto font = std::make_unique<vg::Font>();
  font->name = name;
  font->cairoFace = cairoFace;
  // With ascender 1600, descender -400 and face height 2300, the stored values are 0.8, -0.2 and
  // 1.15. The maximum keeps the line height from falling below 1.
  float height = static_cast<float>(face->ascender - face->descender);
  font->ascender = face->ascender / height;
  font->descender = face->descender / height;
  font->lineHeight = std::max<float>(face->height, height) / height;
  font->emPerSize = face->units_per_EM / height;
  font->hasKerning = FT_HAS_KERNING(face);
  font->file = std::move(metrics);
  ctx->fonts.push_back(std::move(font));
  // The id is the index in fonts, so removing or reordering entries would change which font an id
  // selects. A repeated name adds another font, and nvgFindFont keeps returning the first.
  return static_cast<int>(ctx->fonts.size()) - 1;
}

int nvgFindFont(NVGcontext* ctx, const char* name)
{
  if (!name)
    return -1;
  for (std::size_t i = 0; i < ctx->fonts.size(); ++i)
    if (ctx->fonts[i]->name == name)
      return static_cast<int>(i);
  return -1;
}

void nvgFontSize(NVGcontext* ctx, float size) { ctx->state().fontSize = size; }

void nvgFontBlur(NVGcontext* ctx, float blur) { ctx->state().fontBlur = blur; }

void nvgTextLetterSpacing(NVGcontext* ctx, float spacing) { ctx->state().letterSpacing = spacing; }

void nvgTextLineHeight(NVGcontext* ctx, float lineHeight) { ctx->state().lineHeight = lineHeight; }

void nvgTextAlign(NVGcontext* ctx, int align) { ctx->state().textAlign = align; }

void nvgFontFaceId(NVGcontext* ctx, int font) { ctx->state().fontId = font; }

// The name is resolved now: a font registered later under it is not picked up until this is called
// again.
void nvgFontFace(NVGcontext* ctx, const char* font) { ctx->state().fontId = nvgFindFont(ctx, font); }

// ---- Public: text -----------------------------------------------------------------------------

namespace {
float horizontalOffset(int align, float width)
{
  if (align & NVG_ALIGN_RIGHT)
    return -width;
  if (align & NVG_ALIGN_CENTER)
    return -width * 0.5f;
  return 0;
}
} // namespace

float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end)
{
  vg::Font* font = ctx->currentFont();
  if (!font || !string)
    return x;
  end = stringEnd(string, end);
  if (string >= end)
    return x;
  const vg::State& s = ctx->state();
  // The width is needed before the text can be aligned, so the run is laid out from 0 and shifted
  // when drawn. At x = 100 and width 40, right alignment draws from 60 and returns 100; centred
  // text draws from 80 and returns 120.
  float width = ctx->layoutRun(*font, s.fontSize, s.letterSpacing, 0, string, end);
  float dx = x + horizontalOffset(s.textAlign, width);
  ctx->drawRun(*font, s.fontSize, dx, y + ctx->verticalAlignOffset(*font, s.fontSize, s.textAlign));
  return dx + width;
}

float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds)
{
  vg::Font* font = ctx->currentFont();
  if (!font || !string)
    return 0;
  end = stringEnd(string, end);
  const vg::State& s = ctx->state();
  float size = s.fontSize;
  float width = ctx->layoutRun(*font, size, s.letterSpacing, 0, string, end);
  float dx = x + horizontalOffset(s.textAlign, width);
  if (bounds) {
    // Both ends start at the pen position, so the box contains it even when no glyph has ink. The
    // width returned is the advance, which can differ from the width of this box.
    float minx = dx, maxx = dx;
    for (const vg::LaidGlyph& g : ctx->run) {
      if (!hasInk(g.glyph))
        continue;
      minx = std::min(minx, dx + g.x + g.glyph->x0 * size);
      maxx = std::max(maxx, dx + g.x + g.glyph->x1 * size);
    }
    // This is the ascender line above the aligned baseline: y itself for top alignment, y - size
    // for bottom alignment.
    float top = y + ctx->verticalAlignOffset(*font, size, s.textAlign) - font->ascender * size;
    bounds[0] = minx;
    bounds[1] = top;
    bounds[2] = maxx;
    bounds[3] = top + font->lineHeight * size;
  }
  return width;
}

int nvgTextGlyphPositions(NVGcontext* ctx, float x, float y, const char* string, const char* end,
                          NVGglyphPosition* positions, int maxPositions)
{
  vg::Font* font = ctx->currentFont();
  if (!font || !string || !positions || maxPositions <= 0)
    return 0;
  end = stringEnd(string, end);
  if (string >= end)
    return 0;
  const vg::State& s = ctx->state();
  float size = s.fontSize;
  float width = ctx->layoutRun(*font, size, s.letterSpacing, 0, string, end);
  float dx = x + horizontalOffset(s.textAlign, width);
  // There is one position per code point, not per byte; str leads back to the bytes.
  int n = std::min(maxPositions, static_cast<int>(ctx->run.size()));
  for (int i = 0; i < n; ++i) {
    const vg::LaidGlyph& g = ctx->run[i];
    float gx = dx + g.x;
    positions[i].str = g.str;
    positions[i].x = gx;
    // A glyph drawn from 10 with ink from 9 to 21 and an advance to 20 gets minx 9 and maxx 21.
    positions[i].minx = hasInk(g.glyph) ? std::min(gx, gx + g.glyph->x0 * size) : gx;
    positions[i].maxx = std::max(dx + g.nextx, hasInk(g.glyph) ? gx + g.glyph->x1 * size : gx);
  }
  return n;
}

void nvgTextMetrics(NVGcontext* ctx, float* ascender, float* descender, float* lineh)
{
  vg::Font* font = ctx->currentFont();
  if (!font)
    return;
  float size = ctx->state().fontSize;
  if (ascender)
    *ascender = font->ascender * size;
  if (descender)
    *descender = font->descender * size;
  if (lineh)
    *lineh = font->lineHeight * size;
}

int nvgTextBreakLines(NVGcontext* ctx, const char* string, const char* end, float breakRowWidth, NVGtextRow* rows,
                      int maxRows)
{
  vg::Font* font = ctx->currentFont();
  if (!font || !string || !rows || maxRows <= 0)
    return 0;
  end = stringEnd(string, end);
  if (string >= end)
    return 0;
  const vg::State& s = ctx->state();
  float size = s.fontSize;
  // All the text passed in is laid out on each call, even if the rows fill up early. Glyph
  // positions count from the start of the text, so widths below are taken relative to rowStartX.
  ctx->layoutRun(*font, size, s.letterSpacing, 0, string, end);

  // With every character 10 wide and rows of 55, "aa bb cc" reaches 50 after "bb". The first "c"
  // would make it 70, so "aa bb" is emitted with width 50 and the next row starts at that "c".
  int nrows = 0;
  // The row being built; start null while white space before it is skipped.
  const char* rowStart = nullptr;
  const char* rowEnd = nullptr;
  float rowStartX = 0, rowWidth = 0, rowMinX = 0, rowMaxX = 0;
  // The word being built, and the end of the row's last complete word (where a break may go).
  const char* wordStart = nullptr;
  float wordStartX = 0, wordMinX = 0; // wordMinX in absolute units
  // breakEnd equal to rowStart means that the row has no complete word yet.
  const char* breakEnd = nullptr;
  float breakWidth = 0, breakMaxX = 0;
  CharKind prevKind = kSpace;

  // A true result means that rows is full; the caller must return at once, or the next row would
  // be written past the array.
  auto emit = [&](const char* start, const char* stop, const char* next, float width, float minx, float maxx) {
    rows[nrows++] = {start, stop, next, width, minx, maxx};
    return nrows >= maxRows;
  };
  auto inkMin = [&](const vg::LaidGlyph& g) { return hasInk(g.glyph) ? g.x + g.glyph->x0 * size : g.x; };
  auto inkMax = [&](const vg::LaidGlyph& g) { return hasInk(g.glyph) ? g.x + g.glyph->x1 * size : g.x; };
  // The first character is taken without a width check, so every row holds at least one and the
  // breaking advances even when breakRowWidth is 0.
  auto beginRow = [&](const vg::LaidGlyph& g) {
    rowStart = g.str;
    rowEnd = g.next;
    rowStartX = g.x;
    rowWidth = g.nextx - g.x;
    rowMinX = inkMin(g) - g.x;
    rowMaxX = inkMax(g) - g.x;
    wordStart = g.str;
    wordStartX = g.x;
    wordMinX = inkMin(g);
    breakEnd = rowStart;
    breakWidth = 0;
    breakMaxX = 0;
  };

  const std::vector<vg::LaidGlyph>& run = ctx->run;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const vg::LaidGlyph& g = run[i];
    CharKind kind = charKind(g.codepoint);
    if (kind == kNewline) {
      const char* next = g.next;
      if (g.codepoint == 13 && i + 1 < run.size() && run[i + 1].codepoint == 10)
        next = run[++i].next; // CR LF ends one row
      // A new line with no row open yields an empty row at the new line itself, so blank lines
      // keep their place.
      bool full =
          rowStart ? emit(rowStart, rowEnd, next, rowWidth, rowMinX, rowMaxX) : emit(g.str, g.str, next, 0, 0, 0);
      if (full)
        return nrows;
      rowStart = nullptr;
      prevKind = kNewline;
      continue;
    }
    if (!rowStart) {
      if (kind == kChar)
        beginRow(g);
      prevKind = kind;
      continue;
    }
    // Only the first white space after a word records the break. rowEnd stays put, which leaves
    // trailing space out of the row, and white space alone never forces a break.
    if (kind == kSpace) {
      if (prevKind == kChar) {
        breakEnd = rowEnd;
        breakWidth = rowWidth;
        breakMaxX = rowMaxX;
      }
      prevKind = kind;
      continue;
    }
    if (prevKind != kChar) {
      wordStart = g.str;
      wordStartX = g.x;
      wordMinX = inkMin(g);
    }
    // Measured from the row's start, so the gaps between words count.
    float nextWidth = g.nextx - rowStartX;
    if (nextWidth > breakRowWidth) {
      // With characters 10 wide and rows of 25, "aaaa" is cut before the third, which would reach
      // 30, giving two rows of 20.
      if (breakEnd == rowStart) {
        // No break between words in this row: cut the word before this character.
        if (emit(rowStart, g.str, g.str, rowWidth, rowMinX, rowMaxX))
          return nrows;
        beginRow(g);
      } else {
        // Break after the row's last complete word; the current word starts the next row.
        if (emit(rowStart, breakEnd, wordStart, breakWidth, rowMinX, breakMaxX))
          return nrows;
        // The word begun on the old row moves over whole, including the characters already read,
        // so no glyph is visited twice.
        rowStart = wordStart;
        rowStartX = wordStartX;
        rowEnd = g.next;
        rowWidth = g.nextx - wordStartX;
        rowMinX = wordMinX - wordStartX;
        rowMaxX = inkMax(g) - wordStartX;
        breakEnd = rowStart;
        breakWidth = 0;
        breakMaxX = 0;
      }
    } else {
      rowEnd = g.next;
      rowWidth = nextWidth;
      rowMinX = std::min(rowMinX, inkMin(g) - rowStartX);
      rowMaxX = std::max(rowMaxX, inkMax(g) - rowStartX);
    }
    prevKind = kind;
  }
  // The last row's next is end, so a caller that continues from there gets 0 rows and stops. Text
  // ending in a new line adds no further empty row.
  if (rowStart)
    emit(rowStart, rowEnd, end, rowWidth, rowMinX, rowMaxX);
  return nrows;
}

void nvgTextBox(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end)
{
  vg::Font* font = ctx->currentFont();
  if (!font || !string)
    return;
  end = stringEnd(string, end);
  vg::State& s = ctx->state();
  int align = s.textAlign;
  int valign = align & (NVG_ALIGN_TOP | NVG_ALIGN_MIDDLE | NVG_ALIGN_BOTTOM | NVG_ALIGN_BASELINE);
  float lineh = font->lineHeight * s.fontSize;
  // Rows are placed by hand below, so nvgText must not shift them again. The caller's alignment is
  // put back after the loop, and a return added in between would lose it.
  s.textAlign = NVG_ALIGN_LEFT | valign;
  NVGtextRow rows[8];
  int n;
  // Rows come in batches of eight, each continuing at the last row's next, until none are left.
  while ((n = nvgTextBreakLines(ctx, string, end, breakRowWidth, rows, 8)) > 0) {
    for (int i = 0; i < n; ++i) {
      const NVGtextRow& row = rows[i];
      // With x = 100, a box of 200 and a row of 80, centring starts at 160 and right alignment at
      // 220.
      float rx = x;
      if (align & NVG_ALIGN_CENTER)
        rx = x + breakRowWidth * 0.5f - row.width * 0.5f;
      else if (align & NVG_ALIGN_RIGHT)
        rx = x + breakRowWidth - row.width;
      // An empty row draws nothing, but y still moves down, which keeps blank lines visible.
      nvgText(ctx, rx, y, row.start, row.end);
      y += lineh * s.lineHeight;
    }
    string = rows[n - 1].next;
  }
  s.textAlign = align;
}

void nvgTextBoxBounds(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end,
                      float* bounds)
{
  vg::Font* font = ctx->currentFont();
  if (!font || !string) {
    if (bounds)
      bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
    return;
  }
  end = stringEnd(string, end);
  const vg::State& s = ctx->state();
  int align = s.textAlign;
  float size = s.fontSize;
  float lineh = font->lineHeight * size;
  // The row's top and bottom relative to y follow from the alignment alone, so they are the same
  // for each row.
  float rowTop = ctx->verticalAlignOffset(*font, size, align) - font->ascender * size;
  float rowBottom = rowTop + lineh;
  // The box starts as the point (x, y), so it contains that point, and empty text gives a box of
  // no size there.
  float minx = x, maxx = x, miny = y, maxy = y;
  NVGtextRow rows[8];
  int n;
  while ((n = nvgTextBreakLines(ctx, string, end, breakRowWidth, rows, 8)) > 0) {
    for (int i = 0; i < n; ++i) {
      const NVGtextRow& row = rows[i];
      float dx = 0;
      if (align & NVG_ALIGN_CENTER)
        dx = breakRowWidth * 0.5f - row.width * 0.5f;
      else if (align & NVG_ALIGN_RIGHT)
        dx = breakRowWidth - row.width;
      minx = std::min(minx, x + dx + row.minx);
      maxx = std::max(maxx, x + dx + row.maxx);
      miny = std::min(miny, y + rowTop);
      maxy = std::max(maxy, y + rowBottom);
      // lineHeight changes the distance between rows, not the height counted for a row, so the
      // last one ends at its plain line height.
      y += lineh * s.lineHeight;
    }
    string = rows[n - 1].next;
  }
  if (bounds) {
    bounds[0] = minx;
    bounds[1] = miny;
    bounds[2] = maxx;
    bounds[3] = maxy;
  }
}
