/*
 * Tells widgets what a mouse button event, a hover or a drag means to them, keeping no press state
 * here: the caller passes in whether its press is still held. The one piece of shared state is a
 * replaceable function that answers whether a key is down; until setKeyState swaps it, the
 * screen's window is asked.
 */
#include "toolkit/Behaviour.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <utility>

#include "toolkit/Screen.h"

namespace gui {

namespace {

KeyState windowKeyState()
{
  return [](Screen& screen, int key) { return screen.window() && glfwGetKey(screen.window(), key) == GLFW_PRESS; };
}

KeyState& installedKeyState()
{
  static KeyState state = windowKeyState();
  return state;
}

} // namespace

Click classifyClick(const Widget& widget, const Vector2i& p, int button, bool down, bool held)
{
  if (button != 0 || !widget.enabled())
    return Click::Ignored;
  if (down)
    return Click::Press;
  if (!held)
    return Click::StrayRelease;
  return widget.containsPoint(p) ? Click::Release : Click::Cancel;
}

Click dispatchClick(Widget& widget, const Vector2i& p, int button, bool down, int modifiers, bool held)
{
  // The qualified call bypasses virtual dispatch. Widgets call this function from their own
  // handleMouseButton override, so a virtual call would recurse without end.
  widget.Widget::handleMouseButton(p, button, down, modifiers);
  return classifyClick(widget, p, button, down, held);
}

bool hovered(const Widget& widget) { return widget.mouseInside() && widget.enabled(); }

bool capturesPointer(Widget& widget) { return widget.enabled() && widget.findScreen()->dragTarget() == &widget; }

KeyState setKeyState(KeyState state)
{
  // An empty function reinstalls the window's keys, so the installed one can always be called.
  if (!state)
    state = windowKeyState();
  std::swap(installedKeyState(), state);
  return state;
}

bool keyHeld(Screen& screen, int key) { return installedKeyState()(screen, key); }

} // namespace gui
