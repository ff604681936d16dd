/*
 * Renders an ADSREnvelope from scripted events and compares its output, sample by sample, with
 * closed-form exponential curves. A typical test sets parameters on a new unit, hands envelope() a
 * list of note or parameter events with their sample positions, finds where the output hits a goal
 * level exactly, and checks the curves between those landing points. The unit is passed by
 * reference and keeps its state, so isSounding() can be asked after the render. Many tests repeat
 * over several block lengths, because the result must not depend on how the samples are split into
 * blocks. The last test places the envelope in a voice circuit and compares the rendered voice
 * with a sine times a reference envelope.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/Circuit.h"
#include "engine/VoiceManager.h"
#include "engine/units/ADSREnvelope.h"
#include "engine/units/MidiUnits.h"
#include "tests/engine/ScriptedRender.h"

using namespace syn;
using syn::test::kBlockLengths;
using syn::test::noteOffAt;
using syn::test::noteOnAt;
using syn::test::renderScript;
using syn::test::ScriptEvent;

namespace {

// These three repeat the unit's own defaults, which ParametersSitAtTheirIds checks. Changing a
// default in the unit means changing it here too, since the sustain level is also compared with
// exact equality.
constexpr double kDefaultRise = 0.22;
constexpr double kDefaultFall = 0.007;
constexpr double kDefaultSustain = 0.707;
// The retrigger fade: y -> 0.9862 y - 0.01376, which heads for -kFadeFloor.
constexpr double kFadeFloor = 0.01376 / (1.0 - 0.9862);

/// Closed forms of the three exponential segments, n samples into the segment, for a segment of
/// T samples: each approaches a target that lies `ratio` beyond its goal and meets the goal at T.
double attackCurve(double start, double n, double T, double rise = kDefaultRise)
{
  // q falls from 1 at n = 0 to rise / (1 + rise) at n = T. From start 0 the value at T is 1.22 -
  // 1.22 * (0.22 / 1.22) = 1. A higher start uses the same rate and therefore crosses 1 before T.
  const double q = std::pow(rise / (1.0 + rise), n / T);
  return (1.0 + rise) - (1.0 + rise - start) * q;
}
double decayCurve(double start, double n, double T, double sustain = kDefaultSustain, double fall = kDefaultFall)
{
  // T is the time for a full fall from 1 to 0, not for the fall to the sustain level. With T =
  // 4410 the curve would already be at about 0.702 when n = T, so it crosses 0.707 earlier, on
  // sample 3336.
  return (sustain - fall) + (start - sustain + fall) * std::pow(fall / (1.0 + fall), n / T);
}
double releaseCurve(double start, double n, double T, double fall = kDefaultFall)
{
  return (start + fall) * std::pow(fall / (1.0 + fall), n / T) - fall;
}
/// The sample count (from 1) on which a segment of T samples reaches a goal `gap` away from its
/// start, its target lying `ratio` beyond the goal.
double segmentLength(double gap, double T, double ratio = kDefaultFall)
{
  // Solves the curve for the n at which the gap is closed, then rounds up because the goal is only
  // noticed on a whole sample. For a release from 0.707 with T = 8820, log(0.714 / 0.007) /
  // log(1.007 / 0.007) is about 0.9308, giving 8209.6 and so 8210 samples. A gap of 1 gives T
  // itself and a gap of 0 gives 0.
  return std::ceil(T * std::log((gap + ratio) / ratio) / std::log((1.0 + ratio) / ratio));
}
double releaseLength(double start, double T) { return segmentLength(start, T); }
double decayLength(double T, double sustain = kDefaultSustain) { return segmentLength(1.0 - sustain, T); }

std::vector<double> envelope(ADSREnvelope& env, int total, int blockLength, std::vector<ScriptEvent> events,
                             std::vector<std::pair<int, test::SignalSource*>> inputs = {})
{
  // Output 0 is the only one requested, so its samples are the first and only row taken from the
  // result.
  return renderScript(env, {0}, total, blockLength, std::move(events), std::move(inputs))[0];
}

int firstIndexOf(const std::vector<double>& v, double value, int from = 0)
{
  // Exact comparison is intended: the envelope must land on its goal value itself, not merely come
  // near it. If the value never occurs the result is -1, which the length checks then report as a
  // mismatch.
  for (std::size_t i = static_cast<std::size_t>(from); i < v.size(); ++i)
    if (v[i] == value)
      return static_cast<int>(i);
  return -1;
}

ScriptEvent setParamAt(int position, int id, double value)
{
  // The lambda captures id and value by copy because it runs during the render, after this
  // function has returned.
  return {position, [id, value](Unit& u) { u.param(id).setValue(value); }};
}

} // namespace

TEST(ADSREnvelope, ParametersSitAtTheirIds)
{
  struct Case {
    const char* name;
    int type;
    double def, min, max;
    int unitType, precision;
  };
  // The position in this table is the parameter id, so reordering rows or parameters breaks the
  // test. The count is asserted before the loop, which keeps env.param(i) within the existing ids.
  const std::vector<Case> cases{
      {"atk", ParameterRecord::Double, 0.01, 0, 1, ParameterRecord::None, 2},
      {"dec", ParameterRecord::Double, 0.1, 0, 1, ParameterRecord::None, 2},
      {"sus", ParameterRecord::Double, 0.707, 0, 1, ParameterRecord::None, 2},
      {"rel", ParameterRecord::Double, 0.2, 0, 1, ParameterRecord::None, 2},
      {"timescale", ParameterRecord::Int, 1, 1, 10, ParameterRecord::Seconds, 0},
      {"rise", ParameterRecord::Double, 0.22, 0.001, 1, ParameterRecord::None, 2},
      {"fall", ParameterRecord::Double, 0.007, 0.001, 1, ParameterRecord::None, 2},
      {"legato", ParameterRecord::Bool, 0, 0, 1, ParameterRecord::None, 0},
  };
  ADSREnvelope env("env");
  EXPECT_EQ(env.className(), "ADSREnvelope");
  ASSERT_EQ(env.numParams(), static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ParameterRecord& p = env.param(static_cast<int32_t>(i));
    const Case& c = cases[i];
    EXPECT_EQ(p.name(), c.name);
    EXPECT_EQ(p.dataType(), c.type) << c.name;
    EXPECT_EQ(p.value(), c.def) << c.name;
    EXPECT_EQ(p.defaultValue(), c.def) << c.name;
    EXPECT_EQ(p.min(), c.min) << c.name;
    EXPECT_EQ(p.max(), c.max) << c.name;
    EXPECT_EQ(p.unitType(), c.unitType) << c.name;
    EXPECT_EQ(p.precision(), c.precision) << c.name;
  }
  ASSERT_EQ(env.numInputs(), 1);
  EXPECT_EQ(env.inputs().nameOf(0), "gate");
  EXPECT_EQ(env.inputs()[0].defaultValue, 0.0);
  ASSERT_EQ(env.numOutputs(), 1);
  EXPECT_EQ(env.outputs().nameOf(0), "out");
  std::unique_ptr<Unit> copy(env.makeInstance());
  EXPECT_EQ(copy->className(), "ADSREnvelope");
  EXPECT_EQ(copy->name(), "env");
}

TEST(ADSREnvelope, DefaultStagesLandOnTheirSamples)
{
  // At 44100 Hz the attack reaches 1 on its 441st sample, the decay reaches the sustain level on its
  // 3336th (its target lies below the sustain level, so it arrives early) and a release from full
  // level reaches 0 on its 8821st.
  for (int length : kBlockLengths) {
    SCOPED_TRACE(length);
    ADSREnvelope env("env");
    EXPECT_FALSE(env.isSounding());
    const int off = 10000;
    const auto y = envelope(env, off + 9000, length, {noteOnAt(0), noteOffAt(off)});
    const int attackEnd = firstIndexOf(y, 1.0);
    // attackEnd is an index from 0 while segment lengths count samples from 1, hence the + 1. The
    // decay needs none, because its first sample is the one right after attackEnd and the
    // difference of the two indices is already a count.
    EXPECT_EQ(attackEnd + 1, 441);
    const int decayEnd = firstIndexOf(y, kDefaultSustain);
    EXPECT_EQ(decayEnd - attackEnd, 3336);
    for (int n = 1; n <= attackEnd; ++n)
      ASSERT_NEAR(y[static_cast<std::size_t>(n - 1)], attackCurve(0.0, n, 441.0), 1e-9) << n;
    // The landing sample is left out of the curve check: the curve has passed slightly below the
    // sustain level there, while the output is set to exactly that level.
    for (int n = 1; n < decayEnd - attackEnd; ++n)
      ASSERT_NEAR(y[static_cast<std::size_t>(attackEnd + n)], decayCurve(1.0, n, 4410.0), 1e-9) << n;
    for (int i = decayEnd; i < off; ++i)
      ASSERT_EQ(y[static_cast<std::size_t>(i)], kDefaultSustain) << i;
    const int releaseEnd = firstIndexOf(y, 0.0, off);
    EXPECT_EQ(releaseEnd - off + 1, releaseLength(kDefaultSustain, 8820.0));
    for (int n = 1; n < releaseEnd - off + 1; ++n)
      ASSERT_NEAR(y[static_cast<std::size_t>(off + n - 1)], releaseCurve(kDefaultSustain, n, 8820.0), 1e-9) << n;
    for (std::size_t i = static_cast<std::size_t>(releaseEnd); i < y.size(); ++i)
      ASSERT_EQ(y[i], 0.0);
    EXPECT_FALSE(env.isSounding());

    // Release from full level: a sustain level of 1 holds the level there.
    ADSREnvelope full("full");
    full.param(ADSREnvelope::kParamSustain).setValue(1.0);
    const auto z = envelope(full, 1000 + 9000, length, {noteOnAt(0), noteOffAt(1000)});
    EXPECT_EQ(z[999], 1.0);
    EXPECT_EQ(firstIndexOf(z, 0.0, 1000) - 1000 + 1, 8821);
  }
}

TEST(ADSREnvelope, StageLengthsFollowTimesTimescaleAndSampleRate)
{
  struct Case {
    double rate;
    int timescale;
    double atk, dec, sus, rel;
  };
  const std::vector<Case> cases{{44100, 10, 0.01, 0.1, 0.707, 0.2},
                                {48000, 1, 0.01, 0.1, 0.707, 0.2},
                                {96000, 3, 0.05, 0.02, 0.5, 0.1},
                                {22050, 1, 1.0, 1.0, 0.25, 1.0},
                                {44100, 2, 0.3, 0.5, 0.9, 0.05}};
  for (const auto& c : cases) {
    for (int length : {7, 64}) {
      SCOPED_TRACE(std::to_string(c.rate) + " ts " + std::to_string(c.timescale) + " block " + std::to_string(length));
      ADSREnvelope env("env");
      env.setSampleRate(c.rate);
      env.param(ADSREnvelope::kParamTimescale).setValue(c.timescale);
      env.param(ADSREnvelope::kParamAttack).setValue(c.atk);
      env.param(ADSREnvelope::kParamDecay).setValue(c.dec);
      env.param(ADSREnvelope::kParamSustain).setValue(c.sus);
      env.param(ADSREnvelope::kParamRelease).setValue(c.rel);
      // The timescale multiplies each time before it is turned into samples. At 96000 Hz with
      // timescale 3, an attack of 0.05 gives 0.05 * 3 * 96000 = 14400 samples and a decay of 0.02
      // gives 5760.
      const double Ta = c.atk * c.timescale * c.rate, Td = c.dec * c.timescale * c.rate;
      const double Tr = c.rel * c.timescale * c.rate;
      // Ta + Td is the longest that attack and decay can take together, so with 100 samples more
      // the note ends in sustain and the release starts from exactly c.sus.
      const int off = static_cast<int>(Ta + Td) + 100;
      const auto y = envelope(env, off + static_cast<int>(Tr) + 100, length, {noteOnAt(0), noteOffAt(off)});
      const int attackEnd = firstIndexOf(y, 1.0);
      const int decayEnd = firstIndexOf(y, c.sus);
      const int releaseEnd = firstIndexOf(y, 0.0, off);
      // Exact multiples of the segment length may land one sample late through rounding.
      EXPECT_NEAR(attackEnd + 1, std::ceil(Ta), 1.0);
      EXPECT_NEAR(decayEnd - attackEnd, decayLength(Td, c.sus), 1.0);
      EXPECT_NEAR(releaseEnd - off + 1, releaseLength(c.sus, Tr), 1.0);
      for (int n = 1; n <= attackEnd; n += 17)
        ASSERT_NEAR(y[static_cast<std::size_t>(n - 1)], attackCurve(0.0, n, Ta), 1e-9) << n;
      for (int n = 1; n < decayEnd - attackEnd; n += 17)
        ASSERT_NEAR(y[static_cast<std::size_t>(attackEnd + n)], decayCurve(1.0, n, Td, c.sus), 1e-9) << n;
      for (int n = 1; n <= releaseEnd - off; n += 17)
        ASSERT_NEAR(y[static_cast<std::size_t>(off + n - 1)], releaseCurve(c.sus, n, Tr), 1e-9) << n;
    }
  }
}

TEST(ADSREnvelope, ZeroTimesJumpInOneSample)
{
  struct Case {
    const char* what;
    int id;
    std::vector<double> expected;
  };
  // Short times (a few samples each at 44100 Hz) unless zeroed: attack 0.2 ms, decay and release 0.1 ms.
  const std::vector<Case> cases{
      {"atk 0: full level on the first sample", ADSREnvelope::kParamAttack, {1.0}},
      {"dec 0: sustain level right after full level", ADSREnvelope::kParamDecay, {}},
      {"rel 0: the first release sample is 0", ADSREnvelope::kParamRelease, {}},
  };
  for (const auto& c : cases) {
    for (int length : kBlockLengths) {
      ADSREnvelope env("env");
      // At 44100 Hz these give 8.82 samples for the attack and 4.41 for a full decay or release.
      // The attack therefore lands on index 8, the decay on index 12 and the release on index 24,
      // which leaves sustain before the note end at 20 and silence well before 40.
      env.param(ADSREnvelope::kParamAttack).setValue(0.0002);
      env.param(ADSREnvelope::kParamDecay).setValue(0.0001);
      env.param(ADSREnvelope::kParamRelease).setValue(0.0001);
      env.param(c.id).setValue(0.0);
      const auto y = envelope(env, 40, length, {noteOnAt(0), noteOffAt(20)});
      if (c.id == ADSREnvelope::kParamAttack) {
        EXPECT_EQ(y[0], 1.0) << c.what;
        EXPECT_LT(y[1], 1.0) << c.what; // decay has started
      } else {
        const int full = firstIndexOf(y, 1.0);
        ASSERT_GT(full, 0) << c.what;
        if (c.id == ADSREnvelope::kParamDecay) {
          EXPECT_EQ(y[static_cast<std::size_t>(full + 1)], kDefaultSustain) << c.what;
        }
      }
      if (c.id == ADSREnvelope::kParamRelease) {
        EXPECT_EQ(y[19], kDefaultSustain) << c.what;
        EXPECT_EQ(y[20], 0.0) << c.what;
      } else {
        // With a nonzero release time the first sample after the note end is still on its way
        // down, which separates this from the immediate zero above.
        EXPECT_GT(y[20], 0.0) << c.what;
      }
      EXPECT_FALSE(env.isSounding()) << c.what;
    }
  }
}

TEST(ADSREnvelope, ReleaseFromEveryStageRunsToZeroThenGoesIdle)
{
  // The note ends while the envelope is in each stage; the release starts from the level reached.
  struct Case {
    const char* what;
    std::vector<ScriptEvent> before;
    int off;
    int stage;
  };
  // The positions follow from the default stage lengths: the attack ends after 441 samples and the
  // decay 3336 later, at 3777. A second note at 4990 is ten samples into its 39-sample fade at
  // 5000, and a release begun at 4000 still has thousands of samples to run.
  const std::vector<Case> cases{
      {"attack", {noteOnAt(0)}, 200, ADSREnvelope::Attack},
      {"decay", {noteOnAt(0)}, 1000, ADSREnvelope::Decay},
      {"sustain", {noteOnAt(0)}, 5000, ADSREnvelope::Sustain},
      {"retrigger", {noteOnAt(0), noteOnAt(4990)}, 5000, ADSREnvelope::Retrigger},
      {"release (a second note end)", {noteOnAt(0), noteOffAt(4000)}, 5000, ADSREnvelope::Release},
      {"idle", {}, 5000, ADSREnvelope::Idle},
  };
  const double Tr = 8820.0;
  for (const auto& c : cases) {
    for (int length : kBlockLengths) {
      SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(length));
      const int total = c.off + static_cast<int>(releaseLength(1.0, Tr)) + 10;
      int stageAtOff = -1;
      std::vector<ScriptEvent> events = c.before;
      // The stage is read before noteOff() changes it. This proves that each case really ends its
      // note in the stage it names.
      events.push_back({c.off, [&stageAtOff](Unit& u) {
                          stageAtOff = static_cast<ADSREnvelope&>(u).stage();
                          u.noteOff();
                        }});
      ADSREnvelope env("env");
      const auto y = envelope(env, total, length, events);
      EXPECT_EQ(stageAtOff, c.stage);
      const double start = y[static_cast<std::size_t>(c.off - 1)]; // the level is the last output
      // From idle the start level is 0 and the computed length is 0, yet the release still takes
      // one silent sample, hence the minimum of 1. In the case of a second note end the curve
      // simply continues, since an exponential restarted from its current level follows the same
      // path.
      const int samples = std::max(1, static_cast<int>(releaseLength(start, Tr)));
      for (int n = 1; n < samples; ++n)
        ASSERT_NEAR(y[static_cast<std::size_t>(c.off + n - 1)], releaseCurve(start, n, Tr), 1e-9) << n;
      const int last = c.off + samples - 1;
      EXPECT_EQ(y[static_cast<std::size_t>(last)], 0.0);
      if (samples > 1) {
        EXPECT_GT(y[static_cast<std::size_t>(last - 1)], 0.0);
      }

      // Sounding up to the last release sample, silent from then on.
      bool soundingBeforeLast = false, soundingAfterLast = true;
      // An event runs before the sample at its position is rendered, so the unit must still sound
      // at last and be silent at last + 1. Both flags start with the wrong answer, so a probe that
      // never runs fails the test.
      events.push_back({last, [&](Unit& u) { soundingBeforeLast = u.isSounding(); }});
      events.push_back({last + 1, [&](Unit& u) { soundingAfterLast = u.isSounding(); }});
      ADSREnvelope probed("probed");
      // A new unit replays the same script with the probes added. Equal output shows that asking
      // for the state does not disturb the envelope.
      EXPECT_EQ(envelope(probed, total, length, events), y);
      EXPECT_TRUE(soundingBeforeLast);
      EXPECT_FALSE(soundingAfterLast);
    }
  }
}

TEST(ADSREnvelope, RetriggerFadesOutThenAttacksFromZero)
{
  // From sustain at 0.707 the fade reaches 0 on its 39th sample; from full level on its 50th; the
  // fade does not depend on the sample rate.
  struct Case {
    double rate, sustain;
    int secondNote, fadeSamples;
  };
  for (auto c : std::vector<Case>{{44100, 0.707, 5000, 39}, {96000, 0.707, 12000, 39}, {44100, 1.0, 5000, 50}}) {
    for (int length : kBlockLengths) {
      SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.sustain) + " block " + std::to_string(length));
      ADSREnvelope env("env");
      env.setSampleRate(c.rate);
      env.param(ADSREnvelope::kParamSustain).setValue(c.sustain);
      const int n0 = c.secondNote;
      const auto y = envelope(env, n0 + 200, length, {noteOnAt(0), noteOnAt(n0, 64)});
      ASSERT_EQ(y[static_cast<std::size_t>(n0 - 1)], c.sustain);
      for (int n = 1; n < c.fadeSamples; ++n) {
        // Repeating y -> 0.9862 y - 0.01376 n times gives this form, whose limit is about -0.997.
        // From 0.707 the factor must shrink 1.704 to 0.997, which takes 38.6 steps and so 39
        // samples; from 1 it takes 49.99 and so 50.
        const double fade = (c.sustain + kFadeFloor) * std::pow(0.9862, n) - kFadeFloor;
        ASSERT_NEAR(y[static_cast<std::size_t>(n0 + n - 1)], fade, 1e-9) << n;
        ASSERT_GT(y[static_cast<std::size_t>(n0 + n - 1)], 0.0) << n;
      }
      EXPECT_EQ(y[static_cast<std::size_t>(n0 + c.fadeSamples - 1)], 0.0);
      // Unlike the fade, the attack after it scales with the sample rate: 441 samples at 44100 Hz
      // and 960 at 96000 Hz. Its first sample comes right after the fade's zero.
      const double Ta = 0.01 * c.rate;
      for (int n = 1; n < 100; ++n)
        ASSERT_NEAR(y[static_cast<std::size_t>(n0 + c.fadeSamples - 1 + n)], attackCurve(0.0, n, Ta), 1e-9) << n;
    }
  }
}

TEST(ADSREnvelope, LegatoContinuesHeldNotesAndRestartsReleasedOnes)
{
  for (int length : kBlockLengths) {
    SCOPED_TRACE(length);
    auto legato = [](int position) { return setParamAt(position, ADSREnvelope::kParamLegato, 1.0); };
    ADSREnvelope single("single");
    const auto reference = envelope(single, 6000, length, {legato(0), noteOnAt(0)});
    // A note start during attack, decay or sustain changes nothing.
    ADSREnvelope held("held");
    // The three extra notes fall in attack, decay and sustain in that order. Comparing the whole
    // output also excludes a small step or a restarted curve at any of them.
    EXPECT_EQ(envelope(held, 6000, length, {legato(0), noteOnAt(0), noteOnAt(100), noteOnAt(1000), noteOnAt(5000)}),
              reference);

    // During release the attack restarts from the level reached, with no fade.
    ADSREnvelope released("released");
    const auto y = envelope(released, 5300, length, {legato(0), noteOnAt(0), noteOffAt(5000), noteOnAt(5200)});
    const double level = y[5199];
    ASSERT_GT(level, 0.0);
    ASSERT_LT(level, kDefaultSustain);
    // From this level the attack needs roughly 250 samples to reach 1, so 60 samples stay clear of
    // the switch to decay.
    for (int n = 1; n < 60; ++n)
      ASSERT_NEAR(y[static_cast<std::size_t>(5199 + n)], attackCurve(level, n, 441.0), 1e-9) << n;
  }
}

TEST(ADSREnvelope, NoteEndWhileIdleGivesOneSilentReleaseSample)
{
  for (int length : kBlockLengths) {
    ADSREnvelope env("env");
    env.noteOff();
    // A note end moves even an idle unit into release, so it reports sounding although its level
    // is 0. The first rendered sample finds the level at zero and returns it to idle.
    EXPECT_TRUE(env.isSounding());
    EXPECT_EQ(envelope(env, 10, length, {}), std::vector<double>(10, 0.0));
    EXPECT_FALSE(env.isSounding());
  }
}

TEST(ADSREnvelope, ConnectedGateDrivesTheStagesAndNotesAreIgnored)
{
  // A gate high from sample 10 to 5999 gives the envelope of a note from sample 11 to 6000: an
  // edge takes effect from the next sample.
  for (int length : kBlockLengths) {
    SCOPED_TRACE(length);
    test::SignalSource gate([](int n) { return n >= 10 && n < 6000 ? 0.8 : 0.2; });
    ADSREnvelope gated("gated");
    // Each of these note events would visibly change the output if it were obeyed; the note end at
    // 3000, for example, would leave sustain long before the gate falls.
    const auto y = envelope(gated, 16000, length, {noteOffAt(0), noteOnAt(3), noteOffAt(3000), noteOnAt(7000)},
                            {{ADSREnvelope::kInGate, &gate}});
    ADSREnvelope noted("noted");
    EXPECT_EQ(y, envelope(noted, 16000, length, {noteOnAt(11), noteOffAt(6001)}));
    EXPECT_EQ(y[5999], kDefaultSustain); // held high: still in sustain
  }

  // A gate sample that is not a number is neither high nor at most the threshold: it releases
  // nothing, and the gate counts as low afterwards.
  {
    test::SignalSource steady([](int n) { return n >= 1 ? 1.0 : 0.0; });
    // The gate is high for samples 1 to 4, not a number for 5 to 7 and high again from 8. The
    // return at 8 counts as a new rising edge that acts from sample 9, so only the first nine
    // outputs are compared.
    test::SignalSource broken([](int n) { return n >= 1 && (n < 5 || n >= 8) ? 1.0 : (n >= 5 ? std::nan("") : 0.0); });
    ADSREnvelope a("a"), b("b");
    const auto withNaN = envelope(a, 300, 7, {}, {{ADSREnvelope::kInGate, &broken}});
    const auto clean = envelope(b, 300, 7, {}, {{ADSREnvelope::kInGate, &steady}});
    EXPECT_EQ(std::vector<double>(withNaN.begin(), withNaN.begin() + 9),
              std::vector<double>(clean.begin(), clean.begin() + 9));
  }

  // A rising edge during the release starts the attack at once from the level reached.
  for (int length : kBlockLengths) {
    test::SignalSource gate([](int n) { return n < 5000 || n >= 5100 ? 1.0 : 0.0; });
    ADSREnvelope env("env");
    const auto y = envelope(env, 5300, length, {}, {{ADSREnvelope::kInGate, &gate}});
    EXPECT_EQ(y[0], 0.0);
    EXPECT_NEAR(y[1], attackCurve(0.0, 1, 441.0), 1e-12);
    // Sample 5100 carries the rising edge but is itself still a release sample. It therefore holds
    // the level from which the attack starts at 5101.
    const double level = y[5100];
    ASSERT_LT(level, kDefaultSustain);
    ASSERT_GT(level, 0.0);
    for (int n = 1; n < 100; ++n)
      ASSERT_NEAR(y[static_cast<std::size_t>(5100 + n)], attackCurve(level, n, 441.0), 1e-9) << length << " " << n;
  }
}

TEST(ADSREnvelope, SustainChangesGlideDownAndJumpUp)
{
  for (int length : kBlockLengths) {
    SCOPED_TRACE(length);
    ADSREnvelope env("env");
    const auto y = envelope(env, 12000, length,
                            {noteOnAt(0), setParamAt(5000, ADSREnvelope::kParamSustain, 0.3),
                             setParamAt(10000, ADSREnvelope::kParamSustain, 0.9)});
    ASSERT_EQ(y[4999], kDefaultSustain);
    // Down along the decay curve toward the new level, then held there.
    int n = 1;
    // The limit on n keeps the scan before the second change at 10000. The glide takes log(0.414 /
    // 0.007) / log(1.007 / 0.007) * 4410, about 3621.1, so it crosses 0.3 on its sample 3622.
    for (; y[static_cast<std::size_t>(4999 + n)] > 0.3 && n < 5000; ++n)
      ASSERT_NEAR(y[static_cast<std::size_t>(4999 + n)], decayCurve(kDefaultSustain, n, 4410.0, 0.3), 1e-9) << n;
    EXPECT_EQ(n, segmentLength(kDefaultSustain - 0.3, 4410.0));
    // The crossing sample may lie a little below 0.3, but not below the curve's target of 0.293.
    // From the next sample on the level must be exactly 0.3.
    EXPECT_GE(y[static_cast<std::size_t>(4999 + n)], 0.3 - kDefaultFall);
    for (int i = 4999 + n + 1; i < 10000; ++i)
      ASSERT_EQ(y[static_cast<std::size_t>(i)], 0.3) << i;
    for (int i = 10000; i < 12000; ++i)
      ASSERT_EQ(y[static_cast<std::size_t>(i)], 0.9) << i;
  }
}

TEST(ADSREnvelope, ClearStateSilencesAtOnce)
{
  // A sample-rate change mid-note returns to idle at level 0.
  for (int length : kBlockLengths) {
    ADSREnvelope env("env");
    // Starts as true so that the check below fails if the event never runs.
    bool sounding = true;
    const auto y = envelope(env, 200, length, {noteOnAt(0), {100, [&](Unit& u) {
                                                               u.setSampleRate(48000);
                                                               sounding = u.isSounding();
                                                             }}});
    EXPECT_GT(y[99], 0.0);
    EXPECT_FALSE(sounding);
    for (std::size_t i = 100; i < y.size(); ++i)
      ASSERT_EQ(y[i], 0.0);
  }
}

namespace {

/// A sine at the frequency on "freq", its phase starting at 0 when the state is cleared.
class TestSine : public Unit {
public:
  static constexpr const char* kClassName = "TestSine";
  explicit TestSine(const std::string& name) : Unit(name)
  {
    defineInput("freq", 0.0);
    defineOutput("out");
  }
  void clearState() override { m_phase = 0.0; }
  std::string className() const override { return kClassName; }
  Unit* makeInstance() const override { return new TestSine(name()); }
  void processBlock() override
  {
    ++blocks;
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
      // The sample is written before the phase advances, so the first one after clearState() is
      // sin(0) = 0. Subtracting the floor keeps the phase in [0, 1), which preserves precision
      // over long renders.
      setOutputSample(0, m_sampleIndex, std::sin(2.0 * M_PI * m_phase));
      m_phase += inputSample(0, m_sampleIndex) / sampleRate();
      m_phase -= std::floor(m_phase);
    }
  }
  // Counts processBlock() calls and is not reset by clearState(), so the test can tell whether a
  // voice's units were run at all.
  int blocks = 0;

private:
  double m_phase = 0.0;
};

/// out = a * b.
class TestMultiply : public Unit {
public:
  static constexpr const char* kClassName = "TestMultiply";
  explicit TestMultiply(const std::string& name) : Unit(name)
  {
    defineInput("a", 0.0);
    defineInput("b", 0.0);
    defineOutput("out");
  }
  void clearState() override {}
  std::string className() const override { return kClassName; }
  Unit* makeInstance() const override { return new TestMultiply(name()); }
  void processBlock() override
  {
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
      setOutputSample(0, m_sampleIndex, inputSample(0, m_sampleIndex) * inputSample(1, m_sampleIndex));
  }
};

} // namespace

TEST(ADSREnvelope, VoiceSoundsForItsNotePlusReleaseThenStops)
{
  struct Case {
    int hostBlock, subBlock;
  };
  for (auto c : std::vector<Case>{{1, 1}, {7, 7}, {21, 7}, {64, 64}, {64, 16}}) {
    SCOPED_TRACE(std::to_string(c.hostBlock) + "/" + std::to_string(c.subBlock));
    VoiceManager vm;
    vm.setHostBlockSize(c.hostBlock);
    vm.chooseChunkSize(c.subBlock);
    ASSERT_EQ(vm.subBlockSize(), c.subBlock);
    Circuit* proto = vm.prototype();
    enum { kNote = 2, kP2F = 3, kSine = 4, kEnv = 5, kMul = 6 };
    proto->insertUnitAt(new MidiNoteUnit("pitch"), kNote);
    proto->insertUnitAt(new PitchToFreqUnit("p2f"), kP2F);
    proto->insertUnitAt(new TestSine("sine"), kSine);
    proto->insertUnitAt(new ADSREnvelope("env"), kEnv);
    proto->insertUnitAt(new TestMultiply("vca"), kMul);
    proto->link(kNote, MidiNoteUnit::kOutPitch, kP2F, 0);
    proto->link(kP2F, 0, kSine, 0);
    proto->link(kSine, 0, kMul, 0);
    proto->link(kEnv, 0, kMul, 1);
    proto->link(kMul, 0, proto->outputUnitId(), 0);
    proto->link(kMul, 0, proto->outputUnitId(), 1);
    vm.setVoiceCount(2);
    const double fs = vm.voiceCircuit(0)->sampleRate();

    // The note starts and ends at host block boundaries.
    const int H = c.hostBlock;
    const int on = 2 * H;
    // Rounds 3000 up to whole host blocks, since notes can only be started and ended between
    // render calls here. For H = 64 this is 47 blocks or 3008 samples, so the note runs from 128
    // to 3136.
    const int off = on + H * ((3000 + H - 1) / H);
    // Voices hold copies made through the parameters' texts ("sus" 0.707 becomes 0.71 at precision
    // 2), so the reference is such a copy too.
    std::unique_ptr<Unit> reference(proto->unit(kEnv)->duplicate());
    ASSERT_EQ(vm.voiceUnit(kEnv, 0)->param(ADSREnvelope::kParamSustain).value(),
              reference->param(ADSREnvelope::kParamSustain).value());
    const int total = off + 9500;
    const auto env = envelope(static_cast<ADSREnvelope&>(*reference), total, 64, {noteOnAt(on, 69), noteOffAt(off)});
    const int releaseEnd = firstIndexOf(env, 0.0, off); // first silent sample after the note

    std::vector<double> in(static_cast<std::size_t>(H), 0.0), left(static_cast<std::size_t>(H)),
        right(static_cast<std::size_t>(H));
    std::vector<double> rendered;
    int lastSineBlocks = -1;
    for (int start = 0; start < total; start += H) {
      if (start == on)
        vm.startNote(69, 100);
      if (start == off)
        vm.endNote(69);
      vm.render(in.data(), in.data(), left.data(), right.data(), H);
      ASSERT_EQ(left, right);
      rendered.insert(rendered.end(), left.begin(), left.end());
      // True from the block that contains the first silent sample onward. The voice must be free
      // again by the end of that same render call, not one block later.
      const bool renderedThrough = start + H - 1 >= releaseEnd;
      const auto active = vm.activeVoices();
      if (start + H <= on || renderedThrough) {
        ASSERT_TRUE(active.empty()) << start;
      } else {
        ASSERT_EQ(active, std::vector<int32_t>{0}) << start;
      }
      // Once silent the voice is skipped whole: its units run no more.
      const int sineBlocks = static_cast<TestSine*>(vm.voiceUnit(kSine, 0))->blocks;
      // The previous block then also began after the silence, so its count already includes the
      // last block the voice ran and must not grow any more.
      if (start > releaseEnd + H) {
        ASSERT_EQ(sineBlocks, lastSineBlocks) << start;
      }
      lastSineBlocks = sineBlocks;
    }
    for (int i = 0; i < total; ++i) {
      // The phase counts from the note start, which holds only if starting a note clears the
      // sine's state. Note 69 is 440 Hz.
      const double sine = i < on ? 0.0 : std::sin(2.0 * M_PI * 440.0 * (i - on) / fs);
      const double expected = sine * env[static_cast<std::size_t>(i)];
      ASSERT_NEAR(rendered[static_cast<std::size_t>(i)], expected, 1e-9) << i;
    }
    // The envelope is open from the note start to the end of a release of about 0.2 s.
    for (int i = on; i < releaseEnd; ++i)
      ASSERT_GT(env[static_cast<std::size_t>(i)], 0.0) << i;
    // The release starts at or above the sustain level of about 0.71, so it lasts at least about
    // 0.93 of the full 0.2 s; 0.15 s leaves a margin below that.
    EXPECT_GT(releaseEnd - off, 0.15 * fs);
    // A single note occupies one voice, so the second voice's units must never have run.
    EXPECT_EQ(static_cast<TestSine*>(vm.voiceUnit(kSine, 1))->blocks, 0);
  }
}
