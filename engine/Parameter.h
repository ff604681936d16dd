#pragma once
// The parameter record: one named, bounded, typed value of a unit, with its display texts and its
// text and document forms.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace syn {

class Unit;

/// One named, bounded, typed value of a unit.
class ParameterRecord {
public:
  enum DataType : int32_t { Null = 0, Bool = 1, Enum = 2, Int = 3, Double = 4 };
  enum UnitType : int32_t {
    None = 0,
    Freq = 1,
    BPM = 2,
    Semitones = 3,
    Octaves = 4,
    Seconds = 5,
    Decibels = 6,
    Samples = 7
  };

  struct DisplayText {
    double value;
    std::string text;
  };

  /// Empty record, fills the free slots of a parameter table.
  ParameterRecord();
  /// Double parameter.
  ParameterRecord(const std::string& name, double min, double max, double defaultValue, int32_t unitType = None,
                  int32_t precision = 0);
  /// Integer parameter.
  ParameterRecord(const std::string& name, int min, int max, int defaultValue, int32_t unitType = None);
  /// Enumeration parameter; `values` empty means values 0, 1, 2, ...
  ParameterRecord(const std::string& name, const std::vector<std::string>& texts,
                  const std::vector<double>& values = {}, int32_t unitType = None);
  /// Bool parameter over "Off" and "On".
  explicit ParameterRecord(const std::string& name);

  // Builder-style setters.
  ParameterRecord& setUnitType(int32_t unitType);
  ParameterRecord& setVisible(bool visible);
  ParameterRecord& hideSlider();
  ParameterRecord& setListener(Unit* listener);
  ParameterRecord& setId(int32_t id);

  const std::string& name() const { return m_name; }
  int32_t id() const { return m_id; }
  double value() const { return m_value; }
  double defaultValue() const { return m_default; }
  double min() const { return m_min; }
  double max() const { return m_max; }
  double skew() const { return m_skew; }
  bool visible() const { return m_visible; }
  int32_t dataType() const { return m_dataType; }
  int32_t unitType() const { return m_unitType; }
  bool sliderHidden() const { return m_sliderHidden != 0; }
  int32_t precision() const { return m_precision; }
  Unit* listener() const { return m_listener; }
  const std::vector<DisplayText>& displayTexts() const { return m_displayTexts; }

  /// Kept with every store: units read it once per block, which at short blocks is every sample.
  int32_t roundedValue() const { return m_rounded; }
  bool isOn() const { return m_value > 0.5; }
  double numericValue() const;
  double displayValue() const;
  double displayValueAt(int32_t index) const;
  double normalizedValue() const { return normalize(m_value); }
  double normalize(double x) const;
  std::string valueText() const;
  std::string unitSuffix() const;

  bool setValue(double x);
  bool setNormalized(double x);
  /// Applies a text: a display text, or a decimal number. Throws std::out_of_range for a
  /// number beyond a double's range.
  bool parseValueText(const std::string& text);
  bool nudge(double exponent, double steps);
  bool setMax(double x);
  bool setPrecision(int32_t precision);

  nlohmann::json writeJson() const;
  void readJson(const nlohmann::json& j);

  /// Rounds half away from zero, saturating at the int32 range (NaN gives 0).
  static int32_t roundHalfAway(double x);
  /// Below lo or not a number gives lo, else the smaller of x and hi.
  static double clampValue(double x, double lo, double hi)
  {
    if (!(x >= lo))
      return lo;
    return x < hi ? x : hi;
  }

private:
  bool store(double clamped);

  std::string m_name;
  int32_t m_id = -1;
  double m_value = 0.0;
  int32_t m_rounded = 0; // m_value rounded half away from zero
  double m_default = 0.0;
  double m_min = 0.0;
  double m_max = 1.0;
  double m_skew = 0.0;
  bool m_visible = true;
  int32_t m_dataType = Null;
  int32_t m_unitType = None;
  int32_t m_sliderHidden = 0;
  int32_t m_precision = 0;
  Unit* m_listener = nullptr;
  std::vector<DisplayText> m_displayTexts;
};

} // namespace syn
