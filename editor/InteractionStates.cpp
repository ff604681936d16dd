// The idle state, and what every state shares.
#include "editor/InteractionStates.h"

#include <algorithm>

#include "editor/ChildWindow.h"
#include "editor/CircuitWidget.h"
#include "editor/CircuitWire.h"
#include "editor/ContextMenu.h"
#include "editor/InteractionStateUtil.h"
#include "editor/UnitWidget.h"
#include "engine/UnitRegistry.h"
#include "engine/units/ArithmeticUnits.h"
#include "toolkit/Screen.h"

namespace synui::cwstate {

namespace {

// Turns pointer positions into grid cells and entries, and builds the idle gestures on those
// lookups. Motion sets the hovered wire, which a later right release reads to open its menu; a
// left press on a unit's body is remembered until a following motion starts the move. The tooltip
// keeps its own reference to the wire, so its text can still be drawn while it fades after the
// hover has ended. Since the canvas may drop a wire that is still referenced here, membership in
// its wire list is checked before the menu or the tooltip uses it.
constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;
constexpr const char* kTooltipFont = "mono";

gui::Screen* screenOf(const gui::Widget* widget)
{
  for (; widget; widget = widget->parent())
    if (auto* screen = dynamic_cast<const gui::Screen*>(widget))
      return const_cast<gui::Screen*>(screen);
  return nullptr;
}

// The count must be at least 1, because std::clamp needs a lower bound no greater than the upper;
// callers return early for an empty grid. With 8 rows, -3 becomes 0 and 12 becomes 7.
int32_t clampIndex(int32_t index, int32_t count) { return std::clamp(index, 0, count - 1); }

// Compares pointer identity. A held shared_ptr keeps the wire object alive but does not prove that
// it is still on the canvas.
bool listed(const CircuitWidget* canvas, const std::shared_ptr<CircuitWire>& wire)
{
  const auto& wires = canvas->wires();
  return wire && std::find(wires.begin(), wires.end(), wire) != wires.end();
}

} // namespace

// ---- Shared -----------------------------------------------------------------------------------

gui::Vector2i localPoint(const CircuitWidget* canvas, const gui::Vector2i& p) { return p - canvas->position(); }

gui::Vector2i mousePoint(const CircuitWidget* canvas)
{
  const gui::Screen* screen = screenOf(canvas);
  // Both positions are in screen coordinates, unlike localPoint, which subtracts the position
  // within the parent. Without a Screen the pointer counts as (0, 0).
  return (screen ? screen->mousePosition() : gui::Vector2i()) - canvas->screenPosition();
}

const GridCell* cellUnder(const CircuitWidget* canvas, const gui::Vector2i& local)
{
  const Cell c = cellAt(static_cast<float>(local.x), static_cast<float>(local.y), canvas->gridSpacing());
  return canvas->grid().contains(c) ? &canvas->grid().cell(c) : nullptr;
}

const GridCell* nearestCell(const CircuitWidget* canvas, const gui::Vector2i& local)
{
  const CellMatrix& grid = canvas->grid();
  if (grid.rows() == 0 || grid.columns() == 0)
    return nullptr;
  const Cell c = cellAt(static_cast<float>(local.x), static_cast<float>(local.y), canvas->gridSpacing());
  // Each axis is clamped on its own: in a grid of 10 rows and 20 columns, row -2 and column 25
  // give the cell at row 0, column 19.
  return &grid.cell({clampIndex(c.row, grid.rows()), clampIndex(c.column, grid.columns())});
}

UnitWidget* firstUnit(const GridCell* cell)
{
  if (cell)
    for (const GridCell::Entry& e : cell->entries)
      if (UnitWidget* widget = e.unit())
        return widget;
  return nullptr;
}

CircuitWire* firstWire(const GridCell* cell)
{
  if (cell)
    for (const GridCell::Entry& e : cell->entries)
      if (CircuitWire* wire = e.wire())
        return wire;
  return nullptr;
}

CellBlock blockBetween(const CircuitWidget* canvas, const gui::Vector2i& a, const gui::Vector2i& b)
{
  const CellMatrix& grid = canvas->grid();
  if (grid.rows() == 0 || grid.columns() == 0)
    return {};
  const int32_t s = canvas->gridSpacing();
  const Cell ca = cellAt(static_cast<float>(a.x), static_cast<float>(a.y), s);
  const Cell cb = cellAt(static_cast<float>(b.x), static_cast<float>(b.y), s);
  const auto row = [&grid](int32_t r) { return clampIndex(r, grid.rows()); };
  const auto column = [&grid](int32_t c) { return clampIndex(c, grid.columns()); };
  // The end is exclusive, so 1 is added after clamping and can reach the row or column count.
  // Corners in cells (5, 2) and (3, 7) give (3, 2) to (6, 8); two points in one cell give a block
  // of one cell.
  return {{row(std::min(ca.row, cb.row)), column(std::min(ca.column, cb.column))},
          {row(std::max(ca.row, cb.row)) + 1, column(std::max(ca.column, cb.column)) + 1}};
}

void addSpliceItems(ContextMenu* menu, const std::function<void(uint64_t)>& action)
{
  const syn::PrototypeRegistry& registry = syn::PrototypeRegistry::instance();
  // Each item captures its own copy of the action, which therefore outlives the caller's
  // reference.
  for (const uint64_t classId : {syn::staticClassId<syn::SummerUnit>(), syn::staticClassId<syn::GainUnit>()})
    menu->addMenuItem(registry.prototypeName(classId), [action, classId] { action(classId); });
}

// ---- Idle state -------------------------------------------------------------------------------

bool IdleState::onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int modifiers)
{
  // Any button event forgets the pressed unit, so a press and release without motion between them
  // starts no move.
  m_pressedUnit = nullptr;
  if (canvas->childrenHandleMouseButton(p, button, pressed, modifiers))
    return true;
  const gui::Vector2i local = localPoint(canvas, p);
  const GridCell* cell = nearestCell(canvas, local);
  // A press on a unit outside the selection starts afresh; one on a selected unit moves the whole group.
  if (cell)
    for (const GridCell::Entry& e : cell->entries)
      if (UnitWidget* widget = e.unit(); widget && !canvas->selection().count(widget)) {
        canvas->selection().clear();
        break;
      }

  if (button == kLeftButton && pressed) {
    UnitWidget* unit = firstUnit(cell);
    if (!unit) {
      canvas->setState(std::make_unique<DrawingSelectionState>());
      return true;
    }
    // The port tests take a point relative to the unit. A negative index means no port, and
    // outputs are tested first, so a point matching both kinds starts from the output.
    const gui::Vector2i q = local - unit->position();
    if (const int32_t output = unit->outputPortAt(q); output >= 0)
      canvas->setState(std::make_unique<DrawingWireState>(true, PortEnd{unit->unitId(), output}));
    else if (const int32_t input = unit->inputPortAt(q); input >= 0)
      canvas->setState(std::make_unique<DrawingWireState>(false, PortEnd{unit->unitId(), input}));
    else
      m_pressedUnit = unit;
    return true;
  }
  // A hovered wire that has left the canvas since (deleted through its menu, or with a unit) offers no
  // menu: inserting into it would bring back a connection that is gone.
  if (button == kRightButton && !pressed && listed(canvas, m_hoveredWire))
    openWireMenu(canvas, local);
  return true;
}

void IdleState::openWireMenu(CircuitWidget* canvas, const gui::Vector2i& local)
{
  auto* menu = new ContextMenu(canvas, true);
  // The menu items hold this copy and not the state: the hover may be reset, or the state
  // replaced, before an item is chosen.
  const std::shared_ptr<CircuitWire> wire = m_hoveredWire;
  menu->addMenuItem(
      "Delete", [canvas, wire] { canvas->disconnectPorts(wire->inputPort(), wire->outputPort()); }, kDeleteIcon);
  addSpliceItems(menu->addSubMenu("Insert"),
                 [canvas, wire, local](uint64_t classId) { canvas->insertIntoWire(wire, local, classId); });
  menu->activate(local);
}

void IdleState::forgetHoveredWire()
{
  m_tooltip.hide();
  if (m_hoveredWire)
    m_hoveredWire->setHighlight(CircuitWire::Normal);
  // m_tooltipWire stays set, because draw still needs its text during the fade.
  m_hoveredWire.reset();
}

bool IdleState::onMouseMove(CircuitWidget* canvas, const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                            int modifiers)
{
  // Installed once, at the first motion, as the clock needs the canvas to find its Screen. Without
  // a Screen the time stays at 0.
  if (!m_tooltip.clock)
    m_tooltip.clock = [canvas] {
      const gui::Screen* screen = screenOf(canvas);
      return screen ? screen->now() : 0.0;
    };
  if (canvas->childrenHandleMouseMove(p, rel, buttons, modifiers)) {
    m_tooltip.hide();
    return true;
  }
  const gui::Vector2i local = localPoint(canvas, p);
  const GridCell* cell = cellUnder(canvas, local);
  if (!cell) {
    // Off the grid no wire is under the mouse: none stays highlighted, and a right click there opens no menu.
    forgetHoveredWire();
    return true;
  }
  // Stays null when the hovered wire is the only wire in the cell; motion along it then leaves the
  // highlight alone.
  CircuitWire* other = nullptr;
  bool anyWire = false;
  for (const GridCell::Entry& e : cell->entries)
    if (CircuitWire* wire = e.wire()) {
      anyWire = true;
      if (wire != m_hoveredWire.get()) {
        other = wire;
        break;
      }
    }
  if (other) {
    // Must come before the new assignment, or the previous wire would keep its highlight. The hide
    // it causes is followed by the show below.
    forgetHoveredWire();
    m_hoveredWire = other->shared_from_this();
    m_hoveredWire->setHighlight(CircuitWire::Hovered);
    m_tooltipWire = m_hoveredWire;
  }
  if (anyWire) {
    m_tooltip.show(local);
    m_tooltip.font = kTooltipFont;
  } else if (m_hoveredWire) {
    forgetHoveredWire();
  }

  // The pointer is only tested, never dereferenced or passed on here.
  if (m_pressedUnit) {
    m_tooltip.hide();
    canvas->setState(std::make_unique<MovingUnitState>());
  }
  return true;
}

void IdleState::draw(CircuitWidget* canvas, NVGcontext* ctx)
{
  // Leaving the canvas need not bring a motion event here, so each draw checks for it.
  if (!canvas->mouseInside() && m_tooltip.isShown())
    m_tooltip.hide();
  // A wire deleted meanwhile takes its fading balloon with it at once.
  if (!listed(canvas, m_tooltipWire))
    return;
  const std::string text = m_tooltipWire->tooltipText();
  if (text.empty())
    return;
  m_tooltip.draw(ctx, text);
  // The window draws only after input or a command: a pointer resting on the wire sends neither, and
  // the balloon would never fade in (or out).
  if (m_tooltip.changing())
    if (ChildWindow* window = canvas->mainGui())
      window->markDirty();
}

// The wire can outlive this state on the canvas, so its highlight has to be taken back before the
// switch.
void IdleState::exit(CircuitWidget*, State*)
{
  // The next state does not know the hovered wire.
  forgetHoveredWire();
}

} // namespace synui::cwstate
