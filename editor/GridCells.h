#pragma once
// The canvas grid's cells: what each cell holds, the cell matrix, the point-to-cell rule and
// blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace synui {

class CircuitWire;
class UnitWidget;

/// The address of one cell of the canvas grid: rows run down the canvas, columns to the right.
struct Cell {
  int32_t row = 0;
  int32_t column = 0;
  bool operator==(const Cell& o) const { return row == o.row && column == o.column; }
  bool operator!=(const Cell& o) const { return !(*this == o); }
};

/// A point in pixels relative to the canvas.
struct GridPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const GridPoint& o) const { return x == o.x && y == o.y; }
};

/// The cell index of the coordinate p for a spacing s > 0: p × (1/s) − 0.5 in single precision (1/s first,
/// then one fused multiply-add), rounded half away from zero. Mostly floor(p / s), but 0 gives −1 and, where
/// 1/s rounds down in single precision, some exact multiples of s fall into the cell before (25 for s = 25
/// lies in cell 0): the grid's size, its occupancy and every route depend on this exact rule.
int32_t cellIndex(float p, int32_t spacing);
/// The cell under the point (x, y): (cellIndex(y), cellIndex(x)).
Cell cellAt(float x, float y, int32_t spacing);

/// What lies in one cell of the canvas grid: the unit widgets that stand on it and the wires routed through
/// it, in the order added. The canvas names this type CircuitWidget::GridCell.
struct GridCell {
  enum Kind : int32_t { Wire = 0, Unit = 1 };

  /// One thing in the cell. The pointer is not owned: the widgets are the canvas's children and the wires are
  /// held by its wire list, and each removes its entries before it goes away.
  struct Entry {
    Kind kind = Wire;
    void* pointer = nullptr;

    Entry() = default;
    explicit Entry(CircuitWire* wire) : kind(Wire), pointer(wire) {}
    explicit Entry(UnitWidget* widget) : kind(Unit), pointer(widget) {}
    CircuitWire* wire() const { return kind == Wire ? static_cast<CircuitWire*>(pointer) : nullptr; }
    UnitWidget* unit() const { return kind == Unit ? static_cast<UnitWidget*>(pointer) : nullptr; }
    bool operator==(const Entry& o) const { return kind == o.kind && pointer == o.pointer; }
    bool operator!=(const Entry& o) const { return !(*this == o); }
  };

  std::vector<Entry> entries;

  bool empty() const { return entries.empty(); }
  /// Whether any entry is of this kind.
  bool holds(Kind kind) const;
  /// Removes every entry equal to the given one, keeping the others in order; true when any was removed.
  bool removeEntries(const Entry& entry);
  /// Whether this cell keeps the widget from standing on it: another unit widget stands here and none of the
  /// entries is the widget itself (it may stand where it already stands). Wires never block a unit.
  bool blocksUnit(const UnitWidget* widget) const;
};

/// A rectangle of cells from the top-left cell up to, but excluding, the bottom-right cell.
struct CellBlock {
  Cell topLeft;
  Cell bottomRight;
};

/// The canvas grid: rows x columns cells, row-major. It starts at 0 x 0 and takes its size from the canvas.
class CellMatrix {
public:
  /// rows x columns copies of the empty cell; a negative count is taken as 0.
  explicit CellMatrix(int32_t rows = 0, int32_t columns = 0, GridCell emptyCell = {});

  int32_t rows() const { return m_rows; }
  int32_t columns() const { return m_columns; }
  const GridCell& emptyCell() const { return m_emptyCell; }
  bool contains(Cell c) const { return c.row >= 0 && c.row < m_rows && c.column >= 0 && c.column < m_columns; }
  /// The cell at c, which must lie in the grid (callers test or clamp single cells first).
  GridCell& cell(Cell c) { return m_cells[index(c, m_columns)]; }
  const GridCell& cell(Cell c) const { return m_cells[index(c, m_columns)]; }

  /// Changes the size, keeping the cells of the block that the old and new sizes share at their places; the
  /// other cells start as the empty cell. A negative count is taken as 0.
  void resize(int32_t rows, int32_t columns);

  /// The centre of a cell in pixels: (s/2 + s × column, s/2 + s × row), s/2 an integer division.
  static GridPoint cellCentre(Cell c, int32_t spacing);

  /// Applies f to every cell, row by row, each row left to right.
  template <class F>
  void forEachCell(F&& f)
  {
    for (GridCell& c : m_cells)
      f(c);
  }
  template <class F>
  void forEachCell(F&& f) const
  {
    for (const GridCell& c : m_cells)
      f(c);
  }

  /// Moves the block into the grid, keeping its size unless it is larger than the grid (then it is cut to the
  /// grid): a unit widget pushed against an edge slides back inside instead of shrinking. Reversed corners
  /// are put in order. The clamped corners are written back to the arguments.
  CellBlock clampBlock(Cell& topLeft, Cell& bottomRight) const;

  /// Applies f to each cell of the clamped block, row by row.
  template <class F>
  void forEachCellInBlock(Cell topLeft, Cell bottomRight, F&& f)
  {
    clampBlock(topLeft, bottomRight);
    for (int32_t r = topLeft.row; r < bottomRight.row; ++r)
      for (int32_t c = topLeft.column; c < bottomRight.column; ++c)
        f(cell({r, c}));
  }

  /// Whether any cell of the block satisfies the predicate. The block is clamped first, so that it never
  /// reaches outside the grid.
  template <class P>
  bool anyCellInBlock(CellBlock block, P&& predicate) const
  {
    clampBlock(block.topLeft, block.bottomRight);
    for (int32_t r = block.topLeft.row; r < block.bottomRight.row; ++r)
      for (int32_t c = block.topLeft.column; c < block.bottomRight.column; ++c)
        if (predicate(cell({r, c})))
          return true;
    return false;
  }

private:
  static std::size_t index(Cell c, int32_t columns)
  {
    return static_cast<std::size_t>(c.row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c.column);
  }

  int32_t m_rows = 0;
  int32_t m_columns = 0;
  std::vector<GridCell> m_cells;
  GridCell m_emptyCell;
};

} // namespace synui
