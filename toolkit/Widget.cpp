/*
 * Keeps a tree of widgets and passes input, layout, drawing and theme down through it. A parent
 * stores plain pointers but holds one reference per child, taken in insertChild and given back in
 * detachChild or the destructor. Positions are relative to the parent: a method that receives a
 * point gets it in the parent's coordinates and subtracts its own position before asking the
 * children. Input tries the children from last to first while drawing goes from first to last, so
 * the widget drawn on top is asked first. Focus changes go through the screen found by walking up
 * the parents.
 */
#include "toolkit/Widget.h"

#include <algorithm>
#include <stdexcept>

#include "toolkit/Screen.h"
#include "toolkit/Windows.h"
#include "vg/VG.h"

namespace gui {

namespace {

/// The children, each retained for as long as the copy lives, so that handlers may add and remove
/// children while a dispatch or a draw walks them.
std::vector<ObjectRef<Widget>> retainedCopy(const std::vector<Widget*>& children)
{
  // Building each ObjectRef from the plain pointer takes a reference, which is given back when the
  // copy goes out of scope.
  return std::vector<ObjectRef<Widget>>(children.begin(), children.end());
}

} // namespace

// Attaches itself at the end of the parent's children. This runs before the constructor of a
// derived class, so the derived part does not exist yet while insertChild works on the widget.
Widget::Widget(Widget* parent)
{
  if (parent)
    parent->insertChild(parent->childCount(), this);
}

Widget::~Widget()
{
  for (Widget* child : m_children) {
    // A child that outlives this widget (another owner keeps it) must not point at freed memory.
    if (child->m_parent == this)
      child->m_parent = nullptr;
    // Gives back the reference taken in insertChild. It may destroy the child, so the parent
    // pointer has to be cleared before it.
    child->release();
  }
  m_children.clear();
  m_layout.reset();
  m_theme.reset();
}

void Widget::applyTheme(Theme* theme)
{
  // Stops the descent too: the subtree is taken to have this theme already, which holds because
  // insertChild hands the theme to each newcomer.
  if (m_theme == theme)
    return;
  m_theme = theme;
  for (std::size_t i = 0; i < m_children.size(); ++i)
    m_children[i]->applyTheme(theme);
}

void Widget::insertChild(int index, Widget* child)
{
  // An index equal to childCount() is valid and appends; with three children, 0 to 3 are accepted.
  if (index < 0 || index > childCount())
    throw std::out_of_range("Widget::insertChild: index out of range");
  m_children.insert(m_children.begin() + index, child);
  child->retain();
  child->m_parent = this;
  // The child takes over this widget's theme, even when that is null, and passes it on to its own
  // children.
  child->applyTheme(m_theme.get());
}

bool Widget::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  const auto copy = retainedCopy(m_children);
  // With the widget at (10, 10), a press at (50, 40) becomes (40, 30) for the children.
  const Vector2i local = p - m_position;
  for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
    Widget* child = it->get();
    if (!child->shown() || !child->containsPoint(local))
      continue;
    if (child->handleMouseButton(local, button, down, modifiers))
      return true;
  }
  // Reached when no child handled the press. Asking for the focus does not count as handling: the
  // result is still false, so the caller goes on looking. takeFocus throws when the widget is
  // outside a screen.
  if (down && button == 0)
    takeFocus();
  return false;
}

bool Widget::handleMouseMove(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers)
{
  const Vector2i local = p - m_position;
  // Counts down from the last child; the test comes before the decrement, so the unsigned index
  // ends at 0 without wrapping and an empty list is skipped.
  for (auto i = m_children.size(); i-- > 0;) {
    Widget* child = m_children[i];
    if (child->shown() && child->containsPoint(local) && child->handleMouseMove(local, rel, buttons, modifiers))
      return true;
  }
  return false;
}

bool Widget::handleMouseDrag(const Vector2i&, const Vector2i&, int, int) { return false; }

bool Widget::handleMouseEnter(const Vector2i&, bool entered)
{
  m_mouseInside = entered;
  return false;
}

bool Widget::handleScroll(const Vector2i& p, const Vector2f& offset)
{
  const Vector2i local = p - m_position;
  for (auto i = m_children.size(); i-- > 0;) {
    Widget* child = m_children[i];
    if (child->shown() && child->containsPoint(local) && child->handleScroll(local, offset))
      return true;
  }
  return false;
}

bool Widget::handleFocus(bool focused)
{
  m_focused = focused;
  return false;
}

bool Widget::handleKey(int, int, int, int) { return false; }

bool Widget::handleChar(unsigned int) { return false; }

Vector2i Widget::measure(NVGcontext* ctx)
{
  // Without a layout the present size is also the preferred one, so a repeated layout pass leaves
  // such a widget's size alone.
  if (m_layout)
    return m_layout->measure(ctx, this);
  return m_size;
}

void Widget::layoutChildren(NVGcontext* ctx)
{
  if (m_layout) {
    m_layout->arrange(ctx, this);
    return;
  }
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    Widget* child = m_children[i];
    const Vector2i preferred = child->measure(ctx);
    const Vector2i fixed = child->fixedSize();
    // Each axis is decided separately, and 0 means not fixed: fixed (120, 0) with preferred (80,
    // 25) gives (120, 25). The size is set before the child lays out its own children, which may
    // depend on it. Positions stay as they are.
    child->setSize({fixed.x != 0 ? fixed.x : preferred.x, fixed.y != 0 ? fixed.y : preferred.y});
    child->layoutChildren(ctx);
  }
}

void Widget::draw(NVGcontext* ctx)
{
  if (m_children.empty())
    return;
  const auto copy = retainedCopy(m_children);
  nvgSave(ctx);
  // Moves the origin to this widget's corner, so that the children can draw at their own
  // positions, which are relative to it.
  nvgTranslate(ctx, static_cast<float>(m_position.x), static_cast<float>(m_position.y));
  for (const auto& ref : copy) {
    Widget* child = ref.get();
    if (!child->shown())
      continue;
    // One save and restore per child keeps its clip and drawing state from reaching the next one.
    // The clip is intersected with the one in force, so a child cannot draw outside its ancestors'
    // boxes either.
    nvgSave(ctx);
    nvgIntersectScissor(ctx, static_cast<float>(child->m_position.x), static_cast<float>(child->m_position.y),
                        static_cast<float>(child->m_size.x), static_cast<float>(child->m_size.y));
    child->draw(ctx);
    nvgRestore(ctx);
  }
  nvgRestore(ctx);
}

// The names and types here must match those in loadState, which fails on a missing one. Children,
// layout and theme are not stored.
void Widget::saveState(StateSerializer& s) const
{
  s.set("position", m_position);
  s.set("size", m_size);
  s.set("fixedSize", m_fixedSize);
  s.set("visible", m_visible);
  s.set("enabled", m_enabled);
  s.set("focused", m_focused);
  s.set("tooltip", m_tooltip);
  s.set("fontSize", m_fontSize);
  s.set("cursor", static_cast<int32_t>(m_cursor));
}

bool Widget::loadState(StateSerializer& s)
{
  int32_t cursor = 0;
  // Reading stops at the first failure. Fields read before it keep their loaded values, while the
  // cursor is assigned only after all reads succeed.
  if (!s.get("position", m_position) || !s.get("size", m_size) || !s.get("fixedSize", m_fixedSize) ||
      !s.get("visible", m_visible) || !s.get("enabled", m_enabled) || !s.get("focused", m_focused) ||
      !s.get("tooltip", m_tooltip) || !s.get("fontSize", m_fontSize) || !s.get("cursor", cursor))
    return false;
  // A saved cursor that names no standard cursor would index past the screen's table.
  m_cursor = cursor >= 0 && cursor < kCursorCount ? static_cast<Cursor>(cursor) : Cursor::Arrow;
  return true;
}

int Widget::indexOfChild(const Widget* child) const
{
  const auto it = std::find(m_children.begin(), m_children.end(), child);
  return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin());
}

void Widget::detachChild(Widget* child)
{
  // Comes first, while the child is still linked and retained, because the release below may
  // destroy it. Outside a screen this throws and the list stays unchanged.
  findScreen()->purgeWidget(child);
  const int index = indexOfChild(child);
  if (index < 0)
    return;
  m_children.erase(m_children.begin() + index);
  child->release();
}

void Widget::detachChildAt(int index) { detachChild(childAt(index)); }

void Widget::moveChildToEnd(int index)
{
  const auto it = m_children.begin() + index;
  // Shifts the later children down by one: index 1 of A, B, C, D gives A, C, D, B. The moved child
  // is then drawn last and asked first for input. The index must name an existing child.
  std::rotate(it, it + 1, m_children.end());
}

// The predicate is asked only while the visible flag is set. Ancestors are not considered, so a
// widget in a hidden parent can still report true.
bool Widget::shown() const { return m_visible && (!m_showPredicate || m_showPredicate()); }

Vector2i Widget::screenPosition() const { return m_parent ? m_parent->screenPosition() + m_position : m_position; }

bool Widget::containsPoint(const Vector2i& p) const
{
  const Vector2i d = p - m_position;
  // Left and top edges belong to the widget, right and bottom do not: at x = 10 with width 20 it
  // covers 10 to 29, so adjacent widgets share no pixel. A zero size contains nothing.
  return d.x >= 0 && d.y >= 0 && d.x < m_size.x && d.y < m_size.y;
}

Widget* Widget::widgetAt(const Vector2i& p)
{
  const Vector2i local = p - m_position;
  for (auto i = m_children.size(); i-- > 0;) {
    Widget* child = m_children[i];
    if (child->shown() && child->containsPoint(local))
      return child->widgetAt(local);
  }
  return containsPoint(p) ? this : nullptr;
}

Widget* Widget::widgetAtMatching(const Vector2i& p, const std::function<bool(const Widget*)>& filter)
{
  const Vector2i local = p - m_position;
  for (auto i = m_children.size(); i-- > 0;) {
    Widget* child = m_children[i];
    if (child->shown() && child->containsPoint(local))
      return child->widgetAtMatching(local, filter);
  }
  return filter(this) && containsPoint(p) ? this : nullptr;
}

Screen* Widget::findScreen()
{
  // Starts at the widget itself, so a screen finds itself. Callers can use the result without a
  // null test, since failure throws.
  for (Widget* w = this; w; w = w->m_parent)
    if (auto* screen = dynamic_cast<Screen*>(w))
      return screen;
  throw std::runtime_error(kNoScreenError);
}

Window* Widget::findWindow()
{
  for (Widget* w = this; w; w = w->m_parent)
    if (auto* window = dynamic_cast<Window*>(w))
      return window;
  throw std::runtime_error(kNoWindowError);
}

void Widget::takeFocus() { findScreen()->moveFocusTo(this); }

void Widget::passFocusToParent()
{
  // Does nothing unless this widget holds the focus, so the focus of another widget is not
  // disturbed.
  if (m_focused)
    findScreen()->moveFocusTo(m_parent);
}

int32_t Widget::effectiveFontSize() const
{
  // Zero or more is the widget's own size; a negative value means unset and defers to the theme,
  // whose default document gives 16. Without a theme the negative value itself is returned.
  if (m_fontSize >= 0)
    return m_fontSize;
  if (m_theme)
    return m_theme->intAt("/text-size", 0);
  return m_fontSize;
}

} // namespace gui
