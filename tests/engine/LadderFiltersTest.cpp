/*
 * Checks two resonant four-stage ladder filters against models written out in this file.
 * ReferenceA and ReferenceB repeat the arithmetic one sample at a time, eight updates per sample,
 * and settledB() finds B's resting output by bisection. makeLadder() builds a filter and
 * renderOutputs() drives it through its inputs. A filter keeps its state from one render to the
 * next until noteOn() or setSampleRate() clears it, so most tests build a new filter per case.
 * Further tests cover the frequency response and how the output stays bounded for extreme inputs.
 */
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "engine/units/FastTanh.h"
#include "engine/units/LadderFilters.h"
#include "tests/engine/FilterTestUtil.h"
#include "tests/support/BlockLengths.h"

using namespace syn;
using namespace syn::test;

namespace {

using Base = LadderFilterBase;
enum class Kind { A, B };
const char* nameOf(Kind kind) { return kind == Kind::A ? "A" : "B"; }

// The returned filter belongs to the caller. Settings beyond the parameters' ranges, such as a
// resonance sum of 3, are reached through the inputs instead.
std::unique_ptr<Base> makeLadder(Kind kind, double fc, double res, double drv, double sampleRate = 44100.0)
{
  std::unique_ptr<Base> f;
  if (kind == Kind::A)
    f = std::make_unique<LadderFilterA>("a");
  else
    f = std::make_unique<LadderFilterB>("b");
  f->setSampleRate(sampleRate);
  f->param(Base::kParamFc).setValue(fc);
  f->param(Base::kParamRes).setValue(res);
  f->param(Base::kParamDrv).setValue(drv);
  return f;
}

// The negated comparison also catches NaN, which fails every comparison and so becomes 0.01, as
// negative values do. 25000 becomes 20000.
double clampedCutoff(double fc) { return !(fc >= 0.01) ? 0.01 : std::min(fc, 20000.0); }

// Direct transcription of the nonlinear ladder over one sample.
struct ReferenceA {
  // This must stay the first member, so that ReferenceA{fs} sets the rate and leaves the state at
  // zero.
  double fs;
  // V holds the stage values, dV their derivatives from the previous update, and tV the saturated
  // V / (2 VT). All zero is a consistent start because fastTanh(0) is 0.
  double V[4] = {}, dV[4] = {}, tV[4] = {};

  double step(double x, double fc, double k, double drive)
  {
    // Limiting the cutoff to fs keeps t at or below pi / 8. At fs 4000 a cutoff of 20000 would
    // make t about 1.96, and the factor 1 - t would turn g negative.
    fc = std::min(clampedCutoff(fc), fs);
    const double VT = 0.312;
    const double t = kPi * fc / (8.0 * fs);
    const double g = 4.0 * kPi * VT * fc * (1.0 - t) / (1.0 + t);
    // Half of one update's length, 1 / (8 fs). The sum of the new and the previous derivative
    // times this is the trapezoidal rule.
    const double h = 1.0 / (16.0 * fs);
    for (int n = 0; n < 8; ++n)
      for (int i = 0; i < 4; ++i) {
        // The first stage inverts, which is why A's output has the opposite sign to its input and
        // adding k * V[3] acts as negative feedback. V[3] here is still the value from the
        // previous update, while later stages read a tV[i - 1] already renewed in this one.
        // Changing that order changes the result.
        const double d =
            i == 0 ? -g * (fastTanh((drive * x + k * V[3]) / (2.0 * VT)) + tV[0]) : g * (tV[i - 1] - tV[i]);
        // dV[i] must be used here before the next line replaces it with the new derivative.
        V[i] += (d + dV[i]) * h;
        dV[i] = d;
        tV[i] = fastTanh(V[i] / (2.0 * VT));
      }
    return V[3];
  }
};

// Direct transcription of the linear ladder with its saturated input over one sample.
struct ReferenceB {
  double fs;
  // One memory value per one-pole stage, kept between samples.
  double s[4] = {};

  double step(double x, double fc, double k, double drive)
  {
    // The cap at 0.49 pi limits g to about 31.8. At fs 32000 a cutoff of 20000 gives an angle of
    // 0.625 pi, where the tangent is negative.
    const double g = std::tan(std::min(clampedCutoff(fc) * kPi / fs, 0.49 * kPi));
    const double G = g / (1.0 + g);
    const double b = 1.0 / (1.0 + g);
    // Each stage outputs G times its input plus b times its state, so the fourth gives G^4 v + S.
    // Solving the feedback loop for v divides by 1 + k G^4, which is this factor.
    const double a0 = 1.0 / (1.0 + k * std::pow(G, 4));
    double y = 0.0;
    for (int n = 0; n < 8; ++n) {
      // The part of the fourth stage's output that comes from the stored states alone. The first
      // state passes through three more stages and so carries G^3, the last carries none.
      const double S = std::pow(G, 3) * b * s[0] + G * G * b * s[1] + G * b * s[2] + b * s[3];
      // The factor 1 + k on the input makes up for the level the feedback takes away from slow
      // signals. The saturation sits after the loop is solved, so v stays within 1.
      double v = fastTanh((drive * x * (1.0 + k) - k * S) * a0);
      for (double& state : s) {
        // With G 0.5, input 1 and state 0, d is 0.5, the stage puts out 0.5 and its state becomes
        // 1. The output then serves as the next stage's input.
        const double d = (v - state) * G;
        v = d + state;
        state = v + d;
      }
      y = v;
    }
    return y;
  }
};

// Filter B's output for a held input: every stage holds the same v, which solves
// v = fastTanh((drive x (1 + k) - k (1 + G + G^2 + G^3) b v) a0). Found by bisection.
double settledB(double x, double fc, double k, double drive, double fs)
{
  // The angle is not capped as in ReferenceB, so fc has to lie well below half the sample rate.
  const double g = std::tan(fc * kPi / fs);
  const double G = g / (1.0 + g), b = 1.0 / (1.0 + g);
  const double a0 = 1.0 / (1.0 + k * std::pow(G, 4));
  // For k of 0 or more this falls as v rises, so it crosses zero once and a positive value means
  // the solution lies above v.
  auto residual = [&](double v) {
    return fastTanh((drive * x * (1.0 + k) - k * (1.0 + G + G * G + G * G * G) * b * v) * a0) - v;
  };
  // fastTanh never leaves -1 to 1, so the solution must lie in this interval. 200 halvings go far
  // beyond what a double can resolve.
  double lo = -1.0, hi = 1.0;
  for (int n = 0; n < 200; ++n) {
    const double mid = 0.5 * (lo + hi);
    (residual(mid) > 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

} // namespace

TEST(LadderFilters, PortsAndParameters)
{
  for (Kind kind : {Kind::A, Kind::B}) {
    auto f = makeLadder(kind, 10000, 0, 0);
    EXPECT_EQ(f->className(), kind == Kind::A ? "LadderFilterA" : "LadderFilterB");
    std::unique_ptr<Unit> copy(f->makeInstance());
    EXPECT_EQ(copy->className(), f->className());
    EXPECT_EQ(copy->name(), f->name());

    struct P {
      const char* name;
      double def, min, max, skew;
    };
    const std::array<P, 3> params{{{"fc", 10000, 0.01, 20000, 3}, {"res", 0, 0, 1, 1}, {"drv", 0, 0, 1, 1}}};
    // Defaults are read from a new instance, since makeLadder() has already set the parameters of
    // f.
    std::unique_ptr<Base> fresh(static_cast<Base*>(f->makeInstance()));
    ASSERT_EQ(fresh->numParams(), 3);
    for (int id = 0; id < 3; ++id) {
      const P& p = params[static_cast<std::size_t>(id)];
      EXPECT_EQ(fresh->param(id).name(), p.name);
      EXPECT_EQ(fresh->param(id).value(), p.def);
      EXPECT_EQ(fresh->param(id).min(), p.min);
      EXPECT_EQ(fresh->param(id).max(), p.max);
      EXPECT_EQ(fresh->param(id).skew(), p.skew);
      EXPECT_EQ(fresh->param(id).precision(), 2);
    }
    struct In {
      const char* name;
      double def;
    };
    const std::array<In, 5> inputs{{{"in", 0}, {"fc", 0}, {"fc[x]", 1}, {"res", 0}, {"drv", 0}}};
    ASSERT_EQ(f->numInputs(), 5);
    for (int id = 0; id < 5; ++id) {
      EXPECT_EQ(f->inputs().nameOf(id), inputs[static_cast<std::size_t>(id)].name);
      // With nothing connected an input reads its default, so "fc[x]" must be 1 for the cutoff to
      // pass unchanged.
      EXPECT_EQ(f->inputSample(id, 0), inputs[static_cast<std::size_t>(id)].def);
    }
    ASSERT_EQ(f->numOutputs(), 1);
    EXPECT_EQ(f->outputs().nameOf(0), "out");
  }
}

TEST(LadderFilters, SettleOnAHeldInput)
{
  // The columns become k = 3.9 * (res + resIn) and drive = 1 + 3 * (drv + drvIn). res 0.5 gives k
  // 1.95, so A settles at -0.1 / 2.95 = -0.0339. drv 1 with drvIn 0.5 gives drive 5.5, which shows
  // that the sum is not cut back to 1.
  struct Case {
    Kind kind;
    double res, drv, resIn, drvIn, x, settled, tolerance;
  };
  const double fs = 44100.0, fc = 1000.0;
  // A settles exactly where every stage's derivative vanishes: out = -drive x / (1 + k).
  auto a = [](double k, double drive, double x) { return -drive * x / (1.0 + k); };
  auto b = [&](double k, double drive, double x) { return settledB(x, fc, k, drive, fs); };
  for (auto c : std::vector<Case>{
           {Kind::A, 0, 0, 0, 0, 0.1, -0.1, 1e-9},
           {Kind::A, 0.5, 0, 0, 0, 0.1, -0.0339, 5e-5},
           {Kind::A, 0.5, 0, 0, 0, 0.1, a(1.95, 1, 0.1), 1e-9},
           {Kind::A, 0, 1, 0, 0, 0.1, a(0, 4, 0.1), 1e-9},              // "drv" 1 quadruples the input
           {Kind::A, 0.2, 1, 0.3, 0.5, 0.05, a(1.95, 5.5, 0.05), 1e-9}, // inputs add to the parameters
           {Kind::A, 0.5, 0, 0, 0, 0.5, a(1.95, 1, 0.5), 1e-9},         // off the linear part of the stages
           {Kind::B, 0, 0, 0, 0, 0.1, 0.098922, 5e-7},
           {Kind::B, 0.5, 0, 0, 0, 0.1, 0.099634, 5e-7},
           {Kind::B, 1, 0, 0, 0, 0.1, 0.099779, 5e-7},
           {Kind::B, 0, 0, 0, 0, 0.1, fastTanh(0.1), 1e-12},
           {Kind::B, 0, 1, 0, 0, 0.1, fastTanh(0.4), 1e-12},
           {Kind::B, 0.2, 1, 0.3, 0.5, 0.05, b(1.95, 5.5, 0.05), 1e-12},
           {Kind::B, 0.5, 0, 0, 0, -0.7, b(1.95, 1, -0.7), 1e-12},
       })
    for (int block : testsupport::kBlockLengths) {
      auto f = makeLadder(c.kind, fc, c.res, c.drv, fs);
      SignalSource x([&](int) { return c.x; }), resIn([&](int) { return c.resIn; }),
          drvIn([&](int) { return c.drvIn; });
      // 6000 samples are about 0.14 s, long enough for the last one to count as settled.
      const auto out =
          renderOutputs(*f, 6000, block, {{Base::kInIn, &x}, {Base::kInRes, &resIn}, {Base::kInDrv, &drvIn}})[0];
      EXPECT_NEAR(out.back(), c.settled, c.tolerance)
          << nameOf(c.kind) << " res " << c.res << " drv " << c.drv << " x " << c.x << " block " << block;
    }
}

TEST(LadderFilters, SilentWithNothingConnectedAndRestartAtNoteStart)
{
  for (Kind kind : {Kind::A, Kind::B}) {
    auto f = makeLadder(kind, 1000, 0.5, 0);
    EXPECT_EQ(peakOf(renderOutputs(*f, 300, 7)), 0.0) << nameOf(kind);

    SignalSource held([](int) { return 0.1; });
    // The silent render before this left the state at zero, so these samples are what a new filter
    // gives.
    const auto fresh = renderOutputs(*f, 20, 20, {{Base::kInIn, &held}})[0];
    renderOutputs(*f, 500, 64, {{Base::kInIn, &held}});
    // The 500 samples before this leave the stages charged. An exact match with fresh proves that
    // the note start clears all of it.
    f->noteOn(60, 100);
    EXPECT_EQ(renderOutputs(*f, 20, 20, {{Base::kInIn, &held}})[0], fresh) << nameOf(kind);
    renderOutputs(*f, 500, 64, {{Base::kInIn, &held}});
    // Setting the rate it already has must clear the state as well.
    f->setSampleRate(44100.0);
    EXPECT_EQ(renderOutputs(*f, 20, 20, {{Base::kInIn, &held}})[0], fresh) << nameOf(kind);
  }
}

TEST(LadderFilters, FollowTheReferenceUnderAudioRateModulation)
{
  for (Kind kind : {Kind::A, Kind::B})
    for (double fs : {44100.0, 32000.0})
      for (int block : testsupport::kBlockLengths) {
        auto f = makeLadder(kind, 2000, 0.7, 0.2, fs);
        // The signals depend on n alone, so the filter and its reference can be given the same
        // values whatever the block length.
        auto x = [](int n) { return 0.6 * std::sin(n * 0.04) + 0.4 * noiseAt(n); };
        // With the base of 2000 the sum runs from -10000 to 14000, and the multiplier takes it
        // past 20000 at times, so both ends of the cutoff clamp are exercised.
        auto fcIn = [](int n) { return 12000.0 * std::sin(n * 0.002); };
        auto fcMul = [](int n) { return 1.0 + 0.6 * std::sin(n * 0.013); };
        auto resIn = [](int n) { return 0.5 * std::sin(n * 0.005); }; // k swings from 0.78 to 4.68
        auto drvIn = [](int n) { return 0.5 + 0.5 * std::sin(n * 0.017); };
        SignalSource sx(x), sfc(fcIn), sfm(fcMul), sri(resIn), sdi(drvIn);
        const int total = 3000;
        const auto out = renderOutputs(*f, total, block,
                                       {{Base::kInIn, &sx},
                                        {Base::kInFc, &sfc},
                                        {Base::kInFcMul, &sfm},
                                        {Base::kInRes, &sri},
                                        {Base::kInDrv, &sdi}})[0];
        // The references start from zero for each run, just like the new filter.
        ReferenceA refA{fs};
        ReferenceB refB{fs};
        for (int n = 0; n < total; ++n) {
          // The input is added to the parameter before the multiplication; the other order would
          // give a different cutoff.
          const double fc = (2000.0 + fcIn(n)) * fcMul(n);
          const double k = 3.9 * (0.7 + resIn(n));
          const double drive = 1.0 + 3.0 * (0.2 + drvIn(n));
          const double want = kind == Kind::A ? refA.step(x(n), fc, k, drive) : refB.step(x(n), fc, k, drive);
          ASSERT_NEAR(out[static_cast<std::size_t>(n)], want, 1e-9)
              << nameOf(kind) << " fs " << fs << " block " << block << " sample " << n;
        }
      }
}

// Eight updates per sample of a coefficient made for the plain rate put B's corner near 8 fc.
TEST(LadderFilters, BCornerSitsNearEightTimesTheCutoff)
{
  const double fs = 44100.0, fc = 100.0;
  auto gainAt = [&](double hz) {
    auto f = makeLadder(Kind::B, fc, 0, 0, fs);
    // An amplitude of 0.01 stays where fastTanh is practically a straight line, so a gain can be
    // measured at all.
    SignalSource x([&](int n) { return 0.01 * std::sin(2.0 * kPi * hz * n / fs); });
    const auto out = renderOutputs(*f, 44100, 64, {{Base::kInIn, &x}})[0];
    double peak = 0.0;
    // The first half second is skipped, so that the filter's start-up does not count as a peak.
    for (std::size_t n = 22050; n < out.size(); ++n)
      peak = std::max(peak, std::fabs(out[n]));
    return peak / fastTanh(0.01); // the input saturation's small-signal gain is its slope at 0
  };
  // Four one-pole stages of corner fc0 give |H| = (1 + (f / fc0)^2)^-2.
  const double corner = 8.0 * fc;
  for (double hz : {400.0, 800.0, 1600.0}) {
    // This gives 0.64 at 400 Hz, 0.25 at 800 Hz and 0.04 at 1600 Hz.
    const double expected = std::pow(1.0 + (hz / corner) * (hz / corner), -2.0);
    EXPECT_NEAR(gainAt(hz), expected, 0.05 * expected + 0.01) << hz;
  }
}

// At rates where 20 kHz lies near or above half the sample rate, the top of the cut-off range,
// full resonance, self-oscillation and heavy drive must all stay finite and bounded.
TEST(LadderFilters, StayBoundedAtTheTopOfTheRangeForLoudInputs)
{
  const double amplitude = 1000.0;
  struct Case {
    // res 1 with resIn 2 makes k 11.7, three times the parameter's top, and res 0 with resIn -0.2
    // makes it negative, -0.78.
    double res, drv, resIn;
  };
  for (Kind kind : {Kind::A, Kind::B})
    for (double fs : {32000.0, 11025.0, 4000.0})
      for (auto c : std::vector<Case>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 2}, {0, 1, -0.2}})
        for (auto& signal : loudSignals(amplitude, 440.0, fs)) {
          auto f = makeLadder(kind, 20000, c.res, c.drv, fs);
          SignalSource x(signal), resIn([&](int) { return c.resIn; });
          const double peak = peakOf(renderOutputs(*f, 20000, 64, {{Base::kInIn, &x}, {Base::kInRes, &resIn}}));
          // The saturations bound both whatever the input's level: A's stages stop rising where
          // fastTanh reaches 1 (V near 105), B's stages follow an input of at most 1.
          EXPECT_LT(peak, kind == Kind::A ? 160.0 : 32.0)
              << nameOf(kind) << " fs " << fs << " res " << c.res << " drv " << c.drv << " res in " << c.resIn;
        }
}

// A resonance input of any size drives A into saturation; it never turns a silent filter's
// output into NaN (the voice would be dropped and fall silent).
TEST(LadderFilters, AHugeResonanceInputStaysFinite)
{
  const double inf = std::numeric_limits<double>::infinity();
  // 3.9 * 1.7e308 is beyond the largest double, so k itself becomes infinite, and infinity times a
  // stage still at 0 is NaN. 3.9 * 3e307 is finite but overflows once multiplied by a stage above
  // about 1.5.
  for (double resIn : {1e300, 3e307, 1.7e308, inf, -3e307, -inf})
    for (int block : {1, 64}) {
      auto f = makeLadder(Kind::A, 1000, 0.5, 0);
      SignalSource x([](int n) { return 0.5 * std::sin(0.01 * n); }), res([&](int) { return resIn; });
      const auto out = renderOutputs(*f, 2000, block, {{Base::kInIn, &x}, {Base::kInRes, &res}})[0];
      for (double v : out)
        ASSERT_TRUE(std::isfinite(v)) << resIn << " block " << block;
      EXPECT_LT(peakOf({out}), 160.0) << resIn;
    }
}
