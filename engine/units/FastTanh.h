#pragma once
// The rational tanh approximation that the saturating units share, for doubles and for vector lanes.
#include <cmath>

namespace syn {

/// The magnitude of the rational tanh approximation for a magnitude ax >= 0. The curve is
/// p / (p + 0.795956503022967) with
///   p = ax * (0.773062670268356 + ax * (1 + ax^2 * (0.757118539838817 + 0.0139332362248817 ax^4))),
/// expanded into powers of ax^2 so that the powers are computed side by side, and with the
/// denominator summed beside the numerator: filters run long chains of these, and the nested form's
/// dependent operations made every link slow. The terms are summed in the order they become ready,
/// the slowest last. For ax past 1e30 (where ax^8 may overflow) the caller takes 1. T is a double or
/// a vector of doubles (the filters' voice lanes), with the same operations in the same order.
/// x2 is ax * ax, or x * x of the signed value (the same bits, without waiting for the magnitude).
template <class T>
[[gnu::always_inline]] inline T fastTanhMagnitude(T ax, T x2)
{
  const T x4 = x2 * x2;
  const T c8 = 0.0139332362248817 * (x4 * x4);
  const T head = 0.773062670268356 * ax + x2;
  const T p = (head + 0.757118539838817 * x4) + c8;
  const T q = ((head + 0.795956503022967) + 0.757118539838817 * x4) + c8; // p + 0.795956503022967
  return p / q;
}

template <class T>
[[gnu::always_inline]] inline T fastTanhMagnitude(T ax)
{
  return fastTanhMagnitude(ax, ax * ax);
}

/// Magnitudes past this give 1: the curve is 1 to the last bit long before.
constexpr double kFastTanhLimit = 1e30;

/// Rational approximation of tanh: odd, within 0.00085 of the true curve, tends to +-1.
inline double fastTanh(double x)
{
  const double ax = std::fabs(x);
  const double r = kFastTanhLimit < ax ? 1.0 : fastTanhMagnitude(ax); // a NaN stays NaN
  return std::copysign(r, x);
}

} // namespace syn
