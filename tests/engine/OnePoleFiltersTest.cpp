/*
 * Checks the one-pole low/high-pass filter, the DC remover and the envelope follower against
 * recursions and closed forms written out in the tests. The reference loops compute each sample
 * from the same input functions that drive the unit, so they must follow the same order: reset,
 * output, then state update. Filter state carries over from one render call to the next on the
 * same unit, and some tests rely on that while others build a new unit per case. Many cases repeat
 * for every block length to show that the state survives block boundaries.
 */
#include <array>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/units/OnePoleFilters.h"
#include "tests/engine/FilterTestUtil.h"
#include "tests/support/BlockLengths.h"

using namespace syn;
using namespace syn::test;

namespace {

using testsupport::kBlockLengths;

// Builds a filter whose cut-off is just `fc` as long as the modulation inputs stay unconnected,
// because "fc[x]" then reads 1. The state starts cleared.
std::unique_ptr<OnePoleLPUnit> makeOnePole(double fc, double sampleRate = 44100.0)
{
  auto f = std::make_unique<OnePoleLPUnit>("1p");
  f->setSampleRate(sampleRate);
  f->param(OnePoleLPUnit::kParamFc).setValue(fc);
  return f;
}

} // namespace

TEST(OnePoleFilters, PortsAndParameters)
{
  struct Case {
    std::shared_ptr<Unit> unit;
    const char* className;
    // Each list is in id order; the loops below use the id as the index, which is why the counts
    // are checked first with ASSERT.
    std::vector<const char*> params, inputs, outputs;
    std::vector<double> defaults;
  };
  for (const auto& c : std::vector<Case>{
           {std::make_shared<OnePoleLPUnit>("a"),
            "OnePoleLPUnit",
            {"fc"},
            {"in", "fc", "fc[x]", "rst"},
            {"LP", "HP"},
            {1.0}},
           {std::make_shared<DCRemoverUnit>("b"), "DCRemoverUnit", {"hp"}, {"in"}, {"out"}, {0.995}},
           {std::make_shared<FollowerUnit>("c"), "FollowerUnit", {"hp", "lp"}, {"in"}, {"out"}, {0.995, 0.01}},
       }) {
    Unit& u = *c.unit;
    EXPECT_EQ(u.className(), c.className);
    std::unique_ptr<Unit> copy(u.makeInstance());
    EXPECT_EQ(copy->className(), c.className);
    EXPECT_EQ(copy->name(), u.name());
    ASSERT_EQ(u.numParams(), static_cast<int>(c.params.size())) << c.className;
    for (int id = 0; id < u.numParams(); ++id) {
      EXPECT_EQ(u.param(id).name(), c.params[static_cast<std::size_t>(id)]);
      EXPECT_EQ(u.param(id).value(), c.defaults[static_cast<std::size_t>(id)]);
      EXPECT_EQ(u.param(id).precision(), 2);
    }
    ASSERT_EQ(u.numInputs(), static_cast<int>(c.inputs.size())) << c.className;
    for (int id = 0; id < u.numInputs(); ++id)
      EXPECT_EQ(u.inputs().nameOf(id), c.inputs[static_cast<std::size_t>(id)]);
    ASSERT_EQ(u.numOutputs(), static_cast<int>(c.outputs.size())) << c.className;
    for (int id = 0; id < u.numOutputs(); ++id)
      EXPECT_EQ(u.outputs().nameOf(id), c.outputs[static_cast<std::size_t>(id)]);
  }
  OnePoleLPUnit f("f");
  EXPECT_EQ(f.param(0).min(), 0.01);
  EXPECT_EQ(f.param(0).max(), 20000.0);
  EXPECT_EQ(f.param(0).skew(), 3.0);
  // An unconnected multiplier has to read 1; with 0 the cut-off would collapse to its lower limit.
  EXPECT_EQ(f.inputSample(OnePoleLPUnit::kInFcMul, 0), 1.0);
}

TEST(OnePoleFilters, OnePoleCoefficient)
{
  struct Case {
    double fcParam, fcIn, fcMul, fs, G, tolerance;
  };
  const double slow = std::tan(kPi * 0.01 / 44100.0);
  // The cut-off is (parameter + "fc") * "fc[x]", held between 0.01 and 20000 Hz, and the
  // coefficient is w / (1 + w) with w = tan(pi * fc / fs). At a quarter of the sample rate w is 1
  // and the result 0.5: 11025 of 44100 in the first row, (500 + 2500) * 4 = 12000 of 48000 in the
  // last. The row with 30000 asks for 31000 Hz and gets 20000.
  for (auto c : std::vector<Case>{
           {11025, 0, 1, 44100, 0.5, 1e-12}, // a quarter of the sample rate
           {1, 0, 1, 44100, 0.0000712, 5e-8},
           {1000, 0, 0, 44100, slow / (1 + slow), 1e-18}, // fc[x] 0: 0.01 Hz
           {1000, 30000, 1, 96000, std::tan(kPi * 20000.0 / 96000.0) / (1 + std::tan(kPi * 20000.0 / 96000.0)), 1e-12},
           {500, 2500, 4, 48000, 0.5, 1e-12},
       }) {
    auto f = makeOnePole(c.fcParam, c.fs);
    SignalSource fcIn([&](int) { return c.fcIn; }), fcMul([&](int) { return c.fcMul; });
    // One sample is rendered so that the coefficient reflects the parameter and both modulation
    // inputs before it is read.
    renderOutputs(*f, 1, 1, {{OnePoleLPUnit::kInFc, &fcIn}, {OnePoleLPUnit::kInFcMul, &fcMul}});
    EXPECT_NEAR(f->coefficient(), c.G, c.tolerance) << c.fcParam << " " << c.fcIn << " " << c.fs;
  }
}

TEST(OnePoleFilters, OnePoleFollowsTheReference)
{
  for (int block : kBlockLengths) {
    auto f = makeOnePole(200.0);
    auto x = [](int n) { return (n / 150) % 2 ? 1.0 : -0.5; };
    // Sweeps between 0 and 6000 Hz. With the 200 Hz parameter and a multiplier of at most 1.5 the
    // cut-off stays below 9300 Hz, so the upper limit is not reached in this test.
    auto fcIn = [](int n) { return 3000.0 * (1.0 + std::sin(n * 0.01)); };
    auto fcMul = [](int n) { return 1.0 + 0.5 * std::sin(n * 0.003); };
    auto rst = [](int n) { return (n / 97) % 2 ? 0.9 : 0.0; }; // falls by 0.9 every 194 samples
    SignalSource sx(x), sfc(fcIn), sfm(fcMul), sr(rst);
    const int total = 2000;
    const auto out = renderOutputs(*f, total, block,
                                   {{OnePoleLPUnit::kInIn, &sx},
                                    {OnePoleLPUnit::kInFc, &sfc},
                                    {OnePoleLPUnit::kInFcMul, &sfm},
                                    {OnePoleLPUnit::kInReset, &sr}});
    double s = 0.0, last = 0.0;
    for (int n = 0; n < total; ++n) {
      const double fc = std::min((200.0 + fcIn(n)) * fcMul(n), 20000.0);
      const double w = std::tan(kPi * fc / 44100.0);
      const double G = w / (1.0 + w);
      // The reset comes before the sample is computed, so the sample on which "rst" falls already
      // starts from zero state. `last` begins at 0, like the unit's own memory of the input.
      if (last - rst(n) > 0.5)
        s = 0.0;
      last = rst(n);
      // The state s is updated from the output, not from the input. With G = 0.5, s = 0 and x = 1
      // the low-pass gives 0.5 and s becomes 1, so the next sample gives 1.0. The high-pass is
      // what remains of the input.
      const double low = G * x(n) + (1.0 - G) * s;
      s = 2.0 * low - s;
      ASSERT_NEAR(out[OnePoleLPUnit::kOutLP][static_cast<std::size_t>(n)], low, 1e-12) << block << " " << n;
      ASSERT_NEAR(out[OnePoleLPUnit::kOutHP][static_cast<std::size_t>(n)], x(n) - low, 1e-12) << block << " " << n;
    }
  }
}

TEST(OnePoleFilters, OnePoleSlowDefaultAndResetEdges)
{
  // With the default 1 Hz a constant creeps into "LP" while "HP" starts at the input and decays.
  auto f = makeOnePole(1.0);
  SignalSource one([](int) { return 1.0; });
  const auto out = renderOutputs(*f, 44100, 64, {{OnePoleLPUnit::kInIn, &one}});
  EXPECT_NEAR(out[OnePoleLPUnit::kOutLP][0], 0.0000712, 5e-8);
  EXPECT_NEAR(out[OnePoleLPUnit::kOutHP][0], 1.0 - 0.0000712, 5e-8);
  EXPECT_NEAR(out[OnePoleLPUnit::kOutHP][44099], std::exp(-2.0 * kPi), 2e-3); // one time constant per 1/(2 pi) s
  for (std::size_t n = 1; n < out[0].size(); ++n)
    ASSERT_LT(out[OnePoleLPUnit::kOutHP][n], out[OnePoleLPUnit::kOutHP][n - 1]);

  // Only a fall of more than 0.5 on "rst" zeroes the state, on that very sample; notes do not.
  struct Case {
    double from, to;
    bool resets;
  };
  // The limit itself does not count: 0.5 to 0 leaves the state alone. Only the size of the fall
  // matters, not the level, so 3 to 2.4 resets.
  for (auto c : std::vector<Case>{{1, 0, true}, {0, 1, false}, {0.5, 0, false}, {0.6, 0, true}, {3, 2.4, true}})
    for (int block : kBlockLengths) {
      auto g = makeOnePole(1000.0);
      SignalSource r([&](int n) { return n < 100 ? c.from : c.to; });
      // The change on "rst" falls on sample 100, the last one rendered, so lp[100] shows the
      // effect on that very sample.
      const auto lp = renderOutputs(*g, 101, block, {{OnePoleLPUnit::kInIn, &one}, {OnePoleLPUnit::kInReset, &r}})[0];
      g->noteOn(60, 100);
      // Each render call reads its sources from sample 0 again. Reusing `r` in the 0 to 1 case
      // would start at 0 after a last value of 1 and cause a reset that is not under test, so the
      // final level is held instead.
      SignalSource held([&](int) { return c.to; });
      const double next =
          renderOutputs(*g, 1, 1, {{OnePoleLPUnit::kInIn, &one}, {OnePoleLPUnit::kInReset, &held}})[0][0];
      const double G = g->coefficient();
      // With the state at zero and the input at 1, the output is G * 1 + (1 - G) * 0, which is
      // exactly the coefficient.
      if (c.resets)
        EXPECT_NEAR(lp[100], G, 1e-15) << c.from << " -> " << c.to;
      else
        EXPECT_GT(lp[100], lp[99]) << c.from << " -> " << c.to;
      // Had the note start cleared the state, this sample would be G again; a further rise shows
      // that the state was kept.
      EXPECT_GT(next, lp[100]);
    }
}

TEST(OnePoleFilters, DCRemover)
{
  // Cleared state, constant 1 at "hp" 0.995: 0.9975, then 0.992513, decaying toward 0.
  for (int block : kBlockLengths) {
    DCRemoverUnit dc("dc");
    SignalSource one([](int) { return 1.0; });
    const auto out = renderOutput(dc, OnePoleLPUnit::kOutLP, 3000, block, {{DCRemoverUnit::kInIn, &one}});
    EXPECT_DOUBLE_EQ(out[0], 0.9975);
    EXPECT_NEAR(out[1], 0.992513, 5e-7);
    // Each output is 0.995 times the one before, because a constant input adds nothing after the
    // first sample.
    EXPECT_NEAR(out[2999], 0.9975 * std::pow(0.995, 2999), 1e-12);
  }
  struct Case {
    double R;
    std::function<double(double, double)> expected;
  };
  auto x = [](int n) { return std::sin(n * 0.3) + 0.25 * noiseAt(n) + 0.7; };
  // The two ends of the "hp" range have simple closed forms. At 1.0 the differences of successive
  // inputs add up to the input itself; at 0.0 nothing is remembered but the previous input, which
  // leaves half the difference. The sample before the first counts as 0.
  for (const auto& c : std::vector<Case>{{1.0, [](double now, double) { return now; }},
                                         {0.0, [](double now, double prev) { return (now - prev) / 2.0; }}})
    for (int block : kBlockLengths) {
      DCRemoverUnit dc("dc");
      dc.param(DCRemoverUnit::kParamHp).setValue(c.R);
      SignalSource s(x);
      const auto out = renderOutput(dc, DCRemoverUnit::kOutOut, 500, block, {{DCRemoverUnit::kInIn, &s}});
      for (int n = 0; n < 500; ++n)
        ASSERT_NEAR(out[static_cast<std::size_t>(n)], c.expected(x(n), n ? x(n - 1) : 0.0), 1e-9) << c.R << " " << n;
    }
}

TEST(OnePoleFilters, FollowerFollowsTheReference)
{
  struct Case {
    double hp, lp;
  };
  // The last two pairs are the extremes. With lp = 1 nothing is smoothed, and with lp = 0 the
  // envelope never leaves 0.
  for (auto c : std::vector<Case>{{0.995, 0.01}, {0.5, 0.2}, {0.0, 1.0}, {1.0, 0.0}})
    for (int block : kBlockLengths) {
      FollowerUnit follow("f");
      follow.param(FollowerUnit::kParamHp).setValue(c.hp);
      follow.param(FollowerUnit::kParamLp).setValue(c.lp);
      auto x = [](int n) { return (n < 700 ? 0.8 : 0.1) * std::sin(n * 0.2) + 0.3 * noiseAt(n); };
      SignalSource s(x);
      const auto out = renderOutput(follow, FollowerUnit::kOutOut, 1500, block, {{FollowerUnit::kInIn, &s}});
      double u = 0.0, e = 0.0;
      for (int n = 0; n < 1500; ++n) {
        // The change of u from one sample to the next is the DC remover's output in another form.
        // Its absolute value is smoothed by lp and the output is the square root. From rest with
        // hp = 0.5, lp = 0.2 and x = 1: next = 0.75, e = 0.15, output about 0.387.
        const double next = c.hp * u + (1.0 + c.hp) / 2.0 * x(n);
        e = c.lp * std::fabs(next - u) + (1.0 - c.lp) * e;
        u = next;
        ASSERT_NEAR(out[static_cast<std::size_t>(n)], std::sqrt(e), 1e-12) << c.hp << " " << c.lp << " " << n;
        ASSERT_GE(out[static_cast<std::size_t>(n)], 0.0);
      }
    }
  FollowerUnit quiet("q");
  EXPECT_EQ(peakOf({renderOutput(quiet, FollowerUnit::kOutOut, 100, 7)}), 0.0);
}

TEST(OnePoleFilters, DCRemoverAndFollowerClearAtNoteStart)
{
  SignalSource x([](int n) { return 0.5 + std::sin(n * 0.1); });
  std::vector<std::shared_ptr<Unit>> units{std::make_shared<DCRemoverUnit>("dc"), std::make_shared<FollowerUnit>("f")};
  for (auto& u : units) {
    const auto fresh = renderOutput(*u, 0, 5, 5, {{0, &x}});
    // The result is thrown away; these 300 samples only leave the unit with state that the note
    // start has to clear.
    renderOutput(*u, 0, 300, 64, {{0, &x}});
    u->noteOn(60, 100);
    // The source starts from its first sample again, so the input is identical and the comparison
    // can be exact.
    EXPECT_EQ(renderOutput(*u, 0, 5, 5, {{0, &x}}), fresh) << u->className();
  }
}

// 20 kHz lies above half of 32 kHz: the one-pole filter must keep its cut-off below that.
TEST(OnePoleFilters, StayBoundedAtTheTopOfTheRangeForLoudInputs)
{
  const double amplitude = 1000.0;
  // Half of each rate (16000, 11025 and 4000 Hz) lies below 20 kHz. Used unlimited at 32 kHz, 20
  // kHz would give w = tan(0.625 * pi) = -2.41 and G = 1.71; the state would then be multiplied by
  // 1 - 2G = -2.41 per sample and grow without bound.
  for (double fs : {32000.0, 22050.0, 8000.0})
    for (auto& signal : loudSignals(amplitude, 440.0, fs)) {
      SignalSource x(signal);
      auto f = makeOnePole(20000.0, fs);
      // The peak is taken over both outputs. "HP" is the input minus "LP" and can exceed the
      // input, hence the allowance of twice the amplitude.
      EXPECT_LT(peakOf(renderOutputs(*f, 20000, 64, {{OnePoleLPUnit::kInIn, &x}})), 2.0 * amplitude) << fs;
      // The same through the modulation inputs.
      auto g = makeOnePole(20000.0, fs);
      // Asks for (20000 + 1e6) * 7 Hz, over 7 MHz, so the limit has to be applied after the
      // modulation and not only to the parameter.
      SignalSource up([](int) { return 1e6; }), mul([](int) { return 7.0; });
      EXPECT_LT(peakOf(renderOutputs(
                    *g, 20000, 64,
                    {{OnePoleLPUnit::kInIn, &x}, {OnePoleLPUnit::kInFc, &up}, {OnePoleLPUnit::kInFcMul, &mul}})),
                2.0 * amplitude)
          << fs;
      std::vector<std::shared_ptr<Unit>> others{std::make_shared<DCRemoverUnit>("dc"),
                                                std::make_shared<FollowerUnit>("f")};
      for (auto& u : others) {
        u->setSampleRate(fs);
        // Parameter 0 is "hp" in both units. At 1.0 the previous state is kept in full, the
        // setting at which a build-up would show most.
        u->param(0).setValue(1.0);
        EXPECT_LT(peakOf(renderOutputs(*u, 20000, 64, {{0, &x}})), 2.0 * amplitude) << u->className();
      }
    }
}
