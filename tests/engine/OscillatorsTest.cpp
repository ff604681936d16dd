#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "engine/units/LookupTables.h"
#include "engine/units/NoiseUnit.h"
#include "engine/units/Oscillators.h"
#include "tests/engine/OscTestUtil.h"

using namespace syn;
using syn::test::kBlockLengths;
using syn::test::namesById;
using syn::test::renderOutputs;
using syn::test::SignalSource;

namespace {

/// An oscillator on the plain base whose frequency and waveform value the test sets.
class FixedOscillator : public OscillatorUnit {
public:
  explicit FixedOscillator(double hz, double waveform = 0.0) : OscillatorUnit("fixed"), m_waveform(waveform)
  {
    m_frequency = hz;
  }
  std::string className() const override { return "FixedOscillator"; }
  Unit* makeInstance() const override { return new FixedOscillator(m_frequency, m_waveform); }
  void processBlock() override
  {
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
      tick();
      setOutputSample(kOutOut, m_sampleIndex, scaled(m_waveform));
    }
  }

private:
  double m_waveform;
};

/// A tuned oscillator whose waveform is its phase.
class TunedProbe : public TunedOscillatorUnit {
public:
  TunedProbe() : TunedOscillatorUnit("tuned") {}
  std::string className() const override { return "TunedProbe"; }
  Unit* makeInstance() const override { return new TunedProbe(); }
  void processBlock() override
  {
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
      tick();
      setOutputSample(kOutOut, m_sampleIndex, scaled(m_phase));
    }
  }
};

std::vector<double> renderPhase(Unit& unit, int total, int blockLength,
                                std::vector<std::pair<int, SignalSource*>> inputs = {})
{
  return renderOutputs(unit, total, blockLength, std::move(inputs))[OscillatorUnit::kOutPhase];
}

} // namespace

TEST(OscillatorUnit, PortsAndParametersSitAtTheirIds)
{
  TunedProbe osc;
  EXPECT_EQ(namesById(osc.outputs()), (std::vector<std::string>{"out", "ph"}));
  EXPECT_EQ(namesById(osc.parameters()), (std::vector<std::string>{"gain", "phase", "unipolar", "semi", "oct"}));
  EXPECT_EQ(namesById(osc.inputs()), (std::vector<std::string>{"g[x]", "ph", "sync", "pitch"}));
  struct Case { int id; int type; double def, min, max; int precision; };
  for (auto c : std::vector<Case>{{0, ParameterRecord::Double, 1, 0, 1, 2},
                                  {1, ParameterRecord::Double, 0, 0, 1, 2},
                                  {2, ParameterRecord::Bool, 0, 0, 1, 0},
                                  {3, ParameterRecord::Double, 0, -12, 12, 2},
                                  {4, ParameterRecord::Int, 0, -3, 3, 0}}) {
    const ParameterRecord& p = osc.param(c.id);
    EXPECT_EQ(p.dataType(), c.type) << c.id;
    EXPECT_EQ(p.defaultValue(), c.def) << c.id;
    EXPECT_EQ(p.min(), c.min) << c.id;
    EXPECT_EQ(p.max(), c.max) << c.id;
    EXPECT_EQ(p.precision(), c.precision) << c.id;
    EXPECT_EQ(p.unitType(), ParameterRecord::None) << c.id;
  }
  struct InputCase { int id; double def; };
  for (auto c : std::vector<InputCase>{{0, 1.0}, {1, 0.0}, {2, 0.0}, {3, 0.0}})
    EXPECT_EQ(osc.inputs()[c.id].defaultValue, c.def) << c.id;
}

TEST(TunedOscillatorUnit, PitchComesFromOctaveInputAndSemitones)
{
  {
    TunedProbe osc; // all defaults, nothing connected, 44100 Hz
    renderPhase(osc, 1, 1);
    EXPECT_EQ(osc.pitch(), 0.0);
    EXPECT_NEAR(osc.frequency(), 8.1758, 1e-4);
    EXPECT_NEAR(osc.period(), 5393.96, 1e-2);
    EXPECT_DOUBLE_EQ(osc.step(), 1.0 / osc.period());
  }
  struct Case { double oct, semi, pitchIn, pitch; };
  for (auto c : std::vector<Case>{{1, -12, 60, 60},    // octave and semitones cancel
                                  {0, 0.5, 60, 60.5},  // a quarter-tone
                                  {2.6, 0, 0, 36},     // an integer parameter counts rounded
                                  {-3, -12, 10, -38},
                                  {0, 0, 69, 69}}) {
    TunedProbe osc;
    osc.param(TunedOscillatorUnit::kParamOct).setValue(c.oct);
    osc.param(TunedOscillatorUnit::kParamSemi).setValue(c.semi);
    SignalSource pitch([&](int) { return c.pitchIn; });
    renderPhase(osc, 3, 1, {{TunedOscillatorUnit::kInPitch, &pitch}});
    EXPECT_DOUBLE_EQ(osc.pitch(), c.pitch) << c.oct << " " << c.semi;
    EXPECT_DOUBLE_EQ(osc.frequency(), pitchToFrequency(c.pitch));
    EXPECT_DOUBLE_EQ(osc.period(), std::max(44100.0 / pitchToFrequency(c.pitch), 2.0));
  }
}

TEST(OscillatorUnit, PhaseAdvancesContinuouslyAcrossBlocks)
{
  struct Case { double hz, phaseParam, phaseIn; };
  for (auto c : std::vector<Case>{{441.0, 0.0, 0.0}, {1000.0, 0.3, 0.0}, {100.0, 0.0, 0.25}, {100.0, 0.0, 1.25},
                                  {100.0, 0.5, -0.75}, {5.0, 1.0, 0.0}}) {
    for (int block : kBlockLengths) {
      FixedOscillator osc(c.hz);
      osc.param(OscillatorUnit::kParamPhase).setValue(c.phaseParam);
      SignalSource ph([&](int) { return c.phaseIn; });
      const auto phase = renderPhase(osc, 300, block, {{OscillatorUnit::kInPhase, &ph}});
      for (int n = 0; n < 300; ++n) {
        const double expected = test::fractionalPart((n + 1) * c.hz / 44100.0 + c.phaseParam + c.phaseIn);
        ASSERT_LT(test::phaseDistance(phase[n], expected), 1e-9) << c.hz << " block " << block << " n " << n;
        ASSERT_GE(phase[n], 0.0);
        ASSERT_LT(phase[n], 1.0);
      }
    }
  }
}

TEST(OscillatorUnit, PeriodAndStepBounds)
{
  struct Case { double hz, period, step; };
  for (auto c : std::vector<Case>{{30000.0, 2.0, 0.5}, {22050.0, 2.0, 0.5}, {-100.0, 2.0, 0.5},
                                  {4410.0, 10.0, 0.1}, {0.0, 0.0, 0.0}}) {
    FixedOscillator osc(c.hz);
    renderPhase(osc, 4, 4);
    EXPECT_DOUBLE_EQ(osc.period(), c.period) << c.hz;
    EXPECT_DOUBLE_EQ(osc.step(), c.step) << c.hz;
  }
  // At frequency 0 the phase stands at the offset.
  FixedOscillator still(0.0);
  still.param(OscillatorUnit::kParamPhase).setValue(0.4);
  for (double p : renderPhase(still, 10, 7))
    EXPECT_DOUBLE_EQ(p, 0.4);
}

TEST(OscillatorUnit, SyncRestartsOnFallsOfMoreThanHalf)
{
  // 4410 Hz: step 0.1. The sync signal holds `before` until sample 5, then `after`.
  struct Case { double before, after; bool restarts; };
  for (auto c : std::vector<Case>{{1.0, 0.0, true}, {0.8, 0.2, true}, {0.0, 1.0, false}, {1.0, 0.5, false},
                                  {0.0, -0.6, true}}) {
    for (int block : kBlockLengths) {
      FixedOscillator osc(4410.0);
      SignalSource sync([&](int n) { return n < 5 ? c.before : c.after; });
      const auto phase = renderPhase(osc, 12, block, {{OscillatorUnit::kInSync, &sync}});
      for (int n = 0; n < 12; ++n) {
        // The sync signal's first sample is compared with the last sync of 0.
        const bool firstFall = 0.0 - c.before > 0.5;
        const int restartAt = c.restarts ? 5 : (firstFall ? 0 : -1);
        const double expected = restartAt >= 0 && n >= restartAt ? 0.1 * (n - restartAt + 1) : 0.1 * (n + 1);
        ASSERT_LT(test::phaseDistance(phase[n], expected), 1e-9) << c.before << "->" << c.after << " n " << n;
      }
    }
  }
}

TEST(OscillatorUnit, GainAndUnipolarScaleTheWaveform)
{
  struct Case { double waveform, gain, gainIn; bool unipolar; double out; };
  for (auto c : std::vector<Case>{{-1.0, 1.0, 1.0, true, 0.0},  {1.0, 1.0, 1.0, true, 1.0},
                                  {0.0, 1.0, 1.0, true, 0.5},   {-1.0, 1.0, 1.0, false, -1.0},
                                  {0.5, 0.5, 1.0, false, 0.25}, {1.0, 0.5, 0.5, true, 0.25},
                                  {-1.0, 0.8, 2.0, true, 0.0},  {1.0, 1.0, 0.0, false, 0.0}}) {
    FixedOscillator osc(100.0, c.waveform);
    osc.param(OscillatorUnit::kParamGain).setValue(c.gain);
    osc.param(OscillatorUnit::kParamUnipolar).setValue(c.unipolar ? 1.0 : 0.0);
    SignalSource g([&](int) { return c.gainIn; });
    const auto outputs = renderOutputs(osc, 5, 3, {{OscillatorUnit::kInGain, &g}});
    for (double out : outputs[OscillatorUnit::kOutOut])
      EXPECT_DOUBLE_EQ(out, c.out) << c.waveform << " " << c.gain << " " << c.gainIn << " " << c.unipolar;
  }
}

TEST(OscillatorUnit, NotesRestartPitchedOscillatorsOnly)
{
  TunedProbe tuned;
  FixedOscillator free(1000.0);
  renderPhase(tuned, 10, 10);
  renderPhase(free, 10, 10);
  ASSERT_GT(tuned.basePhase(), 0.0);
  tuned.noteOn(60, 100);
  free.noteOn(60, 100);
  EXPECT_EQ(tuned.basePhase(), 0.0);
  EXPECT_NEAR(free.basePhase(), 10 * 1000.0 / 44100.0, 1e-12);
  // A sample-rate change clears the state of both.
  free.setSampleRate(48000.0);
  EXPECT_EQ(free.basePhase(), 0.0);
  EXPECT_NEAR(renderPhase(free, 1, 1)[0], 1000.0 / 48000.0, 1e-15);
}

TEST(OscillatorUnit, NonFiniteOrHugePhaseInputsKeepThePhaseInRange)
{
  for (double in : {1e30, -1e30, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    FixedOscillator osc(1000.0);
    SignalSource ph([&](int n) { return n == 2 ? in : 0.0; });
    const auto phase = renderPhase(osc, 6, 3, {{OscillatorUnit::kInPhase, &ph}});
    for (int n = 0; n < 6; ++n) {
      ASSERT_TRUE(phase[n] >= 0.0 && phase[n] < 1.0) << in << " n " << n;
      if (n != 2) {
        EXPECT_NEAR(phase[n], (n + 1) * 1000.0 / 44100.0, 1e-12) << in;
      }
    }
  }
  // A frequency that is not a number runs at the fastest step instead of poisoning the phase.
  FixedOscillator nan(std::nan(""));
  for (double p : renderPhase(nan, 5, 5))
    EXPECT_TRUE(p == 0.5 || p == 0.0);
}

TEST(NoiseUnit, SamplesLieStrictlyInsideTheUnitRange)
{
  NoiseUnit noise("noise");
  EXPECT_EQ(namesById(noise.inputs()), std::vector<std::string>{"gain"});
  EXPECT_EQ(namesById(noise.outputs()), std::vector<std::string>{"out"});
  EXPECT_EQ(noise.numParams(), 0);
  EXPECT_EQ(noise.inputs()[0].defaultValue, 1.0);
  EXPECT_NEAR(NoiseUnit::toSample(0), -0.99993897, 1e-8);
  EXPECT_NEAR(NoiseUnit::toSample(32767), 0.99993897, 1e-8);
  EXPECT_EQ(NoiseUnit::toSample(0), -NoiseUnit::toSample(32767));

  for (int block : kBlockLengths) {
    const auto out = renderOutputs(noise, 20000, block)[0];
    double sum = 0.0, low = 1.0, high = -1.0;
    for (double v : out) {
      // Every sample is the image of an integer 0..32767.
      const double r = (v + 1.0) * 32769.0 / 2.0 - 1.0;
      ASSERT_NEAR(r, std::round(r), 1e-6);
      ASSERT_GE(std::round(r), 0.0);
      ASSERT_LE(std::round(r), 32767.0);
      sum += v;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    EXPECT_NEAR(sum / out.size(), 0.0, 0.03);
    EXPECT_LT(low, -0.99);
    EXPECT_GT(high, 0.99);
  }
  SignalSource zero([](int) { return 0.0; });
  const auto silent = renderOutputs(noise, 50, 7, {{NoiseUnit::kInGain, &zero}});
  for (double v : silent[0])
    EXPECT_EQ(v, 0.0);
}

TEST(NoiseUnit, UnitsOnOneThreadDrawInTurnFromItsOwnSequence)
{
  // Two units on the same thread take successive draws, so they differ.
  NoiseUnit a("a"), b("b");
  const auto va = renderOutputs(a, 64, 64)[0];
  const auto vb = renderOutputs(b, 64, 64)[0];
  EXPECT_NE(va, vb);

  // Each thread has its own sequence: what this thread drew, and the C library's generator,
  // do not move another thread's.
  auto firstDraws = [](bool useCRand) {
    std::vector<int32_t> draws;
    std::thread t([&] {
      if (useCRand)
        for (int i = 0; i < 10; ++i)
          static_cast<void>(std::rand());
      for (int i = 0; i < 16; ++i)
        draws.push_back(NoiseUnit::nextRandom());
    });
    t.join();
    return draws;
  };
  const auto fresh = firstDraws(false);
  EXPECT_EQ(firstDraws(true), fresh);
  std::srand(12345);
  EXPECT_EQ(firstDraws(false), fresh);
  for (int32_t r : fresh) {
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 32767);
  }
}
