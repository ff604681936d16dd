#pragma once
// Shared helpers for the oscillator tests: port layouts and multi-output rendering.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Unit.h"
#include "tests/engine/UnitTestUtil.h"

namespace syn::test {

inline const std::vector<int> kBlockLengths{1, 7, 21, 64};

/// Names by id, in id order, of the parameters, inputs or outputs of a unit.
template <typename Table>
std::vector<std::string> namesById(const Table& table)
{
  std::vector<std::string> names;
  for (int32_t k = 0; k < table.size(); ++k) {
    const int32_t id = table.idAt(k);
    EXPECT_EQ(id, k) << "ids must run 0, 1, 2, ...";
    names.push_back(table.nameOf(id));
  }
  return names;
}

/// Renders `total` samples through blocks of `blockLength` and keeps every output (by id).
inline std::vector<std::vector<double>> renderOutputs(Unit& unit, int total, int blockLength,
                                                      std::vector<std::pair<int, SignalSource*>> inputs = {})
{
  unit.resizeBlock(blockLength);
  for (auto& in : inputs)
    unit.connectInput(in.first, in.second);
  std::vector<std::vector<double>> out(static_cast<std::size_t>(unit.numOutputs()));
  for (int start = 0; start < total; start += blockLength) {
    for (auto& in : inputs)
      in.second->fill(start, blockLength);
    unit.processBlock();
    for (int32_t o = 0; o < unit.numOutputs(); ++o)
      for (int i = 0; i < blockLength && start + i < total; ++i)
        out[static_cast<std::size_t>(o)].push_back(unit.outputSample(o, i));
  }
  for (auto& in : inputs)
    unit.disconnectInput(in.first);
  return out;
}

inline double fractionalPart(double x) { return x - std::floor(x); }

/// Distance between two phases on the unit circle.
inline double phaseDistance(double a, double b)
{
  const double d = std::fabs(fractionalPart(a) - fractionalPart(b));
  return d < 0.5 ? d : 1.0 - d;
}

} // namespace syn::test
