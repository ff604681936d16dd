// Placing a unit that the circuits already hold.
#include "editor/CircuitWidget.h"
#include "editor/InteractionStateUtil.h"
#include "editor/InteractionStates.h"
#include "editor/UnitWidget.h"
#include "vg/VG.h"

namespace synui::cwstate {

namespace {

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;
constexpr NVGcolor kFreeColor{0.7f, 0.7f, 0.7f, 0.75f};
constexpr NVGcolor kTakenColor{0.7f, 0.0f, 0.0f, 0.75f};
// Whole pixels on both sides of an edge that lies on a pixel boundary.
constexpr float kRectangleStrokeWidth = 2.0f;

} // namespace

CreatingUnitState::CreatingUnitState(uint64_t classId, int32_t unitId, std::function<void()> placed,
                                     std::function<void()> cancelled)
    : m_classId(classId), m_unitId(unitId), m_placedCallback(std::move(placed)),
      m_cancelledCallback(std::move(cancelled))
{
}

gui::Vector2i CreatingUnitState::cornerFor(const gui::Vector2i& centre) const
{
  return centre - gui::Vector2i(m_widget->width() / 2, m_widget->height() / 2);
}

void CreatingUnitState::makeWidget(CircuitWidget* canvas)
{
  if (m_widget || m_removed)
    return;
  m_widget = canvas->createUnitWidget(m_classId, m_unitId);
  // Until it is put down the unit is shown only by the placement rectangle.
  if (m_widget) {
    m_widget->setVisible(false);
    m_widget->setEnabled(false);
  }
}

void CreatingUnitState::enter(CircuitWidget* canvas, State*) { makeWidget(canvas); }

void CreatingUnitState::draw(CircuitWidget* canvas, NVGcontext* ctx)
{
  makeWidget(canvas);
  if (!m_widget) {
    // A unit that is gone (or whose id another widget holds) can never be placed: nothing to wait for.
    if (!m_removed && !canvas->unitWidgetPossible(m_unitId))
      canvas->setState(std::make_unique<IdleState>());
    return;
  }
  const gui::Vector2i r = cornerFor(mousePoint(canvas));
  nvgBeginPath(ctx);
  nvgRect(ctx, static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(m_widget->width()),
          static_cast<float>(m_widget->height()));
  nvgStrokeColor(ctx, canvas->cellsFree(m_widget, r) ? kFreeColor : kTakenColor);
  nvgStrokeWidth(ctx, kRectangleStrokeWidth);
  nvgStroke(ctx);
}

bool CreatingUnitState::onMouseButton(CircuitWidget* canvas, const gui::Vector2i& p, int button, bool pressed, int)
{
  if (!pressed || (button != kLeftButton && button != kRightButton))
    return true;
  if (button == kLeftButton)
    makeWidget(canvas);
  const bool put = button == kLeftButton && m_widget && canvas->cellsFree(m_widget, cornerFor(localPoint(canvas, p)));
  if (put) {
    m_widget->setVisible(true);
    m_widget->setEnabled(true);
    canvas->moveUnitWidget(m_widget, cornerFor(localPoint(canvas, p)), false);
    m_widget->notifyClicked();
  } else {
    canvas->removeUnit(m_unitId);
    m_widget = nullptr;
    m_removed = true;
  }
  m_placed = put;
  canvas->setState(std::make_unique<IdleState>());
  return true;
}

void CreatingUnitState::exit(CircuitWidget* canvas, State*)
{
  // Left before it was put down (another unit pressed in the Build tab): the unit must not stay in the
  // circuits behind a hidden widget. A canvas being cleared has taken the widget already, and the id may
  // name the next document's unit.
  if (!m_placed && !m_removed && m_widget && !canvas->clearing()) {
    canvas->removeUnit(m_unitId);
    m_widget = nullptr;
    m_removed = true;
  }
  const std::function<void()>& callback = m_placed ? m_placedCallback : m_cancelledCallback;
  if (callback)
    callback();
}

} // namespace synui::cwstate
