// The canvas's interaction states driven through an image screen with pointer events, over a real voice
// manager and the edit commands: drawing wires, the rubber band, moving units, placing a new unit, the
// wire and join menus and the hovered wire's tooltip. Engine state is checked after the engine's next
// block and the follow-ups it posts.
#include <algorithm>
#include <functional>

#include "editor/ContextMenu.h"
#include "editor/InteractionStates.h"
#include "tests/editor/CanvasTestUtil.h"
#include "toolkit/Buttons.h"
#include "toolkit/Label.h"
#include "toolkit/Windows.h"

using namespace canvastest;
using nlohmann::json;
using synui::ContextMenu;
using synui::cwstate::CreatingUnitState;
using synui::cwstate::DrawingSelectionState;
using synui::cwstate::DrawingWireState;
using synui::cwstate::IdleState;
using synui::cwstate::MovingUnitState;

namespace {

constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr int kMiddle = 2;
constexpr int kPress = 1;
constexpr int kRelease = 0;

json unitAt(int32_t x, int32_t y, const char* name) { return {{"x", x}, {"y", y}, {"name", name}}; }

/// Spacing 15 on a 40 x 30 grid. The gain stands between the oscillator and the filter, in the top half;
/// the input unit stands at the left edge, the output unit at the top right.
json topRowLayout()
{
  return {{"grid_spacing", 15},
          {"units",
           {{"0", unitAt(7, 187, "in")},
            {"1", unitAt(487, 52, "out")},
            {"2", unitAt(22, 52, "osc")},
            {"3", unitAt(262, 52, "ldrA")},
            {"4", unitAt(157, 22, "gain")}}},
          {"wires", nullptr}};
}

/// As above, with the filter at the right edge, level with the input unit: a wire between them crosses
/// the empty lower middle of the canvas.
json acrossLayout()
{
  json layout = topRowLayout();
  layout["units"]["3"] = unitAt(487, 187, "ldrA");
  layout["units"]["1"] = unitAt(487, 382, "out");
  return layout;
}

class InteractionStates : public CanvasTest {
protected:
  void SetUp() override
  {
    CanvasTest::SetUp();
    // Every press comes a second after the one before: no two make a double click.
    screen->setClock([this] { return clockTime; });
    frame();
    canvas->loadFromJson(topRowLayout());
    followUps.run();
  }

  // ---- Pointer events through the screen, at canvas points ----

  /// The screen's pointer mapping subtracts (1, 2) from window coordinates.
  void moveTo(Vector2i local)
  {
    const Vector2i p = local + canvas->screenPosition();
    screen->onCursorMove(p.x + 1, p.y + 2);
  }
  void press(int button = kLeft)
  {
    clockTime += 1.0;
    screen->onMouseButton(button, kPress, 0);
  }
  void release(int button = kLeft) { screen->onMouseButton(button, kRelease, 0); }
  void click(Vector2i local, int button = kLeft)
  {
    moveTo(local);
    press(button);
    release(button);
  }
  /// Press at one point, move there in two steps, release.
  void drag(Vector2i from, Vector2i to, int button = kLeft)
  {
    moveTo(from);
    press(button);
    moveTo({(from.x + to.x) / 2, (from.y + to.y) / 2});
    moveTo(to);
    release(button);
  }

  // ---- Where things are, in canvas pixels ----

  UnitWidget* unit(int32_t id) const { return canvas->unitWidget(id); }
  /// A point just inside the unit on the row of a port.
  Vector2i inputAt(int32_t id, int32_t port) const
  {
    return unit(id)->inputPortPosition(port) - canvas->screenPosition() + Vector2i(3, 0);
  }
  Vector2i outputAt(int32_t id, int32_t port) const
  {
    return unit(id)->outputPortPosition(port) - canvas->screenPosition() - Vector2i(3, 0);
  }
  /// A point on the unit that is no port: on the title row of a box, in the middle of a disc.
  Vector2i bodyOf(int32_t id) const
  {
    const UnitWidget* w = unit(id);
    const int32_t s = canvas->gridSpacing();
    for (const Vector2i q : {Vector2i(w->width() / 2, s / 2), Vector2i(w->width() / 2, w->height() / 2)})
      if (w->inputPortAt(q) < 0 && w->outputPortAt(q) < 0)
        return w->position() + q;
    ADD_FAILURE() << "unit " << id << " is all ports";
    return w->position();
  }
  Vector2i centreOf(Cell c) const
  {
    const synui::GridPoint p = synui::CellMatrix::cellCentre(c, canvas->gridSpacing());
    return {p.x, p.y};
  }
  /// Whether hovering the cell finds the wire: its first entry is the wire's.
  bool hovers(Cell c, const CircuitWire& wire) const
  {
    const GridCell& cell = canvas->grid().cell(c);
    return !cell.empty() && cell.entries.front() == GridCell::Entry(const_cast<CircuitWire*>(&wire));
  }
  /// The first cell of the wire's route in the column where hovering finds the wire.
  Cell wireCellInColumn(const CircuitWire& wire, int32_t column) const
  {
    for (const Cell& c : wire.route())
      if (c.column == column && hovers(c, wire))
        return c;
    ADD_FAILURE() << "the wire does not show in column " << column;
    return {};
  }
  /// The cell nearest the middle of the wire's route where hovering finds the wire.
  Cell middleOf(const CircuitWire& wire) const
  {
    std::vector<Cell> cells;
    std::copy_if(wire.route().begin(), wire.route().end(), std::back_inserter(cells),
                 [&](Cell c) { return hovers(c, wire); });
    if (cells.empty()) {
      ADD_FAILURE() << "the wire shows nowhere";
      return {};
    }
    return cells[cells.size() / 2];
  }

  // ---- Engine state ----

  /// One host block, then the editor's tick: the engine runs the edits, the canvas their follow-ups.
  int settle()
  {
    render();
    return followUps.run();
  }
  /// In how many circuits the output feeds the input.
  int32_t linked(PortEnd input, PortEnd output)
  {
    int32_t count = 0;
    for (syn::Circuit* circuit : circuits()) {
      const syn::Unit* to = circuit->unit(input.unit);
      const syn::Unit* from = circuit->unit(output.unit);
      count += to && from && to->inputSource(input.port) == &from->outputPort(output.port);
    }
    return count;
  }
  std::size_t connectionCount() { return voiceManager.prototype()->connections().size(); }
  /// Connects through the edit commands and shows the wire: the canvas's last wire.
  CircuitWidget::WireRef connect(PortEnd input, PortEnd output)
  {
    EXPECT_TRUE(canvas->connectPorts(input, output));
    settle();
    EXPECT_EQ(linked(input, output), kEveryCircuit);
    return canvas->wires().back();
  }

  template <typename S>
  S* stateIs() const
  {
    return dynamic_cast<S*>(canvas->state());
  }
  /// The menu that is open on the canvas, null for none.
  ContextMenu* openMenu() const
  {
    for (gui::Widget* child : canvas->children())
      if (auto* menu = dynamic_cast<ContextMenu*>(child); menu && menu->active())
        return menu;
    return nullptr;
  }
  /// The middle of an item's row, in canvas pixels.
  Vector2i itemAt(const ContextMenu* menu, const std::string& text) const
  {
    const gui::Label* label = menu->itemLabel(text);
    return label->parent()->screenPosition() + label->position() + Vector2i(label->width() / 2, label->height() / 2) -
           canvas->screenPosition();
  }

  static constexpr int32_t kEveryCircuit = kVoices + 1;
  double clockTime = 100.0;
};

bool isGrey(const Pixel& p) { return p.r > 100 && std::abs(p.r - p.g) < 20 && std::abs(p.r - p.b) < 20; }
bool isRed(const Pixel& p) { return p.r > 100 && p.g < p.r / 2 && p.b < p.r / 2; }

} // namespace

// ---- Drawing wires -----------------------------------------------------------------------------------

TEST_F(InteractionStates, WiresAreDrawnFromPortToPortAndRoutedAroundUnits)
{
  // While the drag lasts a red wire runs from the port to the mouse.
  const Vector2i from = outputAt(kOsc, 0);
  moveTo(from);
  press();
  ASSERT_NE(stateIs<DrawingWireState>(), nullptr);
  const Vector2i anchor = unit(kOsc)->outputPortPosition(0) - canvas->screenPosition();
  moveTo(anchor + Vector2i(30, 0));
  frame();
  EXPECT_TRUE(isRed(pixel(anchor + Vector2i(15, 0))));

  // Released on an input of another unit: one connection posted; the canvas waits for its follow-up.
  moveTo(inputAt(kFilter, 0));
  release();
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  EXPECT_TRUE(canvas->wires().empty());
  render();
  EXPECT_EQ(linked({kFilter, 0}, {kOsc, 0}), kEveryCircuit);
  EXPECT_EQ(connectionCount(), 1u);
  EXPECT_EQ(followUps.run(), 1);
  ASSERT_EQ(canvas->wires().size(), 1u);
  const CircuitWire& wire = *canvas->wires()[0];
  EXPECT_EQ(wire.outputPort(), (PortEnd{kOsc, 0}));
  EXPECT_EQ(wire.inputPort(), (PortEnd{kFilter, 0}));
  // From port to port, and around the gain standing between them: only its two end cells lie on units.
  ASSERT_GE(wire.route().size(), 2u);
  EXPECT_EQ(wire.startPoint(), (synui::GridPoint{anchor.x, anchor.y}));
  const Vector2i end = unit(kFilter)->inputPortPosition(0) - canvas->screenPosition();
  EXPECT_EQ(wire.endPoint(), (synui::GridPoint{end.x, end.y}));
  for (std::size_t k = 1; k + 1 < wire.route().size(); ++k)
    EXPECT_FALSE(canvas->grid().cell(wire.route()[k]).holds(GridCell::Unit))
        << wire.route()[k].row << ", " << wire.route()[k].column;

  // Dragged the other way, from an input to an output of another unit.
  drag(inputAt(kFilter, 1), outputAt(kOsc, 1));
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(linked({kFilter, 1}, {kOsc, 1}), kEveryCircuit);
  EXPECT_EQ(canvas->wires().size(), 2u);
}

TEST_F(InteractionStates, WireDropsThatMakeNoConnectionPostNothing)
{
  const Vector2i free(300, 330);
  struct Case {
    const char* what;
    std::function<Vector2i()> from, to;
  };
  const std::vector<Case> cases{
      {"output on output", [&] { return outputAt(kOsc, 0); }, [&] { return outputAt(kFilter, 0); }},
      {"input on input", [&] { return inputAt(kFilter, 0); }, [&] { return inputAt(kGain, 0); }},
      {"input on the same unit's output", [&] { return inputAt(kFilter, 0); }, [&] { return outputAt(kFilter, 0); }},
      {"output on an input of the same unit", [&] { return outputAt(kOsc, 0); }, [&] { return inputAt(kOsc, 1); }},
      {"output on free cells", [&] { return outputAt(kOsc, 0); }, [&] { return free; }},
      {"output on a unit's title", [&] { return outputAt(kOsc, 0); }, [&] { return bodyOf(kFilter); }},
  };
  const auto releasedOutside = [&] {
    // The screen hands a release outside the canvas only to a drag target, and a press on a unit
    // widget makes none: the release comes to the canvas itself.
    moveTo(outputAt(kOsc, 0));
    press();
    EXPECT_TRUE(canvas->handleMouseButton(canvas->position() + Vector2i(605, 200), kLeft, false, 0));
    screen->onMouseButton(kLeft, kRelease, 0);
  };
  // The press on a unit shows its editor (the unit widget's own doing); what the release adds is seen
  // with that editor put away in between.
  const auto dragUnshown = [&](Vector2i from, Vector2i to) {
    moveTo(from);
    press();
    canvas->resetUnitEditor();
    moveTo(to);
    release();
  };
  for (const Case& c : cases) {
    dragUnshown(c.from(), c.to());
    EXPECT_NE(stateIs<IdleState>(), nullptr) << c.what;
    EXPECT_EQ(settle(), 0) << c.what;
    EXPECT_EQ(connectionCount(), 0u) << c.what;
    EXPECT_EQ(openMenu(), nullptr) << c.what;
    // Not a click on a port: no editor is shown (a drag from input 0 to output 0 of one unit included).
    EXPECT_EQ(canvas->shownEditorUnitId(), -1) << c.what;
  }
  releasedOutside();
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  EXPECT_EQ(settle(), 0);
  EXPECT_EQ(openMenu(), nullptr);

  // Pressed and released on the same port: a click that shows the unit's editor.
  dragUnshown(inputAt(kFilter, 0), inputAt(kFilter, 0));
  EXPECT_EQ(canvas->shownEditorUnitId(), kFilter);
  EXPECT_TRUE(unit(kFilter)->unitFocused());
  EXPECT_EQ(settle(), 0);
  // Any other button ends the drag too; the press of another button during it changes nothing.
  moveTo(outputAt(kOsc, 0));
  press();
  press(kRight);
  EXPECT_NE(stateIs<DrawingWireState>(), nullptr);
  moveTo(inputAt(kFilter, 1));
  release(kRight);
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  release();
  settle();
  EXPECT_EQ(linked({kFilter, 1}, {kOsc, 0}), kEveryCircuit);
}

TEST_F(InteractionStates, OutputDroppedOnAWireJoinsItThroughTheChosenUnit)
{
  canvas->loadFromJson(acrossLayout());
  const CircuitWidget::WireRef wire = connect({kFilter, 2}, {kInput, 0});
  const Cell target = wireCellInColumn(*wire, 20);
  const Vector2i onWire = centreOf(target);
  const int32_t s = canvas->gridSpacing();
  // The upper right arm of the cross, clear of both wires.
  const Vector2i onCross = onWire + Vector2i(s / 4 - 1, -(s / 4 - 1));

  // Dragging an input over the wire offers nothing; an output shows where it would join.
  moveTo(inputAt(kOsc, 0));
  press();
  moveTo(onWire);
  frame();
  EXPECT_FALSE(isRed(pixel(onCross)));
  release();
  EXPECT_EQ(openMenu(), nullptr);
  moveTo(outputAt(kOsc, 1));
  press();
  moveTo(onWire);
  frame();
  EXPECT_TRUE(isRed(pixel(onCross)));
  release();
  ContextMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(menu->itemLabel("sum"), nullptr);
  ASSERT_NE(menu->itemLabel("gain"), nullptr);
  EXPECT_EQ(settle(), 0) << "nothing is posted until an item is chosen";

  click(itemAt(menu, "gain"));
  EXPECT_EQ(openMenu(), nullptr);
  const int32_t gain = 5;
  EXPECT_EQ(settle(), 1) << "the new unit is placed";
  ASSERT_NE(unit(gain), nullptr);
  EXPECT_EQ(unit(gain)->classId(), classOf("Math", "gain"));
  EXPECT_EQ(unit(gain)->position(), canvas->pointToCell(onWire - Vector2i(s, s)));
  EXPECT_EQ(settle(), 3) << "its three wires show";
  EXPECT_EQ(linked({gain, 0}, {kOsc, 1}), kEveryCircuit);
  EXPECT_EQ(linked({gain, 1}, {kInput, 0}), kEveryCircuit);
  EXPECT_EQ(linked({kFilter, 2}, {gain, 0}), kEveryCircuit);
  EXPECT_EQ(connectionCount(), 3u);
  EXPECT_EQ(canvas->wires().size(), 3u) << "the old wire is replaced";
}

// ---- The wire menu and the tooltip ---------------------------------------------------------------------

TEST_F(InteractionStates, WireMenuInsertsIntoOrDeletesTheHoveredWire)
{
  canvas->loadFromJson(acrossLayout());
  const CircuitWidget::WireRef wire = connect({kFilter, 2}, {kInput, 0});
  const Vector2i onWire = centreOf(wireCellInColumn(*wire, 20));

  // A right click off the wires opens nothing.
  click({300, 420}, kRight);
  EXPECT_EQ(openMenu(), nullptr);

  moveTo(onWire);
  IdleState* idle = stateIs<IdleState>();
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->hoveredWire(), wire);
  EXPECT_EQ(wire->highlight(), CircuitWire::Hovered);
  press(kRight);
  EXPECT_EQ(openMenu(), nullptr) << "the menu opens on the release";
  release(kRight);
  ContextMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->position(), onWire);
  ASSERT_TRUE(menu->isSubMenu("Insert"));

  // A release on "Insert" runs nothing; hovering it opens the submenu.
  click(itemAt(menu, "Insert"));
  EXPECT_EQ(openMenu(), menu);
  EXPECT_EQ(settle(), 0);
  // Held here so that it can still be asked after the menus have gone.
  const gui::ObjectRef<ContextMenu> insert = menu->openSubMenu();
  ASSERT_NE(insert.get(), nullptr);
  EXPECT_TRUE(insert->shown());
  // A release on "sum" inserts a sum unit and closes both menus.
  click(itemAt(insert.get(), "sum"));
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_FALSE(insert->active());
  const int32_t sum = 5;
  EXPECT_EQ(settle(), 1);
  ASSERT_NE(unit(sum), nullptr);
  EXPECT_EQ(unit(sum)->classId(), classOf("Math", "sum"));
  EXPECT_EQ(settle(), 2);
  EXPECT_EQ(linked({sum, 0}, {kInput, 0}), kEveryCircuit);
  EXPECT_EQ(linked({kFilter, 2}, {sum, 0}), kEveryCircuit);
  EXPECT_EQ(connectionCount(), 2u);

  // A press outside the menu closes it with no action.
  const CircuitWidget::WireRef into = canvas->wires().back();
  ASSERT_EQ(into->outputPort(), (PortEnd{sum, 0}));
  const Vector2i onInto = centreOf(middleOf(*into));
  moveTo({300, 420});
  moveTo(onInto);
  ASSERT_EQ(stateIs<IdleState>()->hoveredWire(), into);
  click(onInto, kRight);
  ASSERT_NE(openMenu(), nullptr);
  click({300, 420});
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_EQ(settle(), 0);
  EXPECT_EQ(connectionCount(), 2u);

  // "Delete" takes the wire at once and the connection at the engine's next block.
  moveTo(onInto);
  click(onInto, kRight);
  menu = openMenu();
  ASSERT_NE(menu, nullptr);
  click(itemAt(menu, "Delete"));
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_EQ(std::count(canvas->wires().begin(), canvas->wires().end(), into), 0);
  render();
  EXPECT_EQ(linked({kFilter, 2}, {sum, 0}), 0);
  EXPECT_EQ(followUps.run(), 1);
  // The idle state still remembers the deleted wire as hovered (the motions since went to the menu):
  // a right click without moving offers it no more.
  press(kRight);
  release(kRight);
  EXPECT_EQ(openMenu(), nullptr);
}

TEST_F(InteractionStates, ACanvasDestroyedWithAWireMenuOpenLeavesNoWireToCleanItsGrid)
{
  canvas->loadFromJson(acrossLayout());
  const CircuitWidget::WireRef wire = connect({kFilter, 2}, {kInput, 0});
  moveTo(centreOf(wireCellInColumn(*wire, 20)));
  click(centreOf(wireCellInColumn(*wire, 20)), kRight);
  ASSERT_NE(openMenu(), nullptr);
  // The plug-in closed with the menu open: the menu's items still hold the wire as the canvas goes.
  window->detachChild(canvas);
  canvas = nullptr;
  EXPECT_EQ(wire.use_count(), 1) << "the menu let go of the wire with the canvas";
}

TEST_F(InteractionStates, HoveredWireTooltipAppearsAfterItsDelay)
{
  canvas->loadFromJson(acrossLayout());
  const CircuitWidget::WireRef a = connect({kFilter, 2}, {kInput, 0});
  const CircuitWidget::WireRef b = connect({kGain, 0}, {kOsc, 0});
  const Vector2i onA = centreOf(wireCellInColumn(*a, 20));
  const Vector2i onB = centreOf(middleOf(*b));

  const double t0 = clockTime;
  moveTo(onA);
  const synui::FadingTooltip& tooltip = stateIs<IdleState>()->tooltip();
  EXPECT_TRUE(tooltip.isShown());
  EXPECT_EQ(tooltip.font, "mono");
  EXPECT_EQ(tooltip.anchor, onA);
  struct Sample {
    double t;
    float opacity;
  };
  for (const Sample& sample : {Sample{0.2, 0.0f}, Sample{0.3, 0.5f}, Sample{0.4, 1.0f}}) {
    clockTime = t0 + sample.t;
    EXPECT_NEAR(tooltip.opacity(), sample.opacity, 1e-3) << sample.t;
  }

  // Straight onto the other wire before the first balloon showed: the delay starts again there.
  clockTime = t0 + 1.0;
  moveTo({300, 420});
  clockTime = t0 + 2.0;
  moveTo(onA);
  clockTime = t0 + 2.1;
  moveTo(onB);
  EXPECT_EQ(stateIs<IdleState>()->hoveredWire(), b);
  EXPECT_EQ(a->highlight(), CircuitWire::Normal);
  EXPECT_EQ(b->highlight(), CircuitWire::Hovered);
  clockTime = t0 + 2.1 + 0.2;
  EXPECT_FLOAT_EQ(tooltip.opacity(), 0.0f);
  clockTime = t0 + 2.1 + 0.3;
  EXPECT_NEAR(tooltip.opacity(), 0.5f, 1e-3);

  // Off the wires the balloon fades and the wire is no longer hovered.
  moveTo({300, 420});
  EXPECT_FALSE(tooltip.isShown());
  EXPECT_EQ(stateIs<IdleState>()->hoveredWire(), nullptr);
  EXPECT_EQ(b->highlight(), CircuitWire::Normal);
}

// ---- The rubber band and moving units ------------------------------------------------------------------

TEST_F(InteractionStates, RubberBandSelectsTheUnitsUnderIt)
{
  click(inputAt(kOsc, 0));
  ASSERT_EQ(canvas->shownEditorUnitId(), kOsc);

  // A band over the oscillator and the gain: the shown editor goes, and both stay selected.
  const Vector2i start(2, 2), end(200, 60);
  moveTo(start);
  press();
  ASSERT_NE(stateIs<DrawingSelectionState>(), nullptr);
  EXPECT_EQ(canvas->shownEditorUnitId(), -1);
  EXPECT_FALSE(unit(kOsc)->unitFocused());
  moveTo(end);
  EXPECT_EQ(canvas->selection(), (std::unordered_set<UnitWidget*>{unit(kOsc), unit(kGain)}));
  frame();
  // Yellow at an eighth over the black background, away from the grid lines.
  const Pixel band = pixel({130, 30});
  EXPECT_GT(band.r, 20);
  EXPECT_GT(band.g, 20);
  EXPECT_LT(band.b, 10);
  // The band follows the mouse back: the gain alone.
  moveTo({200, 15});
  EXPECT_EQ(canvas->selection(), (std::unordered_set<UnitWidget*>{unit(kGain)}));
  moveTo(end);
  release();
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  EXPECT_EQ(canvas->selection().size(), 2u);
  EXPECT_EQ(canvas->shownEditorUnitId(), -1);

  // A band over one unit is a click on it: its editor shows and nothing stays selected.
  drag({250, 40}, {300, 70});
  EXPECT_TRUE(canvas->selection().empty());
  EXPECT_EQ(canvas->shownEditorUnitId(), kFilter);
  // A band over nothing selects nothing.
  drag({300, 300}, {400, 400});
  EXPECT_TRUE(canvas->selection().empty());
  EXPECT_EQ(settle(), 0);
}

TEST_F(InteractionStates, MovedUnitsLandSnappedAllOrNothing)
{
  const CircuitWidget::WireRef wire = connect({kFilter, 0}, {kOsc, 0});
  const Vector2i oscStart = unit(kOsc)->position(), gainStart = unit(kGain)->position();

  // A group moves together: when one of them would land on the filter, both stay where they were.
  drag({2, 2}, {200, 60});
  ASSERT_EQ(canvas->selection(), (std::unordered_set<UnitWidget*>{unit(kOsc), unit(kGain)}));
  drag(bodyOf(kGain), bodyOf(kGain) + unit(kFilter)->position() - gainStart);
  EXPECT_EQ(unit(kOsc)->position(), oscStart);
  EXPECT_EQ(unit(kGain)->position(), gainStart);
  EXPECT_EQ(cellsOf(unit(kGain)), blockOf(unit(kGain)));
  EXPECT_EQ(cellsOf(unit(kOsc)), blockOf(unit(kOsc)));
  // Down to free cells, both move by the same step and land snapped.
  const Vector2i down(4, 251);
  drag(bodyOf(kGain), bodyOf(kGain) + down);
  EXPECT_EQ(unit(kGain)->position(), canvas->pointToCell(gainStart + down));
  EXPECT_EQ(unit(kOsc)->position(), canvas->pointToCell(oscStart + down));
  EXPECT_EQ(cellsOf(unit(kGain)), blockOf(unit(kGain)));
  EXPECT_EQ(cellsOf(unit(kOsc)), blockOf(unit(kOsc)));
  EXPECT_EQ(canvas->selection().size(), 2u);

  // A press on a unit outside the group moves that unit alone: it follows the mouse freely, standing on
  // no cells, and is snapped where it is dropped, its wire routed again.
  const Vector2i filterStart = unit(kFilter)->position();
  const Vector2i grab = bodyOf(kFilter), delta(37, 251);
  moveTo(grab);
  press();
  EXPECT_NE(stateIs<IdleState>(), nullptr) << "the move starts with the mouse";
  moveTo(grab + Vector2i(5, 5));
  ASSERT_NE(stateIs<MovingUnitState>(), nullptr);
  EXPECT_EQ(canvas->selection(), (std::unordered_set<UnitWidget*>{unit(kFilter)}));
  moveTo(grab + delta);
  EXPECT_EQ(unit(kFilter)->position(), filterStart + delta);
  EXPECT_TRUE(cellsOf(unit(kFilter)).empty());
  release();
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  EXPECT_EQ(unit(kFilter)->position(), canvas->pointToCell(filterStart + delta));
  EXPECT_EQ(cellsOf(unit(kFilter)), blockOf(unit(kFilter)));
  EXPECT_EQ(unit(kGain)->position(), canvas->pointToCell(gainStart + down));
  const Vector2i anchor = unit(kFilter)->inputPortPosition(0) - canvas->screenPosition();
  EXPECT_EQ(wire->endPoint(), (synui::GridPoint{anchor.x, anchor.y}));
  EXPECT_EQ(settle(), 0) << "moves stay on the canvas";

  // Dropped on another unit, it jumps back.
  const Vector2i here = unit(kFilter)->position();
  drag(bodyOf(kFilter), bodyOf(kGain));
  EXPECT_EQ(unit(kFilter)->position(), here);
  EXPECT_EQ(cellsOf(unit(kFilter)), blockOf(unit(kFilter)));
}

// ---- Deleting a unit -----------------------------------------------------------------------------------

TEST_F(InteractionStates, UnitDeletedAfterConfirmationLosesItsWidgetAndWiresAtOnce)
{
  connect({kFilter, 0}, {kOsc, 0});
  connect({kOutput, 0}, {kFilter, 0});
  connect({kFilter, 1}, {kInput, 0});
  const auto dialogs = [this] {
    std::vector<gui::MessageDialog*> found;
    for (gui::Widget* child : screen->children())
      if (auto* dialog = dynamic_cast<gui::MessageDialog*>(child))
        found.push_back(dialog);
    return found;
  };
  const auto button = [](gui::Widget* root, const std::string& caption) {
    std::function<gui::Button*(gui::Widget*)> find = [&](gui::Widget* w) -> gui::Button* {
      if (auto* b = dynamic_cast<gui::Button*>(w); b && b->caption() == caption)
        return b;
      for (gui::Widget* child : w->children())
        if (gui::Button* b = find(child))
          return b;
      return nullptr;
    };
    return find(root);
  };
  const auto push = [&](gui::Button* b) {
    click(b->screenPosition() + Vector2i(b->width() / 2, b->height() / 2) - canvas->screenPosition());
  };

  // The circuit's own input and output units ask nothing.
  for (const int32_t io : {kInput, kOutput}) {
    click(bodyOf(io), kRight);
    EXPECT_TRUE(dialogs().empty()) << io;
  }
  // Cancelled, nothing changes.
  click(bodyOf(kFilter), kRight);
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_EQ(dialogs()[0]->title(), "Confirm deletion");
  EXPECT_EQ(dialogs()[0]->messageLabel()->caption(), "Delete ldrA?");
  push(button(dialogs()[0], "Cancel"));
  EXPECT_TRUE(dialogs().empty());
  EXPECT_NE(unit(kFilter), nullptr);
  EXPECT_EQ(canvas->wires().size(), 3u);

  // Confirmed, the widget and its three wires go at once; the unit leaves every circuit after the
  // engine's next block.
  const std::vector<Cell> stood = blockOf(unit(kFilter));
  click(bodyOf(kFilter), kRight);
  ASSERT_EQ(dialogs().size(), 1u);
  push(button(dialogs()[0], "Delete"));
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(unit(kFilter), nullptr);
  EXPECT_TRUE(canvas->wires().empty());
  for (const Cell& c : stood)
    EXPECT_FALSE(canvas->grid().cell(c).holds(GridCell::Unit)) << c.row << ", " << c.column;
  for (syn::Circuit* circuit : circuits())
    EXPECT_NE(circuit->unit(kFilter), nullptr) << "until the next block";
  EXPECT_EQ(settle(), 0);
  for (syn::Circuit* circuit : circuits()) {
    EXPECT_EQ(circuit->unit(kFilter), nullptr);
    EXPECT_TRUE(circuit->connections().empty());
  }
}

// ---- Placing a new unit --------------------------------------------------------------------------------

TEST_F(InteractionStates, PendingUnitIsPlacedOnFreeCellsOrRemoved)
{
  const uint64_t sumClass = classOf("Math", "sum");
  const auto begin = [&]() -> UnitWidget* {
    EXPECT_TRUE(canvas->addUnit(sumClass));
    EXPECT_EQ(settle(), 1);
    const CreatingUnitState* creating = stateIs<CreatingUnitState>();
    return creating ? creating->widget() : nullptr;
  };
  const int32_t id = 5;
  UnitWidget* pending = begin();
  ASSERT_NE(pending, nullptr);
  EXPECT_FALSE(pending->visible());
  EXPECT_TRUE(cellsOf(pending).empty());
  const Vector2i half(pending->width() / 2, pending->height() / 2);

  // The rectangle centred on the mouse: grey over free cells, red over a unit.
  const auto edgePixel = [&](Vector2i mouse) {
    moveTo(mouse);
    frame();
    const Vector2i r = mouse - half;
    return pixel({r.x, r.y + 4});
  };
  EXPECT_TRUE(isGrey(edgePixel({300, 330})));
  EXPECT_TRUE(isRed(edgePixel(bodyOf(kFilter) + Vector2i(10, 20))));

  // A left click over a unit removes the unit from every circuit.
  click(bodyOf(kFilter));
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  EXPECT_EQ(unit(id), nullptr);
  render();
  for (syn::Circuit* circuit : circuits())
    EXPECT_EQ(circuit->unit(id), nullptr);

  // A right click removes it too, wherever it is.
  ASSERT_NE(begin(), nullptr);
  click({300, 330}, kRight);
  EXPECT_EQ(unit(id), nullptr);
  render();
  for (syn::Circuit* circuit : circuits())
    EXPECT_EQ(circuit->unit(id), nullptr);

  // Neither the middle button nor releases do anything; a left click on free cells places it, its
  // editor shown and the widget glowing as the focused one.
  pending = begin();
  ASSERT_NE(pending, nullptr);
  click({300, 330}, kMiddle);
  moveTo({300, 330});
  release();
  ASSERT_NE(stateIs<CreatingUnitState>(), nullptr);
  click({300, 330});
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  EXPECT_TRUE(pending->visible());
  EXPECT_EQ(pending->position(), canvas->pointToCell(Vector2i(300, 330) - half));
  EXPECT_EQ(cellsOf(pending), blockOf(pending));
  EXPECT_TRUE(pending->unitFocused());
  EXPECT_EQ(canvas->shownEditorUnitId(), id);
  // The glow: cyan just outside the disc, clear of the grid lines through its corner and its middle.
  moveTo({300, 420});
  frame();
  const Pixel glow = pixel(pending->position() + Vector2i(half.x + 3, -1));
  EXPECT_GT(glow.g, glow.r + 40) << glow;
  EXPECT_GT(glow.b, glow.r + 40) << glow;
  render();
  for (syn::Circuit* circuit : circuits())
    EXPECT_NE(circuit->unit(id), nullptr);
}

TEST_F(InteractionStates, PendingUnitLeftUnplacedLeavesTheCircuitsAndAGoneOneEndsThePlacement)
{
  // A second unit pressed before the first is put down: the first goes from the canvas and every circuit.
  ASSERT_TRUE(canvas->addUnit(classOf("Math", "sum")));
  EXPECT_EQ(settle(), 1);
  const CreatingUnitState* first = stateIs<CreatingUnitState>();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->widget(), nullptr);
  ASSERT_TRUE(canvas->addUnit(classOf("Math", "gain")));
  EXPECT_EQ(settle(), 1);
  ASSERT_NE(stateIs<CreatingUnitState>(), nullptr);
  EXPECT_EQ(unit(5), nullptr);
  EXPECT_NE(unit(6), nullptr);
  EXPECT_FALSE(canvas->saveToJson()["units"].contains("5"));
  render();
  for (syn::Circuit* circuit : circuits()) {
    EXPECT_EQ(circuit->unit(5), nullptr);
    EXPECT_NE(circuit->unit(6), nullptr);
  }
  click({300, 330});
  EXPECT_TRUE(unit(6)->visible());

  // A unit that no circuit holds can never get its widget: the canvas does not wait in the placement.
  canvas->beginPlacement(classOf("Math", "sum"), 42, [] {});
  frame();
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  EXPECT_EQ(unit(42), nullptr);
}

TEST_F(InteractionStates, InsertedUnitPlacedByHandIsConnectedOnlyOncePlaced)
{
  canvas->loadFromJson(acrossLayout());
  const CircuitWidget::WireRef wire = connect({kFilter, 2}, {kInput, 0});
  const uint64_t sumClass = classOf("Math", "sum");
  const int32_t sum = 5;
  // Where the new unit would go (a cell up and left of the point) the filter stands: the user places it.
  const auto insert = [&] {
    canvas->insertIntoWire(wire, unit(kFilter)->position() + Vector2i(30, 30), sumClass);
    EXPECT_EQ(settle(), 1);
    ASSERT_NE(stateIs<CreatingUnitState>(), nullptr);
  };
  insert();
  click({300, 330}, kRight);
  EXPECT_EQ(settle(), 0) << "cancelled: no connection";
  EXPECT_EQ(connectionCount(), 1u);
  for (syn::Circuit* circuit : circuits())
    EXPECT_EQ(circuit->unit(sum), nullptr);

  insert();
  click({300, 330});
  EXPECT_EQ(settle(), 2) << "placed: both connections";
  EXPECT_EQ(linked({sum, 0}, {kInput, 0}), kEveryCircuit);
  EXPECT_EQ(linked({kFilter, 2}, {sum, 0}), kEveryCircuit);
}

TEST_F(InteractionStates, LoadingADocumentEndsTheGestureInProgress)
{
  int placed = 0, cancelled = 0;
  const auto creating = [&] {
    return std::make_unique<CreatingUnitState>(
        classOf("Oscillators", "basic"), kOsc, [&] { ++placed; }, [&] { ++cancelled; });
  };
  canvas->removeUnitWidget(unit(kOsc));
  canvas->setState(creating());
  canvas->loadFromJson(topRowLayout());
  EXPECT_NE(stateIs<IdleState>(), nullptr);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(placed, 0);
  // The unit being placed is not taken out of the circuits: its id names a unit of the loaded document.
  EXPECT_EQ(settle(), 0);
  for (syn::Circuit* circuit : circuits())
    EXPECT_NE(circuit->unit(kOsc), nullptr);

  // A wire drag cut short by a load posts nothing when the button comes up.
  moveTo(outputAt(kOsc, 0));
  press();
  canvas->loadFromJson(topRowLayout());
  moveTo(inputAt(kFilter, 0));
  release();
  EXPECT_EQ(settle(), 0);
  EXPECT_EQ(connectionCount(), 0u);

  // A move cut short leaves the units of the new document where it put them.
  moveTo(bodyOf(kOsc));
  press();
  moveTo(bodyOf(kOsc) + Vector2i(40, 200));
  ASSERT_NE(stateIs<MovingUnitState>(), nullptr);
  canvas->loadFromJson(topRowLayout());
  release();
  EXPECT_EQ(unit(kOsc)->position(), Vector2i(22, 52));
  EXPECT_EQ(cellsOf(unit(kOsc)), blockOf(unit(kOsc)));
}

// ---- The plug-in lock ----------------------------------------------------------------------------------

namespace {

class InteractionStatesLockTest : public InteractionStates {
protected:
  std::recursive_mutex* lock() override { return &pluginLock; }
  std::recursive_mutex pluginLock;
};

} // namespace

TEST_F(InteractionStatesLockTest, PendingUnitWaitsForAFreeLockToMakeItsWidget)
{
  ASSERT_TRUE(canvas->addUnit(classOf("Math", "sum")));
  render();
  const int32_t id = 5;
  {
    LockHolder audio(pluginLock);
    followUps.run();
    ASSERT_NE(stateIs<CreatingUnitState>(), nullptr);
    EXPECT_EQ(unit(id), nullptr) << "the widget waits for a free lock";
    frame();
    EXPECT_EQ(unit(id), nullptr);
  }
  frame();
  ASSERT_NE(unit(id), nullptr);
  EXPECT_FALSE(unit(id)->visible());
  click({300, 330});
  EXPECT_TRUE(unit(id)->visible());
}
