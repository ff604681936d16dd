#pragma once
// Routes wires over the canvas grid: A* between two cells around units and along other wires.
#include <cstdint>
#include <vector>

#include <boost/container/static_vector.hpp>

#include "editor/GridCells.h"

namespace synui {

/// "No previous cell" for gridStepCost: the first step of a route makes no turn.
static constexpr Cell kNoCell{-1, -1};

/// The route of a wire over the grid from the start cell to the goal cell, both included: an A* search whose
/// step costs prefer free cells, go around unit widgets, avoid running along other wires and make few turns.
/// Routes of equal cost are told apart by the open set's own order, so the heap and its comparison are part of
/// the result. Empty when there is no route or when the start or goal lies outside the grid. Reads the cells
/// only; keeps nothing between calls.
std::vector<Cell> findGridPath(const CellMatrix& grid, Cell start, Cell goal);

/// The cells next to c that lie in the grid, in the order down, right, up, left.
boost::container::static_vector<Cell, 4> gridNeighbors(const CellMatrix& grid, Cell c);

/// The cost of the step current -> next, having come from previous (kNoCell at the start): 10 for a turn, 50
/// for running along a wire (both cells hold one), and for entering next 25 when it holds a wire, else 1 when
/// it is empty, else 100 when a unit widget stands on it. A cell outside the grid counts as empty.
int32_t gridStepCost(const CellMatrix& grid, Cell previous, Cell current, Cell next);

} // namespace synui
