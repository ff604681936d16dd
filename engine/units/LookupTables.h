#pragma once
// Read-only tables shared by the unit types, built once per process on first use.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace syn {

/// Base of the lookup tables; tables refer to constant data that they do not own.
template <typename Derived>
class LUT {
public:
  virtual ~LUT() = default;
};

/// One period of a periodic function sampled at size points over [0, 1).
class NormalTable : public LUT<NormalTable> {
public:
  static constexpr double kWrapLoopLimit = 16.0;

  NormalTable(const double* data, int32_t size) : m_data(data), m_size(size) {}

  double lookup(double x) const
  {
    const double n = m_size;
    double b = x * n;
    if (!std::isfinite(b))
      b = 0.0; // a broken phase reads the first point rather than looping forever
    else if (b >= kWrapLoopLimit * n || b < -kWrapLoopLimit * n)
      b -= n * std::floor(b / n); // far outside: one step instead of millions
    while (b >= n)
      b -= n;
    while (b < 0.0)
      b += n;
    int32_t i = static_cast<int32_t>(b);
    if (i >= m_size) // b rounded up to n by the addition above
      i = m_size - 1;
    const double f = b - i;
    const int32_t j = i + 1 == m_size ? 0 : i + 1;
    return (1.0 - f) * m_data[i] + f * m_data[j];
  }

  /// lookup of a value known to lie in [0, kWrapLoopLimit), such as an oscillator's phase: the
  /// same result, without the guards against broken and far-off values that such a value skips.
  double lookupInRange(double x) const
  {
    const double n = m_size;
    double b = x * n;
    while (b >= n)
      b -= n;
    int32_t i = static_cast<int32_t>(b);
    if (i >= m_size)
      i = m_size - 1;
    const double f = b - i;
    const int32_t j = i + 1 == m_size ? 0 : i + 1;
    return (1.0 - f) * m_data[i] + f * m_data[j];
  }

  const double* data() const { return m_data; }
  int32_t size() const { return m_size; }

protected:
  const double* m_data;
  int32_t m_size;
};

/// A function sampled at size points from min to max inclusive.
class AffineTable : public LUT<AffineTable> {
public:
  AffineTable(const double* data, int32_t size, double min, double max)
      : m_data(data), m_size(size), m_min(min), m_max(max), m_pointsPerUnit((size - 1) / (max - min))
  {
  }

  double lookup(double x) const
  {
    const double c = !(x >= m_min) ? m_min : (x < m_max ? x : m_max);
    const double b = (c - m_min) * m_pointsPerUnit;
    const int32_t i = static_cast<int32_t>(b);
    if (i >= m_size - 1)
      return m_data[m_size - 1];
    const double f = b - i;
    return (1.0 - f) * m_data[i] + f * m_data[i + 1];
  }

  const double* data() const { return m_data; }
  int32_t size() const { return m_size; }
  double min() const { return m_min; }
  double max() const { return m_max; }
  double pointsPerUnit() const { return m_pointsPerUnit; }

private:
  const double* m_data;
  int32_t m_size;
  double m_min;
  double m_max;
  double m_pointsPerUnit;
};

/// One side of a band-limited impulse: size = taps / 2 * resolution + 1.
class BlimpTable : public LUT<BlimpTable> {
public:
  BlimpTable(const double* data, int32_t taps, int32_t resolution)
      : m_data(data), m_size(taps / 2 * resolution + 1), m_taps(taps), m_resolution(resolution)
  {
  }

  const double* data() const { return m_data; }
  int32_t size() const { return m_size; }
  int32_t taps() const { return m_taps; }
  int32_t resolution() const { return m_resolution; }

private:
  const double* m_data;
  int32_t m_size;
  int32_t m_taps;
  int32_t m_resolution;
};

static constexpr double kPi = 3.14159265358979323846;
static constexpr int32_t kSineTableSize = 1024;
static constexpr int32_t kPitchTableSize = 3841;
static constexpr double kPitchTableMin = -128.0;
static constexpr double kPitchTableMax = 256.0;
static constexpr int kTempoSyncCount = 18;

namespace detail {
// Build the tables at their first call; the getters below keep what they return.
const NormalTable& buildSineTable();
const AffineTable& buildPitchTable();
} // namespace detail

// Inline: units ask at every block (or sample), and once built a table costs one check instead
// of a call.
/// sin(2 pi i / 1024), i = 0..1023.
inline const NormalTable& sineTable()
{
  static const NormalTable& table = detail::buildSineTable();
  return table;
}
/// 440 * 2^((p - 69) / 12) for p = -128 .. 256 in steps of 0.1.
inline const AffineTable& pitchTable()
{
  static const AffineTable& table = detail::buildPitchTable();
  return table;
}
/// Frequency in Hz of a MIDI pitch, read from the pitch table.
inline double pitchToFrequency(double pitch) { return pitchTable().lookup(pitch); }

/// The tempo divisions shown to the user and their lengths in beats, in the same order.
const std::vector<std::string>& tempoSyncNames();
const std::vector<double>& tempoSyncBeats();
/// "Saw", "Sine", "Tri", "Square".
const std::vector<std::string>& waveformNames();

namespace detail {
/// A phase wrapped into [0, 1) by whole cycles.
inline double wrapPhase(double h)
{
  if (!std::isfinite(h))
    return 0.0; // a broken phase reads the start of the period rather than looping forever
  if (h >= NormalTable::kWrapLoopLimit || h < -NormalTable::kWrapLoopLimit)
    h -= std::floor(h);
  while (h >= 1.0)
    h -= 1.0;
  while (h < 0.0)
    h += 1.0;
  return h;
}
} // namespace detail

// The low-frequency oscillator's shapes of a phase (wrapped into [0, 1) first); inline, as the
// oscillator reads two of them at every sample.
inline double naiveSaw(double phase)
{
  const double h = detail::wrapPhase(phase);
  return h < 0.5 ? 2.0 * h : 2.0 * h - 2.0;
}
inline double naiveTriangle(double phase)
{
  const double h = detail::wrapPhase(phase);
  return h <= 0.5 ? 4.0 * h - 1.0 : 1.0 - 4.0 * (h - 0.5);
}
inline double naiveSquare(double phase)
{
  const double h = detail::wrapPhase(phase);
  return h <= 0.5 ? 1.0 : -1.0;
}

} // namespace syn
