/*
 * Draws the round sum and gain widgets and answers which port lies under a point. The inner circle
 * belongs to neither port; outside it, the right half is the output and the left half the first
 * unconnected input. readInputs caches the connections of the prototype's unit, and inputPortAt
 * and drawLook call it before they use the cache. Both widgets share this code and differ in the
 * look handed to drawLook.
 */
#include "editor/SumGainWidgets.h"

#include <cmath>

#include "editor/CircuitWidget.h"
#include "editor/EngineReadLock.h"
#include "editor/Shadows.h"
#include "engine/VoiceManager.h"
#include "engine/units/ArithmeticUnits.h"
#include "toolkit/Screen.h"
#include "toolkit/Theme.h"
#include "vg/VG.h"

namespace synui {

namespace {

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;
// The gain widget inherits the port code, so this id answers for its output as well.
constexpr int32_t kOutputPort = syn::SummerUnit::kOutOut;
constexpr float kPortDotRadius = 2.0f;
constexpr float kOutlineWidth = 5.0f;
constexpr float kSignWidth = 2.0f;
constexpr float kSumOutlineAlpha = 97.0f / 255.0f;
constexpr float kGainOutlineAlpha = 55.0f / 255.0f;
constexpr float kQuarterPi = 0.7853981852531433f;
constexpr NVGcolor kHoverShade{25.0f / 255.0f, 25.0f / 255.0f, 25.0f / 255.0f, 50.0f / 255.0f};
constexpr NVGcolor kInputDotColor{19.0f / 255.0f, 80.0f / 255.0f, 130.0f / 255.0f, 1.0f};
constexpr NVGcolor kOutputDotColor{187.0f / 255.0f, 193.0f / 255.0f, 29.0f / 255.0f, 1.0f};
constexpr NVGcolor kInnerHoverColor{225.0f / 255.0f, 225.0f / 255.0f, 225.0f / 255.0f, 178.0f / 255.0f};
constexpr NVGcolor kSignColor{1.0f, 1.0f, 235.0f / 255.0f, 1.0f};
constexpr NVGcolor kGlowColor{0.32f, 0.9f, 0.9f, 0.9f};

void fillCircle(NVGcontext* ctx, float x, float y, float radius, NVGcolor colour)
{
  nvgBeginPath(ctx);
  nvgCircle(ctx, x, y, radius);
  nvgFillColor(ctx, colour);
  nvgFill(ctx);
}

template <typename W>
UnitWidget* make(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
{
  return new W(canvas, voiceManager, unitId);
}

} // namespace

SummerUnitWidget::SummerUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId)
    : UnitWidget(canvas, voiceManager, unitId)
{
}

SummerUnitWidget::~SummerUnitWidget() = default;

// A widget 40 wide has an inner radius of 40 * 0.45 / 2 = 9.
float SummerUnitWidget::innerRadius() const { return static_cast<float>(width()) * kRadiusRatio / 2.0f; }

float SummerUnitWidget::distanceFromCentre(const gui::Vector2i& p) const
{
  const float dx = static_cast<float>(p.x) - static_cast<float>(width()) / 2.0f;
  const float dy = static_cast<float>(p.y) - static_cast<float>(height()) / 2.0f;
  return std::sqrt(dx * dx + dy * dy);
}

void SummerUnitWidget::readInputs() const
{
  if (!voiceManager())
    return;
  // The cached results are reset below only once the lock is held and the unit found, so every
  // early return leaves the last reading in place.
  EngineReadLock lock(canvas() ? canvas()->pluginLock() : nullptr);
  const syn::Unit* unit = lock ? voiceManager()->prototype()->unit(unitId()) : nullptr;
  if (!unit)
    return;
  m_firstFreeInput = -1;
  m_anyInputConnected = false;
  // The table keeps its used ids sorted: the first free one found is the lowest.
  for (int32_t k = 0; k < unit->inputs().size(); ++k) {
    // k counts positions in the table while ports are named by id, so the id has to be looked up.
    const int32_t id = unit->inputs().idAt(k);
    if (unit->isInputConnected(id))
      m_anyInputConnected = true;
    else if (m_firstFreeInput < 0)
      m_firstFreeInput = id;
  }
}

int32_t SummerUnitWidget::outputPortAt(const gui::Vector2i& p) const
{
  // In a widget 40 by 40, the point (35, 20) is 15 from the centre, beyond the inner radius of 9,
  // and hits the output; the centre column, x = 20, counts as left.
  const bool rightHalf = static_cast<float>(p.x) > static_cast<float>(width()) / 2.0f;
  return rightHalf && distanceFromCentre(p) > innerRadius() ? kOutputPort : -1;
}

int32_t SummerUnitWidget::inputPortAt(const gui::Vector2i& p) const
{
  // Everything outside the inner circle on the left, out to the edges of the widget's cells.
  if (outputPortAt(p) >= 0 || distanceFromCentre(p) <= innerRadius())
    return -1;
  readInputs();
  // This is -1 when each input has a source, so a fully connected unit offers no drop point.
  return m_firstFreeInput;
}

gui::Vector2i SummerUnitWidget::inputPortPosition(int32_t) const
{
  return screenPosition() + gui::Vector2i(0, static_cast<int32_t>(static_cast<float>(height()) * 0.5f));
}

gui::Vector2i SummerUnitWidget::outputPortPosition(int32_t) const
{
  return screenPosition() + gui::Vector2i(width(), static_cast<int32_t>(static_cast<float>(height()) * 0.5f));
}

bool SummerUnitWidget::handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers)
{
  if (button == kLeftButton && down) {
    notifyClicked();
    return false;
  }
  // Here p is relative to the parent, unlike in the port methods, so the position comes off first.
  // confirmDelete stands last so that the question is asked just for a press inside the circle; a
  // refusal falls through to the base class.
  if (button == kRightButton && down && distanceFromCentre(p - position()) <= innerRadius() && confirmDelete())
    return true;
  return UnitWidget::handleMouseButton(p, button, down, modifiers);
}

gui::Vector2i SummerUnitWidget::measure(NVGcontext*)
{
  const int32_t s = canvas() ? canvas()->gridSpacing() : CircuitWidget::kInitialGridSpacing;
  return {2 * s, 2 * s};
}

void SummerUnitWidget::draw(NVGcontext* ctx)
{
  drawLook(ctx, {kBgColorKey, kDefaultBgColor, kFgColorKey, kDefaultFgColor, kSumOutlineAlpha, 0.0f});
}

void GainUnitWidget::draw(NVGcontext* ctx)
{
  // These keys and defaults are the gain's own, which hide the inherited ones of the same names;
  // the quarter turn makes the plus a cross.
  drawLook(ctx, {kBgColorKey, kDefaultBgColor, kFgColorKey, kDefaultFgColor, kGainOutlineAlpha, kQuarterPi});
}

void SummerUnitWidget::drawLook(NVGcontext* ctx, const Look& look)
{
  const gui::Theme* theme = this->theme();
  const NVGcolor bg = toNvgColor(theme ? theme->colorAt(look.bgKey, look.bg) : look.bg);
  const NVGcolor fg = toNvgColor(theme ? theme->colorAt(look.fgKey, look.fg) : look.fg);
  const gui::Vector2i pointer = findScreen()->mousePosition() - screenPosition();
  const bool overWidget = pointer.x >= 0 && pointer.y >= 0 && pointer.x < width() && pointer.y < height();
  const float r = innerRadius();
  const bool overInner = r >= distanceFromCentre(pointer);
  const float cx = static_cast<float>(width()) / 2.0f, cy = static_cast<float>(height()) / 2.0f;

  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(position().x), static_cast<float>(position().y));
  // The second pass lays the translucent shade over the disc, when the pointer is over the widget
  // but outside the inner circle.
  for (int pass = 0; pass < (overWidget && !overInner ? 2 : 1); ++pass) {
    nvgBeginPath(ctx);
    nvgEllipse(ctx, cx, cy, cx, cy);
    nvgFillColor(ctx, pass == 0 ? bg : kHoverShade);
    nvgFill(ctx);
  }
  readInputs();
  const gui::Vector2i in = inputPortPosition(0) - screenPosition();
  const gui::Vector2i out = outputPortPosition(kOutputPort) - screenPosition();
  if (m_anyInputConnected)
    fillCircle(ctx, static_cast<float>(in.x), static_cast<float>(in.y), kPortDotRadius, kInputDotColor);
  fillCircle(ctx, static_cast<float>(out.x), static_cast<float>(out.y), kPortDotRadius, kOutputDotColor);

  fillCircle(ctx, cx, cy, r, fg);
  if (overInner)
    fillCircle(ctx, cx, cy, r, kInnerHoverColor);
  // This strokes the path fillCircle left behind, the inner circle, since filling keeps the path;
  // a new path begun in between would take the outline instead.
  nvgStrokeColor(ctx, nvgRGBAf(0.0f, 0.0f, 0.0f, look.outlineAlpha));
  nvgStrokeWidth(ctx, kOutlineWidth);
  nvgStroke(ctx);

  // With the origin at the centre, the sign turns about its own middle and the glow below is
  // centred on the disc.
  nvgTranslate(ctx, cx, cy);
  nvgRotate(ctx, look.signAngle);
  nvgBeginPath(ctx);
  nvgMoveTo(ctx, 0.0f, -r);
  nvgLineTo(ctx, 0.0f, r);
  nvgMoveTo(ctx, -r, 0.0f);
  nvgLineTo(ctx, r, 0.0f);
  nvgStrokeColor(ctx, kSignColor);
  nvgStrokeWidth(ctx, kSignWidth);
  nvgStroke(ctx);
  if (unitFocused())
    drawRingGlow(ctx, cx, gui::Color(kGlowColor.r, kGlowColor.g, kGlowColor.b, kGlowColor.a), gui::Color());
  nvgRestore(ctx);
}

void registerSumGainWidgets(CircuitWidget& canvas)
{
  // The template argument picks which widget class make builds for units of that class id.
  canvas.registerUnitWidgetFactory(syn::staticClassId<syn::SummerUnit>(), make<SummerUnitWidget>);
  canvas.registerUnitWidgetFactory(syn::staticClassId<syn::GainUnit>(), make<GainUnitWidget>);
}

} // namespace synui
