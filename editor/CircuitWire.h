#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/EditCommands.h"
#include "editor/GridCells.h"

struct NVGcontext;

namespace synui {

class CircuitWidget;

/// Receives the pieces of a wire's line, in canvas pixels, from traceWire.
class WirePathSink {
public:
  virtual ~WirePathSink() = default;
  virtual void moveTo(float x, float y) = 0;
  virtual void lineTo(float x, float y) = 0;
  virtual void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
};

/// The line of a wire from start to end along its route: through the cell centres, the last route cell
/// replaced by the end point itself. Curved, a corner is cut by a cubic from the cell before it to the
/// cell after it, and two corners in consecutive cells (an S or U bend) by one cubic over three steps.
/// Without a route, a straight line from start to end.
void traceWire(GridPoint start, GridPoint end, const std::vector<Cell>& route, int32_t spacing, bool curved,
               WirePathSink& sink);

/// The arrow head at a wire's input end: a triangle `length` long and twice as wide whose apex lies on
/// the end point, turned by `angle` (radians, clockwise on screen) from pointing right.
struct WireArrow {
  bool shown = false;
  GridPoint tip;
  float angle = 0.0f;
  float length = 0.0f;
};
/// The arrow of a route of more than one cell: it points from the centre of the route's last cell
/// but one to the end point.
WireArrow wireArrow(GridPoint end, const std::vector<Cell>& route, int32_t spacing);

/// The canvas's picture of one connection, from an output port of one unit to an input port of another:
/// its two ends, the pixel points where it starts and ends (the ports' anchors) and its route over the
/// grid. Shared: the canvas's wire list holds it, and interaction states and menus may hold it too. A
/// wire with only one end set is the pending wire that follows the mouse while a connection is dragged.
class CircuitWire : public std::enable_shared_from_this<CircuitWire> {
public:
  enum Highlight : int32_t { Normal = 0, FeedsShownUnit = 1, LeavesShownUnit = 2, Hovered = 3 };

  /// Both ends and both points (-1, -1), no route. Make it with std::make_shared.
  explicit CircuitWire(CircuitWidget* canvas);
  /// Takes its entries out of the canvas's grid.
  ~CircuitWire();
  CircuitWire(const CircuitWire&) = delete;
  CircuitWire& operator=(const CircuitWire&) = delete;

  PortEnd inputPort() const { return m_input; }
  PortEnd outputPort() const { return m_output; }
  /// Sets an end, then updateEndpoints((-1, -1)).
  void setInputPort(PortEnd end);
  void setOutputPort(PortEnd end);
  /// Recomputes the start and end points from the ports' anchors; a free end goes to p.
  void updateEndpoints(GridPoint p);
  /// Recomputes the points, routes the wire over the grid and registers it in the cells of its route that
  /// were empty.
  void updatePath();
  /// Takes the wire's entries out of every cell of the canvas's grid.
  void removeFromGrid();
  void draw(NVGcontext* ctx) const;
  /// The hover text: the output port and the signal on it in every sounding voice. Takes the plug-in lock
  /// without waiting to read the prototype and the voices; when it is busy, the last text.
  std::string tooltipText();
  /// {"input": [unit id, port id], "output": [unit id, port id]}.
  nlohmann::json saveToJson() const;
  /// Both ends from the document, then updatePath. An end whose array holds fewer than two elements stays
  /// unset; a value that is not a number throws the JSON library's error.
  void loadFromJson(const nlohmann::json& document);
  /// The two ends a document names (an end unset as loadFromJson leaves it); whether both are set.
  static bool endsFromJson(const nlohmann::json& document, PortEnd& input, PortEnd& output);

  int32_t highlight() const { return m_highlight; }
  void setHighlight(int32_t highlight) { m_highlight = highlight; }
  CircuitWidget* canvas() const { return m_canvas; }
  GridPoint startPoint() const { return m_start; }
  GridPoint endPoint() const { return m_end; }
  const std::vector<Cell>& route() const { return m_route; }
  bool complete() const { return m_complete; }

private:
  int32_t m_highlight = Normal;
  CircuitWidget* m_canvas;
  PortEnd m_input;
  PortEnd m_output;
  GridPoint m_start{-1, -1};
  GridPoint m_end{-1, -1};
  std::vector<Cell> m_route;
  bool m_complete = false;
  // Whether any cell of the grid may hold an entry of this wire.
  bool m_inGrid = false;
  std::string m_lastTooltip;
};

} // namespace synui
