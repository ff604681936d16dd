// The image target: each flush blends the changed part of the layer, premultiplied, over a plain
// pixel buffer that callers read back (tests, rendering without a window).
#include <algorithm>
#include <vector>

#include "vg/Context.h"

using vg::PixelRect;

namespace {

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

std::unique_ptr<vg::Compositor> vg::makeImageCompositor(int width, int height)
{
  return std::make_unique<ImageCompositor>(width, height);
}
