/*
 * Builds the sine and pitch tables on first use and hands out the fixed lists of names and beat
 * lengths. Each function returns a reference to one static object, so all callers share it.
 */
#include "engine/units/LookupTables.h"

#include <cmath>

namespace syn {

// Function-local statics give the thread-safe one-time construction; the tables are read-only
// afterwards, so voices read them without locks.
const NormalTable& detail::buildSineTable()
{
  static const std::array<double, kSineTableSize> data = [] {
    std::array<double, kSineTableSize> d{};
    for (int32_t i = 0; i < kSineTableSize; ++i)
      d[static_cast<std::size_t>(i)] = std::sin(2.0 * kPi * i / kSineTableSize);
    return d;
  }();
  // The table keeps only a pointer into data, so data has to be static too.
  static const NormalTable table(data.data(), kSineTableSize);
  return table;
}

const AffineTable& detail::buildPitchTable()
{
  static const std::array<double, kPitchTableSize> data = [] {
    std::array<double, kPitchTableSize> d{};
    for (int32_t i = 0; i < kPitchTableSize; ++i) {
      // Deriving p from i, not by adding 0.1 repeatedly, keeps rounding errors from piling up: i =
      // 1970 gives 69, hence 440 Hz.
      const double p = kPitchTableMin + i / 10.0;
      d[static_cast<std::size_t>(i)] = 440.0 * std::pow(2.0, (p - 69.0) / 12.0);
    }
    return d;
  }();
  static const AffineTable table(data.data(), kPitchTableSize, kPitchTableMin, kPitchTableMax);
  return table;
}

const std::vector<std::string>& tempoSyncNames()
{
  static const std::vector<std::string> names{"4",   "7/2", "3",    "5/2", "2",    "3/2",  "1",    "3/4",  "1/2",
                                              "3/8", "1/4", "3/16", "1/8", "3/32", "1/16", "3/64", "1/32", "1/64"};
  return names;
}

const std::vector<double>& tempoSyncBeats()
{
  // Entries pair with tempoSyncNames by index (3/16 and 0.1875 are both at 11), so change both
  // lists together.
  static const std::vector<double> beats{4.0,   3.5,  3.0,    2.5,   2.0,     1.5,    1.0,      0.75,    0.5,
                                         0.375, 0.25, 0.1875, 0.125, 0.09375, 0.0625, 0.046875, 0.03125, 0.015625};
  return beats;
}

const std::vector<std::string>& waveformNames()
{
  static const std::vector<std::string> names{"Saw", "Sine", "Tri", "Square"};
  return names;
}

} // namespace syn
