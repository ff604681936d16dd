// Drawing a new connection from a port.
#include "editor/CircuitWidget.h"
#include "editor/CircuitWire.h"
#include "editor/ContextMenu.h"
#include "editor/InteractionStateUtil.h"
#include "editor/InteractionStates.h"
#include "editor/UnitWidget.h"
#include "vg/VG.h"

namespace synui::cwstate {

namespace {

// The cross's width as a share of the grid spacing: at a spacing of 20 it is 10 wide, so draw
// reaches 5 to each side of the cell's centre.
constexpr double kJoinCrossPerSpacing = 0.5;
constexpr NVGcolor kJoinCrossColor{200.0f / 255.0f, 0.0f, 0.0f, 200.0f / 255.0f};
constexpr float kJoinCrossStrokeWidth = 2.0f;

GridPoint toGridPoint(const gui::Vector2i& p) { return {p.x, p.y}; }

} // namespace

// m_endIsOutput begins on the start's own side, so leaving the state before any release connects
// nothing: exit demands opposite sides.
DrawingWireState::DrawingWireState(bool fromOutput, PortEnd start)
    : m_fromOutput(fromOutput), m_endIsOutput(fromOutput), m_start(start)
{
}

void DrawingWireState::enter(CircuitWidget* canvas, State*)
{
  // The pending wire lives from here until exit. Only the end the drag began at gets a port now;
  // exit fills the other one when a connection is made.
  m_pendingWire = std::make_shared<CircuitWire>(canvas);
  m_pendingWire->updateEndpoints(toGridPoint(mousePoint(canvas)));
  if (m_fromOutput)
    m_pendingWire->setOutputPort(m_start);
  else
    m_pendingWire->setInputPort(m_start);
}

void DrawingWireState::draw(CircuitWidget* canvas, NVGcontext* ctx)
{
  const gui::Vector2i mouse = mousePoint(canvas);
  // With no cell under the mouse the endpoint stays where it last was, and the wire is still
  // drawn.
  if (const GridCell* cell = cellUnder(canvas, mouse)) {
    m_pendingWire->updateEndpoints(toGridPoint(mouse));
    if (m_fromOutput && firstWire(cell)) {
      // Where dropping the output would join it into that wire.
      const int32_t s = canvas->gridSpacing();
      const GridPoint c =
          CellMatrix::cellCentre(cellAt(static_cast<float>(mouse.x), static_cast<float>(mouse.y), s), s);
      const auto cx = static_cast<float>(c.x), cy = static_cast<float>(c.y);
      const double size = s * kJoinCrossPerSpacing;
      const auto half = static_cast<float>(size / 2.0);
      nvgBeginPath(ctx);
      nvgMoveTo(ctx, cx - half, cy - half);
      nvgLineTo(ctx, cx + half, cy + half);
      nvgMoveTo(ctx, cx + half, cy - half);
      nvgLineTo(ctx, cx - half, cy + half);
      nvgStrokeColor(ctx, kJoinCrossColor);
      nvgStrokeWidth(ctx, kJoinCrossStrokeWidth);
      nvgStroke(ctx);
    }
  }
  m_pendingWire->draw(ctx);
}

bool DrawingWireState::onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int, bool pressed, int)
{
  if (pressed)
    return true;
  const gui::Vector2i local = localPoint(canvas, p);
  const GridCell* cell = cellUnder(canvas, local);
  // Cleared to the start's own side first, so a release over no unit fails exit's test for a
  // connection.
  m_endIsOutput = m_fromOutput;
  m_end = {};
  if (UnitWidget* unit = firstUnit(cell)) {
    const gui::Vector2i q = local - unit->position();
    // Outputs are tried before inputs. If the input lookup gives a negative port too, exit refuses
    // the connection.
    int32_t port = unit->outputPortAt(q);
    m_endIsOutput = true;
    if (port < 0) {
      port = unit->inputPortAt(q);
      m_endIsOutput = false;
    }
    m_end = {unit->unitId(), port};
  } else if (CircuitWire* wire = firstWire(cell); wire && m_fromOutput) {
    // Has to come before setState: openJoinMenu reads m_pendingWire, which exit resets.
    openJoinMenu(canvas, wire->shared_from_this(), local);
  }
  canvas->setState(std::make_unique<IdleState>());
  return true;
}

void DrawingWireState::openJoinMenu(CircuitWidget* canvas, const std::shared_ptr<CircuitWire>& wire,
                                    const gui::Vector2i& local)
{
  // A separate wire with just the output port, because the item's callback can run after exit has
  // dropped m_pendingWire. The callback holds this wire and the target by shared pointer, which
  // keeps both alive until then.
  auto dragged = std::make_shared<CircuitWire>(canvas);
  dragged->setOutputPort(m_pendingWire->outputPort());
  auto* menu = new ContextMenu(canvas, true);
  addSpliceItems(
      menu, [canvas, wire, dragged, local](uint64_t classId) { canvas->joinIntoWire(wire, dragged, local, classId); });
  menu->activate(local);
}

void DrawingWireState::exit(CircuitWidget* canvas, State*)
{
  // One output and one input, of two different units: a unit is never connected to itself from here.
  if (m_end.unit >= 0 && m_end.port >= 0 && m_endIsOutput != m_fromOutput && m_end.unit != m_start.unit) {
    // Fills the side the drag left open, so connectPorts gets the input first whichever way the
    // user drew. From output {3, 0} to input {5, 1} it receives {5, 1} and {3, 0}.
    if (m_endIsOutput)
      m_pendingWire->setOutputPort(m_end);
    else
      m_pendingWire->setInputPort(m_end);
    // The wire itself shows when the connection's follow-up runs.
    canvas->connectPorts(m_pendingWire->inputPort(), m_pendingWire->outputPort());
  } else if (m_end == m_start && m_endIsOutput == m_fromOutput) {
    // Pressed and released on the same port: a click on the unit.
    if (UnitWidget* unit = canvas->unitWidget(m_start.unit))
      unit->notifyClicked();
  }
  m_pendingWire.reset();
}

} // namespace synui::cwstate
