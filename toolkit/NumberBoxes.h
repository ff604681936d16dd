#pragma once
// Number boxes: text boxes that hold one integer or floating-point number, clamped and steppable.
#include <cstdint>
#include <functional>
#include <limits>

#include "toolkit/TextBox.h"

namespace gui {

/// A text box whose committed text is one number of type T (int, float or double), printed by
/// assignValue and kept within bounds. A spinnable box that is not focused steps its number with
/// the arrow strip, the scroll wheel and right-button dragging (ten pixels to a step); each step
/// ends in the text handler with the new text, as a commit does.
///
/// Text is read and written in the C locale whatever the process's locale, and reading the
/// committed text never fails: text with no number reads as 0, and a number beyond T's range as
/// T's nearest end. A commit through the value handler refuses a floating-point number that T cannot
/// hold (overflow or underflow to zero), so the box keeps its previous text.
template <typename T>
class NumberBox : public TextBox {
public:
  /// The right button's bit in the screen's button bits.
  static constexpr int kRightButtonBit = 1 << 1;
  /// Steps per pixel of horizontal motion while dragging.
  static constexpr float kStepsPerPixel = 0.1f;

  /// The number that the committed text holds.
  T currentValue() const;
  /// Clamps the number to the bounds (the lower first) and prints it into the committed text; the
  /// text being edited is left alone.
  void assignValue(T value);
  /// The number at the front of the text, when T can hold it: false for a floating-point text with
  /// no number or one that overflows or underflows T; integers never fail (0, or T's nearest end).
  static bool readWithinRange(const std::string& text, T& out);
  /// Makes the text handler read the text, assign it (clamped) and give the handler the number as
  /// read, before clamping; a text that readWithinRange refuses is refused by the commit.
  void setValueHandler(std::function<void(T)> handler);

  /// Any button: notes the number a drag starts from; on the arrows of a spinnable box that is not
  /// focused, steps. Everything else is the text box's.
  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override;
  /// A right-button drag on a spinnable box that is not focused sets the number a whole step for
  /// every ten pixels from the press; an editing box selects.
  bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override;
  /// After the children, a spinnable box that is not focused steps up for an upward scroll and down
  /// for any other.
  bool handleScroll(const Vector2i& p, const Vector2f& offset) override;

  T valueStep() const { return m_valueStep; }
  void setValueStep(T step) { m_valueStep = step; }
  T lowerBound() const { return m_lowerBound; }
  void setLowerBound(T bound) { m_lowerBound = bound; }
  T upperBound() const { return m_upperBound; }
  void setUpperBound(T bound) { m_upperBound = bound; }
  /// The number at the last press: where a drag starts.
  T pressValue() const { return m_pressValue; }

protected:
  NumberBox(Widget* parent, const char* pattern, T step);

private:
  /// Assigns base plus a number of steps, computed wide enough never to overflow, and tells the
  /// text handler.
  void stepFrom(T base, int64_t steps);

  T m_pressValue = 0;
  T m_valueStep;
  T m_lowerBound = std::numeric_limits<T>::lowest();
  T m_upperBound = std::numeric_limits<T>::max();
};

/// An integer box: optional minus sign and digits, printed in decimal, step 1.
template <typename T>
class IntBox : public NumberBox<T> {
public:
  static constexpr const char* kPattern = "[-]?[0-9]*";

  explicit IntBox(Widget* parent) : NumberBox<T>(parent, kPattern, 1) {}
};

/// A floating-point box: a decimal number with an optional exponent, printed with four (float) or
/// seven (double) significant digits, step 0.1.
template <typename T>
class FloatBox : public NumberBox<T> {
public:
  static constexpr const char* kPattern = "[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?";
  static constexpr T kStep = static_cast<T>(0.1);

  explicit FloatBox(Widget* parent) : NumberBox<T>(parent, kPattern, kStep) {}
};

extern template class NumberBox<int>;
extern template class NumberBox<float>;
extern template class NumberBox<double>;

} // namespace gui
