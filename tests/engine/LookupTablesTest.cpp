/*
 * Compares the shared tables and simple wave shapes with known values, at table points, between
 * them and at the edges where an index could run over. Values between points are checked against
 * linear interpolation and not the true curve, as that is what the lookups return. The fast lookup
 * without guards must agree exactly with the guarded one. The last suite pins down fastTanh, which
 * the ladder filter tests use as their own saturation.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/units/LookupTables.h"

using namespace syn;

TEST(LookupTables, PitchToFrequency)
{
  // Pitches below -128 or above 256 read the end values, and NaN reads the low end. The tolerance
  // of 0 at 69 demands exactly 440.
  struct Case {
    double pitch, hz, tolerance;
  };
  for (auto c : std::vector<Case>{{69, 440.0, 0.0},
                                  {60, 261.6256, 1e-4},
                                  {0, 8.1758, 1e-4},
                                  {127, 12543.85, 1e-2},
                                  {69.05, 441.2744, 1e-4},
                                  {-200, 0.00502972, 1e-8},
                                  {-128, 0.00502972, 1e-8},
                                  {256, 21602471.57, 1e-2},
                                  {300, 21602471.57, 1e-2},
                                  {std::nan(""), 0.00502972, 1e-8}})
    EXPECT_NEAR(pitchToFrequency(c.pitch), c.hz, c.tolerance) << c.pitch;
  // Between table points the value is the linear mean, not the exact curve.
  const double mean = 0.5 * (440.0 + 440.0 * std::pow(2.0, 0.1 / 12.0));
  // 69.05 lies halfway between table points 0.1 apart. The mean is about 441.2744 where the exact
  // curve gives 441.2726.
  EXPECT_DOUBLE_EQ(pitchToFrequency(69.05), mean);
}

TEST(LookupTables, SineTableWrapsBothWays)
{
  const NormalTable& sine = sineTable();
  EXPECT_EQ(sine.size(), 1024);
  // 0.25 * 1024 is 256, a table point, so no interpolation error enters.
  EXPECT_NEAR(sine.lookup(0.25), 1.0, 1e-15);
  EXPECT_NEAR(sine.lookup(1.25), 1.0, 1e-15);
  EXPECT_NEAR(sine.lookup(-0.25), -1.0, 1e-15);
  // 0.999 * 1024 is 1022.976, so the value lies between the last two points with weight 0.976 on
  // the upper one.
  const double b = 0.999 * 1024;
  const double f = b - 1022;
  EXPECT_DOUBLE_EQ(sine.lookup(0.999), (1 - f) * sine.data()[1022] + f * sine.data()[1023]);
  // 0.9995 * 1024 is 1023.488, past the last point, so the upper neighbour has to be point 0.
  const double b2 = 0.9995 * 1024 - 1023;
  EXPECT_DOUBLE_EQ(sine.lookup(0.9995), (1 - b2) * sine.data()[1023] + b2 * sine.data()[0]);
  // Adding 1 to so small a negative phase rounds to exactly 1, which would point one past the
  // table's end.
  EXPECT_TRUE(std::isfinite(sine.lookup(-1e-18)));
  // Broken or far-away phases answer at once.
  for (double x : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e9 + 0.25})
    EXPECT_TRUE(std::isfinite(sine.lookup(x))) << x;
  EXPECT_NEAR(sine.lookup(1e6 + 0.25), 1.0, 1e-6);
  // One check covers all three shapes, since a NaN or infinite term cannot lead to a finite sum.
  for (double x : {std::nan(""), 1e300, -1e300})
    EXPECT_TRUE(std::isfinite(naiveSaw(x) + naiveTriangle(x) + naiveSquare(x))) << x;
  EXPECT_EQ(&sineTable(), &sine);
}

TEST(LookupTables, InRangeLookupMatchesTheGuardedOne)
{
  // Oscillators read their [0, 1.25] phases without the guards: the values must not change.
  const NormalTable& sine = sineTable();
  const double n = sine.size();
  std::vector<double> xs{0.0,
                         -0.0,
                         1.0,
                         0.25,
                         1.25,
                         2.0,
                         15.5,
                         std::nextafter(1.0, 0.0),
                         std::nextafter(1.0, 2.0),
                         std::nextafter(16.0, 0.0),
                         1023.5 / n,
                         1024.5 / n};
  // The phases cover 0 to 2 in steps of 1e-4. The small extra term, up to 6e-7, shifts them off
  // that regular grid.
  for (int k = 0; k < 20000; ++k)
    xs.push_back(k * (2.0 / 20000) + 1e-7 * (k % 7));
  for (double x : xs)
    EXPECT_EQ(sine.lookupInRange(x), sine.lookup(x)) << x;
  // A table whose size is not a power of two, where a product can round onto its end.
  const double points[3] = {0.5, -1.0, 2.0};
  const NormalTable three(points, 3);
  for (double x : {std::nextafter(2.0, 0.0), std::nextafter(1.0, 0.0), 1.0 / 3.0, 2.0 / 3.0, 5.0, 0.1})
    EXPECT_EQ(three.lookupInRange(x), three.lookup(x)) << x;
}

TEST(LookupTables, NaiveShapes)
{
  // The table fixes which side each jump belongs to: the square is still high at 0.5, while the
  // saw has already dropped to -1 there. The negative phase -0.25 reads as 0.75, halfway down the
  // triangle.
  struct Case {
    double (*shape)(double);
    double phase, value;
  };
  for (auto c : std::vector<Case>{{naiveSquare, 0.5, 1.0},
                                  {naiveSquare, 0.5001, -1.0},
                                  {naiveSaw, 0.5, -1.0},
                                  {naiveSaw, 0.25, 0.5},
                                  {naiveSaw, 1.25, 0.5},
                                  {naiveTriangle, 0.0, -1.0},
                                  {naiveTriangle, 0.5, 1.0},
                                  {naiveTriangle, -0.25, 0.0},
                                  {naiveSquare, 0.0, 1.0}})
    EXPECT_DOUBLE_EQ(c.shape(c.phase), c.value) << c.phase;
}

TEST(LookupTables, TempoDivisionsSpellTheirBeats)
{
  // Both sizes are asserted first because the loop indexes the two lists together.
  ASSERT_EQ(tempoSyncNames().size(), 18u);
  ASSERT_EQ(tempoSyncBeats().size(), 18u);
  for (std::size_t i = 0; i < 18; ++i) {
    const std::string& name = tempoSyncNames()[i];
    const auto slash = name.find('/');
    // A name with a slash is read as a quotient, so "1/4" would be 0.25; one without is read as a
    // plain number. The match with the beats is exact.
    const double value = slash == std::string::npos
                             ? std::stod(name)
                             : std::stod(name.substr(0, slash)) / std::stod(name.substr(slash + 1));
    EXPECT_EQ(value, tempoSyncBeats()[i]) << name;
  }
  EXPECT_EQ(waveformNames(), (std::vector<std::string>{"Saw", "Sine", "Tri", "Square"}));
}

#include "engine/units/FastTanh.h"

TEST(FastTanh, MatchesItsKnownValuesAndStaysNearTanh)
{
  EXPECT_NEAR(fastTanh(1.0), 0.761695, 1e-6);
  EXPECT_NEAR(fastTanh(0.1), 0.098922, 1e-6);
  EXPECT_EQ(fastTanh(0.0), 0.0);
  double worst = 0.0;
  // Rounding in x adds up over the steps, but does no harm because both functions are compared at
  // the same x.
  for (double x = -10.0; x <= 10.0; x += 0.001) {
    EXPECT_EQ(fastTanh(-x), -fastTanh(x));
    worst = std::max(worst, std::fabs(fastTanh(x) - std::tanh(x)));
  }
  // This gap to std::tanh is far wider than the ladder tests' tolerances, so their references must
  // call fastTanh too.
  EXPECT_LT(worst, 0.00085);
  EXPECT_NEAR(fastTanh(1e6), 1.0, 1e-9);
  // Squaring 1e300 already overflows a double, yet the result must be exactly 1 and not NaN.
  for (double huge : {1e45, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(fastTanh(huge), 1.0) << huge;
    EXPECT_EQ(fastTanh(-huge), -1.0) << huge;
  }
}
