/*
 * Checks the band-limited tables from the impulse they are built with up to the samples an
 * oscillator reads. The impulse tables are compared with fixed points, the base waveforms with
 * directly summed series, and the smaller levels and the reads with a slow interpolation written
 * out here. The order follows the way the data is made: two impulses, a base table, its levels,
 * then a read that picks a level by period. The later tests cover edge cases such as wrapped
 * phases, odd periods and taps at the very end of the impulse, and compare the instruction sets
 * bit by bit.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/units/Wavetables.h"
#include "tests/engine/InstructionSetUtil.h"

using namespace syn;

namespace {

// Zero is handled apart because the quotient would be 0 / 0 there; 1 is its limit.
double sincOf(double u) { return u == 0.0 ? 1.0 : std::sin(kPi * u) / (kPi * u); }

/// A slow restatement of the interpolation: index arithmetic by modulo, impulse points past
/// the end read as the last point.
double referenceInterpolate(const std::vector<double>& x, double phase, double period, const BlimpTable& impulse)
{
  const int L = static_cast<int>(x.size());
  const int M = impulse.size();
  // Reads the impulse between two points by linear interpolation. Both indices are held at M - 1,
  // so an offset in or past the last interval never reads outside the table.
  auto h = [&](double o) {
    const double fl = std::floor(o);
    const int a = std::min(static_cast<int>(fl), M - 1);
    const int b = std::min(a + 1, M - 1);
    return (1.0 - (o - fl)) * impulse.data()[a] + (o - fl) * impulse.data()[b];
  };
  // In C++ the remainder of a negative number is negative, so L is added before the second modulo:
  // index -1 in a table of 64 becomes 63.
  auto at = [&](long k) { return x[static_cast<std::size_t>(((k % L) + L) % L)]; };
  while (phase >= 1.0)
    phase -= 1.0;
  while (phase < 0.0)
    phase += 1.0;
  const double R = impulse.resolution();
  // The step between taps, in impulse points. Once the period is shorter than the table, the step
  // shrinks with it, which widens the impulse over more samples and lowers its cutoff. For L = 64,
  // a period of 32 and a resolution of 2048, the step is 1024 instead of 2048.
  const double D = period / L >= 1.0 ? R : R * period / L;
  const double p = phase * L;
  const long i = static_cast<long>(p);
  // Distances from the read position to its left and right neighbours. With 64 samples, phase 0.13
  // and a full step of 2048, p is 8.32, so hL is about 655 and hR about 1393.
  const double hL = (p - i) * D, hR = D - hL;
  const long n = static_cast<long>((M - hR) / D);
  double acc = 0.0, wsum = 0.0;
  for (long k = 0; k < n; ++k) {
    acc += h(hL + k * D) * at(i - k) + h(hR + k * D) * at(i + 1 + k);
    wsum += h(hL + k * D) + h(hR + k * D);
  }
  // The loop takes taps in pairs and is bounded by the right side, so one more tap may still fit.
  // At phase 0 with the lookup impulse and a step of 2048, n is 9 and the left offset is 18432,
  // just below the limit of 18433, so the left side gets a tenth tap.
  if (hL + n * D < M - D) {
    acc += h(hL + n * D) * at(i - n);
    wsum += h(hL + n * D);
  } else if (hR + n * D < M - D) {
    acc += h(hR + n * D) * at(i + 1 + n);
    wsum += h(hR + n * D);
  }
  // Dividing by the sum of the weights makes a constant table read back as that constant, however
  // many taps were used.
  return acc / wsum;
}

std::vector<double> levelOf(const ResampledTable& t, int j) { return t.level(j); }

std::vector<double> baseOf(const ResampledTable& t) { return std::vector<double>(t.data(), t.data() + t.size()); }

} // namespace

// Pins down both impulses. Each holds one side only, taps / 2 samples of 2048 points plus the end
// point: 10 * 2048 + 1 = 20481 for the lookup table and 100 * 2048 + 1 = 204801 for the other. The
// tolerance is relative, as the values fall from 1 to below 0.00001.
TEST(BlimpTables, ShapesAndReferencePoints)
{
  const BlimpTable& lookup = lookupBlimpTable();
  const BlimpTable& build = buildBlimpTable();
  EXPECT_EQ(lookup.size(), 20481);
  EXPECT_EQ(lookup.taps(), 20);
  EXPECT_EQ(build.size(), 204801);
  EXPECT_EQ(build.taps(), 200);
  EXPECT_EQ(lookup.resolution(), 2048);
  EXPECT_EQ(build.resolution(), 2048);

  struct Case {
    const BlimpTable* table;
    int point;
    double value;
  };
  for (auto c : std::vector<Case>{{&lookup, 0, 1.0},
                                  {&lookup, 1024, 0.771275},
                                  {&lookup, 2048, 0.274396},
                                  {&lookup, 4096, -0.182610},
                                  {&lookup, 20480, -0.0000708609},
                                  {&build, 0, 1.0},
                                  {&build, 2048, 0.139169},
                                  {&build, 102400, -0.00208790},
                                  {&build, 204755, -0.00000673114}})
    EXPECT_NEAR(c.table->data()[c.point], c.value, 5e-6 * std::fabs(c.value)) << c.table->taps() << " " << c.point;
  for (int i = 204756; i <= 204800; ++i)
    ASSERT_EQ(build.data()[i], 0.0) << i;

  // The window shared by both: each table divided by its sinc.
  struct WindowCase {
    const BlimpTable* table;
    double x, w;
  };
  for (auto c : std::vector<WindowCase>{{&lookup, 0.05, 0.99202},
                                        {&lookup, 0.2, 0.87757},
                                        {&build, 0.5, 0.40584},
                                        {&build, 0.75, 0.09278},
                                        {&lookup, 1.0, 0.00184},
                                        {&build, 0.2, 0.87757}}) {
    // The position x is a fraction of the half width, so x = 0.2 is point 4096 in one table and
    // 40960 in the other. Dividing by the sinc leaves the window, which must be 0.87757 in both.
    const double span = c.table->taps() / 2.0;
    const int point = static_cast<int>(std::lround(c.x * span * 2048));
    const double cutoff = c.table == &lookup ? 0.7625 : 0.875;
    EXPECT_NEAR(c.table->data()[point] / sincOf(cutoff * point / 2048.0), c.w, 1e-5) << c.x;
  }
  // Zero crossings every 2048 / cutoff points.
  EXPECT_LT(lookup.data()[2685] * lookup.data()[2687], 0.0);
  EXPECT_LT(build.data()[2340] * build.data()[2341], 0.0);
}

// Sums 1023 harmonics for each sample, the highest count that stays below half of the 2048
// samples, and scales by the largest magnitude as the tables do. The terms take no captures, so
// they convert to the plain function pointer in Case.
TEST(ResampledTable, BaseTablesHoldTheirSeries)
{
  struct Case {
    const ResampledTable* table;
    double (*term)(int k, double x);
  };
  // With these alternating signs the sum rises from 0 like x / 2 and jumps in the middle of the
  // table, not at its start. That is why samples 1023 and 1025 are checked for opposite signs
  // below.
  auto sawTerm = [](int k, double x) { return (k % 2 ? 1.0 : -1.0) * std::sin(k * x) / k; };
  auto triTerm = [](int k, double x) {
    return k % 2 ? ((k - 1) / 2 % 2 ? -1.0 : 1.0) * std::sin(k * x) / (double(k) * k) : 0.0;
  };
  auto sqrTerm = [](int k, double x) { return k % 2 ? std::sin(k * x) / k : 0.0; };
  for (auto c : std::vector<Case>{{&bandLimitedSawTable(), sawTerm},
                                  {&bandLimitedTriangleTable(), triTerm},
                                  {&bandLimitedSquareTable(), sqrTerm}}) {
    ASSERT_EQ(c.table->size(), 2048);
    std::vector<double> ref(2048);
    double peak = 0.0;
    for (int n = 0; n < 2048; ++n) {
      for (int k = 1; k <= 1023; ++k)
        ref[n] += c.term(k, 2.0 * kPi * n / 2048);
      peak = std::max(peak, std::fabs(ref[n]));
    }
    double worst = 0.0, tableMax = 0.0;
    for (int n = 0; n < 2048; ++n) {
      worst = std::max(worst, std::fabs(c.table->data()[n] - ref[n] / peak));
      tableMax = std::max(tableMax, std::fabs(c.table->data()[n]));
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(tableMax, 1.0);
  }
  const double* tri = bandLimitedTriangleTable().data();
  EXPECT_NEAR(tri[0], 0.0, 1e-15);
  EXPECT_NEAR(tri[512], 1.0, 1e-15);
  EXPECT_NEAR(tri[1024], 0.0, 1e-15);
  EXPECT_NEAR(tri[1536], -1.0, 1e-15);
  const double* saw = bandLimitedSawTable().data();
  EXPECT_NEAR(saw[0], 0.0, 1e-15);
  EXPECT_NEAR(saw[1024], 0.0, 1e-15);
  EXPECT_GT(saw[1023], 0.5);
  EXPECT_LT(saw[1025], -0.5);
  // A quarter of the way in, the series is near pi / 4 = 0.785, while the overshoot beside the
  // jump peaks near 1.85. Scaled by that peak, the value comes to about 0.424.
  EXPECT_NEAR(saw[512], 0.42418, 1e-5);
}

// Each level has half the samples of the one before, from 2048 down to 64, and level 0 is the base
// table itself. The smaller levels are interpolated from the base with the long impulse and then
// stretched so that their extremes are -1 and 1 again.
TEST(ResampledTable, LevelsKeepFewerHarmonicsAndTheBaseExtremes)
{
  const ResampledTable& saw = bandLimitedSawTable();
  ASSERT_EQ(saw.levelCount(), 6);
  EXPECT_EQ(saw.levelSizes(), (std::vector<int32_t>{2048, 1024, 512, 256, 128, 64}));
  EXPECT_EQ(levelOf(saw, 0), baseOf(saw));

  // Before rescaling, the build impulse leaves the lower levels' peaks below 1.
  struct PeakCase {
    int level;
    double peak;
  };
  for (auto c : std::vector<PeakCase>{{1, 0.98480}, {5, 0.95984}}) {
    const int s = 2048 >> c.level;
    double peak = -2.0;
    for (int m = 0; m < s; ++m)
      peak = std::max(peak, blimpInterpolate(saw.data(), 2048, double(m) / s, s, buildBlimpTable()));
    EXPECT_NEAR(peak, c.peak, 1e-5) << c.level;
  }
  // One level checked point by point against the slow interpolation, then rescaled.
  {
    std::vector<double> raw;
    for (int m = 0; m < 64; ++m)
      raw.push_back(referenceInterpolate(baseOf(saw), m / 64.0, 64, buildBlimpTable()));
    const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
    // Maps the lowest raw value to -1 and the highest to 1. With extremes of -0.96 and 0.96, a raw
    // 0.48 becomes -1 + 1.44 * 2 / 1.92 = 0.5.
    for (int m = 0; m < 64; ++m)
      EXPECT_NEAR(saw.level(5)[m], -1.0 + (raw[m] - *lo) * 2.0 / (*hi - *lo), 1e-12) << m;
  }
  for (const ResampledTable* t : {&bandLimitedSawTable(), &bandLimitedTriangleTable(), &bandLimitedSquareTable()})
    for (int j = 0; j < 6; ++j) {
      const auto [lo, hi] = std::minmax_element(t->level(j).begin(), t->level(j).end());
      EXPECT_NEAR(*lo, -1.0, 1e-12) << j;
      EXPECT_NEAR(*hi, 1.0, 1e-12) << j;
    }
}

TEST(ResampledTable, ReadChoosesTheLevelByPeriod)
{
  const ResampledTable& saw = bandLimitedSawTable();
  // Phase 0.25 falls exactly on sample 512, yet the result differs slightly from the stored
  // 0.42418: the lookup impulse is not zero one sample away, so neighbours contribute as well.
  EXPECT_NEAR(saw.read(0.25, 4000.0), 0.42445, 1e-5);
  struct Case {
    double period;
    int level;
  };
  // The level is the smallest one that still has at least as many samples as the period. A period
  // of 1024 fits level 1 exactly, 1024.1 needs level 0, and 100 needs the 128 samples of level 4.
  // Periods beyond either end of the range use the first or the last level.
  for (auto c : std::vector<Case>{{4000, 0},
                                  {2048, 0},
                                  {2047.9, 0},
                                  {1024.1, 0},
                                  {1024, 1},
                                  {1023.9, 1},
                                  {513, 1},
                                  {512, 2},
                                  {100.2, 4},
                                  {100, 4},
                                  {64, 5},
                                  {2, 5},
                                  {1.5, 5}}) {
    EXPECT_EQ(saw.levelFor(c.period), c.level) << c.period;
    for (double phase : {0.0, 0.13, 0.4999, 0.5, 0.77}) {
      const double expected = referenceInterpolate(saw.level(c.level), phase, c.period, lookupBlimpTable());
      EXPECT_NEAR(saw.read(phase, c.period), expected, 1e-12) << c.period << " " << phase;
    }
  }
  // Neighbouring levels differ near the jump, so the choice above is visible in the values.
  const double fromLevel0 = blimpInterpolate(saw.level(0).data(), 2048, 0.49, 1024, lookupBlimpTable());
  EXPECT_GT(std::fabs(saw.read(0.49, 1024) - fromLevel0), 1e-4);

  // These phases are exact in binary, so wrapping them loses nothing and the results can be
  // compared for equality.
  for (double period : {4000.0, 300.0, 37.0, 2.0}) {
    EXPECT_EQ(saw.read(1.0, period), saw.read(0.0, period));
    EXPECT_EQ(saw.read(-0.25, period), saw.read(0.75, period));
    EXPECT_EQ(saw.read(3.5, period), saw.read(0.5, period));
  }
}

// Covers reads whose answer is known without a reference, then a case where a tap lands at the
// very end of the impulse, then inputs outside the normal range.
TEST(BlimpInterpolate, ConstantTablesReadBackAndTheLastTapStaysInsideTheImpulse)
{
  const std::vector<double> constant(256, 0.7);
  for (double period : {4000.0, 256.0, 100.0, 9.5, 2.0})
    for (double phase : {0.0, 0.001, 0.3, 0.99999, -0.4, 7.25})
      EXPECT_NEAR(blimpInterpolate(constant.data(), 256, phase, period, lookupBlimpTable()), 0.7, 1e-12);

  const double data[] = {0.25, 0.25, 0.25, 0.25};
  ResampledTable flat(data, 4, &lookupBlimpTable(), &buildBlimpTable());
  EXPECT_EQ(flat.levelCount(), 1);
  EXPECT_NEAR(flat.read(0.3, 10.0), 0.25, 1e-12);

  // With a 64-sample table and a period of 20480.5 / 11 / 32 samples, the impulse step is
  // 1861.86 points; when the right neighbour's offset is below half a point the last loop tap
  // falls in the final impulse interval. The impulse is copied to a buffer of its exact size so
  // that a read past it shows under the address sanitizer.
  const BlimpTable& lookup = lookupBlimpTable();
  const std::vector<double> exact(lookup.data(), lookup.data() + lookup.size());
  const BlimpTable tight(exact.data(), lookup.taps(), lookup.resolution());
  const std::vector<double> level(bandLimitedSawTable().level(5));
  const double period = 20480.5 / 11.0 / 32.0;
  // At f = 0.9999 the right offset is about 0.19 points, so the loop runs 11 times. Its last left
  // tap lies at 20480.5 - 0.19, about 20480.31, past the last point at index 20480, and
  // interpolating there must not reach for index 20481.
  for (double f : {0.9999, 0.99995, 0.99999}) {
    const double phase = (10.0 + f) / 64.0;
    const double v = blimpInterpolate(level.data(), 64, phase, period, tight);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(v, referenceInterpolate(level, phase, period, lookup), 1e-12) << f;
  }
  // Periods an oscillator never produces still give a bounded, finite read.
  for (double period : {0.0, -5.0, std::nan(""), 1e-9})
    EXPECT_TRUE(std::isfinite(bandLimitedSawTable().read(0.3, period))) << period;
  EXPECT_TRUE(std::isfinite(bandLimitedSawTable().read(std::nan(""), 100.0)));
}

// The taps are summed by code compiled for each vector instruction set; every copy this processor
// can run reads the same samples to the bit (the tests above check the one it runs by default).
TEST(ResampledTable, EveryInstructionSetReadsTheSameSamples)
{
  // The values jump about from sample to sample, so a tap taken from the wrong place would change
  // the result. The odd length of 97 does not divide evenly into vector widths.
  std::vector<double> ramp(97);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = std::sin(0.37 * static_cast<double>(i * i));
  // Visits the same periods and phases in the same order on each call, so the results of two
  // instruction sets line up entry by entry.
  auto reads = [&] {
    std::vector<double> v;
    for (const ResampledTable* table : {&bandLimitedSawTable(), &bandLimitedSquareTable(), &bandLimitedTriangleTable()})
      for (double period : {4000.0, 1024.0, 517.3, 100.0, 37.5, 9.5, 2.0, 1.5})
        for (double phase = -0.5; phase < 1.5; phase += 0.0173)
          v.push_back(table->read(phase, period));
    // Windows that wrap around a table with no padding.
    for (double period : {4000.0, 97.0, 60.0, 9.5})
      for (double phase = 0.0; phase < 1.0; phase += 0.011)
        v.push_back(
            blimpInterpolate(ramp.data(), static_cast<int32_t>(ramp.size()), phase, period, lookupBlimpTable()));
    return v;
  };
  std::vector<double> narrowest;
  for (InstructionSet set : syn::test::runnableInstructionSets()) {
    const syn::test::InstructionSetScope scope(set);
    const std::vector<double> v = reads();
    // The first set in the list supplies the reference, and the later ones are compared with it.
    if (narrowest.empty()) {
      narrowest = v;
      continue;
    }
    // An ASSERT, because the memcmp below takes its length from v and would read too far if the
    // reference were shorter.
    ASSERT_EQ(v.size(), narrowest.size());
    EXPECT_EQ(std::memcmp(v.data(), narrowest.data(), v.size() * sizeof(double)), 0) << syn::test::nameOf(set);
  }
}
