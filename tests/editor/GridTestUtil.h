#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "editor/GridCells.h"

namespace synui {

// Readable cells in failure messages.
inline void PrintTo(const Cell& c, std::ostream* os) { *os << "(" << c.row << "," << c.column << ")"; }

} // namespace synui

namespace synui::test {

/// Stand-ins for the wires and unit widgets that grid entries point to. The grid never follows its pointers,
/// so distinct addresses are all a test needs.
inline CircuitWire* fakeWire(int i)
{
  alignas(std::max_align_t) static char objects[16][16];
  return reinterpret_cast<CircuitWire*>(objects[i]);
}
inline UnitWidget* fakeUnit(int i)
{
  alignas(std::max_align_t) static char objects[16][16];
  return reinterpret_cast<UnitWidget*>(objects[i]);
}

/// A grid drawn as rows of text: '.' an empty cell, 'U' a unit widget, 'W' a wire, 'B' both (unit first).
inline CellMatrix gridFromPicture(const std::vector<std::string>& rows)
{
  CellMatrix grid(static_cast<int32_t>(rows.size()), rows.empty() ? 0 : static_cast<int32_t>(rows[0].size()));
  for (int32_t r = 0; r < grid.rows(); ++r)
    for (int32_t c = 0; c < grid.columns(); ++c) {
      auto& entries = grid.cell({r, c}).entries;
      const char mark = rows[r][c];
      if (mark == 'U' || mark == 'B')
        entries.emplace_back(fakeUnit(0));
      if (mark == 'W' || mark == 'B')
        entries.emplace_back(fakeWire(0));
    }
  return grid;
}

} // namespace synui::test
