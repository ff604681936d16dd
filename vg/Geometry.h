#pragma once
// Affine transforms, clamps and size limits shared by the drawing layer's sources. Only vg/ sources
// include this; everything is inline because the rasterisers call some of it for every pixel.
#include <cmath>
#include <cstring>

namespace vg {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr int kMaxLayerSide = 16384; // device pixels, for layers and images alike

// ---- Affine transforms [a b c d e f] ----------------------------------------------------------

inline void xformIdentity(float* t) { t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1, t[4] = 0, t[5] = 0; }

/// t := t followed by s.
inline void xformMultiply(float* t, const float* s)
{
  float t0 = t[0] * s[0] + t[1] * s[2];
  float t2 = t[2] * s[0] + t[3] * s[2];
  float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
  t[1] = t[0] * s[1] + t[1] * s[3];
  t[3] = t[2] * s[1] + t[3] * s[3];
  t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
  t[0] = t0;
  t[2] = t2;
  t[4] = t4;
}

/// t := s followed by t.
inline void xformPremultiply(float* t, const float* s)
{
  float s2[6];
  std::memcpy(s2, s, sizeof s2);
  xformMultiply(s2, t);
  std::memcpy(t, s2, sizeof s2);
}

/// The inverse in double precision; false (and the identity) when t cannot be inverted.
inline bool xformInverse(double* inv, const float* t)
{
  double det = static_cast<double>(t[0]) * t[3] - static_cast<double>(t[2]) * t[1];
  if (std::fabs(det) < 1e-12 || !std::isfinite(det)) {
    inv[0] = 1, inv[1] = 0, inv[2] = 0, inv[3] = 1, inv[4] = 0, inv[5] = 0;
    return false;
  }
  double invdet = 1.0 / det;
  inv[0] = t[3] * invdet;
  inv[2] = -t[2] * invdet;
  inv[4] = (static_cast<double>(t[2]) * t[5] - static_cast<double>(t[3]) * t[4]) * invdet;
  inv[1] = -t[1] * invdet;
  inv[3] = t[0] * invdet;
  inv[5] = (static_cast<double>(t[1]) * t[4] - static_cast<double>(t[0]) * t[5]) * invdet;
  return true;
}

/// The map from device pixels to a paint's own space: the inverse of the paint transform scaled by the
/// pixel ratio.
inline bool deviceToPaint(double* inv, const float* paintXform, float ratio)
{
  float t[6];
  std::memcpy(t, paintXform, sizeof t);
  for (float& v : t)
    v *= ratio;
  return xformInverse(inv, t);
}

inline float averageScale(const float* t)
{
  float sx = std::sqrt(t[0] * t[0] + t[2] * t[2]);
  float sy = std::sqrt(t[1] * t[1] + t[3] * t[3]);
  return (sx + sy) * 0.5f;
}

// ---- Clamps -----------------------------------------------------------------------------------

/// Clamps, taking NaN to the lower bound.
inline float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

/// Rounds a pixel coordinate into [lo, hi], taking NaN to lo.
inline int clampToPixel(double v, int lo, int hi) { return v >= lo ? (v <= hi ? static_cast<int>(v) : hi) : lo; }

} // namespace vg
