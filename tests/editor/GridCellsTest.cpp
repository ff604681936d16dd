#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editor/GridCells.h"
#include "tests/editor/GridTestUtil.h"

using synui::Cell;
using synui::CellBlock;
using synui::CellMatrix;
using synui::GridCell;
using synui::test::fakeUnit;
using synui::test::fakeWire;

namespace {

using Entry = GridCell::Entry;

// Which cells a walk visited, as indices into the row-major storage.
std::vector<int> visitedIndices(CellMatrix& grid, const std::vector<const GridCell*>& visited)
{
  std::vector<int> indices;
  for (const GridCell* c : visited)
    indices.push_back(static_cast<int>(c - &grid.cell({0, 0})));
  return indices;
}

} // namespace

TEST(GridCells, CellIndexOfACoordinate)
{
  struct Case {
    float p;
    int32_t spacing;
    int32_t expected;
  };
  for (const Case c :
       std::vector<Case>{{14, 15, 0},
                         {15, 15, 1},
                         {29, 15, 1},
                         {30, 15, 2},
                         {0, 15, -1},
                         {-1, 15, -1},
                         {-14, 15, -1},
                         {-15, 15, -2},
                         {100, 10, 10},
                         {99, 10, 9},
                         // Spacing 16 makes p / s − 0.5 land exactly on halves: they round away from zero, not to even.
                         {0, 16, -1},
                         {16, 16, 1},
                         {48, 16, 3},
                         {-32, 16, -3},
                         // 1/25 and 1/41 round down in single precision, and the fused multiply-add keeps the product
                         // unrounded: these multiples fall into the cell before (double precision or a separate
                         // multiply and subtract would give 1, 1, 2 and 4).
                         {25, 25, 0},
                         {31, 31, 0},
                         {82, 41, 1},
                         {164, 41, 3}}) {
    EXPECT_EQ(synui::cellIndex(c.p, c.spacing), c.expected) << "p " << c.p << ", spacing " << c.spacing;
  }
  // Far beyond any canvas the index stays a large positive number instead of overflowing.
  EXPECT_GT(synui::cellIndex(4.0e9f, 1), 2000000000);

  EXPECT_EQ(synui::cellAt(14, 15, 15), (Cell{1, 0})); // (cell(y), cell(x))
}

TEST(GridCells, CellCentre)
{
  struct Case {
    Cell cell;
    int32_t spacing;
    synui::GridPoint expected;
  };
  for (const Case c : std::vector<Case>{
           {{0, 0}, 15, {7, 7}}, {{2, 3}, 15, {52, 37}}, {{1, 1}, 10, {15, 15}}, {{-1, 0}, 10, {5, -5}}}) {
    EXPECT_EQ(CellMatrix::cellCentre(c.cell, c.spacing), c.expected) << c.cell.row << "," << c.cell.column;
  }
}

TEST(GridCells, ClampBlockKeepsItsSizeInsideTheGrid)
{
  struct Case {
    Cell topLeft, bottomRight;
    Cell expectedTopLeft, expectedBottomRight;
  };
  const CellMatrix grid(10, 8);
  for (const Case c : std::vector<Case>{{{-2, 1}, {3, 4}, {0, 1}, {5, 4}},   // moved down to row 0
                                        {{8, 1}, {12, 4}, {6, 1}, {10, 4}},  // moved up to end at row 10
                                        {{-1, 0}, {11, 2}, {0, 0}, {10, 2}}, // 12 rows: cut to the grid
                                        {{3, 2}, {15, 3}, {0, 2}, {10, 3}},  // 12 rows below the top: cut to the grid
                                        {{2, 3}, {5, 6}, {2, 3}, {5, 6}},    // inside: unchanged
                                        {{5, 6}, {2, 3}, {2, 3}, {5, 6}},    // corners reversed: put in order
                                        {{0, 0}, {10, 8}, {0, 0}, {10, 8}},  // the whole grid
                                        {{4, -3}, {6, 2}, {4, 0}, {6, 5}},   // columns alike
                                        {{4, 6}, {6, 9}, {4, 5}, {6, 8}},
                                        {{4, -5}, {6, 9}, {4, 0}, {6, 8}}}) {
    Cell topLeft = c.topLeft, bottomRight = c.bottomRight;
    const CellBlock block = grid.clampBlock(topLeft, bottomRight);
    EXPECT_EQ(topLeft, c.expectedTopLeft) << c.topLeft.row << "," << c.topLeft.column;
    EXPECT_EQ(bottomRight, c.expectedBottomRight) << c.topLeft.row << "," << c.topLeft.column;
    EXPECT_EQ(block.topLeft, c.expectedTopLeft);
    EXPECT_EQ(block.bottomRight, c.expectedBottomRight);
  }

  // An empty grid has no cell for any block.
  Cell topLeft{-1, 2}, bottomRight{3, 5};
  CellMatrix().clampBlock(topLeft, bottomRight);
  EXPECT_EQ(topLeft, (Cell{0, 0}));
  EXPECT_EQ(bottomRight, (Cell{0, 0}));
}

TEST(GridCells, WalksGoRowByRowOverTheClampedBlock)
{
  CellMatrix grid(4, 5);
  std::vector<const GridCell*> visited;
  grid.forEachCell([&](GridCell& c) { visited.push_back(&c); });
  std::vector<int> all(20);
  for (int i = 0; i < 20; ++i)
    all[i] = i;
  EXPECT_EQ(visitedIndices(grid, visited), all);

  // Rows −1..1 and columns 3..7 (exclusive) slide inside as rows 0..2 and columns 1..5.
  visited.clear();
  grid.forEachCellInBlock({-1, 3}, {1, 7}, [&](GridCell& c) { visited.push_back(&c); });
  EXPECT_EQ(visitedIndices(grid, visited), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9}));

  visited.clear();
  CellMatrix empty;
  empty.forEachCellInBlock({0, 0}, {2, 2}, [&](GridCell& c) { visited.push_back(&c); });
  EXPECT_TRUE(visited.empty());
}

TEST(GridCells, AnyCellInBlockLooksOnlyInsideTheGrid)
{
  CellMatrix grid(4, 5);
  grid.cell({0, 0}).entries.emplace_back(fakeUnit(0));
  const auto holdsUnit = [](const GridCell& c) { return c.holds(GridCell::Unit); };
  EXPECT_TRUE(grid.anyCellInBlock({{0, 0}, {1, 1}}, holdsUnit));
  EXPECT_FALSE(grid.anyCellInBlock({{1, 1}, {4, 5}}, holdsUnit));
  // A block above and left of the grid is clamped to its corner, where the unit stands.
  EXPECT_TRUE(grid.anyCellInBlock({{-2, -2}, {0, 0}}, holdsUnit));
  EXPECT_FALSE(CellMatrix().anyCellInBlock({{0, 0}, {3, 3}}, [](const GridCell&) { return true; }));
}

TEST(GridCells, OccupancyIgnoresTheWidgetItselfAndWires)
{
  GridCell ab;
  ab.entries = {Entry(fakeUnit(0)), Entry(fakeUnit(1))};
  EXPECT_FALSE(ab.blocksUnit(fakeUnit(0)));
  EXPECT_FALSE(ab.blocksUnit(fakeUnit(1)));
  EXPECT_TRUE(ab.blocksUnit(fakeUnit(2)));

  GridCell wireOnly;
  wireOnly.entries = {Entry(fakeWire(0)), Entry(fakeWire(1))};
  EXPECT_FALSE(wireOnly.blocksUnit(fakeUnit(2)));
  EXPECT_FALSE(GridCell().blocksUnit(fakeUnit(2)));

  GridCell wireAndUnit;
  wireAndUnit.entries = {Entry(fakeWire(0)), Entry(fakeUnit(1))};
  EXPECT_TRUE(wireAndUnit.blocksUnit(fakeUnit(2)));
}

TEST(GridCells, RemoveEntriesRemovesEveryEqualEntryInOrder)
{
  GridCell cell;
  cell.entries = {Entry(fakeWire(0)), Entry(fakeUnit(0)), Entry(fakeWire(0)), Entry(fakeWire(1))};
  EXPECT_TRUE(cell.removeEntries(Entry(fakeWire(0))));
  EXPECT_EQ(cell.entries, (std::vector<Entry>{Entry(fakeUnit(0)), Entry(fakeWire(1))}));
  EXPECT_FALSE(cell.removeEntries(Entry(fakeWire(0))));

  // Equal means same kind and same pointer: a unit entry at a wire's address is another entry.
  const Entry unitAtWireAddress(reinterpret_cast<synui::UnitWidget*>(fakeWire(1)));
  EXPECT_FALSE(cell.removeEntries(unitAtWireAddress));
  EXPECT_EQ(cell.entries.size(), 2u);
  EXPECT_EQ(cell.entries[0].unit(), fakeUnit(0));
  EXPECT_EQ(cell.entries[0].wire(), nullptr);
  EXPECT_EQ(cell.entries[1].wire(), fakeWire(1));
}

TEST(GridCells, ResizeKeepsTheOverlappingCells)
{
  GridCell marker; // new cells are copies of the matrix's empty cell
  marker.entries = {Entry(fakeUnit(7))};
  CellMatrix grid(3, 3, marker);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c)
      grid.cell({r, c}).entries = {Entry(fakeWire(r * 3 + c))};
  const auto wireAt = [&](int32_t r, int32_t c) { return grid.cell({r, c}).entries.at(0).wire(); };

  grid.resize(2, 4);
  ASSERT_EQ(grid.rows(), 2);
  ASSERT_EQ(grid.columns(), 4);
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_EQ(wireAt(r, c), fakeWire(r * 3 + c)) << r << "," << c;
    EXPECT_EQ(grid.cell({r, 3}).entries, marker.entries) << r;
  }

  // The dropped row comes back as new cells.
  grid.resize(3, 2);
  EXPECT_EQ(wireAt(1, 1), fakeWire(4));
  EXPECT_EQ(grid.cell({2, 0}).entries, marker.entries);
  EXPECT_EQ(grid.cell({2, 1}).entries, marker.entries);
}

TEST(GridCells, NegativeSizesGiveNoCells)
{
  CellMatrix grid(-2, 3);
  EXPECT_EQ(grid.rows(), 0);
  EXPECT_EQ(grid.columns(), 3);
  EXPECT_FALSE(grid.contains({0, 0}));
  grid.resize(4, -1);
  EXPECT_EQ(grid.rows(), 4);
  EXPECT_EQ(grid.columns(), 0);
  int cells = 0;
  grid.forEachCell([&](GridCell&) { ++cells; });
  EXPECT_EQ(cells, 0);
}
