/*
 * Scrolls a single child vertically behind a clipped window and draws the bar that shows where it
 * stands. The scroll position is a fraction from 0 to 1, turned into pixels with the child's
 * preferred height, which layout and draw measure afresh before they use it. Wheel and drag change
 * only the fraction and leave a flag; the next draw moves the child and lays it out again.
 */
#include "toolkit/ScrollPanel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "vg/VG.h"

namespace gui {

VScrollPanel::VScrollPanel(Widget* parent) : Widget(parent) {}

// std::clamp hands NaN back unchanged, and childOffset would then convert it to an integer, so NaN
// is caught first.
void VScrollPanel::setScroll(float scroll) { m_scroll = std::isnan(scroll) ? 0.0f : std::clamp(scroll, 0.0f, 1.0f); }

float VScrollPanel::thumbHeight() const
{
  const auto h = static_cast<float>(height());
  return m_childPreferredHeight > 0 ? h * std::min(1.0f, h / static_cast<float>(m_childPreferredHeight)) : h;
}

int32_t VScrollPanel::childOffset() const
{
  // Negative because the child moves up: a 500 pixel child in a 200 pixel panel at scroll 0.5 sits
  // at -150.
  return childScrolls() ? static_cast<int32_t>(-m_scroll * static_cast<float>(m_childPreferredHeight - height())) : 0;
}

float VScrollPanel::thumbTravel() const
{
  // A 200 pixel panel over a 500 pixel child has an 80 pixel thumb, which leaves 200 - 8 - 80 =
  // 112 pixels. The lower bound of 1 also keeps the divisions in the input handlers valid.
  return std::max(1.0f, static_cast<float>(height() - 2 * kTrackInset) - thumbHeight());
}

void VScrollPanel::scrollBy(float delta)
{
  setScroll(m_scroll + delta);
  m_relayoutPending = true;
}

bool VScrollPanel::handleMouseDrag(const Vector2i&, const Vector2i& rel, int, int)
{
  if (!childScrolls())
    return false;
  scrollBy(static_cast<float>(rel.y) / thumbTravel());
  return true;
}

bool VScrollPanel::handleScroll(const Vector2i& p, const Vector2f& offset)
{
  if (!childScrolls())
    return Widget::handleScroll(p, offset);
  // The step is counted in thumb pixels: in that 200 pixel panel it is 10 of 112, about 0.09 of
  // the scroll. A positive offset goes toward the top.
  scrollBy(-offset.y * static_cast<float>(height()) * kWheelStep / thumbTravel());
  return true;
}

Vector2i VScrollPanel::measure(NVGcontext* ctx)
{
  if (childCount() == 0)
    return {0, 0};
  const Vector2i child = childAt(0)->measure(ctx);
  const int32_t asked = m_maxHeight <= 0 || child.y < m_maxHeight ? child.y : m_maxHeight;
  // The bar's strip is reserved from the child's height now, against the height the panel will
  // have: a panel not yet sized gets what it asks for.
  const int32_t expected = fixedSize().y > 0 ? fixedSize().y : height() > 0 ? height() : asked;
  // A 500 pixel child under a cap of 200, in a panel without a size yet, asks for 200 and gets the
  // 12 pixel strip added to its width.
  return {child.y > expected ? child.x + kScrollBarWidth : child.x, asked};
}

void VScrollPanel::layoutChildren(NVGcontext* ctx)
{
  Widget::layoutChildren(ctx);
  if (childCount() == 0)
    return;
  if (childCount() > 1)
    throw std::runtime_error(kOneChildError);
  Widget* child = childAt(0);
  // Must precede childScrolls and childOffset, which both read this height.
  m_childPreferredHeight = child->measure(ctx).y;
  if (childScrolls()) {
    child->setPosition({0, childOffset()});
    child->setSize({width() - kScrollBarWidth, m_childPreferredHeight});
  } else {
    child->setPosition({0, 0});
    child->setSize(size());
    m_scroll = 0.0f;
  }
  child->layoutChildren(ctx);
}

void VScrollPanel::draw(NVGcontext* ctx)
{
  if (childCount() == 0)
    return;
  Widget* child = childAt(0);
  m_childPreferredHeight = child->measure(ctx).y;
  child->setPosition({0, childOffset()});
  // Once per scroll: widgets inside that place things by their screen position follow the child.
  if (m_relayoutPending) {
    m_relayoutPending = false;
    child->layoutChildren(ctx);
  }

  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto w = static_cast<float>(width()), h = static_cast<float>(height());
  nvgSave(ctx);
  nvgTranslate(ctx, x, y);
  nvgIntersectScissor(ctx, 0, 0, w, h);
  if (child->shown())
    child->draw(ctx);
  nvgRestore(ctx);
  if (!childScrolls())
    return;

  const float sh = thumbHeight();
  NVGpaint track = nvgBoxGradient(ctx, x + w - 11, y + 5, 8, h - 8, 3, 4, nvgRGBA(0, 0, 0, 32), nvgRGBA(0, 0, 0, 92));
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x + w - 12, y + kTrackInset, 8, h - 2 * kTrackInset, 3);
  nvgFillPaint(ctx, track);
  nvgFill(ctx);

  // At scroll 1 the thumb ends where the track does: 4 + 112 + 80 = 196 in a 200 pixel panel.
  const float t = y + kTrackInset + thumbTravel() * m_scroll;
  NVGpaint thumb =
      nvgBoxGradient(ctx, x + w - 13, t - 1, 8, sh, 3, 4, nvgRGBA(220, 220, 220, 100), nvgRGBA(128, 128, 128, 100));
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x + w - 11, t + 1, 6, sh - 2, 2);
  nvgFillPaint(ctx, thumb);
  nvgFill(ctx);
}

void VScrollPanel::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("childPreferredHeight", m_childPreferredHeight);
  s.set("scroll", m_scroll);
}

bool VScrollPanel::loadState(StateSerializer& s)
{
  float scroll = 0.0f;
  if (!Widget::loadState(s) || !s.get("childPreferredHeight", m_childPreferredHeight) || !s.get("scroll", scroll))
    return false;
  // Goes through setScroll so that a stored NaN or a value outside 0..1 cannot reach the offset.
  setScroll(scroll);
  return true;
}

} // namespace gui
