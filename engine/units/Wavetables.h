#pragma once
// Band-limited wavetables: one cycle of each waveform at six resolutions, read through a
// windowed-sinc impulse stretched to the reading oscillator's rate.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/units/LookupTables.h"

namespace syn {

static constexpr int32_t kWavetableSize = 2048;
static constexpr int32_t kBlimpResolution = 2048;
static constexpr int32_t kLookupBlimpTaps = 20;
static constexpr int32_t kBuildBlimpTaps = 200;

/// The impulse used for reading: sinc(0.7625 t) * w(t / 10), 10 table samples per side.
const BlimpTable& lookupBlimpTable();
/// The impulse used for building the lower levels: sinc(0.875 t) * w(t / 100), 100 samples per side.
const BlimpTable& buildBlimpTable();

/// One band-limited sample of the periodic table x (length samples) at a phase in cycles, for an
/// oscillator whose period is that many output samples.
double blimpInterpolate(const double* x, int32_t length, double phase, double period, const BlimpTable& impulse);

/// A band-limited wavetable: the base table (level 0) and copies at half, quarter, ... resolution.
class ResampledTable : public NormalTable {
public:
  static constexpr int32_t kMaxLevels = 6;

  /// Refers to `data` (not owned) and to the two impulses; builds the levels.
  ResampledTable(const double* data, int32_t size, const BlimpTable* readImpulse, const BlimpTable* buildImpulse);

  /// Fills the levels from the base table.
  void build();
  /// One band-limited sample at a phase for an oscillator of the given period (in samples).
  double read(double phase, double period) const;
  /// What a read decides from the period alone (the level and the impulse step), kept by a caller
  /// whose period holds from sample to sample.
  struct PeriodReading {
    const ResampledTable* table = nullptr;
    double period = 0.0;
    int32_t level = 0;
    double step = 0.0;
  };
  /// The same sample as read(phase, period), deciding the period's part again only when the period
  /// or the table differs from the one `reading` holds.
  double read(double phase, double period, PeriodReading& reading) const;
  /// The level that a period reads.
  int32_t levelFor(double period) const;

  int32_t levelCount() const { return m_levelCount; }
  const std::vector<int32_t>& levelSizes() const { return m_levelSizes; }
  const std::vector<double>& level(int32_t j) const { return m_levels[static_cast<std::size_t>(j)]; }

private:
  int32_t m_levelCount = 0;
  std::vector<int32_t> m_levelSizes;
  std::vector<std::vector<double>> m_levels;
  // Each level with its cycle continued for kReadPad samples on both sides, so that a read's taps
  // (up to 321 per side at the shortest period an oscillator plays, 2 samples) need no wrapping.
  static constexpr int32_t kReadPad = 352;
  std::vector<std::vector<double>> m_padded;
  // The longest period that reads level j + 1: size / 2^(j + 1).
  std::array<double, kMaxLevels> m_levelLimits{};
  const BlimpTable* m_readImpulse;
  const BlimpTable* m_buildImpulse;
};

namespace detail {
// Build the tables at their first call; the getters below keep what they return.
const ResampledTable& buildBandLimitedSawTable();
const ResampledTable& buildBandLimitedTriangleTable();
const ResampledTable& buildBandLimitedSquareTable();
} // namespace detail

/// The shared wavetables, built on first use (thread-safe) and read-only afterwards. Inline:
/// oscillators ask at every block, and once built a table costs one check instead of a call.
inline const ResampledTable& bandLimitedSawTable()
{
  static const ResampledTable& table = detail::buildBandLimitedSawTable();
  return table;
}
inline const ResampledTable& bandLimitedTriangleTable()
{
  static const ResampledTable& table = detail::buildBandLimitedTriangleTable();
  return table;
}
inline const ResampledTable& bandLimitedSquareTable()
{
  static const ResampledTable& table = detail::buildBandLimitedSquareTable();
  return table;
}

} // namespace syn
