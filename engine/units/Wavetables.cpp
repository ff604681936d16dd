#include "engine/units/Wavetables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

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
constexpr std::array<double, 6> kWindowLogCoefficients{
    -3.2014442002352976, -1.667060004315791, 2.7070585763240786,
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

double blimpInterpolate(const double* x, int32_t length, double phase, double period, const BlimpTable& impulse)
{
  const double* h = impulse.data();
  const int32_t m = impulse.size();
  const double resolution = impulse.resolution();

  phase = wrapUnit(phase);
  // When an output cycle is shorter than the table, stretch the impulse so that its cut-off
  // follows the output rate. A period that is zero, negative or not a number would make the tap
  // count unbounded: keep the step at one impulse point at least.
  const double ratio = period / length;
  double d = ratio < 1.0 ? resolution * ratio : resolution;
  if (!(d >= 1.0))
    d = 1.0;

  const double p = phase * length;
  const int32_t i = static_cast<int32_t>(p);
  const double f = p - i;
  const double hL = f * d;
  const double hR = d - hL;
  const int32_t n = m > hR ? static_cast<int32_t>((m - hR) / d) : 0;

  // The wrapped phase puts i inside the table, or (rounded up) just at its end.
  int32_t left = i < length ? i : i % length;
  int32_t right = i + 1 < length ? i + 1 : (i + 1) % length;
  double acc = 0.0;
  double wsum = 0.0;
  double kd = 0.0; // k as a double, counted exactly
  for (int32_t k = 0; k < n; ++k, kd += 1.0) {
    const double wl = impulseAt(h, m, hL + kd * d);
    const double wr = impulseAt(h, m, hR + kd * d);
    acc += wl * x[left] + wr * x[right];
    wsum += wl + wr;
    left = left == 0 ? length - 1 : left - 1;
    right = right == length - 1 ? 0 : right + 1;
  }
  const double hLast = hL + n * d;
  const double hRLast = hR + n * d;
  if (hLast < m - d) {
    const double wl = impulseAt(h, m, hLast);
    acc += wl * x[left];
    wsum += wl;
  } else if (hRLast < m - d) {
    const double wr = impulseAt(h, m, hRLast);
    acc += wr * x[right];
    wsum += wr;
  }
  return acc / wsum;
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
}

int32_t ResampledTable::levelFor(double period) const
{
  // floor(-log2(period / size)) limited to the levels: level j holds periods up to size / 2^j.
  int32_t j = 0;
  while (j + 1 < m_levelCount && period <= static_cast<double>(m_size) / (1 << (j + 1)))
    ++j;
  return j;
}

double ResampledTable::read(double phase, double period) const
{
  const int32_t j = levelFor(period);
  return blimpInterpolate(m_levels[static_cast<std::size_t>(j)].data(), m_levelSizes[static_cast<std::size_t>(j)],
                          phase, period, *m_readImpulse);
}

const ResampledTable& bandLimitedSawTable()
{
  static const SharedWavetable shared(Shape::Saw);
  return shared.table;
}

const ResampledTable& bandLimitedTriangleTable()
{
  static const SharedWavetable shared(Shape::Triangle);
  return shared.table;
}

const ResampledTable& bandLimitedSquareTable()
{
  static const SharedWavetable shared(Shape::Square);
  return shared.table;
}

} // namespace syn
