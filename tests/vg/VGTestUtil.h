#pragma once
#include <functional>

#include <gtest/gtest.h>

#include "resources/Resources.h"
#include "vg/VG.h"

namespace vgtest {

/// A premultiplied 8-bit pixel read back from an image context.
struct Pixel {
  int r, g, b, a;
};

inline std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

/// An image context of a given size, with the four fonts registered, drawn in one frame.
class Canvas {
public:
  explicit Canvas(int width = 100, int height = 100, float ratio = 1) : m_width(width), m_height(height)
  {
    ctx = vgCreateImageContext(width, height);
    if (!ctx)
      throw std::runtime_error("no image context");
    for (auto [name, font] :
         {std::pair{"sans", resources::sansFont()}, std::pair{"sans-bold", resources::sansBoldFont()},
          std::pair{"mono", resources::monoFont()}, std::pair{"icons", resources::iconsFont()}})
      nvgCreateFontMem(ctx, name, const_cast<unsigned char*>(font.data), static_cast<int>(font.size), 0);
    nvgBeginFrame(ctx, width / ratio, height / ratio, ratio);
  }
  ~Canvas() { vgDeleteContext(ctx); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  /// Ends the frame and reads a pixel.
  Pixel at(int x, int y)
  {
    nvgEndFrame(ctx);
    unsigned char p[4] = {};
    EXPECT_TRUE(vgReadPixel(ctx, x, y, p)) << x << ", " << y;
    return {p[0], p[1], p[2], p[3]};
  }

  /// Fills a rectangle with a colour.
  void rect(float x, float y, float w, float h, NVGcolor c)
  {
    nvgBeginPath(ctx);
    nvgRect(ctx, x, y, w, h);
    nvgFillColor(ctx, c);
    nvgFill(ctx);
  }

  struct Box {
    int x0, y0, x1, y1; // inclusive pixel bounds; x0 > x1 when empty
    bool empty() const { return x0 > x1; }
  };

  /// Bounds of the pixels whose alpha exceeds a threshold.
  Box inkBox(int alphaAbove = 0)
  {
    nvgEndFrame(ctx);
    int w, h, stride;
    uint32_t* p = vgImagePixels(ctx, &w, &h, &stride);
    Box b{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (static_cast<int>(p[y * (stride / 4) + x] >> 24) > alphaAbove) {
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
  }

  /// Number of pixels that pass a test.
  int count(const std::function<bool(int x, int y, Pixel p)>& test)
  {
    nvgEndFrame(ctx);
    int n = 0;
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) {
        unsigned char p[4];
        vgReadPixel(ctx, x, y, p);
        n += test(x, y, {p[0], p[1], p[2], p[3]}) ? 1 : 0;
      }
    return n;
  }

  NVGcontext* ctx;

private:
  int m_width, m_height;
};

inline const NVGcolor kRed = {1, 0, 0, 1};
inline const NVGcolor kGreen = {0, 1, 0, 1};
inline const NVGcolor kBlue = {0, 0, 1, 1};
inline const NVGcolor kWhite = {1, 1, 1, 1};
inline const NVGcolor kBlack = {0, 0, 0, 1};

} // namespace vgtest
