/*
 * Turns canvas points into cell addresses and keeps the matrix of what occupies each cell. Block
 * work goes through clampBlock first, which treats rows and columns separately by one rule, so
 * that loops over the block stay inside the matrix.
 */
#include "editor/GridCells.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace synui {

namespace {

// The largest float below 2^31: a coordinate far outside any canvas must not overflow the conversion.
constexpr float kLargestIndex = 2147483520.0f;

// One axis of a block, [a, b) with the corners in either order, moved or cut into [0, count).
void clampRange(int32_t& a, int32_t& b, int32_t count)
{
  // 64 bits, since the distance between two far corners can exceed int32_t.
  int64_t lo = std::min(a, b);
  int64_t hi = std::max(a, b);
  const int64_t length = hi - lo;
  // With count 10, [-2, 3) slides to [0, 5), [8, 12) slides to [6, 10), and [-3, 12) is cut to [0,
  // 10).
  if (length > count) {
    lo = 0;
    hi = count;
  } else if (lo < 0) {
    lo = 0;
    hi = length;
  } else if (hi > count) {
    lo = count - length;
    hi = count;
  }
  a = static_cast<int32_t>(lo);
  b = static_cast<int32_t>(hi);
}

} // namespace

int32_t cellIndex(float p, int32_t spacing)
{
  const float inverse = 1.0f / static_cast<float>(spacing);
  // With spacing 15, p = 37 gives about 1.97, which rounds to cell 2.
  return static_cast<int32_t>(std::min(std::round(std::fmaf(p, inverse, -0.5f)), kLargestIndex));
}

Cell cellAt(float x, float y, int32_t spacing) { return {cellIndex(y, spacing), cellIndex(x, spacing)}; }

bool GridCell::holds(Kind kind) const
{
  return std::any_of(entries.begin(), entries.end(), [kind](const Entry& e) { return e.kind == kind; });
}

bool GridCell::removeEntries(const Entry& entry)
{
  const auto kept = std::remove(entries.begin(), entries.end(), entry);
  const bool removed = kept != entries.end();
  entries.erase(kept, entries.end());
  return removed;
}

bool GridCell::blocksUnit(const UnitWidget* widget) const
{
  const bool self =
      std::any_of(entries.begin(), entries.end(), [widget](const Entry& e) { return e.pointer == widget; });
  return holds(Unit) && !self;
}

CellMatrix::CellMatrix(int32_t rows, int32_t columns, GridCell emptyCell) : m_emptyCell(std::move(emptyCell))
{
  resize(rows, columns);
}

void CellMatrix::resize(int32_t rows, int32_t columns)
{
  rows = std::max(rows, 0);
  columns = std::max(columns, 0);
  std::vector<GridCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), m_emptyCell);
  const int32_t keptRows = std::min(rows, m_rows);
  const int32_t keptColumns = std::min(columns, m_columns);
  // Cells move one by one because a slot depends on the column count: growing from 3 to 5 columns
  // takes cell {1, 0} from slot 3 to slot 5.
  for (int32_t r = 0; r < keptRows; ++r)
    for (int32_t c = 0; c < keptColumns; ++c)
      cells[index({r, c}, columns)] = std::move(cell({r, c}));
  m_cells = std::move(cells);
  // Set last, because cell() above still finds the old slots through the old m_columns.
  m_rows = rows;
  m_columns = columns;
}

GridPoint CellMatrix::cellCentre(Cell c, int32_t spacing)
{
  // With spacing 15, column 2 has its centre at 7 + 30 = 37.
  return {spacing / 2 + spacing * c.column, spacing / 2 + spacing * c.row};
}

CellBlock CellMatrix::clampBlock(Cell& topLeft, Cell& bottomRight) const
{
  clampRange(topLeft.row, bottomRight.row, m_rows);
  clampRange(topLeft.column, bottomRight.column, m_columns);
  return {topLeft, bottomRight};
}

} // namespace synui
