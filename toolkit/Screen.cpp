/*
 * Binds a widget tree to a GLFW window or an in-memory image, turns raw input into widget events
 * and paints frames. Binding first releases what was held, then builds the NanoVG context, fonts,
 * theme and cursors, and resets the input state. The event entry points update a shared pointer
 * position, button mask, drag target and interaction time, then pass the event down the tree or
 * along the focus path. Those paths hold raw pointers, so they are copied and retained while
 * handlers run, and purged when a widget leaves. Each frame clears the target, paints the tree and
 * ends with the tooltip, whose fade depends on the last interaction time.
 */
#include "toolkit/Screen.h"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "resources/Resources.h"
#include "toolkit/Windows.h"
#include "vg/VG.h"

namespace gui {

namespace {

// Weight of the newest frame in the running average: from 0, one frame at 50 per second moves the
// estimate to 50 * 0.0175 = 0.875, so it takes many frames to settle.
constexpr float kFrameRateSmoothing = 0.0175f;
/// The tooltip waits this long after the last interaction before it is drawn at all; it then fades
/// in from 0.5 s to full strength at 1 s.
constexpr double kTooltipDelaySeconds = 0.0125;
constexpr float kTooltipAlpha = 0.8f;
constexpr float kTooltipFontSize = 15.0f;
constexpr float kTooltipLineHeight = 1.1f;
// Twice kTooltipMaxHalfWidth, so the width that triggers wrapping is also the width lines are
// wrapped to.
constexpr float kTooltipBreakWidth = 150.0f;
/// Half the width above which a tooltip is wrapped into centred lines.
constexpr int kTooltipMaxHalfWidth = 75;
/// Window coordinates beyond this are clamped, so that the logical point stays representable.
constexpr double kMaxWindowCoordinate = 1.0e9;

// setCursorShape uses the numeric value of a Cursor as the index into the cursors made from this
// table, so the order here must follow that enumeration.
const std::array<int, kCursorCount> kStandardCursors{GLFW_ARROW_CURSOR, GLFW_IBEAM_CURSOR,   GLFW_CROSSHAIR_CURSOR,
                                                     GLFW_HAND_CURSOR,  GLFW_HRESIZE_CURSOR, GLFW_VRESIZE_CURSOR};

void reportEventError(const std::exception& e)
{
  std::fputs(Screen::kEventErrorPrefix, stderr);
  std::fputs(e.what(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

/// Runs an event entry point; what it throws is reported and the event counts as not handled, so
/// that nothing escapes into the windowing library.
template <typename F>
bool guarded(F&& f)
{
  try {
    return f();
  } catch (const std::exception& e) {
    reportEventError(e);
    return false;
  }
}

bool holds(const std::vector<Widget*>& path, const Widget* w)
{
  return std::find(path.begin(), path.end(), w) != path.end();
}

/// Keeps every widget of both paths alive while their handlers run, as handlers may remove widgets.
std::vector<ObjectRef<Widget>> retainPaths(const std::vector<Widget*>& a, const std::vector<Widget*>& b)
{
  // Each raw pointer becomes a counted reference. A widget in both lists is simply held twice,
  // which does no harm.
  std::vector<ObjectRef<Widget>> kept(a.begin(), a.end());
  kept.insert(kept.end(), b.begin(), b.end());
  return kept;
}

int32_t windowCoordinate(double v)
{
  // Converting NaN or an infinity to an integer is undefined, so such input becomes 0. The clamp
  // below keeps huge finite values inside the int32_t range for the same reason.
  if (!std::isfinite(v))
    return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -kMaxWindowCoordinate, kMaxWindowCoordinate));
}

/// Reads and drops pending GL errors (bounded: a lost context may report one for ever).
void discardGlErrors()
{
  // The work is done in the condition: it stops at the first GL_NO_ERROR or after 64 reads.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

/// Makes a window's GL context current for a scope, then gives the thread back the context it had:
/// a host may draw from another thread later, and a context current here would be refused there.
class ContextScope {
public:
  explicit ContextScope(GLFWwindow* window) : m_previous(glfwGetCurrentContext()) { glfwMakeContextCurrent(window); }
  ~ContextScope()
  {
    // Scopes for the same window can nest, as when renderFrame calls drawAll: the inner one finds
    // its own context as the previous one and switches nothing. When no context was current
    // before, this detaches the window's context from the thread.
    if (glfwGetCurrentContext() != m_previous)
      glfwMakeContextCurrent(m_previous);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

private:
  GLFWwindow* m_previous;
};

uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

} // namespace

Screen::Screen() : Widget(nullptr) {}

// The delegated constructor has already completed when bindWindow runs, so if binding throws, the
// destructor still runs and releases whatever was acquired.
Screen::Screen(GLFWwindow* window) : Screen() { bindWindow(window); }

// The paths and the drag target are plain pointers into the tree, which the base class tears down
// after this body; they are emptied first so that nothing can follow them meanwhile.
Screen::~Screen()
{
  m_focusPath.clear();
  m_hoverPath.clear();
  m_dragTarget = nullptr;
  releaseResources();
}

// ---- Binding ----------------------------------------------------------------------------------

void Screen::bindWindow(GLFWwindow* window)
{
  // Released before the null test, so binding to null also unbinds the current window. Cursors and
  // drawing context must go while m_window still names their old window.
  releaseResources();
  if (!window)
    return;
  m_window = window;
  int width = 0, height = 0;
  glfwGetWindowSize(window, &width, &height);
  setSize({width, height});
  glfwGetFramebufferSize(window, &m_framebufferSize.x, &m_framebufferSize.y);

  m_pixelRatio = queryPixelRatio(window);
  // The window grows by the ratio while the logical size stays as read. At ratio 2 an 800 x 600
  // window is asked to become 1600 x 1200, and drawAll later divides by 2 to get 800 x 600 back.
  if (m_pixelRatio != 1.0f)
    glfwSetWindowSize(window, static_cast<int>(width * m_pixelRatio), static_cast<int>(height * m_pixelRatio));

  // The GL entry points resolve against the context current on this thread.
  const ContextScope current(window);
  if (!glfwGetCurrentContext() || !glGetString(GL_VERSION))
    throw std::runtime_error(kGlLoadError);
  // Errors left by earlier GL calls are dropped here, and those raised by the two queries below
  // are dropped after them. A query that fails leaves its variable at 0, which selects the
  // conservative flags.
  discardGlErrors();

  GLint stencilBits = 0, samples = 0;
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                        &stencilBits);
  glGetIntegerv(GL_SAMPLES, &samples);
  discardGlErrors();
  int flags = 0;
  // With multisampling the framebuffer already smooths edges, so NanoVG's own antialiasing is
  // requested only without it. Stencil strokes need a real stencil buffer, hence the test for 8
  // bits.
  if (samples <= 1)
    flags |= NVG_ANTIALIAS;
  if (stencilBits >= 8)
    flags |= NVG_STENCIL_STROKES;
  m_context = nvgCreateGL3(flags);
  if (!m_context)
    throw std::runtime_error(kContextError);

  setVisible(glfwGetWindowAttrib(window, GLFW_VISIBLE) != 0);
  registerFontsAndTheme();

  // Must come after m_window is set, because now() picks its clock by whether a window is bound.
  resetInputState();

  // GLFW may return null for a shape it cannot create; the slot then stays null and setCursorShape
  // leaves the visible cursor as it is.
  for (int i = 0; i < kCursorCount; ++i)
    m_cursors[static_cast<std::size_t>(i)] = glfwCreateStandardCursor(kStandardCursors[static_cast<std::size_t>(i)]);

  nvgBeginFrame(m_context, static_cast<float>(width), static_cast<float>(height), m_pixelRatio);
  nvgEndFrame(m_context);
}

void Screen::bindImage(int width, int height)
{
  releaseResources();
  m_context = vgCreateImageContext(width, height);
  if (!m_context)
    throw std::runtime_error(kContextError);
  setSize({width, height});
  m_framebufferSize = {width, height};
  m_pixelRatio = 1.0f;
  setVisible(true);
  registerFontsAndTheme();

  resetInputState();

  nvgBeginFrame(m_context, static_cast<float>(width), static_cast<float>(height), m_pixelRatio);
  nvgEndFrame(m_context);
}

void Screen::resetInputState()
{
  m_mouseButtons = 0;
  m_modifiers = 0;
  m_mousePosition = {};
  m_dragging = false;
  m_dragTarget = nullptr;
  // Restarted from the current clock, since binding can switch between the GLFW timer and the
  // steady clock, whose readings cannot be compared.
  m_lastInteraction = m_lastPressTime = now();
}

void Screen::registerFontsAndTheme()
{
  const std::array<std::pair<const char*, resources::Resource>, 4> fonts{
      {{Theme::kFontSans, resources::sansFont()},
       {Theme::kFontSansBold, resources::sansBoldFont()},
       {Theme::kFontMono, resources::monoFont()},
       {Theme::kFontIcons, resources::iconsFont()}}};
  bool loaded = true;
  for (const auto& [name, font] : fonts) {
    // The drawing layer copies the data; the resource stays owned by the program.
    const int id =
        nvgCreateFontMem(m_context, name, const_cast<unsigned char*>(font.data), static_cast<int>(font.size), 0);
    loaded = loaded && id >= 0;
  }
  // One missing font fails the whole binding. The context is deleted at once, while the caller's
  // GL context is still current, and nulled so that releaseResources does not delete it again.
  if (!loaded) {
    vgDeleteContext(m_context);
    m_context = nullptr;
    throw std::runtime_error(kFontError);
  }
  // The local reference owns the new theme until applyTheme has handed it to the tree.
  const ObjectRef<Theme> theme(new Theme());
  applyTheme(theme.get());
}

void Screen::releaseResources()
{
  // Taken by reference so that each slot is nulled after its cursor is destroyed; a second release
  // then finds nothing to do.
  for (GLFWcursor*& cursor : m_cursors) {
    if (cursor)
      glfwDestroyCursor(cursor);
    cursor = nullptr;
  }
  if (m_context) {
    // A GL drawing context is deleted in its own GL context.
    if (m_window) {
      const ContextScope current(m_window);
      vgDeleteContext(m_context);
    } else {
      vgDeleteContext(m_context);
    }
    m_context = nullptr;
  }
  // Cleared last, because the deletion above needs the window to find the right GL context.
  m_window = nullptr;
}

float Screen::queryPixelRatio(GLFWwindow* window)
{
  if (!window)
    return 1.0f;
  float xScale = 0.0f, yScale = 0.0f;
  glfwGetWindowContentScale(window, &xScale, &yScale);
  if (!std::isfinite(xScale) || xScale <= 0.0f)
    return 1.0f;
  // Only the horizontal scale counts, and halves round up: 1.25 gives 1, 1.5 gives 2, and 0.4 is
  // raised to 1.
  return std::max(1.0f, std::round(xScale));
}

double Screen::now() const
{
  // A clock set by setClock wins even while a window is bound.
  if (m_clock)
    return m_clock();
  if (m_window)
    return glfwGetTime();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- Event entry points -----------------------------------------------------------------------

int Screen::integerRatio() const { return std::max(1, static_cast<int>(m_pixelRatio)); }

Vector2i Screen::logicalPoint(double x, double y) const
{
  const int ratio = integerRatio();
  // Scales by integer division, then shifts by one and two units. At ratio 2 the window position
  // (101, 51) becomes (50 - 1, 25 - 2) = (49, 23).
  return {windowCoordinate(x) / ratio - 1, windowCoordinate(y) / ratio - 2};
}

bool Screen::modalFilterDrops() const
{
  if (m_focusPath.empty())
    return false;
  // The focus path runs from the focused widget outwards and leaves out the screen, so its last
  // entry is the screen's direct child. The test uses the last recorded pointer position, not one
  // from the current event.
  const auto* outer = dynamic_cast<const Window*>(m_focusPath.back());
  return outer && outer->modal() && !outer->containsPoint(m_mousePosition);
}

void Screen::setCursorShape(Cursor cursor)
{
  int index = static_cast<int>(cursor);
  if (index < 0 || index >= kCursorCount)
    index = static_cast<int>(Cursor::Arrow);
  // Recorded even without a window or cursor object, so callers can compare against it and skip
  // repeated changes.
  m_currentCursor = index;
  if (m_window && m_cursors[static_cast<std::size_t>(index)])
    glfwSetCursor(m_window, m_cursors[static_cast<std::size_t>(index)]);
}

bool Screen::onCursorMove(double x, double y)
{
  return guarded([&] {
    const Vector2i p = logicalPoint(x, y);
    m_lastInteraction = now();
    bool handled = false;
    // While a drag is active its target gets the motion first, wherever the pointer is. Only if
    // the target declines does the event go on to hover tracking and the ordinary move.
    if (m_dragging && m_dragTarget) {
      const ObjectRef<Widget> target(m_dragTarget);
      // Drag and button handlers take points relative to the widget's parent, so the parent's
      // screen position is subtracted; a widget without a parent uses the origin.
      const Vector2i origin = target->parent() ? target->parent()->screenPosition() : Vector2i();
      handled = target->handleMouseDrag(p - origin, p - m_mousePosition, m_mouseButtons, m_modifiers);
    }
    if (!handled) {
      // The cursor shape is frozen during a drag, so passing over other widgets does not change
      // it.
      if (!m_dragging) {
        const Widget* under = widgetAt(p);
        if (under && static_cast<int>(under->cursor()) != m_currentCursor)
          setCursorShape(under->cursor());
      }
      updateHoverPath(p);
      handled = handleMouseMove(p, p - m_mousePosition, m_mouseButtons, m_modifiers);
    }
    // Stored last, because the handlers above receive p - m_mousePosition as the relative motion;
    // storing it earlier would make that zero.
    m_mousePosition = p;
    return handled;
  });
}

bool Screen::onMouseButton(int button, int action, int modifiers)
{
  return guarded([&] {
    m_modifiers = modifiers;
    const double t = now();
    m_lastInteraction = t;
    if (modalFilterDrops())
      return false;

    const bool down = action == GLFW_PRESS;
    // The upper limit keeps the shift within a signed int. With buttons 0 and 1 held the mask is
    // 3, and releasing button 0 leaves 2.
    if (button >= 0 && button < 31) {
      if (down)
        m_mouseButtons |= 1 << button;
      else
        m_mouseButtons &= ~(1 << button);
    }

    if (button == 0 && down) {
      // -1 means that no first press is pending. For presses at 10.0 s and 10.1 s, the first is
      // stored and the second, 0.1 s later, gets the double-click bit and resets the value to -1.
      // A press at 10.5 s instead would count as a new first press.
      if (m_lastPressTime >= 0 && t - m_lastPressTime > kDoubleClickSeconds)
        m_lastPressTime = -1;
      if (t - m_lastPressTime >= kDoubleClickSeconds) {
        m_lastPressTime = t;
      } else {
        // The pair is complete; a third quick press starts a new one.
        m_modifiers |= kDoubleClickBit;
        m_lastPressTime = -1;
      }
    }

    // Held by reference, because the handlers called below may remove the widget from the tree.
    const ObjectRef<Widget> hit(widgetAtMatching(m_mousePosition, [](const Widget* w) { return w->pickable(); }));
    // A release away from the widget where the drag began is sent to that widget too, so it can
    // end its pressed state. The ordinary dispatch at the end still reaches whatever is under the
    // pointer.
    if (m_dragging && !down && hit.get() != m_dragTarget && m_dragTarget) {
      const ObjectRef<Widget> target(m_dragTarget);
      const Vector2i origin = target->parent() ? target->parent()->screenPosition() : Vector2i();
      target->handleMouseButton(m_mousePosition - origin, button, false, m_modifiers);
    }

    if (hit && static_cast<int>(hit->cursor()) != m_currentCursor)
      setCursorShape(hit->cursor());

    // Only a single press of button 0 or 1 starts a drag; a release, a double click or another
    // button ends the current one.
    if ((m_modifiers & kDoubleClickBit) || !down || (button != 0 && button != 1)) {
      m_dragging = false;
      m_dragTarget = nullptr;
    } else {
      // The screen itself is never a drag target. A press that hits it, or hits nothing, clears
      // the focus instead.
      m_dragTarget = hit.get() == this ? nullptr : hit.get();
      m_dragging = m_dragTarget != nullptr;
      if (!m_dragTarget)
        moveFocusTo(nullptr);
    }

    return handleMouseButton(m_mousePosition, button, down, m_modifiers);
  });
}

bool Screen::onKey(int key, int scancode, int action, int modifiers)
{
  return guarded([&] {
    m_lastInteraction = now();
    return handleKey(key, scancode, action, modifiers);
  });
}

bool Screen::onChar(unsigned int codepoint)
{
  return guarded([&] {
    m_lastInteraction = now();
    return handleChar(codepoint);
  });
}

bool Screen::onFileDrop(int count, const char** paths)
{
  // The paths are copied into strings, skipping null entries; a null array or a count of 0 gives
  // an empty list, which is still passed on.
  std::vector<std::string> list;
  for (int i = 0; paths && i < count; ++i)
    if (paths[i])
      list.emplace_back(paths[i]);
  return handleFileDrop(list);
}

bool Screen::onScroll(double x, double y)
{
  return guarded([&] {
    m_lastInteraction = now();
    if (modalFilterDrops())
      return false;
    return handleScroll(m_mousePosition, {static_cast<float>(x), static_cast<float>(y)});
  });
}

bool Screen::onResize(int width, int height)
{
  return guarded([&] {
    Vector2i framebuffer{width, height};
    Vector2i size{width, height};
    if (m_window) {
      glfwGetFramebufferSize(m_window, &framebuffer.x, &framebuffer.y);
      glfwGetWindowSize(m_window, &size.x, &size.y);
    }
    const int ratio = integerRatio();
    size = {size.x / ratio, size.y / ratio};
    // A window that reports no size, for example while minimised, keeps the previous sizes and
    // sends no resize event.
    if (m_framebufferSize == Vector2i() || size == Vector2i())
      return false;
    m_framebufferSize = framebuffer;
    setSize(size);
    m_lastInteraction = now();
    return handleResize(size);
  });
}

bool Screen::handleKey(int key, int scancode, int action, int modifiers)
{
  // Walked from the outermost entry inwards until a widget handles the key, so a window sees it
  // before the focused widget inside it. The path is copied because a handler may move the focus,
  // and entries that have lost focus by their turn are skipped.
  const std::vector<Widget*> path = m_focusPath;
  const auto kept = retainPaths(path, {});
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    if ((*it)->focused() && (*it)->handleKey(key, scancode, action, modifiers))
      return true;
  return false;
}

bool Screen::handleChar(unsigned int codepoint)
{
  const std::vector<Widget*> path = m_focusPath;
  const auto kept = retainPaths(path, {});
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    if ((*it)->focused() && (*it)->handleChar(codepoint))
      return true;
  return false;
}

bool Screen::handleFileDrop(const std::vector<std::string>&) { return false; }

bool Screen::handleResize(const Vector2i& size)
{
  if (!m_resizeCallback)
    return false;
  m_resizeCallback(size);
  return true;
}

// ---- Focus, windows, hover --------------------------------------------------------------------

bool Screen::pathIsAttached(const std::vector<Widget*>& path) const
{
  // Both the parent pointer and the parent's child list must agree for each link. The screen is
  // accepted only as the last entry, and an empty path counts as attached.
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Widget* w = path[i];
    if (w == this)
      return i + 1 == path.size();
    const Widget* parent = i + 1 < path.size() ? path[i + 1] : this;
    if (w->parent() != parent || parent->indexOfChild(w) < 0)
      return false;
  }
  return true;
}

void Screen::moveFocusTo(Widget* widget)
{
  // Looked up before anything changes, so that if it throws, the old focus is left intact.
  Window* window = widget ? widget->findWindow() : nullptr;
  std::vector<Widget*> newPath;
  // Stops before the root, which has no parent, so the screen never enters the focus path.
  for (Widget* w = widget; w && w->parent(); w = w->parent())
    newPath.push_back(w);

  const std::vector<Widget*> oldPath = m_focusPath;
  {
    const auto kept = retainPaths(oldPath, newPath);
    // Leaving widgets are told first, innermost to outermost, then joining ones from the outermost
    // inwards. Widgets on both paths get no event: moving between two fields of one window does
    // not unfocus the window.
    for (Widget* w : oldPath)
      if (!holds(newPath, w))
        w->handleFocus(false);
    for (auto it = newPath.rbegin(); it != newPath.rend(); ++it)
      if (!holds(oldPath, *it))
        (*it)->handleFocus(true);
    // Handlers may have detached part of the new path; it is then dropped whole, as a partial path
    // would hold stale pointers.
    m_focusPath = pathIsAttached(newPath) ? newPath : std::vector<Widget*>();
  }

  if (window && !window->noRaiseOnFocus())
    raiseWindow(window);
}

void Screen::raiseWindow(Window* window)
{
  const int index = indexOfChild(window);
  if (index < 0)
    return;
  moveChildToEnd(index);
  // Popups of the window stay above it, in their previous order.
  for (;;) {
    // Looked up again on each round, since raising a popup shifts the indices. The lowest popup
    // goes first, which keeps their order: raising A in [A, P1, P2, B] gives [P1, P2, B, A], then
    // [P2, B, A, P1], then [B, A, P1, P2]. The loop ends when no popup lies below the window.
    const int windowIndex = indexOfChild(window);
    Popup* popup = nullptr;
    for (int i = 0; i < windowIndex && !popup; ++i) {
      auto* candidate = dynamic_cast<Popup*>(childAt(i));
      if (candidate && candidate->parentWindow() == window)
        popup = candidate;
    }
    if (!popup)
      break;
    raiseWindow(popup);
  }
}

void Screen::centerOnScreen(Window* window)
{
  if (window->size() == Vector2i()) {
    window->setSize(window->measure(m_context));
    window->layoutChildren(m_context);
  }
  // An 800 wide screen and a 300 wide window give x = 250; a window larger than the screen gets a
  // negative position.
  window->setPosition({(width() - window->width()) / 2, (height() - window->height()) / 2});
}

void Screen::discardWindow(Window* window) { detachChild(window); }

void Screen::updateHoverPath(const Vector2i& p)
{
  std::vector<Widget*> newPath;
  // Runs until there is no parent, so unlike the focus path this one ends with the screen itself.
  for (Widget* w = widgetAt(p); w; w = w->parent())
    newPath.push_back(w);

  const std::vector<Widget*> oldPath = m_hoverPath;
  const auto kept = retainPaths(oldPath, newPath);
  // Leave events go out before enter events, and both take the point relative to the widget
  // itself, not to its parent.
  for (Widget* w : oldPath)
    if (!holds(newPath, w))
      w->handleMouseEnter(p - w->screenPosition(), false);
  for (auto it = newPath.rbegin(); it != newPath.rend(); ++it)
    if (!holds(oldPath, *it))
      (*it)->handleMouseEnter(p - (*it)->screenPosition(), true);
  m_hoverPath = pathIsAttached(newPath) ? newPath : std::vector<Widget*>();
}

void Screen::purgeWidget(Widget* widget)
{
  // The paths contain every ancestor of their first entry, so this match also covers removing a
  // container around the focused or hovered widget. The whole path is dropped, not just the part
  // below the widget.
  if (holds(m_focusPath, widget))
    m_focusPath.clear();
  if (holds(m_hoverPath, widget))
    m_hoverPath.clear();
  // Climbs from the drag target to see whether it lies inside the widget, so the parent links must
  // still be intact when this is called.
  for (const Widget* w = m_dragTarget; w; w = w->parent()) {
    if (w == widget) {
      m_dragTarget = nullptr;
      m_dragging = false;
      break;
    }
  }
}

void Screen::setWindowShown(bool shown)
{
  if (shown == visible())
    return;
  setVisible(shown);
  if (m_window) {
    if (shown)
      glfwShowWindow(m_window);
    else
      glfwHideWindow(m_window);
  }
}

// ---- Frames -----------------------------------------------------------------------------------

void Screen::renderFrame()
{
  if (!m_window && !m_context)
    return;
  // The context is made current before anything is cleared: another screen's may be current here.
  std::optional<ContextScope> current;
  // Held until the function returns, so clearing, the underlay, the widgets and the buffer swap
  // all use this window's context.
  if (m_window)
    current.emplace(m_window);
  const double t0 = now();
  clearTarget();
  drawUnderlay();
  drawAll();
  if (m_window)
    glfwSwapBuffers(m_window);
  // Covers the buffer swap too, so any wait for the display inside it lowers the estimate.
  const auto frameTime = static_cast<float>(now() - t0);
  // A clock that did not move gives no rate to average.
  if (frameTime > 0.0f)
    m_frameRate += (1.0f / frameTime - m_frameRate) * kFrameRateSmoothing;
}

void Screen::clearTarget()
{
  if (m_window) {
    glClearColor(m_background.r, m_background.g, m_background.b, m_background.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return;
  }
  int width = 0, height = 0, stride = 0;
  uint32_t* pixels = vgImagePixels(m_context, &width, &height, &stride);
  if (!pixels)
    return;
  const float a = std::clamp(m_background.a, 0.0f, 1.0f);
  // Colour channels are multiplied by alpha before packing as alpha, red, green, blue from the
  // high byte down. The default background (0.3, 0.3, 0.32, 1) gives 77, 77, 82 and 255, that is
  // 0xFF4D4D52.
  const uint32_t word = uint32_t{toByte(a)} << 24 | uint32_t{toByte(m_background.r * a)} << 16 |
                        uint32_t{toByte(m_background.g * a)} << 8 | uint32_t{toByte(m_background.b * a)};
  for (int y = 0; y < height; ++y) {
    // The stride is in bytes while the pointer steps in 32-bit words: with a stride of 400, row 2
    // starts at word 2 * 400 / 4 = 200. Only width words are filled, leaving any row padding
    // alone.
    uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) / sizeof(uint32_t);
    std::fill(row, row + width, word);
  }
}

void Screen::drawUnderlay() {}

void Screen::drawAll()
{
  if (!visible() || !m_context)
    return;
  std::optional<ContextScope> current;
  if (m_window) {
    current.emplace(m_window);
    int width = 0, height = 0;
    glfwGetWindowSize(m_window, &width, &height);
    const int ratio = integerRatio();
    setSize({width / ratio, height / ratio});
    // Rebuilt from the logical size so that it is a multiple of the ratio: at ratio 2 a window
    // 1601 wide gives 800 logical units and a viewport of 1600.
    m_framebufferSize = {this->width() * ratio, this->height() * ratio};
    glViewport(0, 0, m_framebufferSize.x, m_framebufferSize.y);
    // A sampler object bound to unit 0 would override the filtering and wrapping set on NanoVG's
    // textures, so it is unbound.
    glBindSampler(0, 0);
  }
  nvgBeginFrame(m_context, static_cast<float>(width()), static_cast<float>(height()), m_pixelRatio);
  try {
    draw(m_context);
    drawTooltip();
  } catch (...) {
    // The caller reports the error; what was half drawn is dropped so the next frame starts clean.
    nvgCancelFrame(m_context);
    throw;
  }
  nvgEndFrame(m_context);
}

void Screen::drawTooltip()
{
  const double t = now() - m_lastInteraction;
  // Every recorded interaction restarts this time, so moving the pointer or typing hides the
  // tooltip.
  if (!(t > kTooltipDelaySeconds))
    return;
  const Widget* widget = widgetAt(m_mousePosition);
  if (!widget || widget->tooltip().empty())
    return;
  NVGcontext* ctx = m_context;
  const char* text = widget->tooltip().c_str();

  nvgFontFace(ctx, Theme::kFontSans);
  nvgFontSize(ctx, kTooltipFontSize);
  nvgTextLineHeight(ctx, kTooltipLineHeight);
  nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
  const Vector2i anchor = widget->screenPosition() + Vector2i(widget->width() / 2, widget->height() + 10);
  const auto ax = static_cast<float>(anchor.x), ay = static_cast<float>(anchor.y);
  float bounds[4] = {};
  nvgTextBounds(ctx, ax, ay, text, nullptr, bounds);
  // Text measuring 200 wide has half width 100, above 75, so it is measured again as centred lines
  // of at most 150. Text 60 wide stays on one line with half width 30.
  auto halfWidth = static_cast<int>((bounds[2] - bounds[0]) * 0.5f);
  if (halfWidth > kTooltipMaxHalfWidth) {
    nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    nvgTextBoxBounds(ctx, ax, ay, kTooltipBreakWidth, text, nullptr, bounds);
    halfWidth = static_cast<int>((bounds[2] - bounds[0]) * 0.5f);
  }
  const auto h = static_cast<float>(halfWidth);

  // Below 0.5 s the ramp is negative and is cut to 0, at 0.75 s it gives 0.8 * 0.5 = 0.4, and from
  // 1 s it stays at 0.8. The alpha applies to both the panel and the text.
  nvgGlobalAlpha(ctx, std::max(0.0f, kTooltipAlpha * std::min(1.0f, static_cast<float>(2.0 * t - 1.0))));
  nvgBeginPath(ctx);
  nvgFillColor(ctx, nvgRGBAf(0, 0, 0, 1));
  // The bounds were measured from the anchor rightwards, so the panel, the arrow and the text are
  // all shifted left by the half width. A padding of 4 on each side adds the 8 to width and
  // height.
  nvgRoundedRect(ctx, bounds[0] - 4 - h, bounds[1] - 4, static_cast<float>(static_cast<int>(bounds[2] - bounds[0]) + 8),
                 static_cast<float>(static_cast<int>(bounds[3] - bounds[1]) + 8), 3);
  const auto m = static_cast<float>(static_cast<int>((bounds[2] + bounds[0]) / 2) - halfWidth);
  // A triangle pointing up at the widget; its base lies inside the panel, so the two shapes join
  // without a gap.
  nvgMoveTo(ctx, m, bounds[1] - 10);
  nvgLineTo(ctx, m + 7, bounds[1] + 1);
  nvgLineTo(ctx, m - 7, bounds[1] + 1);
  nvgFill(ctx);

  nvgFillColor(ctx, nvgRGBAf(1, 1, 1, 1));
  nvgFontBlur(ctx, 0);
  nvgTextBox(ctx, ax - h, ay, kTooltipBreakWidth, text, nullptr);
}

} // namespace gui
