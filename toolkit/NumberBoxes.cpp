#include "toolkit/NumberBoxes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <type_traits>

namespace gui {

namespace {

/// Significant digits a floating-point box prints: as many as the type holds reliably.
template <typename T>
constexpr int kSignificantDigits = std::is_same_v<T, float> ? 4 : 7;

/// Printed as "%d", "%.4g" or "%.7g" would print it in the C locale.
template <typename T>
std::string printNumber(T value)
{
  char text[50];
  std::to_chars_result end{};
  if constexpr (std::is_integral_v<T>)
    end = std::to_chars(text, text + sizeof text - 1, value);
  else
    end = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, kSignificantDigits<T>);
  return std::string(text, end.ptr);
}

/// Leading white space skipped, the longest number at the front read. A stream in the C locale
/// gives 0 when there is none and the nearest end of the type when it overflows, so that reading
/// the committed text never fails.
template <typename T>
T readNumber(const std::string& text)
{
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  if constexpr (std::is_integral_v<T>) {
    // An integer beyond the 32-bit range saturates to its nearest end: the stream stores that end
    // on overflow, and a typed 99999999999 is plainly meant as "as much as possible".
    T value = 0;
    in >> value;
    return value;
  } else {
    double value = 0;
    in >> value;
    // A double beyond the float range has no float to convert to.
    return static_cast<T>(std::clamp<double>(value, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()));
  }
}

} // namespace

template <typename T>
bool NumberBox<T>::readWithinRange(const std::string& text, T& out)
{
  if constexpr (std::is_integral_v<T>) {
    out = readNumber<T>(text);
    return true;
  } else {
    const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string::npos)
      return false;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (*first == '+' && last - first > 1 && first[1] != '-')
      ++first;
    // Locale-free, and out of range both ways: 1e999 overflows and 1e-400 underflows a double.
    double number = 0;
    if (std::from_chars(first, last, number).ec != std::errc())
      return false;
    const T narrowed =
        static_cast<T>(std::clamp<double>(number, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()));
    if (std::fabs(number) > std::numeric_limits<T>::max() || (number != 0 && narrowed == 0))
      return false;
    out = narrowed;
    return true;
  }
}

template <typename T>
NumberBox<T>::NumberBox(Widget* parent, const char* pattern, T step) : TextBox(parent, "Untitled"), m_valueStep(step)
{
  setDefaultValue("0");
  setFormat(pattern);
  setFontName(Theme::kFontMono);
  assignValue(0);
}

template <typename T>
T NumberBox<T>::currentValue() const
{
  return readNumber<T>(value());
}

template <typename T>
void NumberBox<T>::assignValue(T value)
{
  if (!(value >= m_lowerBound)) // NaN too
    value = m_lowerBound;
  if (value > m_upperBound)
    value = m_upperBound;
  setValue(printNumber(value));
}

template <typename T>
void NumberBox<T>::setValueHandler(std::function<void(T)> handler)
{
  setTextHandler([this, handler = std::move(handler)](const std::string& text) {
    T number = 0;
    if (!readWithinRange(text, number))
      return false; // refused: the box keeps its previous text and the handler hears nothing
    assignValue(number);
    if (handler)
      handler(number);
    return true;
  });
}

template <typename T>
void NumberBox<T>::stepFrom(T base, int64_t steps)
{
  using Wide = std::conditional_t<std::is_integral_v<T>, int64_t, long double>;
  const Wide stepped = static_cast<Wide>(base) + static_cast<Wide>(steps) * static_cast<Wide>(m_valueStep);
  assignValue(static_cast<T>(std::clamp<Wide>(stepped, m_lowerBound, std::max<Wide>(m_lowerBound, m_upperBound))));
  if (textHandler())
    textHandler()(value());
}

template <typename T>
bool NumberBox<T>::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  if (down && (editable() || spinnable()))
    m_pressValue = currentValue();
  if (down && spinnable() && !focused()) {
    const SpinZone zone = spinZoneAt(p);
    if (zone != SpinZone::Outside) {
      stepFrom(currentValue(), zone == SpinZone::Up ? 1 : -1);
      return true;
    }
  }
  return TextBox::handleMouseButton(p, button, down, modifiers);
}

template <typename T>
bool NumberBox<T>::handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers)
{
  if (TextBox::handleMouseDrag(p, rel, buttons, modifiers))
    return true;
  if (!spinnable() || focused() || buttons != kRightButtonBit || pressPos().x == -1)
    return false;
  // Truncated in single precision, so that nine pixels either way are still no step.
  const auto steps = static_cast<int64_t>(kStepsPerPixel * static_cast<float>(p.x - pressPos().x));
  stepFrom(m_pressValue, steps);
  return true;
}

template <typename T>
bool NumberBox<T>::handleScroll(const Vector2i& p, const Vector2f& offset)
{
  if (TextBox::handleScroll(p, offset))
    return true;
  if (!spinnable() || focused())
    return false;
  stepFrom(currentValue(), offset.y > 0 ? 1 : -1);
  return true;
}

template class NumberBox<int>;
template class NumberBox<float>;
template class NumberBox<double>;

} // namespace gui
