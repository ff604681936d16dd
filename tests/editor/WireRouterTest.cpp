#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/WireRouter.h"
#include "tests/editor/GridTestUtil.h"

using synui::Cell;
using synui::CellMatrix;
using synui::test::gridFromPicture;

namespace {

// A route written as its start and its steps: D down, R right, U up, L left.
std::vector<Cell> routeOf(Cell start, const std::string& steps)
{
  std::vector<Cell> route{start};
  for (const char step : steps) {
    Cell next = route.back();
    next.row += step == 'D' ? 1 : step == 'U' ? -1 : 0;
    next.column += step == 'R' ? 1 : step == 'L' ? -1 : 0;
    route.push_back(next);
  }
  return route;
}

std::string describe(const std::vector<Cell>& route)
{
  std::string text;
  for (const Cell& c : route)
    text += "(" + std::to_string(c.row) + "," + std::to_string(c.column) + ")";
  return text;
}

} // namespace

TEST(WireRouter, NeighborsInTheGridDownRightUpLeft)
{
  struct Case {
    int32_t rows, columns;
    Cell cell;
    std::vector<Cell> expected;
  };
  for (const Case& c : std::vector<Case>{{3, 3, {1, 1}, {{2, 1}, {1, 2}, {0, 1}, {1, 0}}},
                                         {3, 3, {0, 0}, {{1, 0}, {0, 1}}},
                                         {3, 3, {2, 2}, {{1, 2}, {2, 1}}},
                                         {3, 3, {0, 2}, {{1, 2}, {0, 1}}},
                                         {1, 1, {0, 0}, {}},
                                         {0, 0, {0, 0}, {}}}) {
    const auto neighbors = synui::gridNeighbors(CellMatrix(c.rows, c.columns), c.cell);
    EXPECT_EQ(std::vector<Cell>(neighbors.begin(), neighbors.end()), c.expected) << describe({c.cell});
  }
}

TEST(WireRouter, StepCosts)
{
  const CellMatrix grid = gridFromPicture({
      ".WW.",
      ".UB.",
      "....",
  });
  struct Case {
    Cell previous, current, next;
    int32_t expected;
  };
  const Cell none = synui::kNoCell;
  for (const Case& c : std::vector<Case>{
           {none, {2, 0}, {2, 1}, 1},     // an empty cell
           {{2, 0}, {2, 1}, {2, 2}, 1},   // straight on
           {{1, 0}, {2, 0}, {2, 1}, 11},  // a turn
           {none, {2, 1}, {1, 1}, 100},   // into a unit widget
           {none, {0, 0}, {0, 1}, 25},    // onto a wire
           {none, {0, 1}, {0, 2}, 75},    // along a wire
           {{1, 1}, {0, 1}, {0, 2}, 85},  // along a wire after a turn
           {none, {1, 1}, {1, 2}, 25},    // a cell with a wire and a unit counts as a wire cell
           {none, {0, 2}, {1, 2}, 75},    // ... also when running along
           {none, {1, 2}, {1, 1}, 100},   // off a wire into a unit: nothing runs along
           {{-1, 0}, {0, 0}, {0, 1}, 25}, // a previous cell outside the grid is no previous cell
           {{0, -1}, {1, 0}, {2, 0}, 1},
           {none, {0, 3}, {0, 4}, 1}, // outside the grid counts as empty
       }) {
    EXPECT_EQ(synui::gridStepCost(grid, c.previous, c.current, c.next), c.expected)
        << describe({c.previous, c.current, c.next});
  }
}

TEST(WireRouter, Routes)
{
  struct Case {
    const char* what;
    std::vector<std::string> picture;
    Cell start, goal;
    std::string steps;
  };
  const std::vector<std::string> empty3x3{"...", "...", "..."};
  for (const Case& c : std::vector<Case>{
           {"straight along an empty row", std::vector<std::string>(10, "............"), {5, 2}, {5, 9}, "RRRRRRR"},
           // Equal costs: the heap decides. Expanding the start pushes its neighbours in the order down, right;
           // the right one, pushed last, is merged above the other and ties with it, so it stays on top.
           {"tie on 2 x 2, down-right", {"..", ".."}, {0, 0}, {1, 1}, "RD"},
           {"tie on 2 x 2, up-left", {"..", ".."}, {1, 1}, {0, 0}, "LU"},
           // Both one-turn routes cost 13; the heap's later roots of least f win each tie on the way.
           {"tie on 3 x 3", empty3x3, {0, 0}, {2, 2}, "RRDD"},
           // Over or under the unit both cost 14 (the first step and the last turn into the goal are free).
           {"tie around a unit", {"....", ".U..", "...."}, {1, 0}, {1, 3}, "URRRD"},
           // From an output port on the right of one unit to an input port on the left of another, past a
           // third unit three cells high: four turns (37) instead of 100 for the unit cell.
           {"around a unit widget", {".....", "U.U.U", "U.U.U", "U.U.U"}, {2, 0}, {2, 4}, "RUURRDDR"},
           // Crossing a wire at right angles costs its one cell; any other way turns twice and crosses it too.
           {"across a wire", std::vector<std::string>(5, "...W..."), {2, 0}, {2, 6}, "RRRRRR"},
           // Running along the wire would cost 25 + 50 per further cell; the row beside it costs 17.
           {"beside a wire, not along it", {".WWWWW.", ".......", "......."}, {0, 0}, {0, 6}, "DRRRRRRU"},
           // Entering the goal costs nothing, also inside its unit widget: the turn into it is free.
           {"into the goal's unit widget", {"...", "..U", "..U"}, {0, 0}, {1, 2}, "RRD"},
           // An input at the left edge of the grid, on a middle row of its unit: through the unit from the right
           // costs one unit cell, from above or below two. The last step then runs leftward, and the wire's
           // arrow must point left.
           {"into an input at the grid's left edge",
            {"......", "UU....", "UU....", "UU....", "UU....", "UU....", "......"},
            {3, 5},
            {3, 0},
            "LLLLL"},
           {"start is the goal", empty3x3, {1, 1}, {1, 1}, ""},
           {"next to the goal", {".."}, {0, 0}, {0, 1}, "R"},
       }) {
    const CellMatrix grid = gridFromPicture(c.picture);
    const auto route = synui::findGridPath(grid, c.start, c.goal);
    EXPECT_EQ(route, routeOf(c.start, c.steps)) << c.what << ": " << describe(route);
  }
}

TEST(WireRouter, NoRouteOutsideTheGrid)
{
  struct Case {
    int32_t rows, columns;
    Cell start, goal;
  };
  for (const Case& c : std::vector<Case>{{1, 1, {0, 0}, {0, 1}},
                                         {3, 3, {1, 1}, {3, 1}},
                                         {3, 3, {-1, 0}, {0, 0}},
                                         {3, 3, {0, 3}, {0, 2}},
                                         {0, 0, {0, 0}, {0, 0}}}) {
    EXPECT_TRUE(synui::findGridPath(CellMatrix(c.rows, c.columns), c.start, c.goal).empty())
        << describe({c.start, c.goal});
  }
}
