#pragma once
#include <cstdint>

#include "toolkit/Widget.h"

struct NVGcontext;

namespace synui {

class CircuitWidget;

namespace cwstate {

/// What the canvas does with the mouse at the moment. The canvas hands every button and motion event
/// to its current state and lets it draw an overlay each frame; the states own the gestures (wire
/// drawing, rubber band, moving, placing) and switch the canvas to the next state themselves. Points
/// are in the canvas's parent coordinates, as the canvas receives them.
class State {
public:
  virtual ~State() = default;
  virtual bool onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed,
                             int modifiers) = 0;
  virtual bool onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                           int modifiers) = 0;
  virtual void draw(CircuitWidget* canvas, NVGcontext* ctx) = 0;
  /// The canvas has switched to this state; previous may be null.
  virtual void enter(CircuitWidget* canvas, State* previous) = 0;
  /// The canvas is about to switch to next.
  virtual void exit(CircuitWidget* canvas, State* next) = 0;
};

/// Where every gesture starts and ends. For now it only lets the canvas's children have the events.
class IdleState : public State {
public:
  bool onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int modifiers) override;
  bool onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                   int modifiers) override;
  void draw(CircuitWidget*, NVGcontext*) override {}
  void enter(CircuitWidget*, State*) override {}
  void exit(CircuitWidget*, State*) override {}
};

} // namespace cwstate
} // namespace synui
