/*
 * Keeps one bounded value together with its rounded form and converts it to and from slider
 * positions and text. The setters that change the value clamp their input to m_min..m_max and end
 * in store, which refreshes the rounded copy and tells the listening unit. For enumerations and
 * bools the value is an index into m_displayTexts, not the number shown there.
 */
#include "engine/Parameter.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/NumberText.h"
#include "engine/Unit.h"

namespace syn {

namespace {
constexpr std::size_t kValueTextLimit = 31; // the text buffer holds 32 characters with its terminator

// Slider curve exponent: with 3.0, frequencies get finer slider resolution at the low end of their
// range.
double skewFor(int32_t unitType) { return unitType == ParameterRecord::Freq ? 3.0 : 1.0; }
} // namespace

ParameterRecord::ParameterRecord() = default;

ParameterRecord::ParameterRecord(const std::string& name, double min, double max, double defaultValue, int32_t unitType,
                                 int32_t precision)
    : m_name(name), m_value(defaultValue), m_rounded(roundHalfAway(defaultValue)), m_default(defaultValue), m_min(min),
      m_max(max), m_skew(skewFor(unitType)), m_dataType(Double), m_unitType(unitType), m_precision(precision)
{
}

ParameterRecord::ParameterRecord(const std::string& name, int min, int max, int defaultValue, int32_t unitType)
    : m_name(name), m_value(defaultValue), m_rounded(defaultValue), m_default(defaultValue), m_min(min), m_max(max),
      m_skew(skewFor(unitType)), m_dataType(Int), m_unitType(unitType), m_precision(0)
{
}

// The range is 0 to texts.size() - 1 because the stored value is an index. Where values is shorter
// than texts, the remaining entries take their own index as value.
ParameterRecord::ParameterRecord(const std::string& name, const std::vector<std::string>& texts,
                                 const std::vector<double>& values, int32_t unitType)
    : m_name(name), m_value(0.0), m_rounded(0), m_default(0.0), m_min(0.0),
      m_max(static_cast<double>(texts.size()) - 1.0), m_skew(skewFor(unitType)), m_dataType(Enum), m_unitType(unitType),
      m_precision(0)
{
  m_displayTexts.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i)
    m_displayTexts.push_back({i < values.size() ? values[i] : static_cast<double>(i), texts[i]});
}

// Delegates to the enumeration constructor, so the type can be changed to Bool only in the body.
ParameterRecord::ParameterRecord(const std::string& name) : ParameterRecord(name, {"Off", "On"}, {0.0, 1.0})
{
  m_dataType = Bool;
}

ParameterRecord& ParameterRecord::setUnitType(int32_t unitType)
{
  m_unitType = unitType;
  m_skew = skewFor(unitType);
  return *this;
}

ParameterRecord& ParameterRecord::setVisible(bool visible)
{
  m_visible = visible;
  return *this;
}

ParameterRecord& ParameterRecord::hideSlider()
{
  m_sliderHidden = 1;
  return *this;
}

ParameterRecord& ParameterRecord::setListener(Unit* listener)
{
  m_listener = listener;
  return *this;
}

ParameterRecord& ParameterRecord::setId(int32_t id)
{
  m_id = id;
  return *this;
}

// 2.5 gives 3 and -2.5 gives -3. NaN and the limits are handled before the cast, since casting a
// double outside the int32 range is undefined behaviour.
int32_t ParameterRecord::roundHalfAway(double x)
{
  if (std::isnan(x))
    return 0;
  const double r = std::round(x);
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

double ParameterRecord::numericValue() const
{
  switch (m_dataType) {
  case Bool: return m_value > 0.5 ? 1.0 : 0.0;
  // An enumeration yields the number attached to its entry: with values 1, 2, 4 and index 2
  // stored, the result is 4.
  case Enum: return displayValue();
  case Int: return roundedValue();
  case Double: return m_value;
  default: return 0.0;
  }
}

double ParameterRecord::displayValue() const { return displayValueAt(roundedValue()); }

// An index outside the list is pulled to the nearest end; an empty list gives 0.
double ParameterRecord::displayValueAt(int32_t index) const
{
  if (m_displayTexts.empty())
    return 0.0;
  const int32_t last = static_cast<int32_t>(m_displayTexts.size()) - 1;
  if (index < 0)
    index = 0;
  return m_displayTexts[static_cast<std::size_t>(index < last ? index : last)].value;
}

// Inverse of the curve in setNormalized: with range 0 to 8000 and skew 3, 1000 gives the cube root
// of 0.125, which is 0.5.
double ParameterRecord::normalize(double x) const { return std::pow((x - m_min) / (m_max - m_min), 1.0 / m_skew); }

std::string ParameterRecord::valueText() const
{
  const int32_t i = roundedValue();
  std::string text;
  // A display text at the rounded index wins over number formatting. Otherwise a Double with
  // precision below 1 uses the general format, and 0.5 at precision 2 reads "0.50".
  if (i >= 0 && static_cast<std::size_t>(i) < m_displayTexts.size())
    text = m_displayTexts[static_cast<std::size_t>(i)].text;
  else if (m_dataType == Double)
    text = m_precision < 1 ? formatGeneral(m_value) : formatFixed(m_value, m_precision);
  else
    text = std::to_string(i);
  if (text.size() > kValueTextLimit)
    text.resize(kValueTextLimit);
  return text;
}

std::string ParameterRecord::unitSuffix() const
{
  switch (m_unitType) {
  case Freq: return "Hz";
  case BPM: return "BPM";
  case Semitones: return "semi";
  case Octaves: return "oct";
  case Seconds: return "s";
  case Decibels: return "dB";
  case Samples: return "smpls";
  default: return "";
  }
}

// Returns true only when the value changed. Equal values are skipped, so the listener hears only
// real changes, and NaN is refused.
bool ParameterRecord::store(double clamped)
{
  if (clamped == m_value || std::isnan(clamped) || std::isnan(m_value))
    return false;
  m_value = clamped;
  m_rounded = roundHalfAway(clamped);
  // Called last, so a listener that reads the parameter sees both m_value and m_rounded updated.
  if (m_listener)
    m_listener->paramChanged(m_id);
  return true;
}

bool ParameterRecord::setValue(double x) { return store(clampValue(x, m_min, m_max)); }

bool ParameterRecord::setNormalized(double x)
{
  // With skew 3, position 0.5 becomes 0.125, which over 0 to 8000 gives 1000.
  const double a = std::pow(clampValue(x, 0.0, 1.0), m_skew);
  return store(clampValue((1.0 - a) * m_min + a * m_max, m_min, m_max));
}

bool ParameterRecord::parseValueText(const std::string& text)
{
  auto findText = [this, &text]() -> int32_t {
    for (std::size_t k = 0; k < m_displayTexts.size(); ++k)
      if (m_displayTexts[k].text == text)
        return static_cast<int32_t>(k);
    return -1;
  };

  // Bool and Enum accept only an exact display text and store its index; a number typed as text is
  // not read as a value.
  if (m_dataType == Bool || m_dataType == Enum) {
    const int32_t k = findText();
    if (k < 0)
      return false;
    return store(clampValue(k, m_min, m_max));
  }

  double number = 0.0;
  std::size_t consumed = 0;
  if (!parseLeadingDouble(text, number, consumed)) {
    const int32_t k = findText();
    if (k < 0)
      return false;
    return setValue(k);
  }
  // The typed decimals become the new precision: "0.25" has consumed 4 and its dot at 1, so 4 - 1
  // - 1 = 2. A dot after the number gives a negative count and is ignored, while text without a
  // dot sets 0. This happens even when store then returns false because the value is unchanged.
  if (m_dataType == Double) {
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos) {
      const long decimals = static_cast<long>(consumed) - static_cast<long>(dot) - 1;
      if (decimals >= 0 && decimals != m_precision)
        m_precision = static_cast<int32_t>(decimals);
    } else {
      m_precision = 0;
    }
  }
  return store(clampValue(number, m_min, m_max));
}

bool ParameterRecord::nudge(double exponent, double steps)
{
  // One step is one unit of the last shown decimal, scaled by the exponent: precision 2, exponent
  // 0 and 3 steps give 0.03.
  const double delta = std::pow(10.0, exponent - m_precision) * steps;
  // An enumeration must step by index, because numericValue would return the entry's attached
  // number.
  const double base = m_dataType == Enum ? static_cast<double>(roundedValue()) : numericValue();
  return store(clampValue(base + delta, m_min, m_max));
}

bool ParameterRecord::setMax(double x)
{
  m_max = x;
  // Clamps the current value to the new maximum. The result tells whether the value moved, not
  // whether the maximum did.
  return store(clampValue(m_value, m_min, m_max));
}

bool ParameterRecord::setPrecision(int32_t precision)
{
  if (m_dataType != Double || precision == m_precision)
    return false;
  m_precision = precision;
  return true;
}

} // namespace syn
