#include "engine/units/Wavetables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/units/InstructionSets.h"

namespace syn {

namespace {

constexpr int32_t kBuildBlimpNonZeroPoints = 204756;

double wrapUnit(double phase)
{
  if (!std::isfinite(phase))
    return 0.0;
  if (phase >= 0.0 && phase < 1.0)
    return phase;
  return phase - std::floor(phase); // the same value that repeated +-1 would reach
}

double sinc(double u)
{
  if (u == 0.0)
    return 1.0;
  return std::sin(kPi * u) / (kPi * u);
}

// The window of both impulses, on [0, 1] from the impulse's centre to its end. log w is an even
// polynomial, sum of c_k x^(2k) for k = 1..6, whose coefficients are the least-squares fit to
// log w at the points where the impulses' reference values fix the window: w(0.01) = 0.99967947,
// w(0.05) = 0.99201685, w(0.1) = 0.96833401, w(0.2) = 0.87757678, w(0.5) = 0.40583792,
// w(0.75) = 0.09278, w(0.99978027) = 0.00185329 and w(1) = 0.00183730 (each the reference
// impulse value divided by its sinc). The fit meets all eight to about one part in a million and
// is smooth, monotone and has a single inflection on [0, 1].
constexpr std::array<double, 6> kWindowLogCoefficients{-3.2014442002352976, -1.667060004315791, 2.7070585763240786,
                                                       -16.3715229547968,   29.242245297784937, -17.008732670791545};

double blimpWindow(double x)
{
  const double u = x * x;
  double logW = 0.0;
  for (auto it = kWindowLogCoefficients.rbegin(); it != kWindowLogCoefficients.rend(); ++it)
    logW = (logW + *it) * u;
  return std::exp(logW);
}

/// Point i of an impulse: sinc(cutoff * t) * w(t / halfTaps), t = i / resolution; points from
/// `zeroFrom` on are 0.
std::vector<double> makeImpulse(int32_t taps, double cutoff, int32_t zeroFrom = std::numeric_limits<int32_t>::max())
{
  const int32_t halfTaps = taps / 2;
  const int32_t size = halfTaps * kBlimpResolution + 1;
  std::vector<double> data(static_cast<std::size_t>(size), 0.0);
  for (int32_t i = 0; i < size && i < zeroFrom; ++i) {
    const double t = static_cast<double>(i) / kBlimpResolution;
    data[static_cast<std::size_t>(i)] = sinc(cutoff * t) * blimpWindow(t / halfTaps);
  }
  return data;
}

/// The impulse interpolated linearly at fractional point o >= 0. A point past the last one
/// reads as the last one: the final tap of an interpolation may land there.
inline double impulseAt(const double* h, int32_t size, double o)
{
  const int32_t j = static_cast<int32_t>(o);
  if (j >= size - 1)
    return h[size - 1];
  const double g = o - j;
  return (1.0 - g) * h[j] + g * h[j + 1];
}

enum class Shape { Saw, Triangle, Square };

/// One normalised cycle of a waveform's Fourier series over harmonics 1..1023.
std::vector<double> makeBaseTable(Shape shape)
{
  constexpr int32_t n = kWavetableSize;
  std::array<double, kWavetableSize> sine{};
  for (int32_t m = 0; m < n; ++m)
    sine[static_cast<std::size_t>(m)] = std::sin(2.0 * kPi * m / n);

  std::vector<double> table(static_cast<std::size_t>(n), 0.0);
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int32_t k = 1; k < n / 2; ++k) {
      // sin(k x) with x = 2 pi i / n, exact in its argument.
      const double s = sine[static_cast<std::size_t>((static_cast<int64_t>(k) * i) % n)];
      switch (shape) {
      case Shape::Saw: sum += (k % 2 == 1 ? 1.0 : -1.0) * s / k; break;
      case Shape::Triangle:
        if (k % 2 == 1)
          sum += ((k - 1) / 2 % 2 == 0 ? 1.0 : -1.0) * s / (static_cast<double>(k) * k);
        break;
      case Shape::Square:
        if (k % 2 == 1)
          sum += s / k;
        break;
      }
    }
    table[static_cast<std::size_t>(i)] = sum;
  }
  double peak = 0.0;
  for (double v : table)
    peak = std::max(peak, std::fabs(v));
  for (double& v : table)
    v /= peak;
  return table;
}

/// A shared wavetable together with the base table that it refers to.
struct SharedWavetable {
  explicit SharedWavetable(Shape shape)
      : base(makeBaseTable(shape)),
        table(base.data(), static_cast<int32_t>(base.size()), &lookupBlimpTable(), &buildBlimpTable())
  {
  }
  const std::vector<double> base;
  const ResampledTable table;
};

} // namespace

const BlimpTable& lookupBlimpTable()
{
  static const std::vector<double> data = makeImpulse(kLookupBlimpTaps, 0.7625);
  static const BlimpTable table(data.data(), kLookupBlimpTaps, kBlimpResolution);
  return table;
}

const BlimpTable& buildBlimpTable()
{
  // Its last 45 points, past t = 99.978, are 0.
  static const std::vector<double> data = makeImpulse(kBuildBlimpTaps, 0.875, kBuildBlimpNonZeroPoints);
  static const BlimpTable table(data.data(), kBuildBlimpTaps, kBlimpResolution);
  return table;
}

namespace {

// The lane helpers are always inlined: the compilers' warning about the calling convention of
// vector values concerns calls that never happen.
#pragma GCC diagnostic ignored "-Wpsabi"

// Four taps at a time. Each lane does the scalar steps of one tap (offset, impulse point, linear
// interpolation, weighted sample), so the code is the same for the AVX2 and the SSE2 build and
// gives the same samples on every processor; FMA contraction is never enabled for this code.
using Lanes = double __attribute__((vector_size(32)));
using Pair = double __attribute__((vector_size(16)));
using Points = int32_t __attribute__((vector_size(16)));
constexpr int32_t kTapLanes = 4;

[[gnu::always_inline]] inline Pair loadPair(const double* p)
{
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline Lanes loadLanes(const double* p)
{
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// impulseAt on four offsets whose points all lie below the impulse's last point.
[[gnu::always_inline]] inline Lanes impulseLanes(const double* h, Lanes o)
{
  const Points j = __builtin_convertvector(o, Points); // truncation: the offsets are >= 0
  const Lanes g = o - __builtin_convertvector(j, Lanes);
  // Each tap needs two neighbouring points: load them as pairs and transpose.
  const Lanes even = __builtin_shufflevector(loadPair(h + j[0]), loadPair(h + j[2]), 0, 1, 2, 3);
  const Lanes odd = __builtin_shufflevector(loadPair(h + j[1]), loadPair(h + j[3]), 0, 1, 2, 3);
  const Lanes a = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
  const Lanes b = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
  return (1.0 - g) * a + g * b;
}

/// Where the taps of one read fall; see blimpInterpolate.
struct TapWindow {
  int32_t i; // the left neighbour
  double hL; // impulse offsets of the two neighbours
  double hR;
  double d;  // impulse points per table sample
  int32_t n; // taps per side before the last one
};

/// The weighted sum of the taps. With Contiguous, x[i - k] and x[i + 1 + k] are readable for
/// every k = 0..n (x may point into a padded copy); otherwise indices wrap around the length.
template <bool Contiguous>
[[gnu::always_inline]] inline double sumTaps(const double* x, int32_t length, const TapWindow& w, const double* h,
                                             int32_t m)
{
  const double hL = w.hL;
  const double hR = w.hR;
  const double d = w.d;
  const int32_t n = w.n;

  // Whole groups of four taps whose impulse points all lie below the last one; the rest go
  // through impulseAt, which reads an offset past the last point as that point.
  int32_t groups = m >= 2 ? n / kTapLanes : 0;
  const double hMax = hL > hR ? hL : hR;
  while (groups > 0 && hMax + static_cast<double>(groups * kTapLanes - 1) * d >= m - 1)
    --groups;

  Lanes acc{0.0, 0.0, 0.0, 0.0};
  Lanes wsum{0.0, 0.0, 0.0, 0.0};
  Lanes kd{0.0, 1.0, 2.0, 3.0}; // k as doubles, exact
  const Lanes step{4.0, 4.0, 4.0, 4.0};
  int32_t left = w.i < length ? w.i : w.i % length;
  int32_t right = w.i + 1 < length ? w.i + 1 : (w.i + 1) % length;
  for (int32_t g = 0; g < groups; ++g, kd += step) {
    const Lanes kdd = kd * d;
    const Lanes wl = impulseLanes(h, hL + kdd);
    const Lanes wr = impulseLanes(h, hR + kdd);
    Lanes xl;
    Lanes xr;
    if constexpr (Contiguous) {
      const int32_t k = g * kTapLanes;
      xl = __builtin_shufflevector(loadLanes(x + (w.i - k - 3)), loadLanes(x + (w.i - k - 3)), 3, 2, 1, 0);
      xr = loadLanes(x + (w.i + 1 + k));
    } else {
      for (int32_t l = 0; l < kTapLanes; ++l) {
        xl[l] = x[left];
        xr[l] = x[right];
        left = left == 0 ? length - 1 : left - 1;
        right = right == length - 1 ? 0 : right + 1;
      }
    }
    acc += wl * xl + wr * xr;
    wsum += wl + wr;
  }

  double accRest = 0.0;
  double wsumRest = 0.0;
  auto leftAt = [&](int32_t k) { return Contiguous ? x[w.i - k] : x[left]; };
  auto rightAt = [&](int32_t k) { return Contiguous ? x[w.i + 1 + k] : x[right]; };
  int32_t k = groups * kTapLanes;
  for (double kdk = k; k < n; ++k, kdk += 1.0) {
    const double wl = impulseAt(h, m, hL + kdk * d);
    const double wr = impulseAt(h, m, hR + kdk * d);
    accRest += wl * leftAt(k) + wr * rightAt(k);
    wsumRest += wl + wr;
    if (!Contiguous) {
      left = left == 0 ? length - 1 : left - 1;
      right = right == length - 1 ? 0 : right + 1;
    }
  }
  const double hLast = hL + n * d;
  const double hRLast = hR + n * d;
  if (hLast < m - d) {
    const double wl = impulseAt(h, m, hLast);
    accRest += wl * leftAt(n);
    wsumRest += wl;
  } else if (hRLast < m - d) {
    const double wr = impulseAt(h, m, hRLast);
    accRest += wr * rightAt(n);
    wsumRest += wr;
  }
  const double accAll = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + accRest;
  const double wsumAll = ((wsum[0] + wsum[1]) + (wsum[2] + wsum[3])) + wsumRest;
  return accAll / wsumAll;
}

template <bool Contiguous>
__attribute__((target("avx2"))) double sumTapsWide(const double* x, int32_t length, const TapWindow& w, const double* h,
                                                   int32_t m)
{
  return sumTaps<Contiguous>(x, length, w, h, m);
}

template <bool Contiguous>
double sumTapsNarrow(const double* x, int32_t length, const TapWindow& w, const double* h, int32_t m)
{
  return sumTaps<Contiguous>(x, length, w, h, m);
}

bool hasWideLanes() { return activeInstructionSet() >= InstructionSet::Avx2; }

/// Impulse points per table sample for a period. When an output cycle is shorter than the table,
/// the impulse is stretched so that its cut-off follows the output rate. A period that is zero,
/// negative or not a number would make the tap count unbounded: the step is one impulse point at
/// least.
double tapStep(int32_t length, double period, const BlimpTable& impulse)
{
  const double ratio = period / length;
  double d = ratio < 1.0 ? impulse.resolution() * ratio : impulse.resolution();
  if (!(d >= 1.0))
    d = 1.0;
  return d;
}

TapWindow tapWindowAt(int32_t length, double phase, double d, const BlimpTable& impulse)
{
  phase = wrapUnit(phase);
  const double p = phase * length;
  const int32_t i = static_cast<int32_t>(p);
  const double f = p - i;
  const double hL = f * d;
  const double hR = d - hL;
  const int32_t m = impulse.size();
  const int32_t n = m > hR ? static_cast<int32_t>((m - hR) / d) : 0;
  return {i, hL, hR, d, n};
}

TapWindow tapWindow(int32_t length, double phase, double period, const BlimpTable& impulse)
{
  return tapWindowAt(length, phase, tapStep(length, period, impulse), impulse);
}

/// The taps of a window over x (length samples). `padded`, when not null, is x with `pad` samples
/// of its cycle continued on both sides: reads whose taps stay inside it need no wrapping.
double interpolate(const double* x, int32_t length, const double* padded, int32_t pad, const TapWindow& w,
                   const BlimpTable& impulse)
{
  const double* h = impulse.data();
  const int32_t m = impulse.size();
  const bool wide = hasWideLanes();
  // The wrapped phase puts i inside the table, or (rounded up) just at its end.
  if (padded && w.i - w.n >= -pad && w.i + 1 + w.n < length + pad)
    return wide ? sumTapsWide<true>(padded + pad, length, w, h, m) : sumTapsNarrow<true>(padded + pad, length, w, h, m);
  if (w.i - w.n >= 0 && w.i + 1 + w.n < length)
    return wide ? sumTapsWide<true>(x, length, w, h, m) : sumTapsNarrow<true>(x, length, w, h, m);
  return wide ? sumTapsWide<false>(x, length, w, h, m) : sumTapsNarrow<false>(x, length, w, h, m);
}

} // namespace

double blimpInterpolate(const double* x, int32_t length, double phase, double period, const BlimpTable& impulse)
{
  return interpolate(x, length, nullptr, 0, tapWindow(length, phase, period, impulse), impulse);
}

ResampledTable::ResampledTable(const double* data, int32_t size, const BlimpTable* readImpulse,
                               const BlimpTable* buildImpulse)
    : NormalTable(data, size), m_readImpulse(readImpulse), m_buildImpulse(buildImpulse)
{
  build();
}

void ResampledTable::build()
{
  m_levelCount = std::clamp(static_cast<int32_t>(std::log2(m_size)) - 2, 1, kMaxLevels);
  m_levelSizes.assign(static_cast<std::size_t>(m_levelCount), 0);
  m_levels.assign(static_cast<std::size_t>(m_levelCount), {});

  const auto [baseMin, baseMax] = std::minmax_element(m_data, m_data + m_size);
  m_levelSizes[0] = m_size;
  m_levels[0].assign(m_data, m_data + m_size);
  for (int32_t j = 1; j < m_levelCount; ++j) {
    const int32_t s = m_size >> j;
    std::vector<double>& level = m_levels[static_cast<std::size_t>(j)];
    m_levelSizes[static_cast<std::size_t>(j)] = s;
    level.resize(static_cast<std::size_t>(s));
    for (int32_t k = 0; k < s; ++k)
      level[static_cast<std::size_t>(k)] =
          blimpInterpolate(m_data, m_size, static_cast<double>(k) / s, s, *m_buildImpulse);

    // Give every level the base table's extremes, so that switching levels keeps the level.
    const auto [levelMin, levelMax] = std::minmax_element(level.begin(), level.end());
    const double lo = *levelMin;
    const double range = *levelMax - lo;
    const double scale = range > 0.0 ? (*baseMax - *baseMin) / range : 0.0;
    for (double& v : level)
      v = *baseMin + (v - lo) * scale;
  }

  for (int32_t j = 0; j < kMaxLevels; ++j)
    m_levelLimits[static_cast<std::size_t>(j)] = static_cast<double>(m_size) / (1 << (j + 1));

  m_padded.assign(static_cast<std::size_t>(m_levelCount), {});
  for (std::size_t j = 0; j < m_padded.size(); ++j) {
    const std::vector<double>& level = m_levels[j];
    const int32_t s = m_levelSizes[j];
    std::vector<double>& padded = m_padded[j];
    padded.resize(static_cast<std::size_t>(s + 2 * kReadPad));
    for (int32_t t = 0; t < s + 2 * kReadPad; ++t)
      padded[static_cast<std::size_t>(t)] = level[static_cast<std::size_t>(((t - kReadPad) % s + s) % s)];
  }
}

int32_t ResampledTable::levelFor(double period) const
{
  // floor(-log2(period / size)) limited to the levels: level j holds periods up to size / 2^j.
  int32_t j = 0;
  while (j + 1 < m_levelCount && period <= m_levelLimits[static_cast<std::size_t>(j)])
    ++j;
  return j;
}

double ResampledTable::read(double phase, double period, PeriodReading& reading) const
{
  if (reading.table != this || !(reading.period == period)) {
    const int32_t level = levelFor(period);
    reading = {this, period, level, tapStep(m_levelSizes[static_cast<std::size_t>(level)], period, *m_readImpulse)};
  }
  const std::size_t j = static_cast<std::size_t>(reading.level);
  const int32_t length = m_levelSizes[j];
  return interpolate(m_levels[j].data(), length, m_padded[j].data(), kReadPad,
                     tapWindowAt(length, phase, reading.step, *m_readImpulse), *m_readImpulse);
}

double ResampledTable::read(double phase, double period) const
{
  const std::size_t j = static_cast<std::size_t>(levelFor(period));
  const int32_t length = m_levelSizes[j];
  return interpolate(m_levels[j].data(), length, m_padded[j].data(), kReadPad,
                     tapWindow(length, phase, period, *m_readImpulse), *m_readImpulse);
}

const ResampledTable& detail::buildBandLimitedSawTable()
{
  static const SharedWavetable shared(Shape::Saw);
  return shared.table;
}

const ResampledTable& detail::buildBandLimitedTriangleTable()
{
  static const SharedWavetable shared(Shape::Triangle);
  return shared.table;
}

const ResampledTable& detail::buildBandLimitedSquareTable()
{
  static const SharedWavetable shared(Shape::Square);
  return shared.table;
}

} // namespace syn
