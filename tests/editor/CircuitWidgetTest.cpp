// The canvas on an image screen over a real voice manager: the grid, placing unit widgets, wires routed
// between them, the canvas document, what is drawn, the states' dispatch, the edits and the lock.
#include <algorithm>
#include <stdexcept>

#include "editor/InteractionStates.h"
#include "tests/editor/CanvasTestUtil.h"

using namespace canvastest;
using nlohmann::json;

namespace {

constexpr int kLeft = 0;
constexpr int kRight = 1;

/// Oscillator at the left, gain in the middle of the row, filter at the right; the oscillator's output 0
/// feeds the filter's input 0 across the gain.
json threeUnits()
{
  return {{"grid_spacing", 15},
          {"units",
           {{"0", {{"x", 7}, {"y", 187}, {"name", "in"}}},
            {"1", {{"x", 487}, {"y", 232}, {"name", "out"}}},
            {"2", {{"x", 22}, {"y", 52}, {"name", "osc1"}}},
            {"3", {{"x", 262}, {"y", 52}, {"name", "ldrA"}}},
            {"4", {{"x", 157}, {"y", 52}, {"name", "gain"}}}}},
          {"wires", {{{"input", {3, 0}}, {"output", {2, 0}}}}}};
}

class CircuitWidgetTest : public CanvasTest {};

bool contains(const std::vector<Cell>& cells, Cell c)
{
  return std::find(cells.begin(), cells.end(), c) != cells.end();
}

} // namespace

TEST_F(CircuitWidgetTest, GridSpacingIsLimitedAndTheGridFollowsTheCanvas)
{
  struct Case {
    Vector2i size;
    int32_t request, spacing, rows, columns;
  };
  // Before the first draw only the lower limit applies.
  for (const Case& c : std::vector<Case>{{{440, 330}, 5, 10, 33, 44}, {{440, 330}, 100, 100, 3, 4}}) {
    canvas->setSize(c.size);
    canvas->setGridSpacing(c.request);
    EXPECT_EQ(canvas->gridSpacing(), c.spacing) << c.request;
    EXPECT_EQ(canvas->grid().rows(), c.rows) << c.request;
    EXPECT_EQ(canvas->grid().columns(), c.columns) << c.request;
  }
  canvas->setSize(kCanvasSize);
  canvas->setGridSpacing(15);
  frame();
  ASSERT_FALSE(canvas->firstDrawPending());
  // Afterwards a cell is at most a twentieth of the shorter side; a partial cell at the edge is no cell.
  for (const Case& c : std::vector<Case>{{{300, 200}, 15, 10, 20, 30},
                                         {{800, 600}, 12, 12, 50, 66},
                                         {{800, 100}, 10, 10, 10, 80},
                                         {{800, 99}, 10, 10, 9, 80},
                                         {{800, 0}, 10, 10, 0, 80}}) {
    canvas->setSize(c.size);
    canvas->setGridSpacing(c.request);
    EXPECT_EQ(canvas->gridSpacing(), c.spacing) << c.size.x << "x" << c.size.y;
    EXPECT_EQ(canvas->grid().rows(), c.rows) << c.size.x << "x" << c.size.y;
    EXPECT_EQ(canvas->grid().columns(), c.columns) << c.size.x << "x" << c.size.y;
  }
}

TEST_F(CircuitWidgetTest, FirstDrawPlacesTheInputAndOutputUnitsOnTheGrid)
{
  EXPECT_TRUE(canvas->unitWidgets().empty()) << "nothing shows before the first draw";
  frame();
  EXPECT_EQ(canvas->grid().rows(), 30);
  EXPECT_EQ(canvas->grid().columns(), 40);
  ASSERT_EQ(canvas->unitWidgets().size(), 2u);
  const UnitWidget* in = canvas->unitWidget(kInput);
  const UnitWidget* out = canvas->unitWidget(kOutput);
  ASSERT_TRUE(in && out);
  EXPECT_EQ(in->name(), "in");
  EXPECT_EQ(out->name(), "out");
  // Half a widget from the left and from the right edge, centred vertically, snapped to a cell centre.
  const int32_t W = kCanvasSize.x, H = kCanvasSize.y;
  EXPECT_EQ(in->position(), canvas->pointToCell({in->width() / 2, H / 2 - in->height() / 2}));
  EXPECT_EQ(out->position(),
            canvas->pointToCell({static_cast<int32_t>(W - 1.5 * out->width()), H / 2 - out->height() / 2}));
  EXPECT_EQ(cellsOf(in), blockOf(in));
  EXPECT_EQ(cellsOf(out), blockOf(out));
  // The input unit shows only its outputs, the output unit only its inputs.
  const Vector2i firstRow{in->width() / 4, 2 * canvas->gridSpacing()};
  EXPECT_EQ(in->inputPortAt(firstRow), -1);
  EXPECT_EQ(in->outputPortAt({in->width() * 3 / 4, firstRow.y}), 0);
  EXPECT_EQ(out->inputPortAt(firstRow), 0);
  EXPECT_EQ(out->outputPortAt({out->width() * 3 / 4, firstRow.y}), -1);

  frame();
  EXPECT_EQ(canvas->unitWidgets().size(), 2u) << "only the first draw places them";
}

TEST_F(CircuitWidgetTest, MovingSnapsToCellsOccupiesTheBlockAndReroutesOnlyWhenItMust)
{
  frame();
  canvas->loadFromJson(threeUnits());
  UnitWidget* osc = canvas->unitWidget(kOsc);
  UnitWidget* filter = canvas->unitWidget(kFilter);
  ASSERT_TRUE(osc && filter);
  const int32_t s = canvas->gridSpacing();
  EXPECT_EQ(osc->position(), Vector2i(22, 52));
  EXPECT_EQ(cellsOf(osc), blockOf(osc));

  // Within its own top-left cell and without force nothing moves and no wire is routed.
  const CircuitWire* wire = canvas->wires().at(0).get();
  canvas->wires().at(0)->removeFromGrid();
  canvas->moveUnitWidget(osc, osc->position() + Vector2i(5, 6), false);
  EXPECT_EQ(osc->position(), Vector2i(22, 52));
  EXPECT_TRUE(cellsOf(wire).empty());
  canvas->moveUnitWidget(osc, osc->position(), true);
  EXPECT_FALSE(cellsOf(wire).empty()) << "a forced move routes the unit's wires again";

  // Anywhere in a cell snaps the corner to that cell's centre.
  canvas->moveUnitWidget(osc, {s * 2 + 1, s * 9 + 14}, false);
  EXPECT_EQ(osc->position(), Vector2i(s / 2 + 2 * s, s / 2 + 9 * s));
  EXPECT_EQ(cellsOf(osc), blockOf(osc));

  // Partly past the right edge: the whole block slides back into the grid.
  canvas->moveUnitWidget(filter, {kCanvasSize.x - 10, 52}, false);
  const std::vector<Cell> block = blockOf(filter);
  EXPECT_EQ(cellsOf(filter), block);
  EXPECT_EQ(block.back().column, canvas->grid().columns() - 1);
  EXPECT_EQ(filter->position(), canvas->pointToCell(filter->position()));

  EXPECT_FALSE(canvas->cellsFree(filter, osc->position())) << "another unit stands there";
  EXPECT_TRUE(canvas->cellsFree(osc, osc->position())) << "a widget does not block itself";
}

TEST_F(CircuitWidgetTest, WiresRunFromPortToPortAroundTheUnits)
{
  frame();
  canvas->loadFromJson(threeUnits());
  ASSERT_EQ(canvas->wires().size(), 1u);
  const CircuitWidget::WireRef first = canvas->wires()[0];
  const CircuitWire& wire = *first;
  const UnitWidget* osc = canvas->unitWidget(kOsc);
  const UnitWidget* filter = canvas->unitWidget(kFilter);
  const UnitWidget* gain = canvas->unitWidget(kGain);
  const Vector2i start = osc->outputPortPosition(0) - canvas->screenPosition();
  const Vector2i end = filter->inputPortPosition(0) - canvas->screenPosition();
  EXPECT_EQ(wire.startPoint(), (synui::GridPoint{start.x, start.y}));
  EXPECT_EQ(wire.endPoint(), (synui::GridPoint{end.x, end.y}));

  // From the cell of the oscillator's port to the cell of the filter's port, around the gain standing in
  // the way: no cell between the two ends lies on a unit.
  const std::vector<Cell>& route = wire.route();
  ASSERT_GE(route.size(), 2u);
  const int32_t s = canvas->gridSpacing();
  EXPECT_EQ(route.front(), synui::cellAt(start.x, start.y, s));
  EXPECT_EQ(route.back(), synui::cellAt(end.x, end.y, s));
  EXPECT_TRUE(contains(blockOf(osc), route.front()));
  EXPECT_TRUE(contains(blockOf(filter), route.back()));
  const std::vector<Cell> gainBlock = blockOf(gain);
  EXPECT_TRUE(contains(gainBlock, {route.front().row, (gainBlock.front().column + gainBlock.back().column) / 2}))
      << "the gain stands across the straight line";
  for (std::size_t k = 1; k + 1 < route.size(); ++k)
    EXPECT_FALSE(canvas->grid().cell(route[k]).holds(GridCell::Unit)) << "route cell " << k;
  // The wire holds the route's cells that were free; the two end cells belong to the units.
  std::vector<Cell> interior(route.begin() + 1, route.end() - 1);
  std::sort(interior.begin(), interior.end(),
            [](Cell a, Cell b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
  EXPECT_EQ(cellsOf(&wire), interior);

  // A new connection into the same input takes the old wire's place; then the gain is re-placed around it.
  canvas->createWire({kFilter, 0}, {kGain, 0});
  ASSERT_EQ(canvas->wires().size(), 1u);
  EXPECT_EQ(canvas->wires()[0]->outputPort(), (PortEnd{kGain, 0}));
  EXPECT_TRUE(cellsOf(&wire).empty());

  // Wires to a unit without a widget or to a port the unit does not have are not made.
  canvas->removeUnitWidget(canvas->unitWidget(kOsc));
  canvas->createWire({kFilter, 1}, {kOsc, 0});
  canvas->createWire({kFilter, 7}, {kGain, 0});
  canvas->createWire({kFilter, 1}, {kGain, 3});
  EXPECT_EQ(canvas->wires().size(), 1u);
}

TEST_F(CircuitWidgetTest, DocumentSavesAndLoadsUnitsAndWires)
{
  frame();
  const json empty = canvas->saveToJson();
  canvas->clear();
  EXPECT_EQ(canvas->saveToJson(), (json{{"grid_spacing", 15}, {"units", nullptr}, {"wires", nullptr}}));
  EXPECT_EQ(empty["units"].size(), 2u) << "the input and output units";
  EXPECT_TRUE(empty["wires"].is_null());

  canvas->loadFromJson(threeUnits());
  const json saved = canvas->saveToJson();
  EXPECT_EQ(saved, threeUnits()) << saved.dump();
  EXPECT_EQ(voiceManager.prototype()->unit(kOsc)->name(), "basic") << "renames reach the engine as commands";
  render();
  EXPECT_EQ(voiceManager.prototype()->unit(kOsc)->name(), "osc1");
  EXPECT_EQ(voiceManager.voiceCircuit(kVoices - 1)->unit(kOsc)->name(), "osc1");

  canvas->loadFromJson(saved);
  EXPECT_EQ(canvas->saveToJson(), saved) << "a round trip keeps everything";

  // Floating-point numbers are truncated toward zero, unsigned ones taken as they are; keys are read as
  // integers, and a unit shown already ("01" after "1") or an id the prototype lacks is skipped.
  json document = threeUnits();
  document["grid_spacing"] = 15.9;
  document["units"]["2"] = {{"x", 37.9}, {"y", 52u}};
  document["units"]["01"] = {{"x", 0}, {"y", 0}, {"name", "twice"}};
  document["units"]["77"] = {{"x", 0}, {"y", 0}};
  canvas->loadFromJson(document);
  EXPECT_EQ(canvas->gridSpacing(), 15);
  EXPECT_EQ(canvas->unitWidget(kOsc)->position(), canvas->pointToCell({37, 52}));
  EXPECT_EQ(canvas->unitWidget(kOsc)->name(), "basic") << "a member without a name keeps the type's name";
  EXPECT_EQ(canvas->unitWidget(kOutput)->name(), "twice") << "the first key naming a unit wins: \"01\" before \"1\"";
  EXPECT_EQ(canvas->unitWidgets().size(), 5u);
}

TEST_F(CircuitWidgetTest, DocumentUnitsAreMadeInKeyOrder)
{
  voiceManager.prototype()->insertUnitAt(syn::PrototypeRegistry::instance().instantiate(classOf("Math", "sum")), 10);
  frame();
  std::vector<int32_t> made;
  canvas->createdListeners().connect([&made](UnitWidget* w) { made.push_back(w->unitId()); });
  std::vector<int32_t> second;
  const int32_t id = canvas->createdListeners().connect([&second](UnitWidget* w) { second.push_back(w->unitId()); });
  EXPECT_EQ(id, 2);
  canvas->loadFromJson(
      {{"grid_spacing", 15},
       {"units", {{"2", {{"x", 0}, {"y", 0}}}, {"10", {{"x", 0}, {"y", 150}}}, {"1", {{"x", 300}, {"y", 0}}}}},
       {"wires", nullptr}});
  EXPECT_EQ(made, (std::vector<int32_t>{1, 10, 2}));
  EXPECT_EQ(second, made) << "every listener, in the order connected";
}

TEST_F(CircuitWidgetTest, MalformedDocumentsRaiseTheJsonErrorsAndOddOnesAreReadSafely)
{
  frame();
  struct Case {
    json document;
    std::string error;
  };
  const json unit = {{"x", 0}, {"y", 0}};
  for (const Case& c : std::vector<Case>{
           {json::array(), "cannot use operator[] with"},
           {{{"grid_spacing", "15"}}, "type must be number, but is string"},
           {{{"grid_spacing", true}}, "type must be number, but is boolean"},
           {{{"units", {{"abc", unit}}}}, "stoi"},
           {{{"units", {{"99999999999", unit}}}}, "stoi"},
           {{{"units", 5}}, "cannot use key() for non-object iterators"},
           {{{"units", {1, 2}}}, "cannot use key() for non-object iterators"},
           {{{"units", {{"2", 5}}}}, "cannot use operator[] with"},
           {{{"units", {{"2", {{"x", "a"}, {"y", 0}}}}}}, "type must be number, but is string"},
           {{{"units", {{"2", {{"x", 0}, {"y", 0}, {"name", 5}}}}}}, "type must be string, but is number"},
           {{{"units", {{"2", unit}, {"3", unit}}}, {"wires", {{{"input", {3, "a"}}, {"output", {2, 0}}}}}},
            "type must be number, but is string"},
           {{{"units", {{"2", unit}, {"3", unit}}}, {"wires", {{{"input", 3}, {"output", {2, 0}}}}}},
            "cannot use operator[] with"},
       }) {
    try {
      canvas->loadFromJson(c.document);
      ADD_FAILURE() << "no error for " << c.document.dump();
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.document.dump() << ": " << e.what();
    }
  }

  // What was read before the error stays.
  EXPECT_THROW(canvas->loadFromJson({{"units", {{"2", unit}, {"3", {{"x", false}}}}}}), std::exception);
  EXPECT_NE(canvas->unitWidget(kOsc), nullptr);
  EXPECT_EQ(canvas->unitWidget(kFilter), nullptr);

  // Documents the editor never writes read without reaching past them: no spacing keeps the spacing, no
  // coordinates put a unit at the top-left, an empty array of units is no unit, and wires with short ends,
  // to units that are not shown or to ports they do not have are left out.
  canvas->loadFromJson({{"units", {{"2", json::object()}, {"3", {{"x", 300}, {"y", 0}}}}},
                        {"wires",
                         {{{"input", {3}}, {"output", {2, 0}}},
                          {{"output", {2, 0}}},
                          {{"input", {3, 0}}, {"output", {4, 0}}},
                          {{"input", {3, 12}}, {"output", {2, 0}}},
                          {{"input", {3, 0}}, {"output", {2, 0}}}}}});
  EXPECT_EQ(canvas->gridSpacing(), 15);
  EXPECT_EQ(canvas->unitWidget(kOsc)->position(), Vector2i(7, 7));
  ASSERT_EQ(canvas->wires().size(), 1u);
  EXPECT_EQ(canvas->wires()[0]->inputPort(), (PortEnd{kFilter, 0}));
  canvas->loadFromJson({{"units", json::array()}, {"wires", json::array()}});
  EXPECT_TRUE(canvas->unitWidgets().empty());
}

TEST_F(CircuitWidgetTest, DrawsTheGridWiresUnitsAndSelection)
{
  frame();
  canvas->loadFromJson(threeUnits());
  frame();
  const int32_t s = canvas->gridSpacing();
  const auto isGrey = [](Pixel p, int lo, int hi) { return p.r >= lo && p.r <= hi && p.g == p.r && p.b == p.r; };
  // The grid joins the cell centres in white at 20/255 over the black background; between them, black.
  // Row 20 near the left edge holds nothing but the grid; a pixel on a vertical line away from the crossing.
  const Vector2i centre = canvas->pointToCell({s * 3, s * 20});
  const Vector2i empty = centre + Vector2i(0, 5);
  EXPECT_TRUE(isGrey(pixel(empty), 15, 25)) << pixel(empty);
  EXPECT_TRUE(isGrey(pixel(empty + Vector2i(s / 2, 0)), 0, 0)) << pixel(empty + Vector2i(s / 2, 0));

  // A unit's body is its grey: the bottom margin of the oscillator's box.
  UnitWidget* osc = canvas->unitWidget(kOsc);
  const Vector2i body = osc->position() + Vector2i(osc->width() / 2, osc->height() - 3);
  EXPECT_TRUE(isGrey(pixel(body), 60, 80)) << pixel(body);

  // The wire is red-brown along its route, away from the units.
  const CircuitWire& wire = *canvas->wires()[0];
  const synui::GridPoint mid = synui::CellMatrix::cellCentre(wire.route()[wire.route().size() / 2], s);
  const Pixel onWire = pixel({mid.x, mid.y});
  EXPECT_GT(onWire.r, 90) << onWire;
  EXPECT_LT(onWire.g, onWire.r / 2) << onWire;

  // While the oscillator's editor is shown, the wire leaving it is drawn again in green.
  osc->notifyClicked();
  EXPECT_EQ(canvas->shownEditorUnitId(), kOsc);
  EXPECT_TRUE(osc->unitFocused());
  frame();
  const Pixel leaving = pixel({mid.x, mid.y});
  EXPECT_GT(leaving.g, leaving.r) << leaving;
  canvas->unitWidget(kFilter)->notifyClicked();
  EXPECT_FALSE(osc->unitFocused()) << "one unit's editor at a time";
  frame();
  const Pixel feeding = pixel({mid.x, mid.y});
  EXPECT_GT(feeding.b, feeding.g) << "blue into the shown unit " << feeding;

  // Two selected widgets get yellow outlines just outside their boxes; one alone gets none.
  const UnitWidget* filter = canvas->unitWidget(kFilter);
  const Vector2i outside = filter->position() + Vector2i(-1, filter->height() / 2);
  canvas->selection() = {canvas->unitWidget(kFilter)};
  frame();
  EXPECT_LT(pixel(outside).r, 150) << pixel(outside); // the shown unit's cyan shadow, no yellow
  canvas->selection() = {canvas->unitWidget(kFilter), canvas->unitWidget(kGain)};
  frame();
  EXPECT_GT(pixel(outside).r, 150) << pixel(outside);
  EXPECT_GT(pixel(outside).g, 150) << pixel(outside);
  EXPECT_LT(pixel(outside).b, 60) << pixel(outside);

  // Points: a plus on each cell centre with arms of an eighth of a cell; nothing between them.
  canvas->setGridStyle(CircuitWidget::GridDrawStyle::Points);
  frame();
  EXPECT_TRUE(isGrey(pixel(centre + Vector2i(1, 0)), 15, 25)) << pixel(centre + Vector2i(1, 0));
  EXPECT_TRUE(isGrey(pixel(centre + Vector2i(5, 0)), 0, 0)) << pixel(centre + Vector2i(5, 0));
  EXPECT_TRUE(isGrey(pixel(empty), 0, 0)) << "no lines between the points " << pixel(empty);
  canvas->setGridStyle(CircuitWidget::GridDrawStyle::Hidden);
  frame();
  EXPECT_TRUE(isGrey(pixel(empty), 0, 0)) << pixel(empty);
}

TEST_F(CircuitWidgetTest, GridStandsOutAgainstTheBackgroundByItsBrightness)
{
  struct Case {
    float grey;
    bool lighterGrid;
  };
  // A grey of 0.49 is dark by the usual luma weights (0.299, 0.587, 0.114), which sum to 1; with a blue
  // weight of 0.144 it would count as light and get a black grid.
  for (const Case& c : std::vector<Case>{{0.2f, true}, {0.49f, true}, {0.51f, false}, {0.8f, false}}) {
    screen->theme()->entryAt(CircuitWidget::kBgColorKey) = {c.grey, c.grey, c.grey, 1.0};
    frame();
    const Vector2i line = canvas->pointToCell({45, 300});
    const Pixel on = pixel(line), off = pixel(line + Vector2i(7, 6));
    EXPECT_EQ(on.r > off.r, c.lighterGrid) << c.grey << ": " << on << " against " << off;
  }
}

TEST_F(CircuitWidgetTest, RemovingWidgetsAndWiresTakesTheirCellsAtOnce)
{
  frame();
  canvas->loadFromJson(threeUnits());
  std::vector<int32_t> removed;
  canvas->removedListeners().connect([&removed](UnitWidget* w) { removed.push_back(w->unitId()); });

  // A removed wire that something still holds (a menu, a state) no longer steers routes or hovers.
  const CircuitWidget::WireRef held = canvas->wires()[0];
  canvas->removeWire(held);
  EXPECT_TRUE(canvas->wires().empty());
  EXPECT_TRUE(cellsOf(held.get()).empty());

  canvas->createWire({kFilter, 0}, {kOsc, 0});
  canvas->createWire({kOutput, 0}, {kFilter, 0});
  UnitWidget* filter = canvas->unitWidget(kFilter);
  canvas->selection() = {filter, canvas->unitWidget(kOsc)};
  canvas->removeUnitWidget(filter);
  EXPECT_EQ(removed, (std::vector<int32_t>{kFilter}));
  EXPECT_EQ(canvas->unitWidget(kFilter), nullptr);
  EXPECT_TRUE(canvas->wires().empty()) << "both wires of the filter went with it";
  EXPECT_TRUE(cellsOf(filter).empty());
  EXPECT_EQ(canvas->selection().size(), 1u);
  EXPECT_EQ(canvas->indexOfChild(filter), -1);

  // A widget just made stands nowhere until it is placed.
  UnitWidget* again = canvas->createUnitWidget(syn::classIdOf(*voiceManager.prototype()->unit(kFilter)), kFilter);
  ASSERT_NE(again, nullptr);
  EXPECT_GT(again->width(), 0) << "laid out";
  EXPECT_TRUE(cellsOf(again).empty());
  EXPECT_EQ(canvas->createUnitWidget(syn::classIdOf(*voiceManager.prototype()->unit(kFilter)), kFilter), nullptr)
      << "one widget per unit";

  canvas->clear();
  EXPECT_TRUE(canvas->unitWidgets().empty());
  EXPECT_EQ(canvas->childCount(), 0);
  bool anyEntry = false;
  canvas->grid().forEachCell([&anyEntry](const GridCell& cell) { anyEntry = anyEntry || !cell.empty(); });
  EXPECT_FALSE(anyEntry);
  EXPECT_EQ(canvas->grid().rows(), 30) << "the grid keeps its size";
}

namespace {

/// Writes down what the canvas asks of it; may replace itself while handling a button.
class RecordingState : public synui::cwstate::State {
public:
  RecordingState(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
  bool onMouseButton(CircuitWidget* canvas, const Vector2i& p, int button, bool pressed, int) override
  {
    if (replaceOnButton)
      canvas->setState(std::make_unique<synui::cwstate::IdleState>());
    // Still alive after it was replaced: the canvas keeps it until the handler returns.
    m_log->push_back(m_name + " button " + std::to_string(p.x) + "," + std::to_string(p.y) + " b" +
                     std::to_string(button) + (pressed ? " down" : " up"));
    return true;
  }
  bool onMouseMove(CircuitWidget*, const Vector2i& p, const Vector2i&, int, int) override
  {
    m_log->push_back(m_name + " move " + std::to_string(p.x) + "," + std::to_string(p.y));
    return false;
  }
  void draw(CircuitWidget*, NVGcontext*) override { m_log->push_back(m_name + " draw"); }
  void enter(CircuitWidget*, State* previous) override
  {
    m_log->push_back(m_name + " enter" + (previous ? "" : " from nothing"));
  }
  void exit(CircuitWidget*, State* next) override { m_log->push_back(m_name + " exit" + (next ? "" : " to nothing")); }
  bool replaceOnButton = false;

private:
  std::string m_name;
  std::vector<std::string>* m_log;
};

} // namespace

TEST_F(CircuitWidgetTest, EventsAndDrawingGoToTheCurrentState)
{
  std::vector<std::string> log;
  canvas->setState(std::make_unique<RecordingState>("a", &log));
  canvas->setState(std::make_unique<RecordingState>("b", &log));
  EXPECT_EQ(log, (std::vector<std::string>{"a enter", "a exit", "b enter"}));

  log.clear();
  EXPECT_FALSE(canvas->handleMouseMove({30, 40}, {1, 1}, 0, 0));
  EXPECT_TRUE(canvas->handleMouseButton({30, 40}, kRight, true, 0));
  frame();
  EXPECT_EQ(log, (std::vector<std::string>{"b move 30,40", "b button 30,40 b1 down", "b draw"}))
      << "points as the canvas's parent gives them";

  auto c = std::make_unique<RecordingState>("c", &log);
  c->replaceOnButton = true;
  canvas->setState(std::move(c));
  log.clear();
  EXPECT_TRUE(canvas->handleMouseButton({31, 41}, kLeft, false, 0));
  EXPECT_EQ(log, (std::vector<std::string>{"c exit", "c button 31,41 b0 up"}));
  EXPECT_NE(dynamic_cast<synui::cwstate::IdleState*>(canvas->state()), nullptr);

  // The idle state offers the events to the children; a left press that none takes focuses the canvas
  // (and, on free cells, starts a rubber band).
  EXPECT_TRUE(canvas->handleMouseButton({31, 41}, kLeft, true, 0));
  EXPECT_TRUE(canvas->focused());
  EXPECT_NE(dynamic_cast<synui::cwstate::DrawingSelectionState*>(canvas->state()), nullptr);
}

// ---- Edits through the edit commands --------------------------------------------------------------

TEST_F(CircuitWidgetTest, AddedUnitReachesEveryCircuitAndIsPlacedAfterItsFollowUp)
{
  frame();
  canvas->loadFromJson(threeUnits());
  followUps.run();
  const uint64_t sum = classOf("Math", "sum");
  ASSERT_TRUE(canvas->addUnit(sum));
  const int32_t id = 5;
  render();
  for (syn::Circuit* circuit : circuits()) {
    ASSERT_NE(circuit->unit(id), nullptr);
    EXPECT_EQ(syn::classIdOf(*circuit->unit(id)), sum);
  }
  EXPECT_EQ(canvas->unitWidget(id), nullptr) << "the canvas shows it only when its follow-up runs";

  EXPECT_EQ(followUps.run(), 1);
  UnitWidget* widget = canvas->unitWidget(id);
  ASSERT_NE(widget, nullptr);
  EXPECT_FALSE(widget->visible()) << "followed by the placement rectangle until it is put down";
  EXPECT_TRUE(cellsOf(widget).empty());

  // A left press on taken cells (the gain's) removes the unit again, everywhere.
  const UnitWidget* gain = canvas->unitWidget(kGain);
  const Vector2i onGain = canvas->position() + gain->position() + Vector2i(gain->width() / 2, gain->height() / 2);
  EXPECT_TRUE(canvas->handleMouseButton(onGain, kLeft, true, 0));
  EXPECT_EQ(canvas->unitWidget(id), nullptr);
  render();
  for (syn::Circuit* circuit : circuits())
    EXPECT_EQ(circuit->unit(id), nullptr);

  // Added again (the same free id) and put down on free cells, centred on the press.
  ASSERT_TRUE(canvas->addUnit(sum));
  render();
  followUps.run();
  widget = canvas->unitWidget(id);
  ASSERT_NE(widget, nullptr);
  const Vector2i press = canvas->position() + Vector2i(120, 300);
  EXPECT_TRUE(canvas->handleMouseButton(press, kLeft, true, 0));
  EXPECT_TRUE(widget->visible());
  const Vector2i half(widget->width() / 2, widget->height() / 2);
  EXPECT_EQ(widget->position(), canvas->pointToCell(Vector2i(120, 300) - half));
  EXPECT_EQ(cellsOf(widget), blockOf(widget));
  EXPECT_EQ(canvas->shownEditorUnitId(), id) << "its editor is shown";
  EXPECT_NE(dynamic_cast<synui::cwstate::IdleState*>(canvas->state()), nullptr);

  // A right press while placing cancels.
  ASSERT_TRUE(canvas->addUnit(classOf("Math", "gain")));
  render();
  followUps.run();
  EXPECT_NE(canvas->unitWidget(id + 1), nullptr);
  EXPECT_TRUE(canvas->handleMouseButton(press, kRight, true, 0));
  EXPECT_EQ(canvas->unitWidget(id + 1), nullptr);
  render();
  for (syn::Circuit* circuit : circuits())
    EXPECT_EQ(circuit->unit(id + 1), nullptr);
}

TEST_F(CircuitWidgetTest, ConnectionsReachEveryCircuitAndShowAfterTheirFollowUps)
{
  frame();
  canvas->loadFromJson(threeUnits());
  followUps.run();
  const auto linked = [this](int32_t from, int32_t to, int32_t port) {
    int32_t count = 0;
    for (syn::Circuit* circuit : circuits())
      count += circuit->unit(to)->inputSource(port) == &circuit->unit(from)->outputPort(0);
    return count;
  };
  const int32_t everyCircuit = kVoices + 1;

  ASSERT_TRUE(canvas->connectPorts({kGain, 1}, {kOsc, 0}));
  render();
  EXPECT_EQ(linked(kOsc, kGain, 1), everyCircuit);
  EXPECT_EQ(canvas->wires().size(), 1u) << "the new wire waits for the follow-up";
  followUps.run();
  ASSERT_EQ(canvas->wires().size(), 2u);
  EXPECT_EQ(canvas->wires()[1]->inputPort(), (PortEnd{kGain, 1}));
  EXPECT_EQ(canvas->wires()[1]->outputPort(), (PortEnd{kOsc, 0}));

  // Disconnecting takes the wire at once; the circuits follow at the engine's next block.
  const CircuitWidget::WireRef gone = canvas->wires()[1];
  canvas->disconnectPorts({kGain, 1}, {kOsc, 0});
  EXPECT_EQ(canvas->wires().size(), 1u);
  EXPECT_TRUE(cellsOf(gone.get()).empty());
  EXPECT_EQ(linked(kOsc, kGain, 1), everyCircuit);
  render();
  EXPECT_EQ(linked(kOsc, kGain, 1), 0);
  EXPECT_EQ(followUps.run(), 1) << "the wires at both ends are routed again";
  canvas->disconnectPorts({kGain, 1}, {kOsc, 0});
  render();
  EXPECT_EQ(followUps.run(), 0) << "no wire, no edit";

  // Removing a unit takes its widget and wires at once and the unit everywhere at the next block; the
  // circuit's own input and output units stay.
  canvas->removeUnit(kOsc);
  EXPECT_EQ(canvas->unitWidget(kOsc), nullptr);
  EXPECT_TRUE(canvas->wires().empty());
  render();
  for (syn::Circuit* circuit : circuits()) {
    EXPECT_EQ(circuit->unit(kOsc), nullptr);
    EXPECT_TRUE(circuit->connections().empty());
  }
  canvas->removeUnit(kInput);
  canvas->removeUnit(kOutput);
  render();
  EXPECT_NE(canvas->unitWidget(kInput), nullptr);
  for (syn::Circuit* circuit : circuits())
    EXPECT_NE(circuit->unit(kOutput), nullptr);
}

TEST_F(CircuitWidgetTest, AHostileWireListCostsOneWirePerInputAtMost)
{
  frame();
  json document = threeUnits();
  json& wires = document["wires"];
  for (int i = 0; i < 100000; ++i)
    wires.push_back({{"input", {i % 2 ? kFilter : kGain, 0}}, {"output", {kOsc, 0}}});
  canvas->loadFromJson(document);
  EXPECT_EQ(canvas->wires().size(), 2u) << "one wire for each of the two inputs named";
  EXPECT_EQ(canvas->wires()[0]->inputPort(), (PortEnd{kFilter, 0}));
}

TEST_F(CircuitWidgetTest, ARefusedEditLeavesTheCanvasAsTheCircuitsAre)
{
  frame();
  canvas->loadFromJson(threeUnits());
  followUps.run();
  ASSERT_TRUE(canvas->connectPorts({kFilter, 0}, {kOsc, 0}));
  render();
  followUps.run();
  ASSERT_EQ(canvas->wires().size(), 1u);
  for (int i = 0; i < syn::VoiceManager::kCommandRingCapacity; ++i)
    ASSERT_TRUE(voiceManager.postCommand(syn::makeCommand([] {})));

  // With the ring full the wire and the unit keep sounding, so the canvas keeps showing and saving them.
  EXPECT_FALSE(canvas->disconnectPorts({kFilter, 0}, {kOsc, 0}));
  EXPECT_FALSE(canvas->removeUnit(kGain));
  EXPECT_EQ(canvas->wires().size(), 1u);
  ASSERT_NE(canvas->unitWidget(kGain), nullptr);
  EXPECT_TRUE(canvas->unitWidget(kGain)->visible());
  const json saved = canvas->saveToJson();
  EXPECT_EQ(saved["wires"].size(), 1u);
  EXPECT_TRUE(saved["units"].contains("4"));
  render();
  for (syn::Circuit* circuit : circuits()) {
    EXPECT_NE(circuit->unit(kGain), nullptr);
    EXPECT_EQ(circuit->connections().size(), 1u);
  }

  // Once the ring has room again the same edits go through.
  EXPECT_TRUE(canvas->disconnectPorts({kFilter, 0}, {kOsc, 0}));
  EXPECT_TRUE(canvas->removeUnit(kGain));
  EXPECT_TRUE(canvas->wires().empty());
  EXPECT_EQ(canvas->unitWidget(kGain), nullptr);
}

TEST_F(CircuitWidgetTest, UnitInsertedIntoAWireTakesItsPlace)
{
  frame();
  json document = threeUnits();
  document["units"].erase("4");
  canvas->loadFromJson(document);
  followUps.run();
  ASSERT_TRUE(voiceManager.prototype()->link(kOsc, 0, kFilter, 0));
  for (int32_t v = 0; v < kVoices; ++v)
    voiceManager.voiceCircuit(v)->link(kOsc, 0, kFilter, 0);

  const int32_t s = canvas->gridSpacing();
  const Vector2i point(195, 60);
  canvas->insertIntoWire(canvas->wires()[0], point, classOf("Math", "sum"));
  render();
  followUps.run();
  const int32_t sum = 5;
  const UnitWidget* widget = canvas->unitWidget(sum);
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->visible());
  EXPECT_EQ(widget->position(), canvas->pointToCell(point - Vector2i(s, s)));
  render();
  followUps.run();
  ASSERT_EQ(canvas->wires().size(), 2u);
  EXPECT_EQ(canvas->wires()[0]->outputPort(), (PortEnd{kOsc, 0}));
  EXPECT_EQ(canvas->wires()[0]->inputPort(), (PortEnd{sum, 0}));
  EXPECT_EQ(canvas->wires()[1]->outputPort(), (PortEnd{sum, 0}));
  EXPECT_EQ(canvas->wires()[1]->inputPort(), (PortEnd{kFilter, 0}));
  for (syn::Circuit* circuit : circuits())
    EXPECT_EQ(circuit->unit(kFilter)->inputSource(0), &circuit->unit(sum)->outputPort(0));
}

// ---- The plug-in lock ------------------------------------------------------------------------------

namespace {

class CircuitWidgetLockTest : public CanvasTest {
protected:
  std::recursive_mutex* lock() override { return &pluginLock; }
  std::recursive_mutex pluginLock;
};

} // namespace

TEST_F(CircuitWidgetLockTest, ReadsOfEngineDataNeverWaitForABusyLock)
{
  {
    LockHolder audio(pluginLock);
    frame();
    EXPECT_TRUE(canvas->firstDrawPending()) << "the input and output units wait for a free lock";
    EXPECT_TRUE(canvas->unitWidgets().empty());
    EXPECT_EQ(canvas->createUnitWidget(classOf("Math", "gain"), kGain), nullptr);
    canvas->removeUnit(kGain); // not knowing the circuit's own units, it removes none
    audio.release();
  }
  render();
  EXPECT_NE(voiceManager.prototype()->unit(kGain), nullptr);
  frame();
  EXPECT_FALSE(canvas->firstDrawPending());
  EXPECT_EQ(canvas->unitWidgets().size(), 2u);

  // Work that holds the lock already (a state load, the tick's follow-ups) reads through it.
  std::lock_guard<std::recursive_mutex> held(pluginLock);
  canvas->loadFromJson(threeUnits());
  EXPECT_EQ(canvas->unitWidgets().size(), 5u);
  EXPECT_EQ(canvas->wires().size(), 1u);
}
