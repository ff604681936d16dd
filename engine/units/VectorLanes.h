#pragma once
// Vectors of four doubles for code that runs several voices side by side, one voice in each lane,
// and the few operations on them that such code needs beside arithmetic. Each has a scalar twin,
// so that one template serves one voice (T = double) and four (T = simd::Vec).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Every helper is always inlined: the compilers' warning about the calling convention of vector
// values concerns calls that never happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace syn::simd {

// Every operation on a vector is the IEEE operation of the scalar code on each lane, in the same
// order, so each lane's results are the scalar results to the bit, provided FMA contraction stays
// off for the code that uses them (it is off for the whole engine).
using Vec = double __attribute__((vector_size(32)));
using VecBits = long long __attribute__((vector_size(32)));
/// Lanes in a Vec.
constexpr int kWidth = 4;

[[gnu::always_inline]] inline Vec splat(double x) { return Vec{x, x, x, x}; }
[[gnu::always_inline]] inline double splatLike(double, double v) { return v; }
[[gnu::always_inline]] inline Vec splatLike(Vec, double v) { return splat(v); }

[[gnu::always_inline]] inline void store(double* p, Vec v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline Vec load(const double* p)
{
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// Rows to columns: r[k][l] becomes r[l][k]. Its own inverse.
[[gnu::always_inline]] inline void transpose(Vec (&r)[4])
{
  const Vec t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
  const Vec t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
  const Vec t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
  const Vec t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
  r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Sign helpers: x with its sign bit cleared, and x with its sign flipped where s is negative (x * sign
// of s, to the bit).
[[gnu::always_inline]] inline double magnitudeOf(double x) { return std::fabs(x); }
[[gnu::always_inline]] inline double flipBySign(double x, double s)
{
  uint64_t xb, sb;
  std::memcpy(&xb, &x, sizeof x);
  std::memcpy(&sb, &s, sizeof s);
  xb ^= sb & 0x8000000000000000ULL;
  std::memcpy(&x, &xb, sizeof x);
  return x;
}

constexpr long long kSignBit = static_cast<long long>(0x8000000000000000ULL);
[[gnu::always_inline]] inline Vec magnitudeOf(Vec x)
{
  return (Vec)((VecBits)x & ~VecBits{kSignBit, kSignBit, kSignBit, kSignBit});
}
[[gnu::always_inline]] inline Vec flipBySign(Vec x, Vec s)
{
  return (Vec)((VecBits)x ^ ((VecBits)s & VecBits{kSignBit, kSignBit, kSignBit, kSignBit}));
}

[[gnu::always_inline]] inline double lesser(double a, double b) { return std::min(a, b); }
[[gnu::always_inline]] inline Vec lesser(Vec a, Vec b) { return b < a ? b : a; }           // std::min(a, b)
[[gnu::always_inline]] inline double greater(double a, double b) { return a < b ? b : a; } // a NaN stays NaN
[[gnu::always_inline]] inline Vec greater(Vec a, Vec b) { return a < b ? b : a; }

} // namespace syn::simd

#pragma GCC diagnostic pop
