#include "editor/InteractionStates.h"

#include "editor/CircuitWidget.h"

namespace synui::cwstate {

bool IdleState::onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int modifiers)
{
  return canvas->childrenHandleMouseButton(p, button, pressed, modifiers);
}

bool IdleState::onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                            int modifiers)
{
  return canvas->childrenHandleMouseMove(p, rel, buttons, modifiers);
}

} // namespace synui::cwstate
