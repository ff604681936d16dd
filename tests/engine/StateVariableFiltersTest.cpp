/*
 * Checks the classic and trapezoidal state variable filters against known coefficients and a
 * separate sample-by-sample model. A test builds a filter through makeFilter, sets its cut-off and
 * resonance, feeds signal sources into its inputs and renders all four outputs, indexed LP, BP, N,
 * HP. Reference computes the expected samples with no notion of blocks, so agreement at several
 * block lengths also shows that block borders leave no trace. Further tests cover port order,
 * clearing of the memory and bounded output at low sample rates.
 */
#include <array>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/units/StateVariableFilters.h"
#include "tests/engine/FilterTestUtil.h"
#include "tests/support/BlockLengths.h"

using namespace syn;
using namespace syn::test;

namespace {

using Svf = StateVariableFilter;
using Tsvf = TrapStateVariableFilter;

enum class Kind { Classic, Trap };

// Both kinds come back as the base type, so one test body can run over either through the same
// port and parameter ids.
std::unique_ptr<Svf> makeFilter(Kind kind, double sampleRate = 44100.0)
{
  std::unique_ptr<Svf> f;
  if (kind == Kind::Classic)
    f = std::make_unique<Svf>("svf");
  else
    f = std::make_unique<Tsvf>("tsvf");
  f->setSampleRate(sampleRate);
  return f;
}

const char* nameOf(Kind kind) { return kind == Kind::Classic ? "SVF" : "TSVF"; }

// The sine table is 1024 points of one period, read with linear interpolation.
double tableSine(double phase)
{
  // The whole part of b picks the table point and the fraction blends it with the next. For 10 kHz
  // at 44.1 kHz the phase is 10000 / 705600, so b is about 14.51 and points 14 and 15 mix almost
  // equally.
  const double b = phase * 1024.0;
  const double i = std::floor(b);
  return (1.0 - (b - i)) * std::sin(2.0 * kPi * i / 1024.0) + (b - i) * std::sin(2.0 * kPi * (i + 1.0) / 1024.0);
}

// A direct transcription of both filters over one sample, outputs indexed by id (LP, BP, N, HP).
struct Reference {
  Kind kind;
  double fs;
  // State carried from sample to sample, starting at rest like a new filter. Only the trapezoidal
  // branch uses prev, the previous input.
  double low = 0.0, band = 0.0, prev = 0.0;

  std::array<double, 4> step(double x, double fcSum, double fcMul, double resParam, double resIn, double resMul)
  {
    double fc = fcSum * fcMul;
    // The negated comparison sends NaN to the lower limit too, which a plain fc < 0.01 test would
    // let through. The resonance below is guarded the same way.
    fc = !(fc >= 0.01) ? 0.01 : std::min(fc, 20000.0);
    double r = resMul * resParam + resIn;
    r = !(r >= 0.0) ? 0.0 : std::min(r, 1.0);
    // Resonance 0 gives damping 1 and resonance 1 gives 0.1, so q never reaches zero and some
    // damping always remains.
    const double q = 1.0 / (1.0 + 9.0 * r);
    if (kind == Kind::Classic) {
      // Eight substeps per sample make the angle pi * fc / (8 * fs), which is a table phase of fc
      // / (16 * fs). Capping fc at fs limits the phase to 1/16, so f stays at or below 2 sin(pi /
      // 8), about 0.765.
      const double f = 2.0 * tableSine(std::min(fc, fs) / (16.0 * fs));
      double high = 0.0;
      for (int k = 0; k < 8; ++k) {
        // The order matters: high needs the new low but the old band, and band then needs the new
        // high. The returned high therefore predates the last band update.
        low += f * band;
        high = x - low - q * band;
        band += f * high;
      }
      return {low, band, high + low, high};
    }
    // The tangent has its pole at pi / 2. With fc = 20000 and fs = 4000 the angle would be 0.625
    // pi, past the pole, so it is held at 0.49 pi.
    const double g = std::tan(std::min(kPi * fc / (8.0 * fs), 0.49 * kPi));
    const double d = 1.0 / (1.0 + g * (g + q));
    for (int k = 0; k < 8; ++k) {
      // Both new states are solved from the old pair, so band must not be overwritten before l is
      // computed. In the first substep x + prev joins two neighbouring samples; in the other seven
      // the input is held and the sum is 2x.
      const double b = ((x + prev - 2.0 * low - (g + q) * band) * g + band) * d;
      const double l = ((g * (x + prev) + 2.0 * band - (g - q) * low) * g + low) * d;
      band = b;
      low = l;
      prev = x;
    }
    // The outputs come from the final states, so the notch equals low plus high exactly as in the
    // classic branch.
    return {low, band, x - q * band, x - q * band - low};
  }
};

} // namespace

TEST(StateVariableFilters, PortsKeepTheirIds)
{
  for (Kind kind : {Kind::Classic, Kind::Trap}) {
    auto f = makeFilter(kind);
    EXPECT_EQ(f->className(), kind == Kind::Classic ? "StateVariableFilter" : "TrapStateVariableFilter");
    std::unique_ptr<Unit> copy(f->makeInstance());
    EXPECT_EQ(copy->className(), f->className());
    EXPECT_EQ(copy->name(), f->name());

    const std::array<const char*, 4> outputs{"LP", "BP", "N", "HP"};
    ASSERT_EQ(f->numOutputs(), 4);
    for (int id = 0; id < 4; ++id)
      EXPECT_EQ(f->outputs().nameOf(id), outputs[static_cast<std::size_t>(id)]) << nameOf(kind);

    struct In {
      const char* name;
      double def;
    };
    // The additive inputs default to 0 and the multiplying ones to 1, so an unconnected filter
    // follows its parameters alone.
    const std::array<In, 5> inputs{{{"in", 0}, {"fc", 0}, {"fc[x]", 1}, {"res", 0}, {"res[x]", 1}}};
    ASSERT_EQ(f->numInputs(), 5);
    for (int id = 0; id < 5; ++id) {
      EXPECT_EQ(f->inputs().nameOf(id), inputs[static_cast<std::size_t>(id)].name);
      EXPECT_EQ(f->inputSample(id, 0), inputs[static_cast<std::size_t>(id)].def);
    }

    ASSERT_EQ(f->numParams(), 2);
    EXPECT_EQ(f->param(0).name(), "fc");
    EXPECT_EQ(f->param(0).value(), 10000.0);
    EXPECT_EQ(f->param(0).min(), 0.01);
    EXPECT_EQ(f->param(0).max(), 20000.0);
    EXPECT_EQ(f->param(0).skew(), 3.0);
    EXPECT_EQ(f->param(0).precision(), 2);
    EXPECT_EQ(f->param(1).name(), "res");
    EXPECT_EQ(f->param(1).value(), 0.0);
    EXPECT_EQ(f->param(1).max(), 1.0);
  }
}

TEST(StateVariableFilters, SilentWithNothingConnectedAndSettlesOnAConstant)
{
  for (Kind kind : {Kind::Classic, Kind::Trap})
    for (int block : testsupport::kBlockLengths) {
      auto f = makeFilter(kind);
      EXPECT_EQ(peakOf(renderOutputs(*f, 200, block)), 0.0) << nameOf(kind);

      SignalSource one([](int) { return 1.0; });
      const auto out = renderOutputs(*f, 2000, block, {{Svf::kInIn, &one}});
      // Once the states stop moving, band must be 0 and low must equal the input, which leaves
      // nothing for the high-pass.
      const std::array<double, 4> settled{1.0, 0.0, 1.0, 0.0}; // LP, BP, N, HP
      for (int id = 0; id < 4; ++id)
        EXPECT_NEAR(out[static_cast<std::size_t>(id)].back(), settled[static_cast<std::size_t>(id)], 1e-9)
            << nameOf(kind) << " output " << id << " block " << block;
    }
}

TEST(StateVariableFilters, CoefficientsAndDamping)
{
  struct Case {
    Kind kind;
    double fcParam, resParam, fcIn, fcMul, resIn, resMul, coefficient, damping, tolerance;
  };
  const double slowSvf = 2.0 * tableSine(0.01 / (16.0 * 44100.0));
  const double topTsvf = std::tan(kPi * 20000.0 / (8.0 * 44100.0));
  // The cut-off is (parameter + "fc") * "fc[x]", so the last row gives (500 + 500) * 2 = 2000 Hz.
  // Damping is 1 / (1 + 9r): the row with "res[x]" at 0 leaves r = 0.3 and gives 1 / 3.7.
  for (auto c : std::vector<Case>{
           // The table's interpolation sits about 1e-6 below the exact 2 sin(pi fc / 8 fs).
           {Kind::Classic, 10000, 0, 0, 1, 0, 1, 0.177860, 1.0, 2e-6},
           {Kind::Trap, 10000, 0, 0, 1, 0, 1, 0.089284, 1.0, 5e-7},
           {Kind::Trap, 10000, 1, 0, 1, 0, 1, 0.089284, 0.1, 5e-7},
           {Kind::Trap, 10000, 0.8, 0, 1, 0.5, 1, 0.089284, 0.1, 5e-7},       // r = 1.3 clamps to 1
           {Kind::Trap, 10000, 0.8, 0, 1, 0.3, 0, 0.089284, 1.0 / 3.7, 5e-7}, // "res[x]" scales the parameter only
           {Kind::Classic, 10000, 0, 0, 1, -2, 1, 0.177860, 1.0, 2e-6},
           {Kind::Classic, 10000, 0, 0, 0, 0, 1, slowSvf, 1.0, 1e-18},  // fc[x] 0: fc = 0.01 Hz
           {Kind::Trap, 10000, 0, 30000, 1, 0, 1, topTsvf, 1.0, 1e-12}, // fc clamps to 20000
           {Kind::Trap, 500, 0, 500, 2, 0, 1, std::tan(kPi * 2000.0 / 352800.0), 1.0, 1e-15},
       }) {
    auto f = makeFilter(c.kind);
    f->param(Svf::kParamFc).setValue(c.fcParam);
    f->param(Svf::kParamRes).setValue(c.resParam);
    SignalSource fcIn([&](int) { return c.fcIn; }), fcMul([&](int) { return c.fcMul; });
    SignalSource resIn([&](int) { return c.resIn; }), resMul([&](int) { return c.resMul; });
    renderOutputs(*f, 3, 3,
                  {{Svf::kInFc, &fcIn}, {Svf::kInFcMul, &fcMul}, {Svf::kInRes, &resIn}, {Svf::kInResMul, &resMul}});
    EXPECT_NEAR(f->coefficient(), c.coefficient, c.tolerance) << nameOf(c.kind) << " " << c.fcIn;
    EXPECT_NEAR(f->damping(), c.damping, 1e-12) << nameOf(c.kind) << " " << c.resIn;
  }
}

TEST(StateVariableFilters, FollowTheReferenceUnderAudioRateModulation)
{
  for (Kind kind : {Kind::Classic, Kind::Trap})
    for (double fs : {44100.0, 32000.0})
      for (int block : testsupport::kBlockLengths) {
        auto f = makeFilter(kind, fs);
        f->param(Svf::kParamFc).setValue(3000.0);
        f->param(Svf::kParamRes).setValue(0.6);
        auto x = [](int n) { return std::sin(n * 0.05) + 0.5 * noiseAt(n); };
        // The modulation is wide enough to reach the clamps. Near sample 1571 the cut-off sum is
        // about -11000 and falls to 0.01 Hz, near sample 714 the product is about 22000 and is
        // held at 20000. Resonance reaches about 1.36 near sample 224 and is held at 1.
        auto fcIn = [](int n) { return 14000.0 * std::sin(n * 0.003); };
        auto fcMul = [](int n) { return 1.0 + 0.5 * std::sin(n * 0.011); };
        auto resIn = [](int n) { return 0.5 * std::sin(n * 0.007); };
        auto resMul = [](int n) { return 1.0 + std::sin(n * 0.002); };
        SignalSource sx(x), sfc(fcIn), sfm(fcMul), sri(resIn), srm(resMul);
        const int total = 3000;
        const auto out = renderOutputs(*f, total, block,
                                       {{Svf::kInIn, &sx},
                                        {Svf::kInFc, &sfc},
                                        {Svf::kInFcMul, &sfm},
                                        {Svf::kInRes, &sri},
                                        {Svf::kInResMul, &srm}});
        Reference ref{kind, fs};
        for (int n = 0; n < total; ++n) {
          // The model must step once for every sample in order, since its state has to run
          // alongside the filter's.
          const auto want = ref.step(x(n), 3000.0 + fcIn(n), fcMul(n), 0.6, resIn(n), resMul(n));
          for (std::size_t id = 0; id < 4; ++id)
            ASSERT_NEAR(out[id][static_cast<std::size_t>(n)], want[id], 1e-9)
                << nameOf(kind) << " fs " << fs << " block " << block << " output " << id << " sample " << n;
        }
      }
}

TEST(StateVariableFilters, NoteStartSilencesTheMemory)
{
  for (Kind kind : {Kind::Classic, Kind::Trap}) {
    auto f = makeFilter(kind);
    f->param(Svf::kParamFc).setValue(800.0);
    SignalSource x([](int n) { return std::sin(n * 0.1); });
    // The first render starts from empty memory and is the pattern for the later ones. The 300
    // samples between leave energy in the filter, so exact equality holds only if the restart
    // clears all of it.
    const auto fresh = renderOutputs(*f, 5, 5, {{Svf::kInIn, &x}});
    renderOutputs(*f, 300, 64, {{Svf::kInIn, &x}});
    f->noteOn(60, 100);
    const auto restarted = renderOutputs(*f, 5, 5, {{Svf::kInIn, &x}});
    EXPECT_EQ(restarted, fresh) << nameOf(kind);

    renderOutputs(*f, 300, 64, {{Svf::kInIn, &x}});
    // Setting the sample rate clears the memory too, even when the rate is the one already in use.
    f->setSampleRate(44100.0);
    EXPECT_EQ(renderOutputs(*f, 5, 5, {{Svf::kInIn, &x}}), fresh) << nameOf(kind);
  }
}

// At rates where 20 kHz lies near or above the Nyquist frequency of the held input, the top of the
// cut-off range must neither blow up the classic integrator nor reach the tangent's pole.
TEST(StateVariableFilters, StayBoundedAtTheTopOfTheRangeForLoudInputs)
{
  const double amplitude = 1000.0;
  for (Kind kind : {Kind::Classic, Kind::Trap})
    for (double fs : {32000.0, 11025.0, 8000.0, 4000.0})
      for (double res : {0.0, 1.0})
        for (auto& signal : loudSignals(amplitude, 440.0, fs)) {
          auto f = makeFilter(kind, fs);
          f->param(Svf::kParamFc).setValue(20000.0);
          f->param(Svf::kParamRes).setValue(res);
          SignalSource x(signal);
          // The limit of 20 times the amplitude leaves room for resonance at damping 0.1, while a
          // diverging integrator would pass it within the 20000 samples.
          const double peak = peakOf(renderOutputs(*f, 20000, 64, {{Svf::kInIn, &x}}));
          EXPECT_LT(peak, 20.0 * amplitude) << nameOf(kind) << " fs " << fs << " res " << res;
        }
}
