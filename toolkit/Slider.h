#pragma once
// The slider: a horizontal track with a round knob that eases toward the pointer while held.
#include <functional>
#include <utility>

#include "toolkit/Widget.h"

namespace gui {

/// A horizontal slider with a circular knob. Its value does not jump to the pointer: while a press
/// that started on it lasts, every drawn frame moves the value half the way toward the pointer (a
/// twentieth with the left Shift key held, for fine adjustment). A double click restores the reset
/// value. Setting the value from code neither clamps it nor runs a handler.
class Slider : public Widget {
public:
  static constexpr const char* kTransparent = "/transparent";
  static constexpr const char* kBorderLight = "/border/light";
  static constexpr const char* kBorderMedium = "/border/medium";
  static constexpr const char* kBorderDark = "/border/dark";
  /// The windowing library's key code of the left Shift key.
  static constexpr int kLeftShiftKey = 340;
  /// Share of the way to the pointer that the value moves in one frame, normally and held fine.
  static constexpr float kFollowFactor = 0.5f;
  static constexpr float kFineFollowFactor = 0.05f;
  static constexpr Vector2i kPreferredSize{70, 16};

  explicit Slider(Widget* parent);

  /// A double click restores the reset value and reports it. Takes every button event, so that
  /// the press makes the slider the screen's drag target.
  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override;
  /// Nothing moves here: the drawing follows the pointer while the slider is the drag target.
  bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override;
  /// Always 70 x 16.
  Vector2i measure(NVGcontext* ctx) override;
  /// Eases the value toward the pointer while dragged, then draws the track, the highlighted part,
  /// and the knob with its shadow. Throws kNoScreenError outside a screen.
  void draw(NVGcontext* ctx) override;
  /// The widget's fields, then "value", "range", "highlightedRange" and "highlightColor".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

  float value() const { return m_value; }
  void setValue(float value) { m_value = value; }
  float resetValue() const { return m_resetValue; }
  void setResetValue(float value) { m_resetValue = value; }
  const std::function<void(float)>& valueHandler() const { return m_valueHandler; }
  void setValueHandler(std::function<void(float)> handler) { m_valueHandler = std::move(handler); }
  /// Kept for the slider's user; the slider never calls it.
  const std::function<void(float)>& releaseHandler() const { return m_releaseHandler; }
  void setReleaseHandler(std::function<void(float)> handler) { m_releaseHandler = std::move(handler); }
  /// The values at the left and at the right end of the track.
  const std::pair<float, float>& range() const { return m_range; }
  void setRange(std::pair<float, float> range) { m_range = range; }
  /// The part of the track to highlight, as fractions of the track; equal ends highlight nothing.
  const std::pair<float, float>& highlightedRange() const { return m_highlightedRange; }
  void setHighlightedRange(std::pair<float, float> range) { m_highlightedRange = range; }
  const Color& highlightColor() const { return m_highlightColor; }
  void setHighlightColor(const Color& color) { m_highlightColor = color; }

private:
  /// Where the knob's centre can go, in the parent's coordinates (from x over width), and the
  /// knob's radius.
  struct Track {
    float x, width, knobRadius;
  };
  Track track() const;
  /// Where a value lies along the track, 0 at its left end and 1 at its right; 0 for a range of no
  /// length.
  float fractionOf(float value) const;
  /// One frame of following the pointer at px (in the parent's coordinates).
  void follow(float px, float factor);

  float m_value = 0.0f;
  float m_resetValue = 0.0f;
  std::function<void(float)> m_valueHandler;
  std::function<void(float)> m_releaseHandler;
  std::pair<float, float> m_range{0.0f, 1.0f};
  std::pair<float, float> m_highlightedRange{0.0f, 0.0f};
  Color m_highlightColor{255, 80, 80, 70};
};

} // namespace gui
