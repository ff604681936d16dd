#pragma once
// The colour picker's number fields: text boxes that hold one number, in place of number boxes and a slider.
#include <cstdint>
#include <functional>
#include <utility>

#include "toolkit/TextBox.h"

namespace gui {

/// A text box that holds one integer between bounds as decimal text, with the operations of an
/// integer number box that the colour picker uses. A committed edit is shown clamped.
class PickerIntBox : public TextBox {
public:
  static constexpr const char* kPattern = "[-]?[0-9]*";

  PickerIntBox(Widget* parent, int32_t lower, int32_t upper);

  /// The integer the text starts with; 0 when it starts with none.
  int32_t currentValue() const;
  /// Shows the value, clamped to the bounds. Runs no handler.
  void assignValue(int32_t value);
  /// Every committed edit shows its number clamped, then reports it as typed.
  void setValueHandler(std::function<void(int32_t)> handler);

private:
  int32_t m_lower;
  int32_t m_upper;
};

/// A text box that holds the picker's opacity, a float within a range, shown with four significant
/// digits; the number itself is kept whole, so showing it loses nothing.
class PickerOpacityBox : public TextBox {
public:
  static constexpr const char* kPattern = "[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?";

  explicit PickerOpacityBox(Widget* parent);

  float opacity() const { return m_opacity; }
  /// Shows the number; no handler runs and the range does not apply.
  void setOpacity(float opacity);
  /// Every committed edit is clamped to the range, shown and reported.
  void setOpacityHandler(std::function<void(float)> handler);
  const std::pair<float, float>& range() const { return m_range; }
  void setRange(const std::pair<float, float>& range) { m_range = range; }

private:
  float m_opacity = 0.0f;
  std::pair<float, float> m_range{0.0f, 1.0f};
};

} // namespace gui
