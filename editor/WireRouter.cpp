#include "editor/WireRouter.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include <boost/heap/binomial_heap.hpp>

namespace synui {

namespace {

constexpr int32_t kTurnCost = 10;
constexpr int32_t kAlongWireCost = 50;
constexpr int32_t kWireCellCost = 25;
constexpr int32_t kEmptyCellCost = 1;
constexpr int32_t kUnitCellCost = 100;

struct OpenRecord {
  int32_t node;
  int32_t f;
};

// Least f on top. The comparison is deliberately not strict: among equal f the binomial heap's own order
// decides (the last root of least f is the top, a node that ties with its parent stays below it), and the
// routes of equal cost that the canvas shows depend on exactly that.
struct LeastFOnTop {
  bool operator()(const OpenRecord& a, const OpenRecord& b) const { return a.f >= b.f; }
};

using OpenSet = boost::heap::binomial_heap<OpenRecord, boost::heap::compare<LeastFOnTop>, boost::heap::mutable_<true>>;

bool holdsWire(const CellMatrix& grid, Cell c) { return grid.contains(c) && grid.cell(c).holds(GridCell::Wire); }

} // namespace

boost::container::static_vector<Cell, 4> gridNeighbors(const CellMatrix& grid, Cell c)
{
  boost::container::static_vector<Cell, 4> neighbors;
  for (const Cell n :
       {Cell{c.row + 1, c.column}, Cell{c.row, c.column + 1}, Cell{c.row - 1, c.column}, Cell{c.row, c.column - 1}})
    if (grid.contains(n))
      neighbors.push_back(n);
  return neighbors;
}

int32_t gridStepCost(const CellMatrix& grid, Cell previous, Cell current, Cell next)
{
  int32_t cost = 0;
  if (previous.row >= 0 && previous.column >= 0 &&
      (next.row - current.row != current.row - previous.row ||
       next.column - current.column != current.column - previous.column))
    cost += kTurnCost;
  if (holdsWire(grid, current) && holdsWire(grid, next))
    cost += kAlongWireCost;
  if (holdsWire(grid, next))
    cost += kWireCellCost;
  else if (!grid.contains(next) || grid.cell(next).empty())
    cost += kEmptyCellCost;
  else if (grid.cell(next).holds(GridCell::Unit))
    cost += kUnitCellCost;
  return cost;
}

std::vector<Cell> findGridPath(const CellMatrix& grid, Cell start, Cell goal)
{
  if (!grid.contains(start) || !grid.contains(goal))
    return {};
  const int32_t columns = grid.columns();
  const auto node = [columns](Cell c) { return c.row * columns + c.column; };
  const auto cellOf = [columns](int32_t n) { return Cell{n / columns, n % columns}; };
  const auto heuristic = [goal](Cell c) { return std::abs(c.row - goal.row) + std::abs(c.column - goal.column); };

  std::unordered_map<int32_t, int32_t> costSoFar;
  std::unordered_map<int32_t, int32_t> cameFrom;
  std::unordered_set<int32_t> closed;
  OpenSet open;
  std::unordered_map<int32_t, OpenSet::handle_type> handles;

  const int32_t startNode = node(start);
  const int32_t goalNode = node(goal);
  costSoFar[startNode] = 0;
  handles[startNode] = open.push({startNode, heuristic(start)});

  while (!open.empty()) {
    const int32_t currentNode = open.top().node;
    open.pop();
    handles.erase(currentNode);
    closed.insert(currentNode);

    if (currentNode == goalNode) {
      // Back from the goal until the start, the one node without a predecessor.
      std::vector<Cell> route{goal};
      for (auto n = cameFrom.find(goalNode); n != cameFrom.end(); n = cameFrom.find(n->second))
        route.push_back(cellOf(n->second));
      std::reverse(route.begin(), route.end());
      return route;
    }

    const Cell current = cellOf(currentNode);
    const auto from = cameFrom.find(currentNode);
    const Cell previous = from == cameFrom.end() ? kNoCell : cellOf(from->second);
    for (const Cell neighbor : gridNeighbors(grid, current)) {
      const int32_t n = node(neighbor);
      if (closed.count(n))
        continue;
      // The goal is the input port's cell, inside its unit widget: entering it costs nothing.
      const int32_t tentative =
          costSoFar[currentNode] + (n == goalNode ? 0 : gridStepCost(grid, previous, current, neighbor));
      auto handle = handles.find(n);
      if (handle != handles.end() && tentative >= costSoFar[n])
        continue;
      if (handle == handles.end())
        handle = handles.emplace(n, open.push({n, 0})).first;
      cameFrom[n] = currentNode;
      costSoFar[n] = tentative;
      const int32_t oldF = (*handle->second).f;
      const int32_t newF = tentative + heuristic(neighbor);
      (*handle->second).f = newF;
      if (oldF < newF)
        open.decrease(handle->second);
      else
        open.increase(handle->second);
    }
  }
  return {};
}

} // namespace synui
