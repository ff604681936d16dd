#pragma once
#include <cmath>

namespace syn {

/// The magnitude of the rational tanh approximation for a magnitude ax >= 0 (ax at most 1e30).
/// The curve is p / (p + 0.795956503022967) with
///   p = ax * (0.773062670268356 + ax * (1 + ax^2 * (0.757118539838817 + 0.0139332362248817 ax^4))),
/// expanded into powers of ax^2 so that the powers are computed side by side: filters run chains of
/// these, and the nested form's nine dependent operations made every link slow. T is a double or a
/// vector of doubles (the filters' voice lanes), with the same operations in the same order.
template <class T>
[[gnu::always_inline]] inline T fastTanhMagnitude(T ax)
{
  const T x2 = ax * ax;
  const T x4 = x2 * x2;
  const T x8 = x4 * x4;
  // Summed in the order the terms become ready, the slowest last.
  const T p = ((0.773062670268356 * ax + x2) + 0.757118539838817 * x4) + 0.0139332362248817 * x8;
  return p / (p + 0.795956503022967);
}

/// Bound for fastTanh's argument: beyond it x^8 would overflow; the curve is 1 to the last bit long
/// before.
constexpr double kFastTanhLimit = 1e30;

/// Rational approximation of tanh: odd, within 0.00085 of the true curve, tends to +-1.
inline double fastTanh(double x)
{
  double ax = std::fabs(x);
  ax = kFastTanhLimit < ax ? kFastTanhLimit : ax; // a NaN stays NaN
  return std::copysign(fastTanhMagnitude(ax), x);
}

} // namespace syn
