#pragma once
// Probe widgets, windows and popups that write what they receive into a shared journal, a
// serializer in memory, and an image screen with a clock the test steps.
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "toolkit/Screen.h"
#include "toolkit/TextBox.h"
#include "toolkit/Windows.h"
#include "vg/VG.h"

namespace gui {

inline void PrintTo(const Vector2i& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }

} // namespace gui

namespace widgettest {

using gui::Vector2f;
using gui::Vector2i;

inline std::string str(const Vector2i& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

/// Every event a probe receives, as one line of text ("name event details"), in order.
using Journal = std::vector<std::string>;

/// A widget of class Base (gui::Widget or one of the window classes) that records its events,
/// answers them as told, and paints its rectangle in one colour. Its events go to the plain
/// widget's dispatch, not to Base's own handling, so that a probe window behaves as a probe. Its
/// name is its id.
template <typename Base>
class ProbeOf : public Base {
public:
  template <typename... BaseArgs>
  ProbeOf(std::string name, Journal* journal, Vector2i position, Vector2i size, BaseArgs&&... baseArgs)
      : Base(std::forward<BaseArgs>(baseArgs)...), m_journal(journal)
  {
    this->setId(std::move(name));
    this->setPosition(position);
    this->setSize(size);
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
  bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int) override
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
  gui::Vector2i measure(NVGcontext* ctx) override { return gui::Widget::measure(ctx); }
  void layoutChildren(NVGcontext* ctx) override { gui::Widget::layoutChildren(ctx); }
  void draw(NVGcontext* ctx) override
  {
    if (onDraw)
      onDraw();
    if (fill.a > 0) {
      nvgBeginPath(ctx);
      nvgRect(ctx, this->position().x - overdraw, this->position().y - overdraw, this->width() + 2 * overdraw,
              this->height() + 2 * overdraw);
      nvgFillColor(ctx, fill);
      nvgFill(ctx);
    }
    gui::Widget::draw(ctx);
  }

  const std::string& name() const { return this->id(); }

private:
  void log(const std::string& text)
  {
    if (m_journal)
      m_journal->push_back(name() + " " + text);
  }

  Journal* m_journal;
};

class Probe : public ProbeOf<gui::Widget> {
public:
  Probe(gui::Widget* parent, std::string name, Journal* journal, Vector2i position = {}, Vector2i size = {})
      : ProbeOf(std::move(name), journal, position, size, parent)
  {
  }
};

/// A top-level window that records its events like a probe and, like a window, takes every button
/// event that reaches it.
class TestWindow : public ProbeOf<gui::Window> {
public:
  TestWindow(gui::Widget* parent, std::string name, Journal* journal, Vector2i position, Vector2i size)
      : ProbeOf(std::move(name), journal, position, size, parent, "")
  {
    takeButtons = true;
  }
};

/// A popup floating beside a window, recording its events like a probe.
class TestPopup : public ProbeOf<gui::Popup> {
public:
  TestPopup(gui::Widget* parent, std::string name, Journal* journal, gui::Window* parentWindow, Vector2i size)
      : ProbeOf(std::move(name), journal, {}, size, parent, parentWindow, nullptr)
  {
    takeButtons = true;
  }
};

/// Keeps fields in memory, by name.
class MemorySerializer : public gui::StateSerializer {
public:
  using Value = std::variant<bool, int32_t, float, std::string, Vector2i, Vector2f, gui::Color>;
  std::map<std::string, Value> fields;
  std::vector<std::string> order;

  void set(const std::string& n, bool v) override { put(n, v); }
  void set(const std::string& n, int32_t v) override { put(n, v); }
  void set(const std::string& n, float v) override { put(n, v); }
  void set(const std::string& n, const std::string& v) override { put(n, v); }
  void set(const std::string& n, const Vector2i& v) override { put(n, v); }
  void set(const std::string& n, const Vector2f& v) override { put(n, v); }
  void set(const std::string& n, const gui::Color& v) override { put(n, v); }
  bool get(const std::string& n, bool& v) override { return take(n, v); }
  bool get(const std::string& n, int32_t& v) override { return take(n, v); }
  bool get(const std::string& n, float& v) override { return take(n, v); }
  bool get(const std::string& n, std::string& v) override { return take(n, v); }
  bool get(const std::string& n, Vector2i& v) override { return take(n, v); }
  bool get(const std::string& n, Vector2f& v) override { return take(n, v); }
  bool get(const std::string& n, gui::Color& v) override { return take(n, v); }
  void push(const std::string&) override {}
  void pop() override {}

private:
  template <typename T>
  void put(const std::string& name, const T& value)
  {
    fields[name] = value;
    order.push_back(name);
  }
  template <typename T>
  bool take(const std::string& name, T& value)
  {
    auto it = fields.find(name);
    if (it == fields.end() || !std::holds_alternative<T>(it->second))
      return false;
    value = std::get<T>(it->second);
    return true;
  }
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

/// A screen over an image (200 x 150 unless a fixture sets imageSize before SetUp), its clock at a
/// time the test sets.
class ImageScreenTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    screen = new gui::Screen();
    screenRef = screen;
    screen->setClock([this] { return clock; });
    screen->bindImage(imageSize.x, imageSize.y);
    // Binding counts as a first click: start well past it.
    clock += 10;
  }

  /// A point in screen coordinates as a window position (the screen's pointer mapping subtracts
  /// (1, 2) from window coordinates).
  bool moveTo(int x, int y) { return screen->onCursorMove(x + 1, y + 2); }
  bool press(int button = 0, int modifiers = 0) { return screen->onMouseButton(button, 1, modifiers); }
  bool release(int button = 0, int modifiers = 0) { return screen->onMouseButton(button, 0, modifiers); }
  /// A press and release at a point, a second after the last (never a double click).
  void click(Vector2i at, int button = 0)
  {
    clock += 1;
    moveTo(at.x, at.y);
    press(button);
    release(button);
  }
  /// A left click in the middle of a widget.
  void click(gui::Widget* w) { click(w->screenPosition() + Vector2i{w->width() / 2, w->height() / 2}); }
  /// Clicks into the box, replaces its text by typing, and commits with Enter.
  void type(gui::TextBox* box, const std::string& typed)
  {
    click(box);
    screen->onKey(GLFW_KEY_A, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    screen->onKey(GLFW_KEY_DELETE, 0, GLFW_PRESS, 0);
    for (char c : typed)
      screen->onChar(static_cast<unsigned char>(c));
    screen->onKey(GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
  }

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
      out.push_back(w == screen ? "screen" : w->id());
    return out;
  }

  static constexpr int kWidth = 200;
  static constexpr int kHeight = 150;
  Vector2i imageSize{kWidth, kHeight};
  // The journal outlives the tree that writes into it.
  Journal journal;
  double clock = 100.0;
  gui::Screen* screen = nullptr;
  gui::ObjectRef<gui::Screen> screenRef;
};

/// The text of the runtime error that f raises; empty when it raises none.
inline std::string errorText(const std::function<void()>& f)
{
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

/// Runs f with standard error captured; returns what it wrote.
template <typename F>
std::string capturedStderr(F f)
{
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

} // namespace widgettest
