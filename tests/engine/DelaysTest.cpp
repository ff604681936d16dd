/*
 * Checks delays and a sample-and-hold against values computed from the input signal. DelayLine is
 * tested alone first; later tests reach it through line() of VariableMemoryUnit, watching its
 * length, delay and storage address. Signals are functions of the sample index, so the expected
 * output at n follows from the input at an earlier index. Many renderings are repeated over
 * several block lengths, since the result must not depend on how the stream is cut.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/units/Delays.h"
#include "engine/units/LookupTables.h"
#include "tests/engine/UnitTestUtil.h"
#include "tests/support/BlockLengths.h"

using namespace syn;
using syn::test::renderOutput;
using syn::test::SignalSource;

namespace {

using testsupport::kBlockLengths;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Starts at 0.3 rather than 0, so the first sample can be told from silence, and drifts upward so
// that a shift by one sine period still shows.
double testSignal(int n) { return std::sin(0.05 * n) + 0.001 * n + 0.3; }

/// x(n - D) by linear interpolation between the two neighbouring input samples, silence before 0.
double delayedReference(const std::function<double(int)>& x, int n, double delay)
{
  // For n = 10 and a delay of 2.5, t is 7.5 and the result is the mean of x(7) and x(8). For n =
  // 2, t is -0.5: the older neighbour is silence, which leaves half of x(0).
  const double t = n - delay;
  const double lo = std::floor(t);
  const double frac = t - lo;
  auto at = [&](double k) { return k < 0 ? 0.0 : x(static_cast<int>(k)); };
  return (1.0 - frac) * at(lo) + frac * at(lo + 1);
}

/// Renders both outputs of the variable delay over blocks of `blockLength`.
struct TwoOutputs {
  std::vector<double> out, send;
};
TwoOutputs renderDelay(VariableMemoryUnit& unit, int total, int blockLength,
                       std::vector<std::pair<int, SignalSource*>> inputs)
{
  unit.resizeBlock(blockLength);
  for (auto& in : inputs)
    unit.connectInput(in.first, in.second);
  TwoOutputs result;
  // Whole blocks are processed even when total ends inside one: 10 samples in blocks of 7 advance
  // the unit by 14, and the last 4 are dropped. The unit keeps its state between calls, while the
  // sources start at 0 again.
  for (int start = 0; start < total; start += blockLength) {
    // Sources must hold this block's samples before the unit processes it.
    for (auto& in : inputs)
      in.second->fill(start, blockLength);
    unit.processBlock();
    for (int i = 0; i < blockLength && start + i < total; ++i) {
      result.out.push_back(unit.outputSample(VariableMemoryUnit::kOutOut, i));
      result.send.push_back(unit.outputSample(VariableMemoryUnit::kOutSend, i));
    }
  }
  // The sources belong to the caller and may be gone before the unit is used again.
  for (auto& in : inputs)
    unit.disconnectInput(in.first);
  return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DelayLine

TEST(DelayLine, ReadsBeforeWritingAndInterpolates)
{
  // Reading first lets a delay equal to the full length work: with 4, the first input returns at n
  // = 4, just before it is overwritten. With 0.5 at n = 4, the newest sample is 4 and the oldest
  // is 1, giving 2.5.
  struct Case {
    double delay;
    std::vector<double> expected;
  };
  // Line of 4 fed 1, 2, 3, ...: output n is the input `delay` samples back, mixed linearly. Below
  // one sample the read mixes the newest stored sample with the oldest, which is about to go.
  for (const auto& c : std::vector<Case>{{1.0, {0, 1, 2, 3, 4, 5}},
                                         {4.0, {0, 0, 0, 0, 1, 2}},
                                         {2.5, {0, 0, 0.5, 1.5, 2.5, 3.5}},
                                         {0.5, {0, 0.5, 1, 1.5, 2.5, 3.5}}}) {
    DelayLine line;
    line.reserve(4);
    line.resize(c.delay);
    for (std::size_t n = 0; n < c.expected.size(); ++n) {
      EXPECT_DOUBLE_EQ(line.process(n + 1.0), c.expected[n]) << c.delay << " @" << n;
      EXPECT_DOUBLE_EQ(line.lastOutput(), c.expected[n]);
    }
  }
}

// resize sets the delay, not the storage: size() stays what reserve gave it. Zero, negative and
// non-finite values are ignored, and anything above the length is held at the length.
TEST(DelayLine, ResizeNeverGrowsAndKeepsThePreviousDelayForBadValues)
{
  DelayLine line;
  EXPECT_EQ(line.size(), 1);
  EXPECT_EQ(line.delay(), 1.0);
  line.reserve(100);
  line.reserve(50); // never shrinks
  ASSERT_EQ(line.size(), 100);
  line.resize(10.0);
  for (double bad : {0.0, -3.0, kNaN, kInf, -kInf}) {
    line.resize(bad);
    EXPECT_EQ(line.delay(), 10.0) << bad;
  }
  // The same address afterwards shows that the values below, some far beyond an int, caused no
  // reallocation.
  const double* storage = line.buffer().data();
  for (double huge : {100.5, 1e6, 4.4e10, std::numeric_limits<double>::max()}) {
    line.resize(huge);
    EXPECT_EQ(line.delay(), 100.0) << huge;
  }
  EXPECT_EQ(line.buffer().size(), 100u);
  EXPECT_EQ(line.buffer().data(), storage);
}

TEST(DelayLine, GrowingKeepsEveryStoredSampleAtItsDelay)
{
  // A line of 4 fed 1, 2, ..., written: grown to 7, delay d still reads input written - d + 1 where
  // the line held it (the last 4), and silence beyond. 4 and 8 inputs leave the write index at 0.
  for (int written : {2, 4, 6, 8}) {
    // After 6 inputs the line holds 5, 6, 3, 4 with the write index at 2, so growing must also
    // reorder the samples around the wrap. Delay 3 then reads input 4, and delay 5 reads 0 because
    // input 2 was overwritten.
    DelayLine line;
    line.reserve(4);
    for (int n = 1; n <= written; ++n)
      line.process(n);
    line.reserve(7);
    for (int d = 1; d <= 7; ++d) {
      line.resize(d);
      const int input = written - d + 1;
      EXPECT_EQ(line.read(), d <= 4 && input >= 1 ? input : 0.0) << written << " written, delay " << d;
    }
  }
}

TEST(DelayLine, PositionJustBelowZeroReadsIndexZero)
{
  // Write index 5 minus a delay one ulp above 5 is a hair below zero; adding the length rounds it
  // to exactly the length, which must read index 0 and not extrapolate past it.
  DelayLine line;
  line.reserve(48000);
  // One ulp at 5 is about 9e-16, while neighbouring doubles near 48000 lie about 7e-12 apart, so
  // the sum cannot keep the difference.
  line.resize(std::nextafter(5.0, 6.0));
  for (int n = 0; n < 5; ++n)
    line.process(n + 1.0);
  EXPECT_NEAR(line.process(0.0), 1.0, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// z^-1

TEST(MemoryUnit, DelaysByOneSampleAndClearsAtNoteStart)
{
  for (int block : kBlockLengths) {
    MemoryUnit unit("z");
    SignalSource in(testSignal);
    const auto out = renderOutput(unit, MemoryUnit::kOutOut, 200, block, {{MemoryUnit::kInIn, &in}});
    ASSERT_EQ(out.size(), 200u);
    EXPECT_EQ(out[0], 0.0);
    for (int n = 1; n < 200; ++n)
      ASSERT_EQ(out[static_cast<std::size_t>(n)], testSignal(n - 1)) << block << " @" << n;

    // Without a clear at the note start, the first sample after it would be the last one fed
    // before.
    unit.noteOn(60, 100);
    SignalSource ones([](int) { return 1.0; });
    const auto after = renderOutput(unit, MemoryUnit::kOutOut, 3, block, {{MemoryUnit::kInIn, &ones}});
    EXPECT_EQ(after[0], 0.0) << block;
    EXPECT_EQ(after[1], 1.0) << block;
  }
}

// ---------------------------------------------------------------------------------------------
// z^-t

TEST(VariableMemoryUnit, DelayPositionInEveryMode)
{
  using V = VariableMemoryUnit;
  struct Case {
    const char* label;
    int mode;
    int paramId;
    double value;
    double fs, tempo, delayIn, expected;
  };
  const int quarter = 10, half = 8, whole = 0; // indices of "1/4", "1/2" and "4" among the divisions
  ASSERT_EQ(tempoSyncNames()[quarter], "1/4");
  // Seconds give (value + input) * fs and hertz gives fs / (value + input), so 48000 / (900 + 100)
  // = 48. In tempo mode the input shifts the division index: 8 + 2.7 is cut to 10, "1/4", and 10 -
  // 99 stops at 0, "4". A beat at 120 is 22050 samples at 44100, so a quarter of it is 5512.5 and
  // four are 88200.
  for (const auto& c : std::vector<Case>{
           {"sec 0.5", V::kSecondsMode, V::kParamTime, 0.5, 44100, 120, 0, 22050},
           {"sec 0.25 + 0.25", V::kSecondsMode, V::kParamTime, 0.25, 44100, 120, 0.25, 22050},
           {"sec 0.01 @48k", V::kSecondsMode, V::kParamTime, 0.01, 48000, 120, 0, 480},
           {"Hz 441", V::kHertzMode, V::kParamFreq, 441, 44100, 120, 0, 100},
           {"Hz 900 + 100 @48k", V::kHertzMode, V::kParamFreq, 900, 48000, 120, 100, 48},
           {"BPM 1/4", V::kTempoMode, V::kParamRate, quarter, 44100, 120, 0, 5512.5},
           {"BPM 1/2 + 2.7", V::kTempoMode, V::kParamRate, half, 44100, 120, 2.7, 5512.5},
           {"BPM 1/4 - 99", V::kTempoMode, V::kParamRate, quarter, 44100, 120, -99, 88200},
           {"BPM 4", V::kTempoMode, V::kParamRate, whole, 44100, 120, 0, 88200},
           {"BPM 1/2 @90", V::kTempoMode, V::kParamRate, half, 48000, 90, 0, 16000},
           {"samples 1", V::kSamplesMode, V::kParamSamples, 1, 44100, 120, 0, 1},
           {"samples 2.5", V::kSamplesMode, V::kParamSamples, 2.5, 44100, 120, 0, 2.5},
           {"samples 100 + 0.25", V::kSamplesMode, V::kParamSamples, 100, 44100, 120, 0.25, 100.25},
       }) {
    for (int block : kBlockLengths) {
      V unit("d");
      unit.setSampleRate(c.fs);
      unit.setTempo(c.tempo);
      unit.param(V::kParamUnits).setValue(c.mode);
      unit.param(c.paramId).setValue(c.value);
      SignalSource in(testSignal);
      SignalSource delay([&](int) { return c.delayIn; });
      // Runs 100 samples past the delay, so the end of the silence is covered as well.
      const int total = static_cast<int>(c.expected) + 100;
      const auto r = renderDelay(unit, total, block, {{V::kInIn, &in}, {V::kInDelay, &delay}});
      EXPECT_DOUBLE_EQ(unit.requestedDelay(), c.expected) << c.label;
      EXPECT_DOUBLE_EQ(unit.line().delay(), c.expected) << c.label;
      for (int n = 0; n < total; ++n)
        ASSERT_NEAR(r.out[static_cast<std::size_t>(n)], delayedReference(testSignal, n, c.expected), 1e-9)
            << c.label << " block " << block << " @" << n;
    }
  }
}

// The default sample count is 1, so the first unit must match MemoryUnit exactly. At 2.5 the
// output is the mean of the samples two and three back; the check starts at n = 3, where both
// exist.
TEST(VariableMemoryUnit, SamplesModeMatchesItsLiteralForms)
{
  using V = VariableMemoryUnit;
  for (int block : kBlockLengths) {
    V one("d1"), twoAndHalf("d2");
    for (V* u : {&one, &twoAndHalf})
      u->param(V::kParamUnits).setValue(V::kSamplesMode);
    twoAndHalf.param(V::kParamSamples).setValue(2.5);
    SignalSource in1(testSignal), in2(testSignal);
    const auto a = renderDelay(one, 100, block, {{V::kInIn, &in1}}).out;
    const auto b = renderDelay(twoAndHalf, 100, block, {{V::kInIn, &in2}}).out;
    MemoryUnit z("z");
    SignalSource in3(testSignal);
    const auto ref = renderOutput(z, MemoryUnit::kOutOut, 100, block, {{MemoryUnit::kInIn, &in3}});
    EXPECT_EQ(a, ref) << block;
    for (int n = 3; n < 100; ++n)
      ASSERT_DOUBLE_EQ(b[static_cast<std::size_t>(n)], 0.5 * (testSignal(n - 2) + testSignal(n - 3))) << n;
  }
}

TEST(VariableMemoryUnit, DryWetSendAndReceive)
{
  using V = VariableMemoryUnit;
  struct Case {
    double dry, wet;
  };
  for (auto c : std::vector<Case>{{0, 1}, {0.5, 0.25}, {1, 0}}) {
    for (int block : kBlockLengths) {
      V unit("d");
      unit.param(V::kParamUnits).setValue(V::kSamplesMode);
      unit.param(V::kParamSamples).setValue(3);
      unit.param(V::kParamDry).setValue(c.dry);
      unit.param(V::kParamWet).setValue(c.wet);
      auto recvSignal = [](int n) { return n % 5 == 0 ? 1.0 : 0.0; };
      SignalSource in(testSignal), recv(recvSignal);
      // What arrives on recv joins the input on its way into the line, not the dry part, so it
      // appears three samples later. dry and wet shape only the main output; send carries the
      // line's output unscaled. At n = 3, y is 0.3 + 1 = 1.3.
      const auto r = renderDelay(unit, 90, block, {{V::kInIn, &in}, {V::kInRecv, &recv}});
      for (int n = 0; n < 90; ++n) {
        // What was written three samples ago is the input plus what came back on "recv".
        const double y = n < 3 ? 0.0 : testSignal(n - 3) + recvSignal(n - 3);
        ASSERT_NEAR(r.send[static_cast<std::size_t>(n)], y, 1e-12) << n;
        ASSERT_NEAR(r.out[static_cast<std::size_t>(n)], c.wet * y + c.dry * testSignal(n), 1e-12) << n;
      }
    }
  }
}

TEST(VariableMemoryUnit, UnitsShowOnlyTheirTimeParameter)
{
  using V = VariableMemoryUnit;
  V unit("d");
  EXPECT_TRUE(unit.param(V::kParamTime).visible());
  for (int id : {V::kParamFreq, V::kParamRate, V::kParamSamples})
    EXPECT_FALSE(unit.param(id).visible()) << id;
  // Listed in the order of the mode values, so index k is the mode that shows the parameter. The
  // loop ends on 0 to cover the way back to the initial mode.
  const int timeParams[] = {V::kParamTime, V::kParamFreq, V::kParamRate, V::kParamSamples};
  for (int mode : {1, 2, 3, 0}) {
    unit.param(V::kParamUnits).setValue(mode);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(unit.param(timeParams[k]).visible(), k == mode) << "mode " << mode << " param " << k;
  }
}

TEST(VariableMemoryUnit, ZeroNegativeAndNonFiniteDelaysKeepThePreviousDelay)
{
  using V = VariableMemoryUnit;
  // The switch comes long before the first delayed sample is due at 22050. If a bad value changed
  // the delay, the samples checked after that point would be wrong. Here -0.5 makes the sum
  // exactly 0, the edge of the range.
  for (double bad : {-0.5, -7.0, kNaN, kInf, -kInf}) {
    for (int block : kBlockLengths) {
      V unit("d");
      unit.param(V::kParamTime).setValue(0.5);
      const int switchAt = 3 * block + 1;
      SignalSource in(testSignal);
      // The modulation turns bad part-way, on a sample inside a block.
      SignalSource delay([&](int n) { return n < switchAt ? 0.0 : bad; });
      const int total = 22050 + 200;
      const auto r = renderDelay(unit, total, block, {{V::kInIn, &in}, {V::kInDelay, &delay}});
      EXPECT_EQ(unit.line().delay(), 22050.0) << bad;
      for (int n = 0; n < total; ++n)
        ASSERT_NEAR(r.out[static_cast<std::size_t>(n)], delayedReference(testSignal, n, 22050), 1e-9)
            << bad << " block " << block << " @" << n;
    }
  }
}

TEST(VariableMemoryUnit, HugeDelaysHoldAtTheBoundWithinTheStorageSetAsideBeforehand)
{
  using V = VariableMemoryUnit;
  struct Case {
    const char* label;
    int mode;
    int paramId;
    double value;
    double tempo, delayIn;
  };
  // At 0.01 beats per minute one beat alone lasts 6000 seconds, and 44100 / 0.00002 is about 2.2e9
  // samples, more than an int32_t holds.
  for (const auto& c : std::vector<Case>{
           {"1e6 seconds", V::kSecondsMode, V::kParamTime, 1.0, 120, 1e6},
           {"inf seconds", V::kSecondsMode, V::kParamTime, 1.0, 120, kInf},
           {"1e300 samples", V::kSamplesMode, V::kParamSamples, 48000, 120, 1e300},
           {"0.00002 Hz", V::kHertzMode, V::kParamFreq, 1, 120, -0.99998},
           {"slow tempo", V::kTempoMode, V::kParamRate, 0, 0.01, 0},
           {"division index -1e300", V::kTempoMode, V::kParamRate, 0, 0.01, -1e300},
           {"division index NaN", V::kTempoMode, V::kParamRate, 0, 0.01, kNaN},
       }) {
    for (int block : kBlockLengths) {
      V unit("d");
      unit.setTempo(c.tempo);
      unit.param(V::kParamUnits).setValue(c.mode);
      unit.param(c.paramId).setValue(c.value);
      unit.resizeBlock(block);
      const DelayLine& line = unit.line();
      const int32_t bound = unit.maxLength();
      // Address and capacity are taken after the setup calls, so a difference later can only come
      // from rendering.
      const double* storage = line.buffer().data();
      const std::size_t capacity = line.buffer().capacity();
      ASSERT_EQ(bound, static_cast<int32_t>(std::ceil(V::kMaxDelaySeconds * unit.sampleRate()))) << c.label;
      ASSERT_LE(line.size(), bound) << c.label;

      SignalSource in(testSignal);
      SignalSource delay([&](int) { return c.delayIn; });
      const auto r = renderDelay(unit, 500, block, {{V::kInIn, &in}, {V::kInDelay, &delay}});
      EXPECT_EQ(line.size(), bound) << c.label;
      EXPECT_EQ(line.buffer().size(), static_cast<std::size_t>(bound)) << c.label;
      EXPECT_EQ(line.buffer().data(), storage) << c.label;
      EXPECT_EQ(line.buffer().capacity(), capacity) << c.label;
      // Only a range is checked, since an infinite request lengthens the line but keeps the
      // previous delay instead of moving to the bound.
      EXPECT_GT(line.delay(), 0.0) << c.label;
      EXPECT_LE(line.delay(), static_cast<double>(bound)) << c.label;
      for (double y : r.out)
        ASSERT_TRUE(std::isfinite(y)) << c.label;
    }
  }
}

// The "delay" input adds to what the parameters ask: an impulse comes back once, after the sum, up
// to the unit's bound of kMaxDelaySeconds, and the line lengthens for it without allocating.
TEST(VariableMemoryUnit, ModulatedDelayReachesPastItsParametersUpToTheBound)
{
  using V = VariableMemoryUnit;
  struct Case {
    const char* label;
    int mode;
    int paramId;
    double value;
    double fs, delayIn;
    int expected;
  };
  // Whole-number delays keep the impulse in one sample, so the output can be compared exactly. The
  // bound of 480000 samples is 10 seconds at 48 kHz: 1 + 9 just reaches it, and 1 + 20 is held
  // there.
  for (const auto& c : std::vector<Case>{
           {"1 s + 0.5 s", V::kSecondsMode, V::kParamTime, 1.0, 44100, 0.5, 66150},
           {"1 s + 0.5 s @48k", V::kSecondsMode, V::kParamTime, 1.0, 48000, 0.5, 72000},
           {"1 s + 9 s: the bound", V::kSecondsMode, V::kParamTime, 1.0, 48000, 9.0, 480000},
           {"1 s + 20 s: held at the bound", V::kSecondsMode, V::kParamTime, 1.0, 48000, 20.0, 480000},
           {"1 Hz - 0.5 Hz", V::kHertzMode, V::kParamFreq, 1.0, 48000, -0.5, 96000},
           {"48000 + 50000 samples", V::kSamplesMode, V::kParamSamples, 48000, 44100, 50000, 98000},
       }) {
    for (int block : kBlockLengths) {
      V unit("d");
      unit.setSampleRate(c.fs);
      unit.param(V::kParamUnits).setValue(c.mode);
      unit.param(c.paramId).setValue(c.value);
      const double* storage = unit.line().buffer().data();
      const std::size_t capacity = unit.line().buffer().capacity();
      const int at = 3; // inside the first block, except at blocks of 1
      SignalSource impulse([&](int n) { return n == at ? 1.0 : 0.0; });
      SignalSource delay([&](int) { return c.delayIn; });
      const int total = at + c.expected + 50;
      const auto r = renderDelay(unit, total, block, {{V::kInIn, &impulse}, {V::kInDelay, &delay}});
      EXPECT_EQ(unit.line().delay(), c.expected) << c.label;
      EXPECT_EQ(unit.line().buffer().data(), storage) << c.label;
      EXPECT_EQ(unit.line().buffer().capacity(), capacity) << c.label;
      for (int n = 0; n < total; ++n)
        ASSERT_EQ(r.out[static_cast<std::size_t>(n)], n == at + c.expected ? 1.0 : 0.0)
            << c.label << " block " << block << " @" << n;
    }
  }
}

// A delay that lengthens the line part-way keeps what the line held: each stored sample stays at
// its distance behind the write position, and only what was never held reads as silence.
TEST(VariableMemoryUnit, LengtheningTheLineKeepsTheSamplesItHolds)
{
  using V = VariableMemoryUnit;
  constexpr int kShort = 48000, kLong = 72000, kSwitchAt = 60000; // 1 s, then 1.5 s at 48 kHz
  for (int block : kBlockLengths) {
    V unit("d");
    unit.setSampleRate(48000);
    unit.param(V::kParamTime).setValue(1.0);
    ASSERT_EQ(unit.line().size(), kShort);
    SignalSource in(testSignal);
    SignalSource delay([&](int n) { return n < kSwitchAt ? 0.0 : 0.5; });
    const int total = kSwitchAt + kLong + 100;
    const auto r = renderDelay(unit, total, block, {{V::kInIn, &in}, {V::kInDelay, &delay}});
    for (int n = 0; n < total; ++n) {
      // At n = 60000 the delay jumps to 72000 and the read position falls to -12000, before the
      // start. The output stays silent until n = 84000, when it reaches input 12000, the oldest
      // one still held at the switch.
      const int from = n - (n < kSwitchAt ? kShort : kLong);
      // When the line lengthened it held the inputs from kSwitchAt - kShort on.
      const bool held = from >= 0 && (n < kSwitchAt || from >= kSwitchAt - kShort);
      ASSERT_EQ(r.out[static_cast<std::size_t>(n)], held ? testSignal(from) : 0.0) << "block " << block << " @" << n;
    }
  }
}

TEST(VariableMemoryUnit, LineGrowsOnRateTempoAndModeChangesUpToTheMaximum)
{
  using V = VariableMemoryUnit;
  struct Case {
    double fs, tempo;
    int mode;
    int32_t expectedSize;
  };
  const auto maxAt = [](double fs) { return static_cast<int32_t>(std::ceil(V::kMaxDelaySeconds * fs)); };
  // In tempo mode four beats, the longest division, set the need: 4 * 60 / 120 * 44100 = 88200. At
  // 12 beats per minute they would take 20 seconds and are cut to the maximum. 48000 samples is
  // the floor, even without a rate or a tempo.
  for (auto c : std::vector<Case>{
           {44100, 120, V::kSecondsMode, 48000}, // the preallocation covers one second
           {96000, 120, V::kSecondsMode, 96000}, // one second: the longest "time", the slowest "freq"
           {96000, 30, V::kSamplesMode, 96000},  // tempo matters only for the divisions
           {44100, 120, V::kTempoMode, 88200},   // four beats at 120
           {44100, 60, V::kTempoMode, 176400},   // four beats at 60
           {44100, 12, V::kTempoMode, maxAt(44100)},
           {48000, 0, V::kTempoMode, 48000}, // no tempo: no division delay
           {1e12, 120, V::kSecondsMode, V::kMaxLineSamples},
           {0, 120, V::kTempoMode, 48000},
       }) {
    V unit("d");
    unit.setSampleRate(c.fs);
    unit.setTempo(c.tempo);
    unit.param(V::kParamUnits).setValue(c.mode);
    EXPECT_EQ(unit.line().size(), c.expectedSize) << c.fs << " " << c.tempo << " " << c.mode;
    // Equal here because the unit is new; after a change that needs less, the line stays longer
    // than the required length.
    EXPECT_EQ(unit.requiredLength(), c.expectedSize);
  }

  // Each change that lengthens the reachable delay grows the line, whatever the order; none shrinks it.
  V unit("d");
  unit.param(V::kParamUnits).setValue(V::kTempoMode);
  EXPECT_EQ(unit.line().size(), 88200);
  unit.setTempo(60);
  EXPECT_EQ(unit.line().size(), 176400);
  unit.setTempo(240);
  EXPECT_EQ(unit.line().size(), 176400);
  unit.setSampleRate(96000); // four beats at 240 are one second: 96000 samples
  EXPECT_EQ(unit.line().size(), 176400);
  unit.setTempo(30);
  // Four beats at 30 take 8 seconds, 768000 samples at 96 kHz, still below the maximum.
  EXPECT_EQ(unit.line().size(), 768000);
  unit.param(V::kParamUnits).setValue(V::kSecondsMode);
  EXPECT_EQ(unit.line().size(), 768000);
}

TEST(VariableMemoryUnit, NoteStartClearsTheLine)
{
  using V = VariableMemoryUnit;
  V unit("d");
  unit.param(V::kParamUnits).setValue(V::kSamplesMode);
  unit.param(V::kParamSamples).setValue(4);
  SignalSource in(testSignal);
  renderDelay(unit, 50, 7, {{V::kInIn, &in}});
  // The line still holds the last 4 inputs; only the clear keeps them out of the silence that
  // follows. The delay setting itself survives the note.
  unit.noteOn(60, 100);
  SignalSource silence([](int) { return 0.0; });
  for (double y : renderDelay(unit, 10, 7, {{V::kInIn, &silence}}).out)
    EXPECT_EQ(y, 0.0);
  EXPECT_EQ(unit.line().delay(), 4.0);
}

// ---------------------------------------------------------------------------------------------
// S&H

namespace {
/// Sample indices at which a S&H fed the ramp n + 1 took a new value (its held value is n + 1).
std::vector<int> captureIndices(const std::vector<double>& out)
{
  std::vector<int> at;
  // The ramp begins at 1, so a starting value of 0 means nothing captured yet, and each capture
  // brings a new number and is seen as a change.
  double last = 0.0;
  for (std::size_t n = 0; n < out.size(); ++n)
    if (out[n] != last) {
      EXPECT_EQ(out[n], n + 1.0) << "held a value it was not given at " << n;
      at.push_back(static_cast<int>(n));
      last = out[n];
    }
  return at;
}
} // namespace

TEST(SampleAndHoldUnit, CapturesOnPhaseWrapAtTheSampleRate)
{
  using S = SampleAndHoldUnit;
  struct Case {
    double fs, freq;
    int period;
  };
  // The phase grows by freq / fs per sample and is advanced before the wrap check, so a period of
  // 100 captures first at index 99. At 20000 Hz and 8000 samples per second it grows by 2.5: each
  // sample captures, and the phase must still end below 1.
  for (auto c : std::vector<Case>{{44100, 10, 4410}, {48000, 10, 4800}, {44100, 441, 100}, {8000, 20000, 1}}) {
    for (int block : kBlockLengths) {
      S unit("sh");
      unit.setSampleRate(c.fs);
      unit.param(S::kParamFreq).setValue(c.freq);
      SignalSource ramp([](int n) { return n + 1.0; });
      const int total = 5 * c.period + c.period / 2;
      const auto at = captureIndices(renderOutput(unit, S::kOutOut, total, block, {{S::kInIn, &ramp}}));
      ASSERT_EQ(at.size(), 5u) << c.fs << " " << c.freq << " block " << block;
      for (std::size_t k = 0; k < at.size(); ++k)
        EXPECT_EQ(at[k], static_cast<int>(k + 1) * c.period - 1) << c.fs << " " << c.freq << " #" << k;
      EXPECT_GE(unit.phase(), 0.0);
      EXPECT_LT(unit.phase(), 1.0);
    }
  }
}

TEST(SampleAndHoldUnit, FollowsAHostRateChange)
{
  using S = SampleAndHoldUnit;
  S unit("sh");
  unit.param(S::kParamFreq).setValue(10);
  SignalSource ramp([](int n) { return n + 1.0; });
  EXPECT_EQ(captureIndices(renderOutput(unit, S::kOutOut, 8821, 64, {{S::kInIn, &ramp}})),
            (std::vector<int>{4409, 8819}));
  // The new rate starts a full period of 48000 / 10 = 4800 samples, so the first capture is at
  // 4799 whatever phase the first run left. The held value is back at 0 too, or index 0 would be
  // reported.
  unit.setSampleRate(48000);
  EXPECT_EQ(unit.step(), 10.0 / 48000);
  EXPECT_EQ(captureIndices(renderOutput(unit, S::kOutOut, 9601, 64, {{S::kInIn, &ramp}})),
            (std::vector<int>{4799, 9599}));
}

TEST(SampleAndHoldUnit, FallingSyncEdgeCapturesAndRestartsThePhase)
{
  using S = SampleAndHoldUnit;
  struct Case {
    double freq;
    std::vector<int> falls;
    std::vector<int> expected;
  };
  // At 441 Hz the period is 100 samples. The phase captures at 99, the fall at 150 captures and
  // restarts it, so the next ones come at 250 and 350 instead of 199 and 299.
  for (const auto& c : std::vector<Case>{
           {0, {}, {}},                       // no rate, no sync: nothing is ever captured
           {0, {10, 30}, {10, 30}},           // each falling edge captures once; rising edges do nothing
           {441, {150}, {99, 150, 250, 350}}, // the edge restarts the period
       }) {
    for (int block : kBlockLengths) {
      S unit("sh");
      unit.param(S::kParamFreq).setValue(c.freq);
      SignalSource ramp([](int n) { return n + 1.0; });
      // High, then low from each fall until 5 samples later.
      SignalSource sync([&](int n) {
        for (int f : c.falls)
          if (n >= f && n < f + 5)
            return 0.0;
        return 1.0;
      });
      const auto out = renderOutput(unit, S::kOutOut, 400, block, {{S::kInIn, &ramp}, {S::kInSync, &sync}});
      EXPECT_EQ(captureIndices(out), c.expected) << c.freq << " block " << block;
    }
  }
}

TEST(SampleAndHoldUnit, KeepsItsValueAcrossNotesAndStaysFiniteWithoutARate)
{
  using S = SampleAndHoldUnit;
  S unit("sh");
  unit.param(S::kParamFreq).setValue(441);
  SignalSource seven([](int) { return 7.0; });
  renderOutput(unit, S::kOutOut, 150, 21, {{S::kInIn, &seven}});
  const double phase = unit.phase();
  // A note start leaves phase and held value alone, so an input of 0 does not show until the next
  // wrap.
  unit.noteOn(60, 100);
  EXPECT_EQ(unit.phase(), phase);
  SignalSource zero([](int) { return 0.0; });
  EXPECT_EQ(renderOutput(unit, S::kOutOut, 1, 1, {{S::kInIn, &zero}})[0], 7.0);

  // A rate of 0 would make freq / fs infinite; the step becomes 0 instead, so nothing is captured,
  // and the value that was held is cleared to 0.
  unit.setSampleRate(0.0); // a host that has not told its rate yet
  EXPECT_EQ(unit.step(), 0.0);
  for (double y : renderOutput(unit, S::kOutOut, 50, 7, {{S::kInIn, &seven}}))
    EXPECT_EQ(y, 0.0);
  EXPECT_EQ(unit.phase(), 0.0);
}

// Tempo changes arrive inside audio blocks: the storage for the longest delay is set aside
// beforehand, so lengthening the line for a slower tempo never moves or grows its storage.
TEST(VariableMemoryUnit, TempoChangesLengthenTheLineWithinStorageSetAsideBeforehand)
{
  using V = VariableMemoryUnit;
  for (double fs : {44100.0, 48000.0, 192000.0}) {
    V unit("d");
    unit.setSampleRate(fs);
    unit.param(V::kParamUnits).setValue(V::kTempoMode);
    // Taken after the rate is set: the rate decides how much storage the maximum needs, so only
    // tempo changes are held to the same address.
    const double* storage = unit.line().buffer().data();
    const std::size_t capacity = unit.line().buffer().capacity();
    // At 12 beats per minute four beats take 20 seconds, so the line reaches its maximum, and the
    // final 300 does not shrink it.
    for (double tempo : {120.0, 60.0, 31.5, 12.0, 1.0, 300.0}) {
      unit.setTempo(tempo);
      EXPECT_GE(unit.line().size(), unit.requiredLength()) << fs << " " << tempo;
      EXPECT_EQ(unit.line().buffer().data(), storage) << fs << " " << tempo;
      EXPECT_EQ(unit.line().buffer().capacity(), capacity) << fs << " " << tempo;
    }
    EXPECT_EQ(unit.line().size(), static_cast<int32_t>(std::ceil(V::kMaxDelaySeconds * fs)));
  }
}

TEST(VariableMemoryUnit, AModeFromAForeignDocumentIsNoMode)
{
  // A document may keep its own display values for "units" when their count fits: a value that
  // names no mode must not be converted blindly (1e300 does not fit an int).
  VariableMemoryUnit unit("d");
  const int32_t units = unit.parameters().indexOf("units");
  ASSERT_GE(units, 0);
  // Starts from the parameter's own document, so the number of display texts fits and the changed
  // values are taken over.
  nlohmann::json doc = unit.param(units).writeJson();
  for (auto& t : doc["display_texts"])
    t["value"] = 1e300;
  unit.param(units).readJson(doc);
  unit.setSampleRate(48000.0);
  unit.setTempo(90.0);
  unit.resizeBlock(8);
  unit.processBlock();
  EXPECT_TRUE(std::isfinite(unit.outputSample(0, 7)));
}
