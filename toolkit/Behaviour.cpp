#include "toolkit/Behaviour.h"

#include "toolkit/Screen.h"

namespace gui {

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
  widget.Widget::handleMouseButton(p, button, down, modifiers);
  return classifyClick(widget, p, button, down, held);
}

bool hovered(const Widget& widget)
{
  return widget.mouseInside() && widget.enabled();
}

bool capturesPointer(Widget& widget)
{
  return widget.enabled() && widget.findScreen()->dragTarget() == &widget;
}

} // namespace gui
