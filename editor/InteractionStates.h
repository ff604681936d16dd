#pragma once
#include <cstdint>
#include <functional>

#include "toolkit/Widget.h"

struct NVGcontext;

namespace synui {

class CircuitWidget;
class UnitWidget;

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

/// Placing a unit that the circuits already hold: its widget, hidden, is shown by a rectangle that
/// follows the mouse; a left press on free cells puts it down and shows its editor, a left press on taken
/// cells or a right press removes the unit again. The exit calls `placed` after a placement and
/// `cancelled` otherwise (also when the canvas is cleared meanwhile).
class CreatingUnitState : public State {
public:
  CreatingUnitState(uint64_t classId, int32_t unitId, std::function<void()> placed, std::function<void()> cancelled);
  bool onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int modifiers) override;
  bool onMouseMove(CircuitWidget*, const gui::Vector2i&, const gui::Vector2i&, int, int) override { return false; }
  void draw(CircuitWidget* canvas, NVGcontext* ctx) override;
  void enter(CircuitWidget* canvas, State* previous) override;
  void exit(CircuitWidget* canvas, State* next) override;

private:
  /// The widget's rectangle centred on a point of the canvas: its top-left corner.
  gui::Vector2i cornerFor(const gui::Vector2i& centre) const;

  uint64_t m_classId;
  int32_t m_unitId;
  bool m_placed = false;
  UnitWidget* m_widget = nullptr;
  std::function<void()> m_placedCallback;
  std::function<void()> m_cancelledCallback;
};

} // namespace cwstate
} // namespace synui
