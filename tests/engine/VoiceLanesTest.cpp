// Units that process several voices side by side give each voice exactly (to the bit) the samples
// that processing it alone gives.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Circuit.h"
#include "engine/units/ADSREnvelope.h"
#include "engine/units/ArithmeticUnits.h"
#include "engine/units/BasicOscillators.h"
#include "engine/units/LadderFilters.h"
#include "engine/units/MidiUnits.h"
#include "tests/engine/FilterTestUtil.h"
#include "tests/engine/InstructionSetUtil.h"
#include "tests/engine/UnitTestUtil.h"
#include "tests/support/BlockLengths.h"

using namespace syn;
using syn::test::noiseAt;
using syn::test::SignalSource;
using testsupport::kBlockLengths;

namespace {

// Compares bytes rather than values, so 0.0 against -0.0 counts as a difference and two NaNs with
// the same bits count as equal. The size test comes first and stops memcmp from reading past the
// shorter vector.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

/// A ladder filter A with settings and modulation of its own for voice v.
struct LadderVoice {
  // Everything here is derived from v alone, so two objects built with the same v get identical
  // settings and signals; the tests depend on that when they compare a voice run alone with its
  // twin in a group. The signal functions capture v by value because they outlive the constructor
  // call. Voice 3, for example, runs at 44100 Hz with a cutoff of 2000, a resonance of 0.3, a
  // drive of 0.3 and a drive signal that stays at 0.
  explicit LadderVoice(int v)
      : filter(std::make_unique<LadderFilterA>("a")),
        x([v](int n) { return (0.3 + 0.1 * v) * std::sin(n * (0.03 + 0.004 * v)) + 0.2 * noiseAt(n + 977 * v); }),
        fc([v](int n) { return 3000.0 * std::sin(n * 0.002 + v); }),
        res([v](int n) { return 0.3 * std::sin(n * 0.005 * (v + 1)); }),
        drv([v](int n) { return v % 3 == 0 ? 0.0 : 0.5 + 0.5 * std::sin(n * 0.017); })
  {
    // Voices 3, 7, 11 and 15 run at another rate, so neighbours in a group cannot share
    // rate-dependent values.
    filter->setSampleRate(v % 4 == 3 ? 44100.0 : 48000.0);
    filter->param(LadderFilterBase::kParamFc).setValue(800.0 + 400.0 * v);
    filter->param(LadderFilterBase::kParamRes).setValue(0.1 * (v % 10));
    filter->param(LadderFilterBase::kParamDrv).setValue(v % 2 ? 0.3 : 0.0);
    // The filter is handed the addresses of this object's own members, so a LadderVoice has to
    // stay where it was built. The group below therefore holds its voices through unique_ptr,
    // which leaves them in place while the vector grows.
    filter->connectInput(LadderFilterBase::kInIn, &x);
    filter->connectInput(LadderFilterBase::kInFc, &fc);
    // Odd voices leave the resonance input unconnected, so one group mixes connected and
    // unconnected inputs.
    if (v % 2 == 0)
      filter->connectInput(LadderFilterBase::kInRes, &res);
    filter->connectInput(LadderFilterBase::kInDrv, &drv);
  }
  // Has to run before each processBlock, or the filter would read the samples of the block before.
  // Positions are absolute in the stream, so the signals do not depend on the block length.
  void fill(int start, int length)
  {
    for (SignalSource* s : {&x, &fc, &res, &drv})
      s->fill(start, length);
  }
  std::unique_ptr<LadderFilterA> filter;
  SignalSource x, fc, res, drv;
};

} // namespace

// Renders each voice twice from the same v, once by processBlock on its own and once by
// processBlocks on the whole group, and compares the bits. Counts such as 3, 5, 13 and 17 do not
// divide evenly into groups of 2, 4 or 8, so leftover voices are covered too.
TEST(VoiceLanes, LadderFilterAMatchesOneVoiceAtATime)
{
  constexpr int kTotal = 600;
  // Every copy of the lanes that this processor can run: each is compiled for its own set.
  for (InstructionSet set : syn::test::runnableInstructionSets()) {
    // Stays in force for both renderings, so the two sides of a comparison run under the same
    // instruction set.
    const syn::test::InstructionSetScope scope(set);
    for (int voices : {2, 3, 4, 5, 8, 13, 16, 17})
      for (int block : kBlockLengths) {
        // Each voice alone.
        std::vector<std::vector<double>> alone(static_cast<std::size_t>(voices));
        for (int v = 0; v < voices; ++v) {
          LadderVoice voice(v);
          voice.filter->resizeBlock(block);
          // Steps in whole blocks and keeps all their samples, so the total may pass kTotal:
          // blocks of 64 would give 640 samples. The group loop steps the same way, which keeps
          // the sizes equal.
          for (int start = 0; start < kTotal; start += block) {
            voice.fill(start, block);
            voice.filter->processBlock();
            for (int i = 0; i < block; ++i)
              alone[static_cast<std::size_t>(v)].push_back(voice.filter->outputSample(0, i));
          }
        }
        // All voices side by side.
        std::vector<std::unique_ptr<LadderVoice>> together;
        // Plain pointers into the filters that `together` owns, in voice order.
        std::vector<Unit*> units;
        for (int v = 0; v < voices; ++v) {
          together.push_back(std::make_unique<LadderVoice>(v));
          together.back()->filter->resizeBlock(block);
          units.push_back(together.back()->filter.get());
        }
        std::vector<std::vector<double>> sideBySide(static_cast<std::size_t>(voices));
        for (int start = 0; start < kTotal; start += block) {
          for (auto& voice : together)
            voice->fill(start, block);
          // The call goes to the first unit, but the array it gets includes that unit as well, so
          // one call advances all the voices by a block.
          units[0]->processBlocks(units.data(), voices);
          for (int v = 0; v < voices; ++v)
            for (int i = 0; i < block; ++i)
              sideBySide[static_cast<std::size_t>(v)].push_back(units[static_cast<std::size_t>(v)]->outputSample(0, i));
        }
        for (int v = 0; v < voices; ++v)
          EXPECT_TRUE(sameBits(alone[static_cast<std::size_t>(v)], sideBySide[static_cast<std::size_t>(v)]))
              << syn::test::nameOf(set) << ", " << voices << " voices, block " << block << ", voice " << v;
      }
  }
}

// Runs three circuits through processBlocks, first with equal orders and then with one that
// differs, and expects the bits of separate processBlock calls both times. A mismatch in order may
// change how the work is done but not what comes out.
TEST(VoiceLanes, CircuitsRunPositionByPositionOnlyWhenTheirOrdersMatch)
{
  // Three voices of an oscillator into a ladder filter; the third one edited on its own, so that
  // its order differs and the circuits must each run whole.
  auto build = [](Circuit& c, int v, bool extra) {
    auto* osc = new BasicOscillatorUnit("osc");
    osc->param(TunedOscillatorUnit::kParamSemi).setValue(0.5 * v);
    const int o = c.insertUnit(osc);
    const int f = c.insertUnit(new LadderFilterA("f"));
    c.link(o, 0, f, LadderFilterBase::kInIn);
    c.link(f, 0, c.outputUnitId(), 0);
    // A second filter fed by the same oscillator goes to the right output, which gives this
    // circuit one more unit to run than its neighbours.
    if (extra) {
      const int g = c.insertUnit(new LadderFilterA("g"));
      c.link(o, 0, g, 0);
      c.link(g, 0, c.outputUnitId(), 1);
    }
  };
  for (bool differ : {false, true})
    for (int block : kBlockLengths) {
      std::vector<std::unique_ptr<Circuit>> alone, together;
      for (int v = 0; v < 3; ++v)
        for (auto* set : {&alone, &together}) {
          // Both sets get a circuit built by the same steps, so any difference in the output comes
          // from the way the circuits are run.
          set->push_back(std::make_unique<Circuit>("voice"));
          build(*set->back(), v, differ && v == 2);
          set->back()->resizeBlock(block);
          set->back()->noteOn(48 + 7 * v, 100);
        }
      std::vector<Unit*> units{together[0].get(), together[1].get(), together[2].get()};
      // Confirms that the two passes really cover both cases; without this the output check could
      // pass without meeting a mismatch.
      EXPECT_EQ(together[0]->hasSameOrder(*together[2]), !differ);
      for (int start = 0; start < 300; start += block) {
        for (auto& c : alone)
          c->processBlock();
        units[0]->processBlocks(units.data(), 3);
        for (int v = 0; v < 3; ++v)
          for (int side : {0, 1})
            ASSERT_EQ(std::memcmp(alone[static_cast<std::size_t>(v)]->outputPort(side).data(),
                                  together[static_cast<std::size_t>(v)]->outputPort(side).data(),
                                  sizeof(double) * static_cast<std::size_t>(block)),
                      0)
                << "differ " << differ << " block " << block << " voice " << v << " at " << start;
      }
    }
}

// Prepares the lanes once and then runs them block after block, against twins that are processed
// one by one. Notes, inputs and block length are set before prepare, while note-offs and new input
// positions arrive between blocks and must still take effect.
TEST(VoiceLanes, PreparedLanesMatchEachCircuitAlone)
{
  // A lead voice (note into an oscillator into a ladder filter with an LFO on its cutoff, an
  // envelope on a gain), plus the left input summed into the right output.
  auto build = [](Circuit& c) {
    const int note = c.insertUnit(new MidiNoteUnit("pitch"));
    const int osc = c.insertUnit(new BasicOscillatorUnit("osc"));
    const int lfo = c.insertUnit(new LFOOscillatorUnit("lfo"));
    const int filter = c.insertUnit(new LadderFilterA("filter"));
    const int env = c.insertUnit(new ADSREnvelope("env"));
    const int gain = c.insertUnit(new GainUnit("gain"));
    const int sum = c.insertUnit(new SummerUnit("sum"));
    c.unit(lfo)->param(LFOOscillatorUnit::kParamFreq).setValue(7.0);
    c.unit(filter)->param(LadderFilterBase::kParamFc).setValue(1200.0);
    c.unit(gain)->param(0).setValue(0.25);
    c.link(note, MidiNoteUnit::kOutPitch, osc, TunedOscillatorUnit::kInPitch);
    c.link(osc, 0, filter, LadderFilterBase::kInIn);
    c.link(lfo, 0, filter, LadderFilterBase::kInFc);
    c.link(filter, 0, gain, 0);
    c.link(env, 0, gain, 1);
    c.link(gain, 0, c.outputUnitId(), 0);
    c.link(gain, 0, sum, 0);
    c.link(c.inputUnitId(), 0, sum, 1);
    c.link(sum, 0, c.outputUnitId(), 1);
  };
  Circuit prototype("main");
  build(prototype);
  constexpr int kVoices = 5;
  constexpr int kTotal = 400;
  std::vector<double> input(kTotal);
  for (int n = 0; n < kTotal; ++n)
    input[static_cast<std::size_t>(n)] = 0.1 * std::sin(0.05 * n);
  for (int block : kBlockLengths) {
    std::vector<std::unique_ptr<Circuit>> alone, together;
    // Sized once and never grown, because the circuits keep the addresses of these elements. The
    // first five views serve the circuits run alone, the next five their twins.
    std::vector<ReadOnlyBuffer> views(2 * kVoices);
    std::vector<Unit*> units;
    for (int v = 0; v < kVoices; ++v)
      for (auto* set : {&alone, &together}) {
        set->push_back(std::make_unique<Circuit>("main"));
        *set->back() = prototype;
        set->back()->setSampleRate(48000.0);
        set->back()->resizeBlock(block);
        set->back()->noteOn(40 + 5 * v, 100);
        set->back()->connectInput(0, &views[static_cast<std::size_t>(set == &alone ? v : kVoices + v)]);
      }
    for (auto& c : together)
      units.push_back(c.get());
    Circuit::Lanes lanes;
    ASSERT_TRUE(lanes.prepare(units.data(), kVoices));
    // The views point straight into `input`, so a partial last block would read past its 400
    // samples. The loop leaves that remainder out.
    for (int start = 0; start + block <= kTotal; start += block) {
      // True for the one block that contains sample 150; with blocks of 64 that is the one
      // starting at 128. Voices 0, 2 and 4 are released there, so releasing and held envelopes run
      // side by side from then on.
      if (start <= 150 && 150 < start + block)
        for (int v = 0; v < kVoices; v += 2) {
          alone[static_cast<std::size_t>(v)]->noteOff();
          together[static_cast<std::size_t>(v)]->noteOff();
        }
      for (ReadOnlyBuffer& view : views)
        view.setData(input.data() + start);
      for (auto& c : alone)
        c->processBlock();
      lanes.processBlock();
      for (int v = 0; v < kVoices; ++v)
        for (int side : {0, 1})
          ASSERT_EQ(std::memcmp(alone[static_cast<std::size_t>(v)]->outputPort(side).data(),
                                together[static_cast<std::size_t>(v)]->outputPort(side).data(),
                                sizeof(double) * static_cast<std::size_t>(block)),
                    0)
              << "block " << block << " voice " << v << " side " << side << " at " << start;
    }
  }

  // Circuits that differ in order, or more than fit, are refused.
  std::vector<std::unique_ptr<Circuit>> many;
  std::vector<Unit*> units;
  // The bound is inclusive, so this builds one circuit more than the lanes can hold, for the
  // refusal below.
  for (int v = 0; v <= Circuit::Lanes::kMaxCircuits; ++v) {
    many.push_back(std::make_unique<Circuit>("main"));
    *many.back() = prototype;
    units.push_back(many.back().get());
  }
  Circuit::Lanes lanes;
  EXPECT_TRUE(lanes.prepare(units.data(), Circuit::Lanes::kMaxCircuits));
  EXPECT_FALSE(lanes.prepare(units.data(), Circuit::Lanes::kMaxCircuits + 1));
  // Only the second circuit gets the extra unit, so the first two no longer match and even a pair
  // is refused.
  const int extra = many[1]->insertUnit(new GainUnit("extra"));
  many[1]->link(many[1]->inputUnitId(), 0, extra, 0);
  EXPECT_FALSE(lanes.prepare(units.data(), 2));
}
