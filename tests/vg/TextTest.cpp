// Text: fonts, placement by alignment, bounds against drawn pixels, boxes, line breaking, glyph
// positions, fallback glyphs, blur.
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/vg/VGTestUtil.h"

using namespace vgtest;

namespace {

constexpr const char* kCross = "\xe2\x9d\x8c";          // U+274C, not in the icons font
constexpr const char* kMultiplication = "\xe2\x9c\x95"; // U+2715

void useFont(NVGcontext* ctx, const char* face, float size, int align)
{
  nvgFontFace(ctx, face);
  nvgFontSize(ctx, size);
  nvgTextAlign(ctx, align);
}

TEST(VGText, TheFourFontsRegisterAndBadDataDoesNot)
{
  Canvas c;
  EXPECT_EQ(nvgFindFont(c.ctx, "sans"), 0);
  EXPECT_EQ(nvgFindFont(c.ctx, "sans-bold"), 1);
  EXPECT_EQ(nvgFindFont(c.ctx, "mono"), 2);
  EXPECT_EQ(nvgFindFont(c.ctx, "icons"), 3);
  EXPECT_EQ(nvgFindFont(c.ctx, "serif"), -1);
  for (auto font : {resources::sansFont(), resources::sansBoldFont(), resources::monoFont(), resources::iconsFont()}) {
    ASSERT_GT(font.size, 10000u);
    EXPECT_EQ(font.data[0], 0); // TrueType outlines: version 1.0
    EXPECT_EQ(font.data[1], 1);
  }
  unsigned char junk[64] = {1, 2, 3};
  EXPECT_EQ(nvgCreateFontMem(c.ctx, "junk", junk, sizeof junk, 0), -1);
  EXPECT_EQ(nvgCreateFontMem(c.ctx, "empty", junk, 0, 0), -1);
  EXPECT_EQ(nvgFindFont(c.ctx, "junk"), -1);
  // An unknown face draws and measures nothing.
  nvgFontFace(c.ctx, "serif");
  EXPECT_EQ(nvgText(c.ctx, 10, 50, "Hello", nullptr), 10);
  float b[4] = {1, 2, 3, 4};
  EXPECT_EQ(nvgTextBounds(c.ctx, 10, 50, "Hello", nullptr, b), 0);
  EXPECT_TRUE(c.inkBox().empty());
}

TEST(VGText, MetricsFollowTheFontSize)
{
  Canvas c;
  for (const char* face : {"sans", "sans-bold", "mono", "icons"}) {
    useFont(c.ctx, face, 20, NVG_ALIGN_LEFT);
    float asc = 0, desc = 0, lineh = 0;
    nvgTextMetrics(c.ctx, &asc, &desc, &lineh);
    // The size is the ascender-to-descender height.
    EXPECT_NEAR(asc - desc, 20, 1e-3) << face;
    EXPECT_GT(asc, 0);
    EXPECT_LT(desc, 0);
    EXPECT_GE(lineh, 20 - 1e-3);
  }
}

TEST(VGText, AlignmentPlacesTextAndBoundsMatchTheInk)
{
  struct Case {
    int align;
  };
  const int horizontal[] = {NVG_ALIGN_LEFT, NVG_ALIGN_CENTER, NVG_ALIGN_RIGHT};
  const int vertical[] = {NVG_ALIGN_TOP, NVG_ALIGN_MIDDLE, NVG_ALIGN_BASELINE, NVG_ALIGN_BOTTOM};
  for (int h : horizontal)
    for (int v : vertical) {
      Canvas c(300, 120);
      useFont(c.ctx, "sans", 30, h | v);
      const float x = 150, y = 60;
      float b[4];
      float advance = nvgTextBounds(c.ctx, x, y, "Hxlg", nullptr, b);
      float end = nvgText(c.ctx, x, y, "Hxlg", nullptr);
      float asc, desc, lineh;
      nvgTextMetrics(c.ctx, &asc, &desc, &lineh);
      // The line's top as alignment says, the line's height, and the advance.
      float top = v == NVG_ALIGN_TOP ? y : v == NVG_ALIGN_MIDDLE ? y - 15 : v == NVG_ALIGN_BOTTOM ? y - 30 : y - asc;
      EXPECT_NEAR(b[1], top, 1e-3) << h << " " << v;
      EXPECT_NEAR(b[3] - b[1], lineh, 1e-3);
      float start = h == NVG_ALIGN_LEFT ? x : h == NVG_ALIGN_CENTER ? x - advance / 2 : x - advance;
      EXPECT_NEAR(end, start + advance, 1e-3);
      // Drawn ink lies within the bounds (a pixel of antialiasing aside), and fills them across.
      Canvas::Box ink = c.inkBox(40);
      ASSERT_FALSE(ink.empty());
      // Horizontally the bounds run from the pen's start (or ink left of it) to the ink's right end.
      EXPECT_NEAR(b[0], start, 1e-3);
      EXPECT_GE(ink.x0, b[0] - 1) << h << " " << v;
      EXPECT_LE(ink.x0, b[0] + 4) << h << " " << v; // the left side bearing of 'H'
      EXPECT_NEAR(ink.x1 + 1, b[2], 1.5) << h << " " << v;
      EXPECT_GE(ink.y0, b[1] - 1);
      EXPECT_LE(ink.y1 + 1, b[3] + 1);
      // The baseline: 'H' stands on it, 'g' reaches below it.
      float baseline = top + asc;
      EXPECT_LT(ink.y0, baseline - 15);
      EXPECT_GT(ink.y1 + 1, baseline + 3);
    }
}

TEST(VGText, AdvanceAndGlyphPositionsAgree)
{
  Canvas c(400, 100);
  useFont(c.ctx, "sans", 24, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
  const std::string text = "Wa\xc3\xa9 \xe2\x82\xac!"; // W a é space € !: 6 code points, 10 bytes
  NVGglyphPosition pos[16];
  int n = nvgTextGlyphPositions(c.ctx, 20, 50, text.c_str(), nullptr, pos, 16);
  ASSERT_EQ(n, 6);
  const int starts[] = {0, 1, 2, 4, 5, 8};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(pos[i].str - text.c_str(), starts[i]) << i;
    EXPECT_LE(pos[i].minx, pos[i].x);
    if (i > 0) {
      EXPECT_GT(pos[i].x, pos[i - 1].x);
      EXPECT_GE(pos[i - 1].maxx, pos[i].x - 1e-3); // the advance reaches the next glyph
    }
  }
  EXPECT_EQ(pos[0].x, 20);
  float b[4];
  float advance = nvgTextBounds(c.ctx, 20, 50, text.c_str(), nullptr, b);
  // Each glyph's advance measured alone adds up to the run's.
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    const char* end = i + 1 < n ? pos[i + 1].str : text.c_str() + text.size();
    sum += nvgTextBounds(c.ctx, 0, 0, pos[i].str, end, nullptr);
  }
  EXPECT_NEAR(sum, advance, 1e-3);
  EXPECT_NEAR(pos[n - 1].maxx, 20 + advance, 0.5);
  // At most maxPositions are written; centring shifts them all by half the advance.
  EXPECT_EQ(nvgTextGlyphPositions(c.ctx, 20, 50, text.c_str(), nullptr, pos, 2), 2);
  nvgTextAlign(c.ctx, NVG_ALIGN_CENTER);
  NVGglyphPosition centred[16];
  ASSERT_EQ(nvgTextGlyphPositions(c.ctx, 20, 50, text.c_str(), nullptr, centred, 16), 6);
  EXPECT_NEAR(centred[3].x, pos[3].x - advance / 2, 1e-3);
  EXPECT_EQ(nvgTextGlyphPositions(c.ctx, 20, 50, "", nullptr, centred, 16), 0);
  // Letter spacing widens every gap between glyphs.
  nvgTextLetterSpacing(c.ctx, 3);
  EXPECT_NEAR(nvgTextBounds(c.ctx, 0, 0, text.c_str(), nullptr, nullptr), advance + 5 * 3, 1e-3);
}

TEST(VGText, StrayBytesShowAsLatin1)
{
  // A byte that begins no UTF-8 sequence stands for its Latin-1 character, one glyph per byte.
  Canvas a(100, 60), b(100, 60);
  useFont(a.ctx, "sans", 30, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  useFont(b.ctx, "sans", 30, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  nvgText(a.ctx, 10, 10, "\xe9", nullptr);
  nvgText(b.ctx, 10, 10, "\xc3\xa9", nullptr);
  Canvas::Box ia = a.inkBox(), ib = b.inkBox();
  EXPECT_FALSE(ia.empty());
  EXPECT_EQ(ia.x0, ib.x0);
  EXPECT_EQ(ia.y0, ib.y0);
  EXPECT_EQ(ia.x1, ib.x1);
  EXPECT_EQ(ia.y1, ib.y1);
  NVGglyphPosition pos[8];
  EXPECT_EQ(nvgTextGlyphPositions(a.ctx, 0, 0, "a\xff\xc3", nullptr, pos, 8), 3);
}

TEST(VGText, MissingIconFallsBackToAClosePictogram)
{
  Canvas a(60, 60), b(60, 60);
  useFont(a.ctx, "icons", 40, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  useFont(b.ctx, "icons", 40, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  float wa = nvgText(a.ctx, 10, 10, kCross, nullptr);
  float wb = nvgText(b.ctx, 10, 10, kMultiplication, nullptr);
  EXPECT_EQ(wa, wb);
  Canvas::Box ia = a.inkBox(), ib = b.inkBox();
  ASSERT_FALSE(ia.empty());
  EXPECT_EQ(ia.x0, ib.x0);
  EXPECT_EQ(ia.y0, ib.y0);
  EXPECT_EQ(ia.x1, ib.x1);
  EXPECT_EQ(ia.y1, ib.y1);
  // Same pixels, not just the same box.
  int differing = a.count([&](int x, int y, Pixel p) { return std::abs(p.a - b.at(x, y).a) > 0; });
  EXPECT_EQ(differing, 0);
}

TEST(VGText, ScissorClipsText)
{
  Canvas c(200, 80);
  useFont(c.ctx, "sans", 40, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  nvgScissor(c.ctx, 0, 0, 30, 80);
  nvgText(c.ctx, 5, 5, "MMMM", nullptr);
  Canvas::Box ink = c.inkBox();
  ASSERT_FALSE(ink.empty());
  EXPECT_EQ(ink.x1, 29);
}

struct Row {
  std::string text;
  std::size_t next; // offset of the next row's start
};

std::vector<Row> breakLines(NVGcontext* ctx, const std::string& text, float width, int maxRows = 16)
{
  std::vector<NVGtextRow> rows(maxRows);
  int n = nvgTextBreakLines(ctx, text.c_str(), text.c_str() + text.size(), width, rows.data(), maxRows);
  std::vector<Row> out;
  for (int i = 0; i < n; ++i)
    out.push_back({std::string(rows[i].start, rows[i].end), static_cast<std::size_t>(rows[i].next - text.c_str())});
  return out;
}

TEST(VGText, BreakLinesAtNewLinesWordsAndInsideLongWords)
{
  Canvas c;
  useFont(c.ctx, "mono", 20, NVG_ALIGN_LEFT);
  float cw = nvgTextBounds(c.ctx, 0, 0, "x", nullptr, nullptr); // every glyph of "mono" is this wide
  ASSERT_GT(cw, 5);
  struct Case {
    std::string text;
    float columns;
    std::vector<std::string> rows;
  };
  for (const Case& k : std::vector<Case>{
           {"hello world", 20, {"hello world"}},
           {"hello world", 11.1f, {"hello world"}},
           {"hello world", 10.5f, {"hello", "world"}},
           {"hello world foo", 11.5f, {"hello world", "foo"}},
           {"  lead  and  trail  ", 9.1f, {"lead  and", "trail"}},
           {"one\ntwo", 20, {"one", "two"}},
           {"one\r\ntwo\n\nthree\n", 20, {"one", "two", "", "three"}},
           {"\n", 20, {""}},
           {"abcdefghij", 4.1f, {"abcd", "efgh", "ij"}},
           {"ab abcdefgh", 4.1f, {"ab", "abcd", "efgh"}},
           {"a", 0.2f, {"a"}}, // at least one glyph per row
           {"", 10, {}},
       }) {
    std::vector<Row> rows = breakLines(c.ctx, k.text, k.columns * cw);
    std::vector<std::string> got;
    for (const Row& r : rows)
      got.push_back(r.text);
    EXPECT_EQ(got, k.rows) << '"' << k.text << "\" in " << k.columns << " columns";
    if (!rows.empty()) {
      EXPECT_EQ(rows.back().next, k.text.size()) << k.text;
    }
  }
  // Rows carry their width and ink extent; at most maxRows are returned.
  std::string text = "hello world foo";
  NVGtextRow rows[2];
  ASSERT_EQ(nvgTextBreakLines(c.ctx, text.c_str(), nullptr, 7.5f * cw, rows, 2), 2);
  EXPECT_NEAR(rows[0].width, 5 * cw, 1e-3);
  EXPECT_NEAR(rows[1].width, 5 * cw, 1e-3);
  EXPECT_EQ(rows[1].next, text.c_str() + 12); // "foo" would start the third row
  EXPECT_GE(rows[0].minx, 0);
  EXPECT_LT(rows[0].minx, cw / 4); // the left side bearing of 'h'
  EXPECT_GT(rows[0].maxx, 4 * cw);
  EXPECT_LE(rows[0].maxx, 5 * cw + 1);
}

TEST(VGText, TextBoxWrapsAlignsAndMatchesItsBounds)
{
  struct Case {
    int align;
  };
  for (int halign : {NVG_ALIGN_LEFT, NVG_ALIGN_CENTER, NVG_ALIGN_RIGHT}) {
    Canvas c(200, 200);
    useFont(c.ctx, "sans", 20, halign | NVG_ALIGN_TOP);
    nvgTextLineHeight(c.ctx, 1.5f);
    const char* text = "Wide enough to wrap into rows";
    const float x = 20, y = 10, width = 120;
    float b[4];
    nvgTextBoxBounds(c.ctx, x, y, width, text, nullptr, b);
    nvgTextBox(c.ctx, x, y, width, text, nullptr);
    NVGtextRow rows[8];
    int n = nvgTextBreakLines(c.ctx, text, nullptr, width, rows, 8);
    ASSERT_GE(n, 2);
    float asc, desc, lineh;
    nvgTextMetrics(c.ctx, &asc, &desc, &lineh);
    // Rows are 1.5 line heights apart; the bounds span from the first row's top to the last's bottom.
    EXPECT_NEAR(b[1], y, 1e-3);
    EXPECT_NEAR(b[3], y + (n - 1) * 1.5f * lineh + lineh, 1e-3);
    Canvas::Box ink = c.inkBox(40);
    // Horizontally the bounds start at the box's left edge (rows lie inside the box) and end with the
    // rightmost ink.
    EXPECT_NEAR(b[0], x, 1e-3) << halign;
    EXPECT_NEAR(ink.x1 + 1, b[2], 1.5) << halign;
    EXPECT_GE(ink.x0, x - 1);
    EXPECT_LE(ink.x1, x + width + 1);
    EXPECT_GE(ink.y0, b[1]);
    EXPECT_LE(ink.y1, b[3]);
    // Each row sits where the alignment puts it inside the box: ink per row band.
    for (int i = 0; i < n; ++i) {
      float rx = halign == NVG_ALIGN_LEFT     ? x
                 : halign == NVG_ALIGN_CENTER ? x + width / 2 - rows[i].width / 2
                                              : x + width - rows[i].width;
      int top = static_cast<int>(y + i * 1.5f * lineh), bottom = static_cast<int>(top + lineh);
      int minx = 1000, maxx = -1;
      c.count([&](int px, int py, Pixel p) {
        if (py >= top && py < bottom && p.a > 40)
          minx = std::min(minx, px), maxx = std::max(maxx, px);
        return false;
      });
      EXPECT_NEAR(minx, rx + rows[i].minx, 1.5) << "row " << i << " align " << halign;
      EXPECT_NEAR(maxx + 1, rx + rows[i].maxx, 1.5) << "row " << i << " align " << halign;
    }
  }
}

TEST(VGText, BlurSpreadsTheGlyphs)
{
  Canvas sharp(120, 80), blurred(120, 80);
  for (Canvas* c : {&sharp, &blurred}) {
    useFont(c->ctx, "sans-bold", 40, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgFontBlur(c->ctx, c == &blurred ? 3 : 0);
    nvgFillColor(c->ctx, kBlack);
    nvgText(c->ctx, 20, 20, "I", nullptr);
  }
  Canvas::Box s = sharp.inkBox(10), b = blurred.inkBox(10);
  ASSERT_FALSE(s.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_LT(b.x0, s.x0);
  EXPECT_GT(b.x1, s.x1);
  EXPECT_LT(b.y0, s.y0);
  // The blur is symmetric and bounded: a few pixels, not the whole image.
  EXPECT_NEAR(s.x0 - b.x0, b.x1 - s.x1, 1);
  EXPECT_LT(s.x0 - b.x0, 10);
  int cx = (s.x0 + s.x1) / 2;
  EXPECT_EQ(sharp.at(cx, (s.y0 + s.y1) / 2).a, 255);
  EXPECT_LT(blurred.at(s.x0 - 2, (s.y0 + s.y1) / 2).a, blurred.at(cx, (s.y0 + s.y1) / 2).a);
}

TEST(VGText, TextFollowsTheTransformAndPixelRatio)
{
  Canvas plain(200, 100), scaled(200, 100, 2);
  for (Canvas* c : {&plain, &scaled}) {
    useFont(c->ctx, "sans", 20, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgText(c->ctx, c == &plain ? 10 : 5, c == &plain ? 10 : 5, "Tt", nullptr);
  }
  // At ratio 2 the same text at half the logical position and size covers the same box, give or take
  // the glyphs' pixel snapping.
  Canvas::Box p = plain.inkBox(100);
  nvgFontSize(scaled.ctx, 10);
  Canvas half(200, 100, 2);
  useFont(half.ctx, "sans", 10, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  nvgText(half.ctx, 5, 5, "Tt", nullptr);
  Canvas::Box h = half.inkBox(100);
  EXPECT_NEAR(h.x0, p.x0, 1);
  EXPECT_NEAR(h.x1, p.x1, 1);
  EXPECT_NEAR(h.y0, p.y0, 1);
  EXPECT_NEAR(h.y1, p.y1, 1);
  // Rotated a quarter turn the text runs down.
  Canvas r(100, 200);
  useFont(r.ctx, "sans", 20, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  nvgTranslate(r.ctx, 60, 20);
  nvgRotate(r.ctx, 1.5707963f);
  nvgText(r.ctx, 0, 0, "Hello", nullptr);
  Canvas::Box rb = r.inkBox(40);
  EXPECT_GT(rb.y1 - rb.y0, 2 * (rb.x1 - rb.x0));
  EXPECT_LE(rb.x1, 60);
}

TEST(VGText, ContextsOnTwoThreadsDrawTheSame)
{
  // Two editors in one process draw on their own threads; fonts are released by cairo's caches
  // whenever it drops them.
  auto draw = [](std::vector<uint32_t>& out) {
    for (int round = 0; round < 3; ++round) {
      Canvas c(120, 60);
      useFont(c.ctx, round % 2 ? "sans-bold" : "sans", 18, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
      nvgFontBlur(c.ctx, round == 2 ? 2 : 0);
      nvgText(c.ctx, 5, 5, "Threads \xe2\x9d\x8c", nullptr);
      useFont(c.ctx, "icons", 18, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
      nvgText(c.ctx, 5, 30, kCross, nullptr);
      nvgEndFrame(c.ctx);
      int w, h, stride;
      uint32_t* p = vgImagePixels(c.ctx, &w, &h, &stride);
      out.insert(out.end(), p, p + h * (stride / 4));
    }
  };
  std::vector<uint32_t> reference, a, b;
  draw(reference);
  std::thread ta([&] { draw(a); }), tb([&] { draw(b); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, reference);
  EXPECT_EQ(b, reference);
}

} // namespace
