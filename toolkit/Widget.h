#pragma once
// The widget base: geometry, children, events, focus, layout and the theme a widget reads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/Color.h"
#include "toolkit/Object.h"
#include "toolkit/Theme.h"

struct NVGcontext;

namespace gui {

class Screen;
class Widget;
class Window;

/// A point or a size in logical pixels.
struct Vector2i {
  int32_t x = 0;
  int32_t y = 0;

  constexpr Vector2i() = default;
  constexpr Vector2i(int32_t x_, int32_t y_) : x(x_), y(y_) {}

  /// Component by axis: 0 horizontal, 1 vertical.
  int32_t& operator[](int axis) { return axis == 0 ? x : y; }
  int32_t operator[](int axis) const { return axis == 0 ? x : y; }

  friend constexpr Vector2i operator+(Vector2i a, Vector2i b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vector2i operator-(Vector2i a, Vector2i b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Vector2i a, Vector2i b) { return a.x == b.x && a.y == b.y; }
  friend constexpr bool operator!=(Vector2i a, Vector2i b) { return !(a == b); }
};

/// A pair of floats (scroll offsets).
struct Vector2f {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vector2f() = default;
  constexpr Vector2f(float x_, float y_) : x(x_), y(y_) {}
  friend constexpr bool operator==(Vector2f a, Vector2f b) { return a.x == b.x && a.y == b.y; }
};

/// A widget's pointer shape: an index into the screen's six standard cursors.
enum class Cursor : int32_t {
  Arrow = 0,
  IBeam = 1,
  Crosshair = 2,
  Hand = 3,
  HResize = 4,
  VResize = 5,
};
static constexpr int kCursorCount = 6;

/// Places the children of a widget and measures it from them. Shared through ObjectRef; the
/// concrete layouts (box, group, grid, advanced grid) derive from it.
class Layout : public Object {
public:
  /// Sets the positions and sizes of the widget's shown children and lays each of them out.
  virtual void arrange(NVGcontext* ctx, Widget* widget) = 0;
  /// The size the widget needs for its children.
  virtual Vector2i measure(NVGcontext* ctx, Widget* widget) = 0;
};

/// What a widget's state operations need of a serializer: named fields of a few types, written
/// and read in order. A pair or a colour is one field; `get` reports false for a field that is
/// missing where the serializer tolerates that, and throws where it does not.
class StateSerializer {
public:
  virtual ~StateSerializer() = default;

  virtual void set(const std::string& name, bool value) = 0;
  virtual void set(const std::string& name, int32_t value) = 0;
  virtual void set(const std::string& name, float value) = 0;
  virtual void set(const std::string& name, const std::string& value) = 0;
  virtual void set(const std::string& name, const Vector2i& value) = 0;
  virtual void set(const std::string& name, const Vector2f& value) = 0;
  virtual void set(const std::string& name, const Color& value) = 0;

  virtual bool get(const std::string& name, bool& value) = 0;
  virtual bool get(const std::string& name, int32_t& value) = 0;
  virtual bool get(const std::string& name, float& value) = 0;
  virtual bool get(const std::string& name, std::string& value) = 0;
  virtual bool get(const std::string& name, Vector2i& value) = 0;
  virtual bool get(const std::string& name, Vector2f& value) = 0;
  virtual bool get(const std::string& name, Color& value) = 0;

  /// Prefixes the names of the fields that follow with name and ".", until the matching pop.
  virtual void push(const std::string& name) = 0;
  virtual void pop() = 0;
};

/// Base of every element of the user interface: a rectangle in its parent's coordinates that owns
/// an ordered list of children (the last one on top), may hold a layout that places them, shares a
/// theme with its subtree and receives the pointer, keyboard and focus events that the screen hands
/// down the tree.
///
/// Pointer points handed to the event operations are in the parent's coordinate system (the one
/// of the widget's own position), except the point of handleMouseEnter, which is relative to the
/// widget's top-left corner. Event dispatch, hit tests and drawing skip children that are not
/// shown (see shown()).
class Widget : public Object {
public:
  static constexpr const char* kNoScreenError = "Widget:internal error (could not find parent screen)";
  static constexpr const char* kNoWindowError = "Widget:internal error (could not find parent window)";

  /// The modifier bit the screen adds to the second press of a double click.
  static constexpr int kDoubleClickModifier = 8;

  /// A widget under the parent (appended through the parent's insertChild, so the parent then
  /// holds the new widget's only reference), or a parentless one.
  explicit Widget(Widget* parent);
  /// Releases the children first to last, then the layout, then the theme.
  ~Widget() override;

  // ---- Virtual operations -------------------------------------------------------------------

  /// Shares a theme with the subtree; stops at a widget that already holds it.
  virtual void applyTheme(Theme* theme);
  /// Inserts at index (0 to childCount()), retains the child, becomes its parent and gives it this
  /// widget's theme. Throws std::out_of_range for an index outside that range.
  virtual void insertChild(int index, Widget* child);
  /// Offers the press or release to the topmost shown child under the point; a left press that
  /// no child takes makes this widget take the focus.
  virtual bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers);
  /// Offers the motion to the topmost shown child under the point.
  virtual bool handleMouseMove(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers);
  /// Motion while this widget is the drag target; false by default.
  virtual bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers);
  /// The pointer entered or left the widget; p is relative to the widget. Stores the flag.
  virtual bool handleMouseEnter(const Vector2i& p, bool entered);
  /// Offers the scroll to the topmost shown child under the point.
  virtual bool handleScroll(const Vector2i& p, const Vector2f& offset);
  /// Stores the focused flag.
  virtual bool handleFocus(bool focused);
  virtual bool handleKey(int key, int scancode, int action, int modifiers);
  virtual bool handleChar(unsigned int codepoint);
  /// The layout's measure when there is a layout, else the current size.
  virtual Vector2i measure(NVGcontext* ctx);
  /// The layout arranges the children; without one, every child gets its measured size (a non-zero
  /// fixed size component wins) and lays out its own children. Positions are left alone.
  virtual void layoutChildren(NVGcontext* ctx);
  /// Draws the shown children in this widget's coordinates, each clipped to its own rectangle.
  virtual void draw(NVGcontext* ctx);
  /// Writes position, size, fixed size, visible, enabled, focused, tooltip, font size and cursor.
  virtual void saveState(StateSerializer& s) const;
  /// Reads them back in the same order; false as soon as one is missing.
  virtual bool loadState(StateSerializer& s);

  // ---- Fields -------------------------------------------------------------------------------

  Widget* parent() const { return m_parent; }
  void setParent(Widget* parent) { m_parent = parent; }
  Theme* theme() const { return m_theme.get(); }
  Layout* layout() const { return m_layout.get(); }
  void setLayout(Layout* layout) { m_layout = layout; }
  const std::string& id() const { return m_id; }
  void setId(const std::string& id) { m_id = id; }
  const Vector2i& position() const { return m_position; }
  void setPosition(const Vector2i& position) { m_position = position; }
  const Vector2i& size() const { return m_size; }
  void setSize(const Vector2i& size) { m_size = size; }
  int32_t width() const { return m_size.x; }
  int32_t height() const { return m_size.y; }
  const Vector2i& fixedSize() const { return m_fixedSize; }
  void setFixedSize(const Vector2i& size) { m_fixedSize = size; }
  bool visible() const { return m_visible; }
  void setVisible(bool visible) { m_visible = visible; }
  bool enabled() const { return m_enabled; }
  void setEnabled(bool enabled) { m_enabled = enabled; }
  bool pickable() const { return m_pickable; }
  void setPickable(bool pickable) { m_pickable = pickable; }
  bool focused() const { return m_focused; }
  void setFocused(bool focused) { m_focused = focused; }
  bool mouseInside() const { return m_mouseInside; }
  void setMouseInside(bool inside) { m_mouseInside = inside; }
  const std::function<bool()>& showPredicate() const { return m_showPredicate; }
  void setShowPredicate(std::function<bool()> predicate) { m_showPredicate = std::move(predicate); }
  const std::string& tooltip() const { return m_tooltip; }
  void setTooltip(const std::string& tooltip) { m_tooltip = tooltip; }
  int32_t fontSize() const { return m_fontSize; }
  void setFontSize(int32_t size) { m_fontSize = size; }
  Cursor cursor() const { return m_cursor; }
  void setCursor(Cursor cursor) { m_cursor = cursor; }

  // ---- Tree ---------------------------------------------------------------------------------

  int childCount() const { return static_cast<int>(m_children.size()); }
  Widget* childAt(int index) const { return m_children.at(static_cast<std::size_t>(index)); }
  const std::vector<Widget*>& children() const { return m_children; }
  void appendChild(Widget* child) { insertChild(childCount(), child); }
  /// Index of the child in the list, or -1.
  int indexOfChild(const Widget* child) const;
  /// Removes the child from the list and releases it, after purging it (and everything inside it)
  /// from the screen's focus path, hover path and drag target. A widget that is not a child is left
  /// alone. Throws kNoScreenError when this widget is not under a screen.
  void detachChild(Widget* child);
  void detachChildAt(int index);

  /// Visible, and the show predicate (when there is one) agrees.
  bool shown() const;
  /// Position plus the parent's screen position.
  Vector2i screenPosition() const;
  /// Whether the point, in the parent's coordinates, lies inside (right and bottom edges outside).
  bool containsPoint(const Vector2i& p) const;
  /// The deepest shown widget under the point (in the parent's coordinates), topmost at each
  /// level; this widget when no child qualifies and it contains the point; null otherwise.
  Widget* widgetAt(const Vector2i& p);
  /// As widgetAt, with the filter applied only where the descent ends: a rejected deepest widget
  /// gives null, not one of its ancestors.
  Widget* widgetAtMatching(const Vector2i& p, const std::function<bool(const Widget*)>& filter);

  /// The nearest screen among this widget and its ancestors; throws kNoScreenError.
  Screen* findScreen();
  /// The nearest window (popups and dialogs included) among this widget and its ancestors; throws
  /// kNoWindowError.
  Window* findWindow();
  /// Moves the screen's focus to this widget.
  void takeFocus();
  /// When focused, moves the screen's focus to the parent.
  void passFocusToParent();
  /// The font size when it is 0 or more; else the theme's "/text-size" (default 0) when there is a
  /// theme; else the stored negative value.
  int32_t effectiveFontSize() const;

protected:
  /// Moves the child at the index to the end of the list (drawn last, hit first); its reference
  /// moves with it.
  void moveChildToEnd(int index);

private:
  Widget* m_parent = nullptr;
  ObjectRef<Theme> m_theme;
  ObjectRef<Layout> m_layout;
  std::string m_id;
  Vector2i m_position;
  Vector2i m_size;
  Vector2i m_fixedSize;
  /// Owning: each entry holds one reference.
  std::vector<Widget*> m_children;
  bool m_visible = true;
  bool m_enabled = true;
  bool m_pickable = true;
  bool m_focused = false;
  bool m_mouseInside = false;
  std::function<bool()> m_showPredicate;
  std::string m_tooltip;
  int32_t m_fontSize = -1;
  Cursor m_cursor = Cursor::Arrow;
};

} // namespace gui
