#pragma once
#include <cmath>

namespace syn {

/// Rational approximation of tanh: odd, within 0.00085 of the true curve, tends to +-1.
inline double fastTanh(double x)
{
  // Beyond this the polynomial overflows (inf / inf); the curve is 1 to the last bit long before.
  constexpr double kLimit = 1e30;
  x = x > kLimit ? kLimit : (x < -kLimit ? -kLimit : x);
  const double ax = std::fabs(x);
  const double x2 = x * x;
  const double p = x * (0.773062670268356 + ax * (1.0 + x2 * (0.757118539838817 + 0.0139332362248817 * x2 * x2)));
  return p / (std::fabs(p) + 0.795956503022967);
}

} // namespace syn
