#pragma once
// What the canvas does with the mouse at the moment: the idle state, drawing a wire, the rubber band,
// moving units and placing a new unit. The canvas dispatches; each state owns its gesture.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "editor/EditCommands.h"
#include "editor/Tooltips.h"
#include "toolkit/Widget.h"

struct NVGcontext;

namespace synui {

class CircuitWidget;
class CircuitWire;
class UnitWidget;

namespace cwstate {

/// The canvas hands every button and motion event to its current state and lets it draw an overlay
/// each frame; the states switch the canvas to the next state themselves, and every gesture ends in a
/// new idle state. Points are in the canvas's parent coordinates, as the canvas receives them.
class State {
public:
  virtual ~State() = default;
  virtual bool onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed,
                             int modifiers) = 0;
  virtual bool onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                           int modifiers) = 0;
  /// Drawn above everything else, translated to the canvas.
  virtual void draw(CircuitWidget* canvas, NVGcontext* ctx) = 0;
  /// The canvas has switched to this state; previous may be null.
  virtual void enter(CircuitWidget* canvas, State* previous) = 0;
  /// The canvas is about to switch to next.
  virtual void exit(CircuitWidget* canvas, State* next) = 0;
};

/// Where every gesture starts and ends. It hovers wires (highlighted, with a fading tooltip of their
/// signal), opens the wire menu on a right click over a wire, and turns a left press into a wire drag
/// (on a port), a move (on a unit's body, once the mouse moves) or a rubber band (on free cells). The
/// canvas's children see every event first.
class IdleState : public State {
public:
  static constexpr int32_t kDeleteIcon = 10060;

  bool onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int modifiers) override;
  bool onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                   int modifiers) override;
  /// The hovered wire's tooltip; its text takes the plug-in lock without waiting (the last text when busy).
  void draw(CircuitWidget* canvas, NVGcontext* ctx) override;
  void enter(CircuitWidget*, State*) override {}
  void exit(CircuitWidget* canvas, State* next) override;

  const std::shared_ptr<CircuitWire>& hoveredWire() const { return m_hoveredWire; }
  const FadingTooltip& tooltip() const { return m_tooltip; }

private:
  void openWireMenu(CircuitWidget* canvas, const gui::Vector2i& local);
  /// The hovered wire loses its highlight and the tooltip fades out.
  void forgetHoveredWire();

  std::shared_ptr<CircuitWire> m_hoveredWire;
  std::shared_ptr<CircuitWire> m_tooltipWire;
  UnitWidget* m_pressedUnit = nullptr;
  FadingTooltip m_tooltip;
};

/// A new connection dragged from a port: a red wire follows the mouse, and the release over a port of
/// another unit and of the other kind posts the connection (the wire shows when its follow-up runs).
/// An output released over a wire offers to join it into that wire through a new sum or gain unit; a
/// release over the port where the drag began is a click on the unit and shows its editor.
class DrawingWireState : public State {
public:
  DrawingWireState(bool fromOutput, PortEnd start);
  bool onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int modifiers) override;
  bool onMouseMove(CircuitWidget*, const gui::Vector2i&, const gui::Vector2i&, int, int) override { return false; }
  void draw(CircuitWidget* canvas, NVGcontext* ctx) override;
  void enter(CircuitWidget* canvas, State* previous) override;
  void exit(CircuitWidget* canvas, State* next) override;

private:
  void openJoinMenu(CircuitWidget* canvas, const std::shared_ptr<CircuitWire>& wire, const gui::Vector2i& local);

  bool m_fromOutput;
  bool m_endIsOutput;
  PortEnd m_start;
  PortEnd m_end;
  std::shared_ptr<CircuitWire> m_pendingWire;
};

/// The rubber band: the unit widgets on the cells under it are the selection. Released over a single
/// unit, that unit's editor is shown instead and the selection emptied.
class DrawingSelectionState : public State {
public:
  bool onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int modifiers) override;
  bool onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                   int modifiers) override;
  void draw(CircuitWidget* canvas, NVGcontext* ctx) override;
  void enter(CircuitWidget* canvas, State* previous) override;
  void exit(CircuitWidget*, State*) override {}

private:
  gui::Vector2i m_startPoint;
  gui::Vector2i m_endPoint;
};

/// The selected unit widgets follow the mouse freely, standing on no cells meanwhile; the release puts
/// all of them down, snapped, or, when any would land on another unit, all of them back.
class MovingUnitState : public State {
public:
  bool onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int modifiers) override;
  bool onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                   int modifiers) override;
  void draw(CircuitWidget*, NVGcontext*) override {}
  void enter(CircuitWidget* canvas, State* previous) override;
  void exit(CircuitWidget*, State*) override {}

private:
  // By unit id, in id order so that the wires are routed in the same order every time; a widget removed
  // during the move is simply skipped.
  std::map<int32_t, gui::Vector2i> m_startPositions;
  gui::Vector2i m_grabPoint;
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
  /// The placement rectangle; a widget that could not be made yet is made here (as at the enter).
  void draw(CircuitWidget* canvas, NVGcontext* ctx) override;
  /// Makes the unit's hidden widget: takes the plug-in lock without waiting to build it from the
  /// prototype's unit; when it is busy, the draws and the next press try again.
  void enter(CircuitWidget* canvas, State* previous) override;
  void exit(CircuitWidget* canvas, State* next) override;

  UnitWidget* widget() const { return m_widget; }

private:
  /// The widget's rectangle centred on a point of the canvas: its top-left corner.
  gui::Vector2i cornerFor(const gui::Vector2i& centre) const;
  void makeWidget(CircuitWidget* canvas);

  uint64_t m_classId;
  int32_t m_unitId;
  bool m_placed = false;
  bool m_removed = false;
  UnitWidget* m_widget = nullptr;
  std::function<void()> m_placedCallback;
  std::function<void()> m_cancelledCallback;
};

} // namespace cwstate
} // namespace synui
