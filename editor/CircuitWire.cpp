/*
 * Turns a connection into something to draw: port anchors become a start and an end point, the
 * points become grid cells, a router joins the cells, and the route is stroked and tipped with an
 * arrow. Changing an end moves only the points, so updatePath has to follow before the route
 * matches them. The canvas's grid is shared state: a wire enters itself in free cells and must
 * leave them before it is rerouted or destroyed. The hover text is independent of this and reads
 * live voices under the plug-in lock.
 */
#include "editor/CircuitWire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale.h>

#include "editor/CanvasJson.h"
#include "editor/CircuitWidget.h"
#include "editor/EngineReadLock.h"
#include "editor/UnitWidget.h"
#include "editor/WireRouter.h"
#include "engine/VoiceManager.h"
#include "vg/VG.h"

namespace synui {

namespace {

constexpr float kArrowLengthPerSpacing = 0.33f;
constexpr float kWireWidth = 1.5f;
constexpr float kPendingWireWidth = 2.0f;
constexpr float kHoveredWireWidth = 2.0f;
constexpr NVGcolor kPendingWireColor{1.0f, 0.0f, 0.0f, 1.0f};
constexpr NVGcolor kFeedsShownUnitColor{0.45f, 0.45f, 1.0f, 0.6f};
constexpr NVGcolor kLeavesShownUnitColor{0.25f, 1.0f, 0.25f, 0.6f};
constexpr NVGcolor kHoveredColor{0.75f, 0.75f, 0.75f, 0.75f};
constexpr NVGcolor kWireColor{0.85f, 0.2f, 0.1f, 0.5f};

struct Step {
  int32_t row, column;
  bool zero() const { return row == 0 && column == 0; }
};
Step operator-(Cell a, Cell b) { return {a.row - b.row, a.column - b.column}; }
// Zero for two perpendicular steps, but also when either step is empty, so callers test zero()
// too.
int32_t dot(Step a, Step b) { return a.row * b.row + a.column * b.column; }

struct PointF {
  float x, y;
};

PointF toF(GridPoint p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// (b - a) / |b - a|; a zero vector for equal points, which a stale route may give.
PointF direction(PointF a, PointF b)
{
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  return length > 0.0f ? PointF{dx / length, dy / length} : PointF{0.0f, 0.0f};
}

bool portExists(const syn::Unit* unit, PortEnd end, bool input)
{
  return unit && (input ? unit->inputs().isUsed(end.port) : unit->outputs().isUsed(end.port));
}

// printf's "%+#.4g" (sign always, decimal point always, four significant digits) as in the "C" locale:
// hosts run in any locale.
std::string formatSignal(double value)
{
  // Created on the first call and kept for the life of the process. uselocale switches the calling
  // thread alone, so the host's other threads keep their locale.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = uselocale(cLocale);
  // Long finite results such as -1.234e-308 take 11 characters. 0.5 gives +0.5000, 440 gives
  // +440.0 and 12340 gives +1.234e+04.
  char text[32];
  std::snprintf(text, sizeof text, "%+#.4g", value);
  uselocale(previous);
  return text;
}

PortEnd endFromJson(const nlohmann::json* value)
{
  if (!value)
    return {};
  // Indexing anything but an array throws the library's error; a short array leaves the end unset.
  const nlohmann::json& v = *value;
  if (!v.is_array())
    (void)v[0];
  if (v.size() < 2)
    return {};
  return {canvasInt(v[0]), canvasInt(v[1])};
}

} // namespace

void traceWire(GridPoint start, GridPoint end, const std::vector<Cell>& route, int32_t spacing, bool curved,
               WirePathSink& sink)
{
  sink.moveTo(static_cast<float>(start.x), static_cast<float>(start.y));
  const auto n = static_cast<std::size_t>(route.size());
  if (n == 0) {
    sink.lineTo(static_cast<float>(end.x), static_cast<float>(end.y));
    return;
  }
  // Indexes past the end give the last cell again, so steps beyond the route come out as zero
  // instead of reading outside the vector.
  const auto cellOf = [&](std::size_t k) { return route[std::min(k, n - 1)]; };
  // The last route cell is the end point itself.
  const auto pointOf = [&](std::size_t k) { return toF(k >= n - 1 ? end : CellMatrix::cellCentre(route[k], spacing)); };
  std::size_t i = 0;
  while (i < n) {
    const PointF p0 = pointOf(i);
    sink.lineTo(p0.x, p0.y);
    if (curved) {
      const std::size_t u = i + 1, v = i + 2, w = i + 3;
      const Step d1 = cellOf(u) - cellOf(i), d2 = cellOf(v) - cellOf(u), d3 = cellOf(w) - cellOf(v);
      // Past the route's end a step is empty; the curve there would lie on the straight line to the end
      // point, so the line is drawn as one.
      if (!d1.zero() && !d2.zero() && dot(d1, d2) == 0) {
        const PointF p1 = pointOf(u), p2 = pointOf(v);
        if (!d3.zero() && dot(d3, d2) == 0) {
          const PointF p3 = pointOf(w);
          // Each control point lies on the tangent at its end, half as far out as p0 and p3 are
          // apart along that tangent. For an S bend through (10,10), (30,10), (30,30), (50,30), k1
          // and k2 are both 20, giving the controls (30,10) and (30,30).
          const PointF e1 = direction(p0, p1), e2 = direction(p3, p2);
          const float k1 = 0.5f * ((p3.x - p0.x) * e1.x + (p3.y - p0.y) * e1.y);
          const float k2 = 0.5f * ((p0.x - p3.x) * e2.x + (p0.y - p3.y) * e2.y);
          sink.bezierTo(p0.x + std::trunc(k1 * e1.x), p0.y + std::trunc(k1 * e1.y), p3.x + std::trunc(k2 * e2.x),
                        p3.y + std::trunc(k2 * e2.y), p3.x, p3.y);
          // A non-zero d3 proves that w is still inside the route. The walk resumes on the cell
          // where the curve ended, so the next lineTo has no length.
          i += 3;
          continue;
        }
        // Each control point lies halfway between the corner and that end of the curve: for
        // (10,10), (30,10), (30,30) they are (20,10) and (30,20).
        sink.bezierTo(std::trunc(p0.x + 0.5f * (p1.x - p0.x)), std::trunc(p0.y + 0.5f * (p1.y - p0.y)),
                      std::trunc(p2.x + 0.5f * (p1.x - p2.x)), std::trunc(p2.y + 0.5f * (p1.y - p2.y)), p2.x, p2.y);
        i += 2;
        continue;
      }
    }
    i += 1;
  }
}

WireArrow wireArrow(GridPoint end, const std::vector<Cell>& route, int32_t spacing)
{
  WireArrow arrow;
  if (route.size() < 2)
    return arrow;
  const PointF tip = toF(end);
  // A last step straight down the screen gives (0, 1) and so a quarter turn clockwise. If both
  // points coincide, the direction is zero and atan2(0, 0) yields angle 0.
  const PointF d = direction(toF(CellMatrix::cellCentre(route[route.size() - 2], spacing)), tip);
  arrow.shown = true;
  arrow.tip = end;
  // The full angle: the arcsine of the y component alone would turn an arrow entering from the right
  // (a route whose last step goes left) to point away from its port.
  arrow.angle = std::atan2(d.y, d.x);
  arrow.length = static_cast<float>(spacing) * kArrowLengthPerSpacing;
  return arrow;
}

CircuitWire::CircuitWire(CircuitWidget* canvas) : m_canvas(canvas) {}

// The canvas is held by a plain pointer and used here while the grid may hold this wire, so it
// must outlive such a wire.
CircuitWire::~CircuitWire() { removeFromGrid(); }

// The old route stays until updatePath. While the other end is unset, the free point drops to (-1,
// -1) until updateEndpoints gets a real position.
void CircuitWire::setInputPort(PortEnd end)
{
  m_input = end;
  updateEndpoints({-1, -1});
}

void CircuitWire::setOutputPort(PortEnd end)
{
  m_output = end;
  updateEndpoints({-1, -1});
}

// A complete wire starts at the output's anchor and ends at the input's. A pending wire starts at
// whichever port it has, so one dragged from an input runs backwards until its output is set. With
// no end set, nothing moves.
void CircuitWire::updateEndpoints(GridPoint p)
{
  if (!m_canvas)
    return;
  const gui::Vector2i origin = m_canvas->screenPosition();
  // The anchors of a port whose unit has no widget (any more) stay where they were.
  const auto anchor = [&](PortEnd end, bool input, GridPoint& point) {
    if (const UnitWidget* widget = m_canvas->unitWidget(end.unit)) {
      const gui::Vector2i a = input ? widget->inputPortPosition(end.port) : widget->outputPortPosition(end.port);
      point = {a.x - origin.x, a.y - origin.y};
    }
  };
  const bool hasInput = m_input.unit >= 0, hasOutput = m_output.unit >= 0;
  if (hasInput && hasOutput) {
    m_complete = true;
    anchor(m_input, true, m_end);
    anchor(m_output, false, m_start);
  } else if (hasOutput) {
    anchor(m_output, false, m_start);
    m_end = p;
  } else if (hasInput) {
    anchor(m_input, true, m_start);
    m_end = p;
  }
}

void CircuitWire::updatePath()
{
  // Passing the current end keeps a free end where it is while the anchored ones are refreshed.
  updateEndpoints(m_end);
  if (!m_canvas)
    return;
  const int32_t s = m_canvas->gridSpacing();
  const Cell startCell = cellAt(static_cast<float>(m_start.x), static_cast<float>(m_start.y), s);
  const Cell goalCell = cellAt(static_cast<float>(m_end.x), static_cast<float>(m_end.y), s);
  // Must come before the search and the loop below: the wire's own old entries would make its
  // cells count as taken.
  removeFromGrid();
  CellMatrix& grid = m_canvas->grid();
  m_route = findGridPath(grid, startCell, goalCell);
  // Cells already taken by another wire or a unit keep only what they had: hovering there finds the
  // earlier wire, and later routes see the cell taken by it alone.
  for (const Cell& c : m_route) {
    GridCell& cell = grid.cell(c);
    if (cell.empty()) {
      cell.entries.emplace_back(this);
      m_inGrid = true;
    }
  }
}

void CircuitWire::removeFromGrid()
{
  // The flag spares a wire that is in no cell, such as one whose whole route was already taken,
  // the scan of the entire grid.
  if (!m_inGrid || !m_canvas)
    return;
  const GridCell::Entry entry(this);
  m_canvas->grid().forEachCell([&entry](GridCell& cell) { cell.removeEntries(entry); });
  m_inGrid = false;
}

void CircuitWire::draw(NVGcontext* ctx) const
{
  class NvgSink : public WirePathSink {
  public:
    explicit NvgSink(NVGcontext* ctx) : m_ctx(ctx) {}
    void moveTo(float x, float y) override { nvgMoveTo(m_ctx, x, y); }
    void lineTo(float x, float y) override { nvgLineTo(m_ctx, x, y); }
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) override
    {
      nvgBezierTo(m_ctx, c1x, c1y, c2x, c2y, x, y);
    }

  private:
    NVGcontext* m_ctx;
  };

  const int32_t s = m_canvas ? m_canvas->gridSpacing() : CircuitWidget::kInitialGridSpacing;
  const bool curved = m_canvas && m_canvas->wireStyle() == CircuitWidget::WireDrawStyle::Curved;
  nvgSave(ctx);
  nvgBeginPath(ctx);
  nvgLineJoin(ctx, NVG_ROUND);
  NVGcolor colour = kWireColor;
  float width = kWireWidth;
  if (m_input.unit < 0 || m_output.unit < 0) {
    colour = kPendingWireColor;
    width = kPendingWireWidth;
  } else if (m_highlight == FeedsShownUnit) {
    colour = kFeedsShownUnitColor;
  } else if (m_highlight == LeavesShownUnit) {
    colour = kLeavesShownUnitColor;
  } else if (m_highlight == Hovered) {
    colour = kHoveredColor;
    width = kHoveredWireWidth;
  }
  nvgStrokeWidth(ctx, width);
  nvgStrokeColor(ctx, colour);
  NvgSink sink(ctx);
  traceWire(m_start, m_end, m_route, s, curved, sink);
  nvgStroke(ctx);

  const WireArrow arrow = wireArrow(m_end, m_route, s);
  if (arrow.shown) {
    const float l = arrow.length;
    // Without a new path the fill would include the wire's line. Points are transformed as they
    // are added, so the transforms have to precede them.
    nvgBeginPath(ctx);
    nvgFillColor(ctx, colour);
    nvgTranslate(ctx, static_cast<float>(arrow.tip.x), static_cast<float>(arrow.tip.y));
    nvgRotate(ctx, arrow.angle);
    // The transform set last acts first: the apex (l, 0) moves to (0, 0), is unchanged by the
    // turn, and so lands on the tip at any angle.
    nvgTranslate(ctx, -l, 0.0f);
    nvgMoveTo(ctx, 0.0f, 0.0f);
    nvgLineTo(ctx, 0.0f, l);
    nvgLineTo(ctx, l, 0.0f);
    nvgLineTo(ctx, 0.0f, -l);
    nvgClosePath(ctx);
    nvgFill(ctx);
  }
  nvgRestore(ctx);
}

std::string CircuitWire::tooltipText()
{
  if (!m_complete || !m_canvas || !m_canvas->voiceManager())
    return "";
  EngineReadLock lock(m_canvas->pluginLock());
  if (!lock)
    return m_lastTooltip;
  syn::VoiceManager* vm = m_canvas->voiceManager();
  const syn::Unit* unit = vm->prototype()->unit(m_output.unit);
  if (!portExists(unit, m_output, false))
    return m_lastTooltip = "";
  std::string text = "Output " + std::to_string(m_output.port) + " (" + unit->outputs().nameOf(m_output.port) + ")\n";
  for (const int32_t voice : vm->activeVoices()) {
    // A voice whose unit is missing or lacks the port gets no line; if no voice is left, the text
    // is just the heading.
    const syn::Unit* voiceUnit = vm->voiceUnit(m_output.unit, voice);
    if (!portExists(voiceUnit, m_output, false))
      continue;
    text += "Voice " + std::to_string(voice) + ": " + formatSignal(voiceUnit->outputSample(m_output.port, 0)) + "\n";
  }
  return m_lastTooltip = text;
}

nlohmann::json CircuitWire::saveToJson() const
{
  // A brace list made up of pairs that start with a string becomes an object; the inner pairs
  // start with a number and become arrays.
  return {{"input", {m_input.unit, m_input.port}}, {"output", {m_output.unit, m_output.port}}};
}

bool CircuitWire::endsFromJson(const nlohmann::json& document, PortEnd& input, PortEnd& output)
{
  input = endFromJson(canvasMember(document, "input"));
  output = endFromJson(canvasMember(document, "output"));
  return input.unit >= 0 && output.unit >= 0;
}

void CircuitWire::loadFromJson(const nlohmann::json& document)
{
  // Both ends are parsed into locals first, so a document that throws leaves the wire unchanged.
  PortEnd input, output;
  endsFromJson(document, input, output);
  setInputPort(input);
  setOutputPort(output);
  updatePath();
}

} // namespace synui
