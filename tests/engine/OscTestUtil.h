#pragma once
// Shared helpers for the oscillator tests: port layouts and multi-output rendering.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Unit.h"
#include "tests/engine/UnitTestUtil.h"
#include "tests/support/BlockLengths.h"

namespace syn::test {

using testsupport::kBlockLengths;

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

inline double fractionalPart(double x) { return x - std::floor(x); }

/// Distance between two phases on the unit circle.
inline double phaseDistance(double a, double b)
{
  const double d = std::fabs(fractionalPart(a) - fractionalPart(b));
  return d < 0.5 ? d : 1.0 - d;
}

} // namespace syn::test
