/*
 * Keeps unit widgets, wires and the grid cells they occupy in step while the canvas is clicked,
 * drawn, resized and emptied. Mouse input goes to the current interaction state, which may replace
 * itself through setState while its handler is still running. Placement goes through
 * moveUnitWidget, which rewrites the widget's cells and then re-routes the affected wires; a new
 * spacing, a changed widget size and a new wire all end there. A widget has to be created before
 * it is placed, because creation runs the layout that sizes it. The prototype is read under
 * EngineReadLock, and the work is dropped or retried when that lock is busy.
 */
#include "editor/CircuitWidget.h"

#include <algorithm>

#include "editor/CircuitWire.h"
#include "editor/EngineReadLock.h"
#include "editor/SumGainWidgets.h"
#include "editor/UnitEditor.h"
#include "editor/UnitWidget.h"
#include "editor/UnitWidgets.h"
#include "engine/UnitRegistry.h"
#include "engine/VoiceManager.h"
#include "toolkit/Screen.h"
#include "toolkit/Theme.h"
#include "vg/VG.h"

namespace synui {

namespace {

constexpr float kGridStrokeWidth = 2.0f;
// Half the width of a grid cross as a share of the spacing: at spacing 15 an arm is 1.875 pixels,
// so the cross spans 3.75.
constexpr float kPointArmPerSpacing = 0.125f;
constexpr float kGridAlpha = 20.0f / 255.0f;
// Brightness of the background, with the usual luma weights, against which the grid stands out.
constexpr float kLumaRed = 0.299f, kLumaGreen = 0.587f, kLumaBlue = 0.114f;
constexpr NVGcolor kUnitCellColor{10.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f};
constexpr NVGcolor kWireCellColor{25.0f / 255.0f, 25.0f / 255.0f, 75.0f / 255.0f, 1.0f};
constexpr NVGcolor kSelectionOutlineColor{1.0f, 1.0f, 0.0f, 0.9f};

// True for either end, so a wire that joins a unit to itself also counts as the unit's.
bool endsAt(const CircuitWire& wire, int32_t unitId)
{
  return wire.inputPort().unit == unitId || wire.outputPort().unit == unitId;
}

} // namespace

int32_t UnitWidgetSignal::connect(Callback callback)
{
  m_listeners[++m_counter] = std::move(callback);
  return m_counter;
}

void UnitWidgetSignal::operator()(UnitWidget* widget) const
{
  // The map is ordered by id, which gives the order of connection. A listener connected from
  // inside a callback gets a higher id and is therefore still reached in the same walk.
  for (const auto& [id, callback] : m_listeners)
    if (callback)
      callback(widget);
}

// The idle state is made in the initializer list because the event handlers and draw use m_state
// without a null check.
CircuitWidget::CircuitWidget(gui::Widget* parent, ChildWindow* mainGui, UnitEditorHost* unitEditorHost,
                             syn::VoiceManager* voiceManager, std::recursive_mutex* pluginLock)
    : gui::Widget(parent), m_mainGui(mainGui), m_unitEditorHost(unitEditorHost), m_voiceManager(voiceManager),
      m_pluginLock(pluginLock), m_state(std::make_unique<cwstate::IdleState>())
{
  registerUnitWidgetFactory(syn::staticClassId<syn::InputUnit>(),
                            [](CircuitWidget* canvas, syn::VoiceManager* vm, int32_t id) -> UnitWidget* {
                              return new InputUnitWidget(canvas, vm, id);
                            });
  registerUnitWidgetFactory(syn::staticClassId<syn::OutputUnit>(),
                            [](CircuitWidget* canvas, syn::VoiceManager* vm, int32_t id) -> UnitWidget* {
                              return new OutputUnitWidget(canvas, vm, id);
                            });
  registerSumGainWidgets(*this);
}

CircuitWidget::~CircuitWidget()
{
  // The edit commands outlive the canvas, so they must drop it as their target before a follow-up
  // can reach a destroyed object.
  if (m_edits)
    m_edits->setTarget(nullptr);
  // A wire that outlives the canvas (held by a menu or a state elsewhere) must not find the grid later.
  for (const WireRef& wire : m_wires)
    wire->removeFromGrid();
}

void CircuitWidget::registerUnitWidgetFactory(uint64_t classId, UnitWidgetFactory factory)
{
  // A second registration for the same class id replaces the first.
  m_factories[classId] = std::move(factory);
}

// ---- Events and drawing ---------------------------------------------------------------------

namespace {

/// Counts the state calls under way, so that a state replaced inside one of its own handlers lives until
/// the handler has returned.
class StateCall {
public:
  StateCall(int32_t& depth, std::function<void()> retire) : m_depth(depth), m_retire(std::move(retire)) { ++m_depth; }
  ~StateCall()
  {
    // Calls can nest, for instance when a handler causes another event: the depth goes 1, 2, 1, 0,
    // and the replaced states are released at 0, once the outermost handler has returned.
    if (--m_depth == 0)
      m_retire();
  }

private:
  int32_t& m_depth;
  std::function<void()> m_retire;
};

} // namespace

void CircuitWidget::retireStates()
{
  // setState calls this too. Outside a handler the count is 0 and the old state goes at once;
  // inside one it stays in the list until the last StateCall ends.
  if (m_stateCalls == 0)
    m_retiredStates.clear();
}

bool CircuitWidget::handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers)
{
  // The guard is a local, so its destructor runs after the state's handler has returned. Without
  // it, a handler that calls setState would go on running in a destroyed object.
  StateCall call(m_stateCalls, [this] { retireStates(); });
  return m_state->onMouseButton(this, p, button, down, modifiers);
}

bool CircuitWidget::handleMouseMove(const gui::Vector2i& p, const gui::Vector2i& rel, int buttons, int modifiers)
{
  StateCall call(m_stateCalls, [this] { retireStates(); });
  return m_state->onMouseMove(this, p, rel, buttons, modifiers);
}

bool CircuitWidget::childrenHandleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers)
{
  // The qualified call skips the canvas's own override, which would hand the event back to the
  // state and recurse without end.
  return gui::Widget::handleMouseButton(p, button, down, modifiers);
}

bool CircuitWidget::childrenHandleMouseMove(const gui::Vector2i& p, const gui::Vector2i& rel, int buttons,
                                            int modifiers)
{
  return gui::Widget::handleMouseMove(p, rel, buttons, modifiers);
}

void CircuitWidget::setState(std::unique_ptr<cwstate::State> state)
{
  if (!state)
    state = std::make_unique<cwstate::IdleState>();
  cwstate::State* previous = m_state.get();
  // Both exit and enter run while m_state still holds the old state, so state() called from either
  // of them returns the old one.
  if (previous)
    previous->exit(this, state.get());
  state->enter(this, previous);
  std::unique_ptr<cwstate::State> old = std::move(m_state);
  m_state = std::move(state);
  // Kept rather than destroyed here, because the caller may be one of the old state's own
  // handlers.
  if (old)
    m_retiredStates.push_back(std::move(old));
  retireStates();
}

void CircuitWidget::layoutChildren(NVGcontext* ctx)
{
  // Sizes are taken before the base layout changes them. Hidden widgets are left out, so one that
  // has become shown again is missing from the map and is treated as changed.
  std::unordered_map<const UnitWidget*, gui::Vector2i> before;
  for (const auto& [id, widget] : m_unitWidgets)
    if (widget->shown())
      before[widget] = widget->size();
  gui::Widget::layoutChildren(ctx);
  // A widget just made stands nowhere yet: whoever made it places it (and a unit being placed by hand
  // takes no cells until it is put down).
  for (const auto& [id, widget] : m_unitWidgets) {
    if (!widget->shown() || !m_placed.count(widget))
      continue;
    const auto it = before.find(widget);
    // Force is needed because the position has not changed: without it moveUnitWidget would return
    // early and the grid would keep the cells of the old size.
    if (it == before.end() || it->second != widget->size())
      moveUnitWidget(widget, widget->position(), true);
  }
}

void CircuitWidget::draw(NVGcontext* ctx)
{
  StateCall call(m_stateCalls, [this] { retireStates(); });
  if (m_firstDrawPending) {
    // Sizes the grid from the canvas's real dimensions before the units are placed on it. If
    // placeIoUnits finds the lock busy, the flag stays set and the next draw tries again;
    // setGridSpacing then returns early unless the canvas has changed size.
    setGridSpacing(m_gridSpacing);
    if (placeIoUnits())
      m_firstDrawPending = false;
  }
  const auto w = static_cast<float>(width());
  const auto h = static_cast<float>(height());
  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(position().x), static_cast<float>(position().y));
  const gui::Color bg = theme() ? theme()->colorAt(kBgColorKey, kDefaultBgColor) : kDefaultBgColor;
  nvgBeginPath(ctx);
  nvgRect(ctx, 0.0f, 0.0f, w, h);
  nvgFillColor(ctx, toNvgColor(bg));
  nvgFill(ctx);
  drawGrid(ctx);
  drawWires(ctx);
  // The canvas's own translation is undone before the base class draws the children, then set
  // again so that the outlines and the state's overlay land on top of them in canvas coordinates.
  nvgRestore(ctx);

  gui::Widget::draw(ctx);

  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(position().x), static_cast<float>(position().y));
  drawSelection(ctx);
  m_state->draw(this, ctx);
  nvgRestore(ctx);
}

void CircuitWidget::drawGrid(NVGcontext* ctx)
{
  if (m_gridStyle == GridDrawStyle::Hidden)
    return;
  const gui::Color bg = theme() ? theme()->colorAt(kBgColorKey, kDefaultBgColor) : kDefaultBgColor;
  const float luma = kLumaRed * bg.r + kLumaGreen * bg.g + kLumaBlue * bg.b;
  // A dark background gets a white grid and a light one a black grid. The default black has luma
  // 0, so its grid is white.
  const float gridGrey = luma < 0.5f ? 1.0f : 0.0f;
  const NVGcolor gridColour = nvgRGBAf(gridGrey, gridGrey, gridGrey, kGridAlpha);
  const int32_t s = m_gridSpacing;
  nvgStrokeWidth(ctx, kGridStrokeWidth);
  if (m_gridStyle == GridDrawStyle::Points) {
    nvgLineCap(ctx, NVG_ROUND);
    const float arm = static_cast<float>(s) * kPointArmPerSpacing;
    for (int32_t r = 0; r < m_grid.rows(); ++r)
      for (int32_t c = 0; c < m_grid.columns(); ++c) {
        const GridCell& cell = m_grid.cell({r, c});
        const GridPoint centre = CellMatrix::cellCentre({r, c}, s);
        const auto x = static_cast<float>(centre.x), y = static_cast<float>(centre.y);
        nvgBeginPath(ctx);
        nvgMoveTo(ctx, x - arm, y);
        nvgLineTo(ctx, x + arm, y);
        nvgMoveTo(ctx, x, y - arm);
        nvgLineTo(ctx, x, y + arm);
        // Occupied cells are coloured by content, and the unit test comes first: a cell holding
        // both a unit and a wire shows the unit colour.
        nvgStrokeColor(ctx, cell.empty() ? gridColour : cell.holds(GridCell::Unit) ? kUnitCellColor : kWireCellColor);
        nvgStroke(ctx);
      }
    return;
  }
  nvgStrokeColor(ctx, gridColour);
  // Integer halves keep the lines on whole coordinates: with spacing 15 and 40 columns they run
  // from 7 to 7 + 15 * 39 = 592.
  const auto first = static_cast<float>(s / 2);
  const auto lastColumn = static_cast<float>(s / 2 + s * (m_grid.columns() - 1));
  const auto lastRow = static_cast<float>(s / 2 + s * (m_grid.rows() - 1));
  // The lines join the cell centres, each stroked by itself.
  const auto line = [ctx](float x0, float y0, float x1, float y1) {
    nvgBeginPath(ctx);
    nvgMoveTo(ctx, x0, y0);
    nvgLineTo(ctx, x1, y1);
    nvgStroke(ctx);
  };
  for (int32_t r = 0; r < m_grid.rows(); ++r)
    line(first, static_cast<float>(s / 2 + s * r), lastColumn, static_cast<float>(s / 2 + s * r));
  for (int32_t c = 0; c < m_grid.columns(); ++c)
    line(static_cast<float>(s / 2 + s * c), first, static_cast<float>(s / 2 + s * c), lastRow);
}

void CircuitWidget::drawWires(NVGcontext* ctx)
{
  const int32_t shown = shownEditorUnitId();
  for (const WireRef& wire : m_wires) {
    wire->draw(ctx);
    // The wires of the unit whose editor is shown stand out: green leaving it, blue feeding it.
    const int32_t highlight = wire->outputPort().unit == shown  ? CircuitWire::LeavesShownUnit
                              : wire->inputPort().unit == shown ? CircuitWire::FeedsShownUnit
                                                                : -1;
    // With no editor shown the id is -1, which must not be matched against a wire end that carries
    // a negative unit id.
    if (shown < 0 || highlight < 0)
      continue;
    const int32_t old = wire->highlight();
    // The highlight is borrowed for a second pass over the normal drawing and then put back, so a
    // highlight set elsewhere survives the draw.
    wire->setHighlight(highlight);
    wire->draw(ctx);
    wire->setHighlight(old);
  }
}

void CircuitWidget::drawSelection(NVGcontext* ctx)
{
  // One selected widget is the shown unit's, marked by its own focus: only a group gets outlines.
  if (m_selection.size() < 2)
    return;
  nvgStrokeWidth(ctx, 1.0f);
  nvgStrokeColor(ctx, kSelectionOutlineColor);
  for (const UnitWidget* widget : m_selection) {
    nvgBeginPath(ctx);
    // The half-pixel shift centres the one-pixel stroke on the pixels just outside the widget: at
    // x 22 and width 60 the rectangle runs from 21.5 to 82.5, covering pixel columns 21 and 82
    // while the widget fills 22 to 81.
    nvgRect(ctx, static_cast<float>(widget->position().x) - 0.5f, static_cast<float>(widget->position().y) - 0.5f,
            static_cast<float>(widget->width()) + 1.0f, static_cast<float>(widget->height()) + 1.0f);
    nvgStroke(ctx);
  }
}

// ---- Grid -----------------------------------------------------------------------------------

void CircuitWidget::setGridSpacing(int32_t spacing)
{
  // On an 800 by 600 canvas the cap is 600 / 20 = 30, so a request for 40 becomes 30. The minimum
  // is applied afterwards and wins on small canvases: a shorter side of 150 gives a cap of 7,
  // which is raised to 10.
  if (!m_firstDrawPending)
    spacing = std::min(spacing, std::min(width(), height()) / kMinCellsAcross);
  spacing = std::max(spacing, kMinGridSpacing);
  // The index of the cell at the far edge serves as the count, which leaves that last, partly
  // visible cell out of the grid.
  const int32_t rows = std::max(0, cellIndex(static_cast<float>(height()), spacing));
  const int32_t columns = std::max(0, cellIndex(static_cast<float>(width()), spacing));
  if (spacing == m_gridSpacing && rows == m_grid.rows() && columns == m_grid.columns())
    return;
  m_gridSpacing = spacing;
  m_grid.resize(rows, columns);
  // Widgets not yet placed are skipped, as they must not claim cells. The others are snapped
  // afresh from their old corner: going from spacing 15 to 20, a corner at 22 lies in cell 1 and
  // moves to that cell's centre, 30.
  for (const auto& [id, widget] : m_unitWidgets)
    if (m_placed.count(widget))
      moveUnitWidget(widget, widget->position(), true);
}

gui::Vector2i CircuitWidget::pointToCell(const gui::Vector2i& p) const
{
  const GridPoint centre =
      CellMatrix::cellCentre(cellAt(static_cast<float>(p.x), static_cast<float>(p.y), m_gridSpacing), m_gridSpacing);
  return {centre.x, centre.y};
}

CircuitWidget::Placement CircuitWidget::blockAt(const UnitWidget* widget, const gui::Vector2i& p) const
{
  const int32_t s = m_gridSpacing;
  const Cell topLeft = cellAt(static_cast<float>(p.x), static_cast<float>(p.y), s);
  // At spacing 15 a widget 60 wide and 30 high at (22, 22) reaches x 82 and y 52, so it covers
  // columns 1 to 5 and rows 1 to 3; the exclusive corner is row 4, column 6.
  const Cell last = cellAt(static_cast<float>(p.x + widget->width()), static_cast<float>(p.y + widget->height()), s);
  return {topLeft, {last.row + 1, last.column + 1}};
}

bool CircuitWidget::cellsFree(const UnitWidget* widget, const gui::Vector2i& p) const
{
  if (!widget)
    return false;
  const Placement block = blockAt(widget, p);
  // The widget is passed along so that its own entries do not block it, which lets it move to a
  // place overlapping the one it has. The block is tested as p gives it, without the clamping that
  // moveUnitWidget applies.
  return !m_grid.anyCellInBlock({block.topLeft, block.bottomRight},
                                [widget](const GridCell& cell) { return cell.blocksUnit(widget); });
}

void CircuitWidget::removeUnitEntries(const UnitWidget* widget)
{
  // The cast serves the comparison alone; the widget is not changed. The whole grid is searched
  // because the size or spacing may have changed since the entries were made, so the old block
  // cannot be recomputed.
  const GridCell::Entry entry(const_cast<UnitWidget*>(widget));
  m_grid.forEachCell([&entry](GridCell& cell) { cell.removeEntries(entry); });
}

// Does not check whether another unit stands on the target cells; callers that care ask cellsFree
// first.
void CircuitWidget::moveUnitWidget(UnitWidget* widget, const gui::Vector2i& p, bool force)
{
  if (!widget)
    return;
  Placement block = blockAt(widget, p);
  const GridPoint wanted = CellMatrix::cellCentre(block.topLeft, m_gridSpacing);
  if (!force && gui::Vector2i(wanted.x, wanted.y) == widget->position())
    return;
  // Clamping comes before any cell is touched, so the entries and the final position are both
  // taken from the same block inside the grid.
  m_grid.clampBlock(block.topLeft, block.bottomRight);
  removeUnitEntries(widget);
  // The wires on the cells the widget is about to cover go around it.
  std::vector<CircuitWire*> covered;
  m_grid.forEachCellInBlock(block.topLeft, block.bottomRight, [&covered](GridCell& cell) {
    // A wire usually crosses several of the cells, so it is collected once and re-routed once.
    for (const GridCell::Entry& e : cell.entries)
      if (CircuitWire* wire = e.wire(); wire && std::find(covered.begin(), covered.end(), wire) == covered.end())
        covered.push_back(wire);
  });
  // The widget's entries go in, and its position is set, before any wire is routed: the router has
  // to see the new obstacle and the new port positions.
  m_grid.forEachCellInBlock(block.topLeft, block.bottomRight,
                            [widget](GridCell& cell) { cell.entries.emplace_back(widget); });
  const GridPoint corner = CellMatrix::cellCentre(block.topLeft, m_gridSpacing);
  widget->setPosition({corner.x, corner.y});
  m_placed.insert(widget);
  for (CircuitWire* wire : covered)
    wire->updatePath();
  // Copied: a wire list that changes under a re-route would invalidate the walk.
  const std::vector<WireRef> wires = m_wires;
  // Wires at the unit need a new path even when they crossed none of the covered cells, because
  // their end has moved. Those re-routed just above are skipped.
  for (const WireRef& wire : wires)
    if (endsAt(*wire, widget->unitId()) && std::find(covered.begin(), covered.end(), wire.get()) == covered.end())
      wire->updatePath();
}

// ---- Unit widgets and wires -----------------------------------------------------------------

UnitWidget* CircuitWidget::unitWidget(int32_t unitId) const
{
  const auto it = m_unitWidgets.find(unitId);
  return it == m_unitWidgets.end() ? nullptr : it->second;
}

UnitWidget* CircuitWidget::createUnitWidget(uint64_t classId, int32_t unitId)
{
  if (unitWidget(unitId) || !m_voiceManager)
    return nullptr;
  UnitWidget* widget = nullptr;
  {
    EngineReadLock lock(m_pluginLock);
    // The unit must exist in the prototype at this moment, and the lock is held until the factory
    // has built the widget from it.
    if (!lock || !m_voiceManager->prototype()->unit(unitId))
      return nullptr;
    const auto factory = m_factories.find(classId);
    // A class with no factory, or with an empty one registered, falls back to the default widget.
    widget = factory != m_factories.end() && factory->second ? factory->second(this, m_voiceManager, unitId)
                                                             : new DefaultUnitWidget(this, m_voiceManager, unitId);
  }
  if (!widget)
    return nullptr;
  widget->setName(syn::PrototypeRegistry::instance().prototypeName(classId));
  widget->setClickCallback([this](uint64_t c, int32_t u) { showUnitEditor(c, u); });
  // Entered in the table before the listeners run, so that they can look the widget up by its id.
  // They run ahead of the layout and should not rely on its size.
  m_unitWidgets[unitId] = widget;
  m_createdListeners(widget);
  // Gives the new widget its size, which callers need for cellsFree and for centring. It is not in
  // m_placed yet, so this layout claims no cells for it.
  layoutChildren(findScreen()->drawingContext());
  return widget;
}

bool CircuitWidget::unitWidgetPossible(int32_t unitId)
{
  if (unitWidget(unitId) || !m_voiceManager)
    return false;
  EngineReadLock lock(m_pluginLock);
  // The order matters: the prototype is read only when the lock is held.
  return !lock || m_voiceManager->prototype()->unit(unitId);
}

void CircuitWidget::removeUnitWidget(UnitWidget* widget)
{
  if (!widget)
    return;
  // Listeners are told first, while the widget, its wires and its table entry still exist.
  m_removedListeners(widget);
  const int32_t unitId = widget->unitId();
  // removeWire erases from this list, so the index advances only past a wire that stays. If wires
  // 0 and 1 both end at the unit, index 0 is examined again after the first removal.
  for (std::size_t i = 0; i < m_wires.size();) {
    if (endsAt(*m_wires[i], unitId))
      removeWire(WireRef(m_wires[i]));
    else
      ++i;
  }
  if (m_unitEditorHost)
    m_unitEditorHost->removeEditor(unitId);
  if (m_shownEditorUnit == unitId)
    m_shownEditorUnit = -1;
  m_selection.erase(widget);
  removeUnitEntries(widget);
  m_placed.erase(widget);
  if (unitWidget(unitId) == widget)
    m_unitWidgets.erase(unitId);
  // Comes last, after the selection, the grid, the placed set and the table have dropped their raw
  // pointers to the widget.
  detachChild(widget);
}

void CircuitWidget::createWire(PortEnd input, PortEnd output)
{
  UnitWidget* inputWidget = unitWidget(input.unit);
  UnitWidget* outputWidget = unitWidget(output.unit);
  if (!inputWidget || !outputWidget || !m_voiceManager)
    return;
  {
    EngineReadLock lock(m_pluginLock);
    // portsExist reads the prototype, so it is evaluated only after the lock test has succeeded.
    // The lock is released before the routing below, which works on canvas data.
    if (!lock || !portsExist(input, output))
      return;
  }
  // An input has one source: the new connection replaced the old one.
  for (std::size_t i = 0; i < m_wires.size();) {
    if (m_wires[i]->inputPort() == input)
      removeWire(WireRef(m_wires[i]));
    else
      ++i;
  }
  auto wire = std::make_shared<CircuitWire>(this);
  wire->setInputPort(input);
  wire->setOutputPort(output);
  wire->updatePath();
  // The wire joins the list before both units are placed again, so those forced moves route it
  // together with the units' other wires.
  m_wires.push_back(wire);
  moveUnitWidget(inputWidget, inputWidget->position(), true);
  moveUnitWidget(outputWidget, outputWidget->position(), true);
}

bool CircuitWidget::portsExist(PortEnd input, PortEnd output) const
{
  if (!m_voiceManager)
    return false;
  const syn::Circuit* prototype = m_voiceManager->prototype();
  const syn::Unit* to = prototype->unit(input.unit);
  const syn::Unit* from = prototype->unit(output.unit);
  return to && from && to->inputs().isUsed(input.port) && from->outputs().isUsed(output.port);
}

void CircuitWidget::removeWire(const WireRef& wire)
{
  // The copy also keeps the wire alive past the erase, which may drop the list's reference, so
  // that its grid entries can still be removed.
  const WireRef held = wire; // the argument may be an element of the list
  const auto it = std::find(m_wires.begin(), m_wires.end(), held);
  if (it == m_wires.end())
    return;
  m_wires.erase(it);
  // At once, not when the last holder lets go: a state or a menu may hold the wire a while longer, and
  // its cells must not keep steering routes or hovers meanwhile.
  held->removeFromGrid();
}

void CircuitWidget::clear()
{
  // Set before anything is removed and reset after the change to the idle state, so that the
  // ending state's exit can ask clearing() and see it true.
  m_clearing = true;
  while (!m_wires.empty())
    removeWire(WireRef(m_wires.back()));
  // Ends because removeUnitWidget erases the table entry it was given. The wires went first, so it
  // finds none left to remove.
  while (!m_unitWidgets.empty())
    removeUnitWidget(m_unitWidgets.begin()->second);
  m_grid.forEachCell([this](GridCell& cell) { cell = m_grid.emptyCell(); });
  // Their unit ids would name the next document's units.
  if (m_edits)
    m_edits->discardPendingEdits();
  // A gesture in progress refers to widgets and wires that are gone.
  setState(std::make_unique<cwstate::IdleState>());
  m_clearing = false;
}

bool CircuitWidget::placeIoUnits()
{
  // With no voice manager there is nothing to place; true tells draw to stop asking.
  if (!m_voiceManager)
    return true;
  // Held while the widgets are made, so that they read the same circuit as the ids came from.
  EngineReadLock lock(m_pluginLock);
  if (!lock)
    return false;
  const syn::Circuit* prototype = m_voiceManager->prototype();
  readIoUnitIds();
  const auto place = [this, prototype](int32_t unitId, bool input) {
    const syn::Unit* unit = prototype->unit(unitId);
    // createUnitWidget takes the same lock again, which works because the mutex is recursive and
    // this is the same thread. It returns null for a unit that already has a widget, and that
    // widget then stays where it is.
    UnitWidget* widget = unit ? createUnitWidget(syn::classIdOf(*unit), unitId) : nullptr;
    if (!widget)
      return;
    const double canvasW = width(), canvasH = height(), w = widget->width(), h = widget->height();
    // Leaves half a widget's width free at either side: on a canvas 800 wide, a widget 60 wide
    // goes to x 30 as input and to x 710 as output, where its right edge is at 770.
    const double x = input ? w * 0.5 : canvasW - 1.5 * w;
    moveUnitWidget(widget, {static_cast<int32_t>(x), static_cast<int32_t>(canvasH * 0.5 - h * 0.5)}, false);
  };
  place(m_inputUnitId, true);
  place(m_outputUnitId, false);
  return true;
}

void CircuitWidget::resetUnitEditor()
{
  // The focus flag is cleared while the id is still known; with -1 the lookup finds no widget.
  if (UnitWidget* shown = unitWidget(m_shownEditorUnit))
    shown->setUnitFocused(false);
  if (m_unitEditorHost)
    m_unitEditorHost->reset();
  m_shownEditorUnit = -1;
}

void CircuitWidget::showUnitEditor(uint64_t classId, int32_t unitId)
{
  // The old focus is cleared before the new one is set, so clicking the unit already shown leaves
  // it focused.
  if (UnitWidget* previous = unitWidget(m_shownEditorUnit))
    previous->setUnitFocused(false);
  // The canvas remembers the shown unit itself too: it has no host when it stands alone.
  if (m_unitEditorHost)
    m_unitEditorHost->selectEditor(classId, unitId);
  m_shownEditorUnit = unitId;
  if (UnitWidget* widget = unitWidget(unitId))
    widget->setUnitFocused(true);
}

} // namespace synui
