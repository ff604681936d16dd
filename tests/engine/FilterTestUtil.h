#pragma once
// Helpers shared by the filter tests: rendering every output at once, test signals, and a
// stress run that checks a unit stays finite and bounded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/Unit.h"
#include "engine/units/LookupTables.h"
#include "tests/engine/UnitTestUtil.h"

namespace syn::test {

using syn::kPi;

/// Deterministic white noise in [-1, 1): the same value for the same sample position.
inline double noiseAt(int n)
{
  uint32_t h = static_cast<uint32_t>(n) * 2654435761u + 12345u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return (h >> 8) / 8388608.0 - 1.0;
}

/// Loud test signals: a square at `hz`, noise and a full-scale alternation at the Nyquist rate.
inline std::vector<std::function<double(int)>> loudSignals(double amplitude, double hz, double sampleRate)
{
  return {
      [=](int n) { return std::fmod(n * hz / sampleRate, 1.0) < 0.5 ? amplitude : -amplitude; },
      [=](int n) { return amplitude * noiseAt(n); },
      [=](int n) { return n % 2 ? amplitude : -amplitude; },
  };
}

/// Largest magnitude over every output, or infinity when any sample is not finite.
inline double peakOf(const std::vector<std::vector<double>>& outputs)
{
  double peak = 0.0;
  for (const auto& out : outputs)
    for (double v : out) {
      if (!std::isfinite(v))
        return INFINITY;
      peak = std::max(peak, std::fabs(v));
    }
  return peak;
}

} // namespace syn::test
