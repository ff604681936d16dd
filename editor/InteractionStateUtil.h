#pragma once
// What the interaction states share: where an event falls on the canvas and its grid, and the menu
// items of the units that go into a wire.
#include <cstdint>
#include <functional>

#include "editor/GridCells.h"
#include "toolkit/Widget.h"

namespace synui {

class CircuitWidget;
class ContextMenu;

namespace cwstate {

/// An event point (the canvas's parent coordinates) relative to the canvas.
gui::Vector2i localPoint(const CircuitWidget* canvas, const gui::Vector2i& p);
/// The Screen's pointer relative to the canvas, for states that draw or start without an event.
gui::Vector2i mousePoint(const CircuitWidget* canvas);
/// The cell under a canvas point; null outside the grid (a grid without cells has none anywhere).
const GridCell* cellUnder(const CircuitWidget* canvas, const gui::Vector2i& local);
/// The cell under a canvas point, or the nearest one when the point lies outside the grid.
const GridCell* nearestCell(const CircuitWidget* canvas, const gui::Vector2i& local);
/// The first entry of that kind in the cell, null without one (or without a cell).
UnitWidget* firstUnit(const GridCell* cell);
CircuitWire* firstWire(const GridCell* cell);
/// The block of cells between two canvas points, both included, clamped into the grid.
CellBlock blockBetween(const CircuitWidget* canvas, const gui::Vector2i& a, const gui::Vector2i& b);

/// One item per unit type that can go into a wire ("sum", "gain", by their registry names), each
/// calling the action with its class id.
void addSpliceItems(ContextMenu* menu, const std::function<void(uint64_t)>& action);

} // namespace cwstate
} // namespace synui
