/*
 * Draws a slider and moves its value while the pointer holds it. Mouse events do little beyond
 * claiming the pointer and handling the double click; the movement happens in draw, which steps
 * the value toward the pointer once per frame before painting, so its speed depends on how often
 * frames are drawn. Input and painting share the track geometry, which keeps the knob and the
 * pointer in the same coordinates.
 */
#include "toolkit/Slider.h"

#include <algorithm>

#include "toolkit/Behaviour.h"
#include "toolkit/Screen.h"
#include "vg/VG.h"

namespace gui {

namespace {

/// The knob's radius is this share of the slider's height, and its shadow this wide.
constexpr float kKnobRadiusShare = 0.4f;
constexpr float kShadowSize = 3.0f;

} // namespace

Slider::Slider(Widget* parent) : Widget(parent) {}

Slider::Track Slider::track() const
{
  // The radius is cut to whole pixels. At the preferred 70 x 16 it is 6 (from 6.4), the inset is 9
  // and the knob's centre can travel 70 - 18 = 52 pixels.
  const auto kr = static_cast<float>(static_cast<int>(static_cast<float>(height()) * kKnobRadiusShare));
  const float inset = kr + kShadowSize;
  return {static_cast<float>(position().x) + inset, static_cast<float>(width()) - 2 * inset, kr};
}

float Slider::fractionOf(float value) const
{
  const float span = m_range.second - m_range.first;
  // Not clamped: a value outside the range gives a fraction below 0 or above 1.
  return span != 0 ? (value - m_range.first) / span : 0.0f;
}

void Slider::follow(float px, float factor)
{
  // The pointer is read on the track the knob is drawn on, so that the knob settles under it.
  const Track t = track();
  // On a slider too narrow to leave any track, the pointer counts as being at the left end, which
  // avoids a division by zero.
  const float along = t.width > 0 ? (px - t.x) / t.width : 0.0f;
  const float target = m_range.first + along * (m_range.second - m_range.first);
  // With the range 0..1, a value of 0 and the pointer at the right end, successive frames at
  // factor 0.5 give 0.5, 0.75 and 0.875. The clamp expects the lower bound first in the range.
  m_value = std::min(std::max(m_value + factor * (target - m_value), m_range.first), m_range.second);
  // Runs on every frame of the drag, even when the value has stopped changing.
  if (m_valueHandler)
    m_valueHandler(m_value);
}

bool Slider::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  // The base dispatch moves the focus here on a left press, as every control does, so that a text
  // box being edited commits before the slider changes what it shows.
  Widget::handleMouseButton(p, button, down, modifiers);
  if (modifiers & kDoubleClickModifier) {
    // The reset value is taken as it is, without clamping to the range.
    m_value = m_resetValue;
    if (m_valueHandler)
      m_valueHandler(m_value);
  }
  return true;
}

bool Slider::handleMouseDrag(const Vector2i&, const Vector2i&, int, int) { return enabled(); }

Vector2i Slider::measure(NVGcontext*) { return kPreferredSize; }

void Slider::draw(NVGcontext* ctx)
{
  Screen* screen = findScreen();
  if (capturesPointer(*this)) {
    // Turns the screen position into the parent's coordinates, which track uses: a pointer at 150
    // over a slider at screen x 120 and position 20 gives 50.
    const int px = screen->mousePosition().x - screenPosition().x + position().x;
    follow(static_cast<float>(px), keyHeld(*screen, kLeftShiftKey) ? kFineFollowFactor : kFollowFactor);
  }

  auto themed = [this](const char* pointer) { return toNvgColor(theme() ? theme()->colorAt(pointer) : Color()); };
  const Track t = track();
  const float kr = t.knobRadius;
  const auto x = static_cast<float>(position().x);
  const float cy = static_cast<float>(position().y) + static_cast<float>(height()) * 0.5f;
  const float kx = t.x + fractionOf(m_value) * t.width, ky = cy + 0.5f;

  const NVGpaint trackPaint = nvgBoxGradient(ctx, t.x, cy - 2, t.width, 6, 3, 3, nvgRGBA(0, 0, 0, enabled() ? 32 : 10),
                                             nvgRGBA(0, 0, 0, enabled() ? 128 : 210));
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, t.x, cy - 2, t.width, 6, 2);
  nvgFillPaint(ctx, trackPaint);
  nvgFill(ctx);

  if (m_highlightedRange.second != m_highlightedRange.first) {
    nvgBeginPath(ctx);
    nvgRoundedRect(ctx, t.x + m_highlightedRange.first * t.width, cy - 2,
                   t.width * (m_highlightedRange.second - m_highlightedRange.first), 6, 2);
    nvgFillColor(ctx, toNvgColor(m_highlightColor));
    nvgFill(ctx);
  }

  const NVGpaint shadow =
      nvgRadialGradient(ctx, kx, ky, kr - kShadowSize, kr + kShadowSize, nvgRGBA(0, 0, 0, 64), themed(kTransparent));
  nvgBeginPath(ctx);
  nvgRect(ctx, kx - kr - 5, ky - kr - 5, kr * 2 + 10, kr * 2 + 13);
  nvgCircle(ctx, kx, ky, kr);
  // Makes the circle a hole in the rectangle, so the shadow is painted only around the knob.
  nvgPathWinding(ctx, NVG_HOLE);
  nvgFillPaint(ctx, shadow);
  nvgFill(ctx);

  const NVGpaint knob = nvgLinearGradient(ctx, x, cy - kr, x, cy + kr, themed(kBorderLight), themed(kBorderMedium));
  const NVGpaint knobReverse =
      nvgLinearGradient(ctx, x, cy - kr, x, cy + kr, themed(kBorderMedium), themed(kBorderLight));
  nvgBeginPath(ctx);
  nvgCircle(ctx, kx, ky, kr);
  nvgStrokeColor(ctx, themed(kBorderDark));
  nvgFillPaint(ctx, knob);
  nvgStroke(ctx);
  // Filling after the stroke covers the inner half of the outline and leaves the outer half
  // visible.
  nvgFill(ctx);
  nvgBeginPath(ctx);
  nvgCircle(ctx, kx, ky, kr / 2);
  nvgFillColor(ctx, nvgRGBA(150, 150, 150, enabled() ? 255 : 100));
  nvgStrokePaint(ctx, knobReverse);
  nvgStroke(ctx);
  nvgFill(ctx);
}

void Slider::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("value", m_value);
  // Each range travels as one Vector2f, first in x and second in y. The reset value and the
  // handlers are not among the fields added here.
  s.set("range", Vector2f(m_range.first, m_range.second));
  s.set("highlightedRange", Vector2f(m_highlightedRange.first, m_highlightedRange.second));
  s.set("highlightColor", m_highlightColor);
}

bool Slider::loadState(StateSerializer& s)
{
  // The ranges are read into locals and assigned only once every field has been found, while the
  // value and the colour are read straight into their members.
  Vector2f range, highlighted;
  if (!Widget::loadState(s) || !s.get("value", m_value) || !s.get("range", range) ||
      !s.get("highlightedRange", highlighted) || !s.get("highlightColor", m_highlightColor))
    return false;
  m_range = {range.x, range.y};
  m_highlightedRange = {highlighted.x, highlighted.y};
  return true;
}

} // namespace gui
