#pragma once
// The vertical scroll panel: one child seen through the panel's height, scrolled by wheel or drag.
#include <cstdint>

#include "toolkit/Widget.h"

namespace gui {

/// Shows its one child through a window of its own height and scrolls it vertically with the wheel
/// or by dragging, with a scroll bar at its right edge while the child is taller than the panel. A
/// maximum height caps what it asks its parent for, so that a long list scrolls instead of growing.
class VScrollPanel : public Widget {
public:
  static constexpr const char* kOneChildError = "VScrollPanel should have one child.";
  /// The strip at the right edge that the scroll bar takes from a child that scrolls.
  static constexpr int kScrollBarWidth = 12;
  /// The track stands this far inside the panel's top and bottom edges.
  static constexpr int kTrackInset = 4;
  /// One wheel step moves the child by this fraction of the panel's height.
  static constexpr float kWheelStep = 0.05f;

  explicit VScrollPanel(Widget* parent);

  /// The largest height the panel asks for; 0 or less: no cap.
  int32_t maxHeight() const { return m_maxHeight; }
  void setMaxHeight(int32_t height) { m_maxHeight = height; }
  /// 0 shows the child's top, 1 its bottom.
  float scroll() const { return m_scroll; }
  /// Clamped to 0..1 (NaN gives 0).
  void setScroll(float scroll);
  /// The child's preferred height, as of the last layout or draw.
  int32_t childPreferredHeight() const { return m_childPreferredHeight; }
  /// The thumb's length: the panel's height times the fraction of the child that shows.
  float thumbHeight() const;

  /// Moves the child with the pointer, as a thumb would follow it, while the child scrolls.
  bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override;
  /// A wheel step scrolls the child while it is taller than the panel; otherwise the children get it.
  bool handleScroll(const Vector2i& p, const Vector2f& offset) override;
  /// The child's preferred size, plus the bar's strip when the child will scroll, its height capped.
  Vector2i measure(NVGcontext* ctx) override;
  /// A child taller than the panel gets its preferred height at the scrolled offset and the width
  /// beside the bar; a shorter one fills the panel and the scroll returns to the top. Throws
  /// kOneChildError for a second child.
  void layoutChildren(NVGcontext* ctx) override;
  /// The child clipped to the panel, then the track and the thumb while it scrolls.
  void draw(NVGcontext* ctx) override;
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

private:
  bool childScrolls() const { return childCount() > 0 && height() < m_childPreferredHeight; }
  /// The child's y in the panel: 0 while it fits.
  int32_t childOffset() const;
  /// How far the thumb travels along the track, at least one pixel so that tiny panels still scroll.
  float thumbTravel() const;
  /// Scrolls by a fraction of the whole and lays the child out again at the next draw.
  void scrollBy(float delta);

  int32_t m_maxHeight = 0;
  int32_t m_childPreferredHeight = 0;
  float m_scroll = 0.0f;
  bool m_relayoutPending = false;
};

} // namespace gui
