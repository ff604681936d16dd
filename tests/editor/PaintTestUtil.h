#pragma once
// An image screen with a transparent background that paints one drawing function per frame, and
// sampled pixels of the result.
#include <functional>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"

namespace painttest {

/// Fills the screen and draws with the function it holds.
class Painter : public gui::Widget {
public:
  explicit Painter(gui::Widget* parent) : gui::Widget(parent) {}
  std::function<void(NVGcontext*)> paint;
  void draw(NVGcontext* ctx) override
  {
    if (paint)
      paint(ctx);
  }
};

class PaintScreenTest : public widgettest::ImageScreenTest {
protected:
  void SetUp() override
  {
    widgettest::ImageScreenTest::SetUp();
    screen->setBackground(gui::Color());
    painter = new Painter(screen);
    painter->setSize(imageSize);
  }

  /// One frame drawn by f alone.
  void paint(std::function<void(NVGcontext*)> f)
  {
    painter->paint = std::move(f);
    screen->renderFrame();
  }

  /// The alpha of the pixels from (x, y) in steps of (dx, dy).
  std::vector<int> alphas(int x, int y, int dx, int dy, int count)
  {
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
      out.push_back(pixel(x + i * dx, y + i * dy).a);
    return out;
  }

  Painter* painter = nullptr;
};

} // namespace painttest
