#pragma once
// Probe widgets that write what they receive into a shared journal, a stand-in top-level window,
// and an image screen with a clock the test steps.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/Screen.h"
#include "vg/VG.h"

namespace widgettest {

using gui::Vector2f;
using gui::Vector2i;

inline std::string str(const Vector2i& p)
{
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

/// Every event a probe receives, as one line of text ("name event details"), in order.
using Journal = std::vector<std::string>;

/// A widget that records its events, answers them as told, and paints its rectangle in one colour.
class Probe : public gui::Widget {
public:
  Probe(gui::Widget* parent, std::string name, Journal* journal, Vector2i position = {}, Vector2i size = {})
      : gui::Widget(parent), m_name(std::move(name)), m_journal(journal)
  {
    setPosition(position);
    setSize(size);
  }

  /// What the handlers answer after the base dispatch found no taker.
  bool takeButtons = false, takeMoves = false, takeDrags = false, takeScrolls = false, takeKeys = false;
  /// Run inside the button, move, key or draw handler (to throw, or to change the tree).
  std::function<void()> onButton, onMove, onKey, onDraw;
  /// Painted over the probe's rectangle before the children; transparent paints nothing.
  NVGcolor fill{0, 0, 0, 0};
  /// Paints this much beyond the rectangle on every side, to show the clipping.
  float overdraw = 0;

  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override
  {
    if (gui::Widget::handleMouseButton(p, button, down, modifiers))
      return true;
    log("button " + str(p) + " b" + std::to_string(button) + (down ? " down" : " up") + " m" +
        std::to_string(modifiers));
    if (onButton)
      onButton();
    return takeButtons;
  }
  bool handleMouseMove(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override
  {
    if (gui::Widget::handleMouseMove(p, rel, buttons, modifiers))
      return true;
    log("move " + str(p) + " rel " + str(rel));
    if (onMove)
      onMove();
    return takeMoves;
  }
  bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override
  {
    log("drag " + str(p) + " rel " + str(rel) + " buttons " + std::to_string(buttons));
    return takeDrags;
  }
  bool handleMouseEnter(const Vector2i& p, bool entered) override
  {
    log((entered ? "enter " : "leave ") + str(p));
    return gui::Widget::handleMouseEnter(p, entered);
  }
  bool handleScroll(const Vector2i& p, const Vector2f& offset) override
  {
    if (gui::Widget::handleScroll(p, offset))
      return true;
    std::ostringstream os;
    os << "scroll " << str(p) << " " << offset.x << "," << offset.y;
    log(os.str());
    return takeScrolls;
  }
  bool handleFocus(bool focused) override
  {
    log(focused ? "focus" : "blur");
    return gui::Widget::handleFocus(focused);
  }
  bool handleKey(int key, int, int action, int) override
  {
    log("key " + std::to_string(key) + " a" + std::to_string(action));
    if (onKey)
      onKey();
    return takeKeys;
  }
  bool handleChar(unsigned int codepoint) override
  {
    log("char " + std::to_string(codepoint));
    return takeKeys;
  }
  void draw(NVGcontext* ctx) override
  {
    if (onDraw)
      onDraw();
    if (fill.a > 0) {
      nvgBeginPath(ctx);
      nvgRect(ctx, position().x - overdraw, position().y - overdraw, size().x + 2 * overdraw, size().y + 2 * overdraw);
      nvgFillColor(ctx, fill);
      nvgFill(ctx);
    }
    gui::Widget::draw(ctx);
  }

  const std::string& name() const { return m_name; }

private:
  void log(const std::string& text)
  {
    if (m_journal)
      m_journal->push_back(m_name + " " + text);
  }

  std::string m_name;
  Journal* m_journal;
};

/// Stands in for a top-level window: a probe that the screen treats as a window (focus stops at it,
/// it may be modal or a popup) and that, like a window, takes every button event that reaches it.
class TestWindow : public Probe {
public:
  TestWindow(gui::Widget* parent, std::string name, Journal* journal, Vector2i position, Vector2i size)
      : Probe(parent, std::move(name), journal, position, size)
  {
    windowTraitsRef().isWindow = true;
    takeButtons = true;
  }
  void setModal(bool modal) { windowTraitsRef().modal = modal; }
  void setNoRaiseOnFocus(bool value) { windowTraitsRef().noRaiseOnFocus = value; }
  void setPopupParentWindow(gui::Widget* window) { windowTraitsRef().popupParentWindow = window; }
};

/// A premultiplied 8-bit pixel.
struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

/// A screen over a 200 x 150 image, its clock at a time the test sets.
class ImageScreenTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    screen = new gui::Screen();
    screenRef = screen;
    screen->setClock([this] { return clock; });
    screen->bindImage(kWidth, kHeight);
    // Binding counts as a first click: start well past it.
    clock += 10;
  }

  /// A point in screen coordinates as a window position (the screen's pointer mapping subtracts
  /// (1, 2) from window coordinates).
  bool moveTo(int x, int y) { return screen->onCursorMove(x + 1, y + 2); }
  bool press(int button = 0, int modifiers = 0) { return screen->onMouseButton(button, 1, modifiers); }
  bool release(int button = 0, int modifiers = 0) { return screen->onMouseButton(button, 0, modifiers); }

  Pixel pixel(int x, int y)
  {
    unsigned char p[4] = {};
    EXPECT_TRUE(vgReadPixel(screen->drawingContext(), x, y, p)) << x << ", " << y;
    return {p[0], p[1], p[2], p[3]};
  }

  std::vector<std::string> names(const std::vector<gui::Widget*>& path)
  {
    std::vector<std::string> out;
    for (auto* w : path)
      out.push_back(w == screen ? "screen" : static_cast<Probe*>(w)->name());
    return out;
  }

  static constexpr int kWidth = 200;
  static constexpr int kHeight = 150;
  // The journal outlives the tree that writes into it.
  Journal journal;
  double clock = 100.0;
  gui::Screen* screen = nullptr;
  gui::ObjectRef<gui::Screen> screenRef;
};

/// Runs f with standard error captured; returns what it wrote.
template <typename F> std::string capturedStderr(F f)
{
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

} // namespace widgettest
