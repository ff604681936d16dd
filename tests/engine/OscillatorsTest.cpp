/*
 * Checks the oscillators from the shared base classes up to the finished units: phase, pitch, sync
 * and gain through two small test oscillators, then the noise source, the table-based audio
 * oscillator and the LFO. In the test oscillators tick() moves the phase on for one sample, after
 * which the waveform is scaled and written, so the first rendered sample lies one step past the
 * start. The expected phases come from a closed form or from accumulatedPhases(), which repeats
 * the accumulation. Phase and sync history persist between blocks and render calls, which is why
 * many cases run at every block length. Getters such as frequency() are read after a render,
 * because the values are worked out there.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "engine/units/BasicOscillators.h"
#include "engine/units/LookupTables.h"
#include "engine/units/NoiseUnit.h"
#include "engine/units/Oscillators.h"
#include "engine/units/Wavetables.h"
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
  // The frequency is taken as given, with no range check, so that tests can pass zero, negative
  // and NaN values to the base class.
  explicit FixedOscillator(double hz, double waveform = 0.0) : OscillatorUnit("fixed"), m_waveform(waveform)
  {
    m_frequency = hz;
  }
  std::string className() const override { return "FixedOscillator"; }
  // Passes on the current frequency and waveform value; the caller owns the new object.
  Unit* makeInstance() const override { return new FixedOscillator(m_frequency, m_waveform); }
  void processBlock() override
  {
    // The loop runs on the member m_sampleIndex because tick() and scaled() take no sample
    // argument. A local counter would leave them without the current position.
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
      // Must come before the output is written: it advances the phase for this sample.
      tick();
      setOutputSample(kOutOut, m_sampleIndex, scaled(m_waveform));
    }
  }

private:
  // Constant waveform value, before unipolar mapping and gain are applied by scaled().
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
    // Nothing here sets a frequency. The tuned base derives it from the pitch during the loop,
    // which is what the pitch tests read back.
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
      tick();
      setOutputSample(kOutOut, m_sampleIndex, scaled(m_phase));
    }
  }
};

// Returns only the "ph" output. Several tests ignore the result and call it just to run the unit,
// so that the getters hold computed values.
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
  struct Case {
    int id;
    int type;
    double def, min, max;
    int precision;
  };
  // Columns are id, type, default, minimum, maximum and precision. The switch and the integer
  // octave have precision 0, the continuous parameters 2.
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
  struct InputCase {
    int id;
    double def;
  };
  // "g[x]" is the only input that defaults to 1: unconnected, it must leave the gain parameter
  // unchanged.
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
    // The period is counted in samples: 44100 / 8.1758 = 5393.96.
    EXPECT_NEAR(osc.period(), 5393.96, 1e-2);
    EXPECT_DOUBLE_EQ(osc.step(), 1.0 / osc.period());
  }
  struct Case {
    double oct, semi, pitchIn, pitch;
  };
  // The pitch is 12 * octave + input + semitones. The fourth row gives -36 + 10 - 12 = -38, and an
  // octave of 2.6 is rounded to 3, which gives 36.
  for (auto c : std::vector<Case>{{1, -12, 60, 60},   // octave and semitones cancel
                                  {0, 0.5, 60, 60.5}, // a quarter-tone
                                  {2.6, 0, 0, 36},    // an integer parameter counts rounded
                                  {-3, -12, 10, -38},
                                  {0, 0, 69, 69}}) {
    TunedProbe osc;
    osc.param(TunedOscillatorUnit::kParamOct).setValue(c.oct);
    osc.param(TunedOscillatorUnit::kParamSemi).setValue(c.semi);
    SignalSource pitch([&](int) { return c.pitchIn; });
    renderPhase(osc, 3, 1, {{TunedOscillatorUnit::kInPitch, &pitch}});
    EXPECT_DOUBLE_EQ(osc.pitch(), c.pitch) << c.oct << " " << c.semi;
    EXPECT_DOUBLE_EQ(osc.frequency(), pitchToFrequency(c.pitch));
    // The period does not go below 2 samples, which keeps the step at or below half a cycle.
    EXPECT_DOUBLE_EQ(osc.period(), std::max(44100.0 / pitchToFrequency(c.pitch), 2.0));
  }
}

TEST(OscillatorUnit, PhaseAdvancesContinuouslyAcrossBlocks)
{
  struct Case {
    double hz, phaseParam, phaseIn;
  };
  // The offsets include values outside 0 to 1 and a negative sum: 0.5 - 0.75 = -0.25 has to come
  // out as if it were 0.75.
  for (auto c : std::vector<Case>{{441.0, 0.0, 0.0},
                                  {1000.0, 0.3, 0.0},
                                  {100.0, 0.0, 0.25},
                                  {100.0, 0.0, 1.25},
                                  {100.0, 0.5, -0.75},
                                  {5.0, 1.0, 0.0}}) {
    for (int block : kBlockLengths) {
      FixedOscillator osc(c.hz);
      osc.param(OscillatorUnit::kParamPhase).setValue(c.phaseParam);
      SignalSource ph([&](int) { return c.phaseIn; });
      const auto phase = renderPhase(osc, 300, block, {{OscillatorUnit::kInPhase, &ph}});
      for (int n = 0; n < 300; ++n) {
        // n + 1, because the phase is advanced before it is output. At 441 Hz the step is 0.01 and
        // sample 0 already reads 0.01.
        const double expected = test::fractionalPart((n + 1) * c.hz / 44100.0 + c.phaseParam + c.phaseIn);
        // Compared around the circle: where the expected phase is a whole cycle, as at 441 Hz and
        // n = 99, rounding may leave one side just under 1 and the other at 0.
        ASSERT_LT(test::phaseDistance(phase[n], expected), 1e-9) << c.hz << " block " << block << " n " << n;
        ASSERT_GE(phase[n], 0.0);
        ASSERT_LT(phase[n], 1.0);
      }
    }
  }
}

TEST(OscillatorUnit, PeriodAndStepBounds)
{
  struct Case {
    double hz, period, step;
  };
  // The period is 44100 / hz but at least 2. 30000 Hz would give 1.47, and -100 Hz a negative
  // period, so both become 2 with a step of 0.5. Frequency 0 is a case of its own, with period and
  // step both 0, so the phase stands still.
  for (auto c : std::vector<Case>{
           {30000.0, 2.0, 0.5}, {22050.0, 2.0, 0.5}, {-100.0, 2.0, 0.5}, {4410.0, 10.0, 0.1}, {0.0, 0.0, 0.0}}) {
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
  struct Case {
    double before, after;
    bool restarts;
  };
  // A fall of exactly 0.5 does not restart, and a fall from 0 to -0.6 does, so only the difference
  // between successive samples counts, not a crossing of some level.
  for (auto c :
       std::vector<Case>{{1.0, 0.0, true}, {0.8, 0.2, true}, {0.0, 1.0, false}, {1.0, 0.5, false}, {0.0, -0.6, true}}) {
    for (int block : kBlockLengths) {
      FixedOscillator osc(4410.0);
      SignalSource sync([&](int n) { return n < 5 ? c.before : c.after; });
      const auto phase = renderPhase(osc, 12, block, {{OscillatorUnit::kInSync, &sync}});
      for (int n = 0; n < 12; ++n) {
        // The sync signal's first sample is compared with the last sync of 0.
        const bool firstFall = 0.0 - c.before > 0.5;
        const int restartAt = c.restarts ? 5 : (firstFall ? 0 : -1);
        // A restart sets the accumulator to 0 and the same sample still advances by one step, so
        // the phase at sample 5 is 0.1 and not 0. Without a restart it would be 0.6.
        const double expected = restartAt >= 0 && n >= restartAt ? 0.1 * (n - restartAt + 1) : 0.1 * (n + 1);
        ASSERT_LT(test::phaseDistance(phase[n], expected), 1e-9) << c.before << "->" << c.after << " n " << n;
      }
    }
  }
}

TEST(OscillatorUnit, GainAndUnipolarScaleTheWaveform)
{
  struct Case {
    double waveform, gain, gainIn;
    bool unipolar;
    double out;
  };
  // Unipolar mapping, (w + 1) / 2, comes before the gain, so -1 gives 0 whatever the gain. The two
  // gains multiply: a waveform of 1 with 0.5 and 0.5 gives 0.25.
  for (auto c : std::vector<Case>{{-1.0, 1.0, 1.0, true, 0.0},
                                  {1.0, 1.0, 1.0, true, 1.0},
                                  {0.0, 1.0, 1.0, true, 0.5},
                                  {-1.0, 1.0, 1.0, false, -1.0},
                                  {0.5, 0.5, 1.0, false, 0.25},
                                  {1.0, 0.5, 0.5, true, 0.25},
                                  {-1.0, 0.8, 2.0, true, 0.0},
                                  {1.0, 1.0, 0.0, false, 0.0}}) {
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
  // Makes sure the phase has moved, because a zero after the note start would otherwise prove
  // nothing.
  ASSERT_GT(tuned.basePhase(), 0.0);
  tuned.noteOn(60, 100);
  free.noteOn(60, 100);
  EXPECT_EQ(tuned.basePhase(), 0.0);
  // The untuned oscillator ignores the note: ten steps of 1000 / 44100 are still accumulated,
  // about 0.2268.
  EXPECT_NEAR(free.basePhase(), 10 * 1000.0 / 44100.0, 1e-12);
  // A sample-rate change clears the state of both.
  free.setSampleRate(48000.0);
  EXPECT_EQ(free.basePhase(), 0.0);
  // The first step after the change already uses the new rate.
  EXPECT_NEAR(renderPhase(free, 1, 1)[0], 1000.0 / 48000.0, 1e-15);
}

TEST(OscillatorUnit, NonFiniteOrHugePhaseInputsKeepThePhaseInRange)
{
  for (double in : {1e30, -1e30, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    FixedOscillator osc(1000.0);
    // The bad value lasts for sample 2 only, so the samples after it show whether it got into the
    // accumulator.
    SignalSource ph([&](int n) { return n == 2 ? in : 0.0; });
    const auto phase = renderPhase(osc, 6, 3, {{OscillatorUnit::kInPhase, &ph}});
    for (int n = 0; n < 6; ++n) {
      // Written as two comparisons so that a NaN phase fails too.
      ASSERT_TRUE(phase[n] >= 0.0 && phase[n] < 1.0) << in << " n " << n;
      // At sample 2 only the range is promised. Before and after it the phase must be exactly on
      // course, which holds as long as the offset is added to the output phase and not stored.
      if (n != 2) {
        EXPECT_NEAR(phase[n], (n + 1) * 1000.0 / 44100.0, 1e-12) << in;
      }
    }
  }
  // A frequency that is not a number runs at the fastest step instead of poisoning the phase.
  FixedOscillator nan(std::nan(""));
  // The shortest period of 2 gives a step of 0.5, so the phase can only alternate between 0.5 and
  // 0.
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
  // An integer r maps to 2 * (r + 1) / 32769 - 1. Adding 1 to r and dividing by 32769 keeps both
  // ends short of -1 and 1 and makes them mirror images.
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
    // For evenly spread values the mean of 20000 samples varies by about 0.004, so 0.03 leaves
    // roughly seven times that. The unit is not restarted between block lengths, so each pass
    // checks new draws.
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
  // Unit a draws its 64 values before b draws any, so b must continue the sequence rather than
  // repeat it.
  const auto va = renderOutputs(a, 64, 64)[0];
  const auto vb = renderOutputs(b, 64, 64)[0];
  EXPECT_NE(va, vb);

  // Each thread has its own sequence: what this thread drew, and the C library's generator,
  // do not move another thread's.
  auto firstDraws = [](bool useCRand) {
    std::vector<int32_t> draws;
    // Every call starts a new thread and so reads the sequence from its beginning, which makes the
    // results of two calls comparable. The thread writes to `draws` by reference, so it has to be
    // joined before the vector is returned.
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

namespace {

/// The phase that the accumulator reaches at each sample for a constant step, starting at 0.
std::vector<double> accumulatedPhases(double step, int total, double offset = 0.0)
{
  std::vector<double> phases;
  // Adds step by step instead of multiplying, so that rounding builds up as in the unit; the LFO
  // shape test compares for exact equality. The offset stays out of `base`. Subtracting 1 once is
  // enough for steps up to 0.5, the largest the oscillators use.
  double base = 0.0;
  for (int n = 0; n < total; ++n) {
    base += step;
    if (base >= 1.0)
      base -= 1.0;
    phases.push_back(test::fractionalPart(base + offset));
  }
  return phases;
}

} // namespace

TEST(BasicOscillatorUnit, WaveformParameterAndPitch)
{
  BasicOscillatorUnit osc("osc");
  EXPECT_EQ(osc.className(), "BasicOscillatorUnit");
  // The waveform parameter comes after the five shared ones, so those keep the ids they have in
  // the base class.
  EXPECT_EQ(namesById(osc.parameters()),
            (std::vector<std::string>{"gain", "phase", "unipolar", "semi", "oct", "waveform"}));
  const ParameterRecord& w = osc.param(BasicOscillatorUnit::kParamWaveform);
  EXPECT_EQ(w.dataType(), ParameterRecord::Enum);
  EXPECT_EQ(w.value(), 0.0);
  // Fatal, because the next lines read entry 3.
  ASSERT_EQ(w.displayTexts().size(), 4u);
  EXPECT_EQ(w.displayTexts()[3].text, "Square");
  EXPECT_EQ(w.displayTexts()[3].value, 3.0);

  renderOutputs(osc, 2, 2);
  EXPECT_NEAR(osc.frequency(), 8.18, 0.005);
  // Following a MIDI pitch: note 69 plays 440 Hz.
  SignalSource pitch([](int) { return 69.0; });
  renderOutputs(osc, 2, 2, {{TunedOscillatorUnit::kInPitch, &pitch}});
  EXPECT_EQ(osc.frequency(), 440.0);
  EXPECT_NEAR(osc.period(), 100.227, 1e-3);
  std::unique_ptr<Unit> copy(osc.makeInstance());
  EXPECT_EQ(copy->className(), "BasicOscillatorUnit");
}

TEST(BasicOscillatorUnit, PlaysEachWaveformFromItsTable)
{
  struct Case {
    int waveform;
    double pitch;
    int level;
  };
  // The level is the table level expected for the pitch, with higher pitches using higher numbers;
  // -1 marks the sine, which has no levels here. Pitch 200 is about 850 kHz, so its period is held
  // at 2 samples and it uses level 5.
  for (auto c : std::vector<Case>{{0, 69, 4},
                                  {1, 69, -1},
                                  {2, 69, 4},
                                  {3, 69, 4},
                                  {0, 20, 0},
                                  {3, 30, 1},
                                  {3, 100, 5},
                                  {2, 50, 2},
                                  {0, 200, 5}}) {
    const double hz = pitchToFrequency(c.pitch);
    const double period = std::max(44100.0 / hz, 2.0);
    const auto phases = accumulatedPhases(1.0 / period, 500);
    for (int block : kBlockLengths) {
      BasicOscillatorUnit osc("osc");
      osc.param(BasicOscillatorUnit::kParamWaveform).setValue(c.waveform);
      osc.param(OscillatorUnit::kParamGain).setValue(0.8);
      SignalSource pitch([&](int) { return c.pitch; });
      const auto out = renderOutputs(osc, 500, block, {{TunedOscillatorUnit::kInPitch, &pitch}});
      for (int n = 0; n < 500; ++n) {
        const double h = phases[n];
        double v;
        if (c.waveform == 1) {
          // The sine is read from its own table without the band-limited interpolation.
          v = sineTable().lookup(h);
        } else {
          const ResampledTable& t = c.waveform == 0   ? bandLimitedSawTable()
                                    : c.waveform == 2 ? bandLimitedTriangleTable()
                                                      : bandLimitedSquareTable();
          // The level is passed in by hand from the case table, so a wrong choice of level in the
          // unit shows up as a difference in the output.
          v = blimpInterpolate(t.level(c.level).data(), t.levelSizes()[c.level], h, period, lookupBlimpTable());
        }
        ASSERT_NEAR(out[OscillatorUnit::kOutOut][n], 0.8 * v, 1e-12)
            << c.waveform << " pitch " << c.pitch << " block " << block << " n " << n;
        ASSERT_NEAR(out[OscillatorUnit::kOutPhase][n], h, 1e-12);
      }
    }
  }
  // The band-limited saw at 440 Hz still spans nearly the full range, and the sine stays on it.
  BasicOscillatorUnit osc("osc");
  osc.param(BasicOscillatorUnit::kParamUnipolar).setValue(1.0);
  SignalSource pitch([](int) { return 69.0; });
  // 441 samples are about 4.4 cycles at 440 Hz, enough to meet both extremes of the waveform.
  const auto out = renderOutputs(osc, 441, 64, {{TunedOscillatorUnit::kInPitch, &pitch}})[0];
  const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
  EXPECT_GT(*hi, 0.95);
  EXPECT_LT(*lo, 0.05);
}

// The band-limited read keeps what depends on the period between samples: a gliding pitch moves
// it through several levels and a waveform change moves it to another table, and every sample
// must still be the table's read at that sample's phase and period.
TEST(BasicOscillatorUnit, FollowsAGlidingPitchAcrossLevelsAndWaveforms)
{
  // Swings between pitch -10 and 90. The small ripple that repeats every 7 samples adds jumps to
  // the smooth glide, so the period keeps changing from one sample to the next.
  auto glide = [](int n) { return 40.0 + 50.0 * std::sin(n * 0.01) + 0.001 * (n % 7); };
  for (int block : kBlockLengths) {
    BasicOscillatorUnit osc("osc");
    osc.param(OscillatorUnit::kParamGain).setValue(0.8);
    // One oscillator plays all four passes without a restart. Returning to the saw at the end
    // checks that nothing kept from the square or triangle is used for it.
    for (int waveform : {0, 3, 2, 0}) {
      osc.param(BasicOscillatorUnit::kParamWaveform).setValue(waveform);
      const ResampledTable& t = waveform == 0   ? bandLimitedSawTable()
                                : waveform == 2 ? bandLimitedTriangleTable()
                                                : bandLimitedSquareTable();
      SignalSource pitch(glide);
      const auto out = renderOutputs(osc, 700, block, {{TunedOscillatorUnit::kInPitch, &pitch}});
      for (int n = 0; n < 700; ++n) {
        const double period = std::max(44100.0 / pitchToFrequency(glide(n)), 2.0);
        // The phase is taken from the unit's own output because it runs on from pass to pass. That
        // limits this check to the table read; the accumulation is tested elsewhere.
        ASSERT_NEAR(out[OscillatorUnit::kOutOut][n], 0.8 * t.read(out[OscillatorUnit::kOutPhase][n], period), 1e-12)
            << "waveform " << waveform << " block " << block << " n " << n;
      }
    }
  }
}

TEST(BasicOscillatorUnit, NoteStartRestartsTheCycle)
{
  BasicOscillatorUnit osc("osc");
  osc.param(BasicOscillatorUnit::kParamWaveform).setValue(1.0);
  SignalSource pitch([](int) { return 60.0; });
  // At pitch 60 a cycle lasts about 168.6 samples, so these 40 stop about a quarter of the way in.
  // Without a restart the second run would begin there and differ.
  const auto first = renderOutputs(osc, 40, 7, {{TunedOscillatorUnit::kInPitch, &pitch}})[0];
  osc.noteOn(60, 100);
  const auto again = renderOutputs(osc, 40, 21, {{TunedOscillatorUnit::kInPitch, &pitch}})[0];
  EXPECT_EQ(first, again);
}

TEST(LFOOscillatorUnit, PortsParametersAndTheTempoSyncSwitch)
{
  LFOOscillatorUnit lfo("lfo");
  EXPECT_EQ(lfo.className(), "LFOOscillatorUnit");
  EXPECT_EQ(namesById(lfo.outputs()), (std::vector<std::string>{"out", "ph", "quad"}));
  EXPECT_EQ(namesById(lfo.inputs()), (std::vector<std::string>{"g[x]", "ph", "sync", "freq", "freq[x]"}));
  // There is no "semi" or "oct" here, so "waveform" has id 3 and not 5 as in the audio oscillator.
  EXPECT_EQ(namesById(lfo.parameters()),
            (std::vector<std::string>{"gain", "phase", "unipolar", "waveform", "rate", "freq", "tempo sync"}));
  EXPECT_EQ(lfo.inputs()[LFOOscillatorUnit::kInFreq].defaultValue, 0.0);
  EXPECT_EQ(lfo.inputs()[LFOOscillatorUnit::kInFreqScale].defaultValue, 1.0);

  ParameterRecord& gain = lfo.param(OscillatorUnit::kParamGain);
  // The base class limits gain to 1. The LFO raises that to a million, and setValue() clamps
  // anything above it.
  EXPECT_EQ(gain.max(), 1000000.0);
  EXPECT_TRUE(gain.sliderHidden());
  EXPECT_EQ(gain.value(), 1.0);
  gain.setValue(2000000.0);
  EXPECT_EQ(gain.value(), 1000000.0);

  const ParameterRecord& rate = lfo.param(LFOOscillatorUnit::kParamRate);
  EXPECT_EQ(rate.dataType(), ParameterRecord::Enum);
  EXPECT_EQ(rate.unitType(), ParameterRecord::BPM);
  ASSERT_EQ(rate.displayTexts().size(), 18u);
  EXPECT_EQ(rate.displayTexts()[10].text, "1/4");
  EXPECT_EQ(rate.displayTexts()[10].value, 0.25);
  EXPECT_EQ(rate.value(), 0.0);
  const ParameterRecord& freq = lfo.param(LFOOscillatorUnit::kParamFreq);
  EXPECT_EQ(freq.unitType(), ParameterRecord::Freq);
  EXPECT_EQ(freq.skew(), 3.0);
  EXPECT_EQ(freq.defaultValue(), 1.0);
  EXPECT_EQ(freq.max(), 100.0);
  EXPECT_EQ(freq.precision(), 2);
  EXPECT_EQ(lfo.param(LFOOscillatorUnit::kParamTempoSync).dataType(), ParameterRecord::Bool);

  struct Case {
    double sync;
    bool rateShown;
  };
  // Exactly one of "rate" and "freq" is visible at a time, and the tempo sync switch decides
  // which. The loop goes on, off and on again to cover both directions.
  EXPECT_FALSE(rate.visible());
  EXPECT_TRUE(freq.visible());
  for (auto c : std::vector<Case>{{1.0, true}, {0.0, false}, {1.0, true}}) {
    lfo.param(LFOOscillatorUnit::kParamTempoSync).setValue(c.sync);
    EXPECT_EQ(rate.visible(), c.rateShown);
    EXPECT_EQ(freq.visible(), !c.rateShown);
  }
  lfo.param(LFOOscillatorUnit::kParamWaveform).setValue(2.0); // other ids change nothing
  EXPECT_TRUE(rate.visible());
  EXPECT_FALSE(freq.visible());
}

TEST(LFOOscillatorUnit, FrequencyFreeAndInTempoDivisions)
{
  struct Case {
    bool sync;
    double rate, freq, freqIn, freqScale, tempo, hz;
  };
  // Without sync the frequency is ("freq" + input) * scale: (2 + 3) * 0.5 = 2.5 Hz. The
  // parameter's maximum of 100 does not limit the sum. With sync the inputs move the index of the
  // division, which is truncated and held within 0 to 17, and the frequency is tempo / 60 /
  // division: index 10 is 0.25, so 120 BPM gives 8 Hz.
  for (auto c : std::vector<Case>{{false, 0, 1, 0, 1, 120, 1.0},
                                  {false, 0, 2, 3, 0.5, 120, 2.5},
                                  {false, 0, 100, 50, 1, 120, 150.0},
                                  {true, 10, 1, 0, 1, 120, 8.0},   // "1/4"
                                  {true, 0, 1, 0, 1, 120, 0.5},    // "4"
                                  {true, 10, 1, 2, 1, 120, 16.0},  // moved to "1/8"
                                  {true, 17, 1, 5, 1, 120, 128.0}, // past the last stays "1/64"
                                  {true, 10, 1, -20, 1, 120, 0.5}, // below the first stays "4"
                                  {true, 3, 1, 0, 2.9, 120, 4.0},  // 8.7 truncates to "1/2"
                                  {true, 10, 1, -0.5, 1, 90, 4.0}, // 9.5 truncates to "3/8"
                                  {true, 6, 1, 0, 1, 0, 0.0}}) {   // no tempo, no motion
    for (int block : {1, 21}) {
      LFOOscillatorUnit lfo("lfo");
      lfo.setTempo(c.tempo);
      lfo.param(LFOOscillatorUnit::kParamTempoSync).setValue(c.sync ? 1.0 : 0.0);
      lfo.param(LFOOscillatorUnit::kParamRate).setValue(c.rate);
      lfo.param(LFOOscillatorUnit::kParamFreq).setValue(c.freq);
      SignalSource add([&](int) { return c.freqIn; });
      SignalSource scale([&](int) { return c.freqScale; });
      const auto out = renderOutputs(lfo, 200, block,
                                     {{LFOOscillatorUnit::kInFreq, &add}, {LFOOscillatorUnit::kInFreqScale, &scale}});
      EXPECT_DOUBLE_EQ(lfo.frequency(), c.hz) << c.sync << " " << c.rate << " " << c.freqIn;
      // The phase is checked as well as the getter, so a frequency that is reported but not used
      // for the step would fail.
      const auto phases = accumulatedPhases(c.hz / 44100.0, 200);
      for (int n = 0; n < 200; ++n)
        ASSERT_NEAR(out[OscillatorUnit::kOutPhase][n], phases[n], 1e-12) << c.hz << " n " << n;
    }
  }
}

TEST(LFOOscillatorUnit, DrawsItsShapesDirectly)
{
  struct Case {
    int waveform;
    double (*shape)(double);
  };
  // Captures nothing, so it converts to the plain function pointer that `shape` holds, alongside
  // the naive functions.
  auto sineShape = [](double h) { return sineTable().lookup(h); };
  for (auto c : std::vector<Case>{{0, naiveSaw}, {1, sineShape}, {2, naiveTriangle}, {3, naiveSquare}})
    for (int block : kBlockLengths) {
      LFOOscillatorUnit lfo("lfo");
      lfo.param(LFOOscillatorUnit::kParamWaveform).setValue(c.waveform);
      lfo.param(LFOOscillatorUnit::kParamFreq).setValue(7.0);
      lfo.param(OscillatorUnit::kParamGain).setValue(3.0);
      const auto out = renderOutputs(lfo, 7000, block);
      // A cycle is 6300 samples, so 7000 include one wrap. The step has to be computed as 7.0 /
      // 44100.0 here, since the comparisons below allow no rounding difference.
      const auto phases = accumulatedPhases(7.0 / 44100.0, 7000);
      for (int n = 0; n < 7000; ++n) {
        ASSERT_EQ(out[OscillatorUnit::kOutOut][n], 3.0 * c.shape(phases[n])) << c.waveform << " n " << n;
        // "quad" is the same shape a quarter cycle ahead. The sum is passed on unwrapped and can
        // come close to 1.25, so the shape functions must accept phases above 1.
        ASSERT_EQ(out[LFOOscillatorUnit::kOutQuad][n], 3.0 * c.shape(phases[n] + 0.25)) << c.waveform << " n " << n;
      }
    }

  // Defaults: a 1 Hz saw rising from 0, just under 1 after half a second, then -1.
  LFOOscillatorUnit lfo("lfo");
  const auto out = renderOutputs(lfo, 44100, 64);
  EXPECT_NEAR(out[0][0], 2.0 / 44100.0, 1e-12);
  // The saw is twice the phase in the first half of the cycle. Sample 22048 has phase 22049 /
  // 44100, just under 0.5, and the next one reaches 0.5, where the shape jumps to -1.
  EXPECT_GT(out[0][22048], 0.9999);
  EXPECT_LT(out[0][22048], 1.0);
  EXPECT_NEAR(out[0][22049], -1.0, 1e-9);
  EXPECT_NEAR(out[2][0], naiveSaw(1.0 / 44100.0 + 0.25), 1e-12);
  // A quarter cycle ahead means 2 * 0.25 = 0.5 more than the main output on the first sample.
  EXPECT_NEAR(out[2][0], 0.5 + 2.0 / 44100.0, 1e-12);
}

TEST(LFOOscillatorUnit, FrozenUnipolarAndFreeRunning)
{
  {
    // "freq" 0 holds the waveform's value at the phase offset.
    LFOOscillatorUnit lfo("lfo");
    lfo.param(LFOOscillatorUnit::kParamFreq).setValue(0.0);
    lfo.param(OscillatorUnit::kParamPhase).setValue(0.3);
    const auto out = renderOutputs(lfo, 50, 7);
    for (int n = 0; n < 50; ++n) {
      // The accumulator stays at 0, so only the offset counts: the saw gives 0.6 at 0.3 and -0.9
      // at 0.55.
      EXPECT_DOUBLE_EQ(out[0][n], naiveSaw(0.3));
      EXPECT_DOUBLE_EQ(out[2][n], naiveSaw(0.55));
    }
  }
  {
    // A unipolar square switches between 0 and the gain, which may exceed 1.
    LFOOscillatorUnit lfo("lfo");
    lfo.param(LFOOscillatorUnit::kParamWaveform).setValue(3.0);
    lfo.param(OscillatorUnit::kParamUnipolar).setValue(1.0);
    lfo.param(OscillatorUnit::kParamGain).setValue(500.0);
    lfo.param(LFOOscillatorUnit::kParamFreq).setValue(50.0);
    int highs = 0, lows = 0;
    const auto out = renderOutputs(lfo, 4410, 21);
    for (double v : out[0]) {
      ASSERT_TRUE(v == 0.0 || v == 500.0) << v;
      (v == 0.0 ? lows : highs)++;
    }
    // 4410 samples hold five cycles of 882, ideally 2205 samples at each level. The allowance
    // covers edges that land a sample early or late through rounding.
    EXPECT_NEAR(highs, lows, 10);
  }
  {
    // Notes do not restart it; a sample-rate change does.
    LFOOscillatorUnit lfo("lfo");
    renderOutputs(lfo, 100, 100);
    lfo.noteOn(60, 100);
    EXPECT_NEAR(lfo.basePhase(), 100.0 / 44100.0, 1e-12);
    // This is the rate the unit already runs at; setting it again still clears the phase.
    lfo.setSampleRate(44100.0);
    EXPECT_EQ(lfo.basePhase(), 0.0);
  }
}
