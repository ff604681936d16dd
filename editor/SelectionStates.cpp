// The rubber band and moving the selected units.
#include <algorithm>

#include "editor/CircuitWidget.h"
#include "editor/InteractionStateUtil.h"
#include "editor/InteractionStates.h"
#include "editor/UnitWidget.h"
#include "toolkit/Screen.h"
#include "vg/VG.h"

namespace synui::cwstate {

namespace {

constexpr NVGcolor kBandFillColor{1.0f, 1.0f, 0.0f, 0.125f};
constexpr NVGcolor kBandStrokeColor{0.0f, 0.0f, 0.0f, 1.0f};
constexpr float kBandStrokeWidth = 0.75f;

} // namespace

// ---- Selection state --------------------------------------------------------------------------

void DrawingSelectionState::enter(CircuitWidget* canvas, State*)
{
  // The drag starts with nothing selected and both corners at the pointer, so the band has no area
  // until the first move.
  canvas->selection().clear();
  canvas->resetUnitEditor();
  m_startPoint = m_endPoint = mousePoint(canvas);
}

bool DrawingSelectionState::onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel,
                                        int buttons, int modifiers)
{
  // The selection is rebuilt from the whole band on each move, so a unit the band no longer covers
  // drops out again.
  canvas->selection().clear();
  m_endPoint = localPoint(canvas, p);
  const CellBlock block = blockBetween(canvas, m_startPoint, m_endPoint);
  // The bottom-right cell is exclusive: a block from row 2 to row 4 visits rows 2 and 3. A unit
  // standing on several cells is met more than once, but the selection holds it once.
  for (int32_t r = block.topLeft.row; r < block.bottomRight.row; ++r)
    for (int32_t c = block.topLeft.column; c < block.bottomRight.column; ++c)
      if (UnitWidget* widget = firstUnit(&canvas->grid().cell({r, c})))
        canvas->selection().insert(widget);
  canvas->childrenHandleMouseMove(p, rel, buttons, modifiers);
  return true;
}

void DrawingSelectionState::draw(CircuitWidget*, NVGcontext* ctx)
{
  // Negative when the pointer is above or left of the start: from (100, 80) to (60, 50) gives
  // (-40, -30), and the rectangle extends backwards from the start point.
  const gui::Vector2i size = m_endPoint - m_startPoint;
  nvgBeginPath(ctx);
  nvgRect(ctx, static_cast<float>(m_startPoint.x), static_cast<float>(m_startPoint.y), static_cast<float>(size.x),
          static_cast<float>(size.y));
  nvgFillColor(ctx, kBandFillColor);
  nvgFill(ctx);
  nvgStrokeColor(ctx, kBandStrokeColor);
  nvgStrokeWidth(ctx, kBandStrokeWidth);
  nvgStroke(ctx);
}

bool DrawingSelectionState::onMouseButton(CircuitWidget* canvas, const gui::Vector2i&, int, bool pressed, int)
{
  if (pressed)
    return false;
  // A band over one unit is a way of clicking it; a group stays selected for a move.
  if (canvas->selection().size() == 1) {
    UnitWidget* only = *canvas->selection().begin();
    only->notifyClicked();
    canvas->selection().clear();
  }
  canvas->setState(std::make_unique<IdleState>());
  return true;
}

// ---- Moving state -----------------------------------------------------------------------------

void MovingUnitState::enter(CircuitWidget* canvas, State*)
{
  m_grabPoint = mousePoint(canvas);
  // Grabbing a unit outside the selection makes it the only one moved; grabbing a selected one
  // moves the whole group.
  if (UnitWidget* grabbed = firstUnit(cellUnder(canvas, m_grabPoint)); grabbed && !canvas->selection().count(grabbed)) {
    canvas->selection().clear();
    canvas->selection().insert(grabbed);
  }
  // While they move the widgets stand on no cells; their wires stay where they are until the drop.
  for (UnitWidget* widget : canvas->selection()) {
    const GridCell::Entry entry(widget);
    // Taking the group off its cells first keeps its members from blocking each other at the drop,
    // as when two neighbours move over by one cell.
    canvas->grid().forEachCell([&entry](GridCell& cell) { cell.removeEntries(entry); });
    // Stored by unit id: the later steps look each widget up again and skip one that is no longer
    // found.
    m_startPositions[widget->unitId()] = widget->position();
  }
}

bool MovingUnitState::onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i&, int, int)
{
  // Measured from the grab point and added to the start position, so steps do not accumulate:
  // grabbed at (110, 50) with the pointer now at (135, 50), a widget from (100, 40) stands at
  // (125, 40).
  const gui::Vector2i delta = localPoint(canvas, p) - m_grabPoint;
  for (const auto& [unitId, start] : m_startPositions)
    if (UnitWidget* widget = canvas->unitWidget(unitId))
      widget->setPosition(start + delta);
  return true;
}

bool MovingUnitState::onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int, bool pressed, int)
{
  if (pressed)
    return true;
  const gui::Vector2i delta = localPoint(canvas, p) - m_grabPoint;
  // All or nothing: when any widget would land on another unit, every one goes back.
  const bool free = std::all_of(m_startPositions.begin(), m_startPositions.end(), [&](const auto& moved) {
    const UnitWidget* widget = canvas->unitWidget(moved.first);
    return !widget || canvas->cellsFree(widget, moved.second + delta);
  });
  // A refused drop goes through the same call with the start position, because onMouseMove has
  // already moved the widgets away from it.
  for (const auto& [unitId, start] : m_startPositions)
    if (UnitWidget* widget = canvas->unitWidget(unitId))
      canvas->moveUnitWidget(widget, free ? start + delta : start, true);
  canvas->layoutChildren(canvas->findScreen()->drawingContext());
  canvas->setState(std::make_unique<IdleState>());
  return true;
}

} // namespace synui::cwstate
