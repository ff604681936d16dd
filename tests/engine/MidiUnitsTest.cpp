/*
 * Checks, sample by sample, the units that turn MIDI state into signals: pitch and frequency
 * conversion, gate and trigger, note, velocity, bend, controller value and voice index. Cases sit
 * in tables and are mostly rendered once per entry of kBlockLengths, so that a result which
 * depends on where blocks are split shows up as a failure. Events reach a unit either by a direct
 * call before rendering or through renderScript at a given sample. The units keep state between
 * render calls, so a fresh unit is built wherever a case must start clean.
 */
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/Circuit.h"
#include "engine/VoiceManager.h"
#include "engine/units/MidiUnits.h"
#include "tests/engine/ScriptedRender.h"

using namespace syn;
using syn::test::kBlockLengths;
using syn::test::noteOffAt;
using syn::test::noteOnAt;
using syn::test::renderScript;

namespace {

// Equal temperament worked out directly, independent of the units' table: 69 gives 440 Hz, and 60
// gives 440 * 2^(-9/12) = 261.6256 Hz.
double equalTempered(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

/// Feeds `inputs` to input 0 one per sample and returns output 0.
std::vector<double> convert(Unit& unit, const std::vector<double>& inputs, int blockLength)
{
  // The last block may reach past the inputs.
  test::SignalSource source(
      [&](int n) { return n < static_cast<int>(inputs.size()) ? inputs[static_cast<std::size_t>(n)] : 0.0; });
  // Exactly one output sample is requested per input, so the zeros that pad the source do not
  // reach the result. The unit is not reset here; a caller that needs clean state passes a new
  // one.
  return test::renderOutput(unit, 0, static_cast<int>(inputs.size()), blockLength, {{0, &source}});
}

} // namespace

TEST(MidiUnits, PortsAndParametersSitAtTheirIds)
{
  // The position of a name in `inputs` or `outputs` is the id it must have, so reordering a list
  // changes what is tested.
  struct Case {
    // Shared ownership because the vector is built from an initializer list, which copies its
    // elements; a unique_ptr could not be copied.
    std::shared_ptr<Unit> unit;
    std::string className;
    std::vector<std::string> inputs, outputs;
  };
  std::vector<Case> cases{
      {std::make_shared<PitchToFreqUnit>("u"), "PitchToFreqUnit", {"in"}, {"out"}},
      {std::make_shared<FreqToPitchUnit>("u"), "FreqToPitchUnit", {"in"}, {"out"}},
      {std::make_shared<GateUnit>("u"), "GateUnit", {}, {"gate", "trig"}},
      {std::make_shared<MidiNoteUnit>("u"), "MidiNoteUnit", {}, {"pitch", "freq", "bend"}},
      {std::make_shared<VelocityUnit>("u"), "VelocityUnit", {}, {"out"}},
      {std::make_shared<MidiCCUnit>("u"), "MidiCCUnit", {}, {"out"}},
      {std::make_shared<VoiceIndexUnit>("u"), "VoiceIndexUnit", {}, {"out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    EXPECT_EQ(c.unit->className(), c.className);
    // makeInstance() returns a raw pointer that the caller must delete. The new unit has to carry
    // over the name "u" as well as the class.
    std::unique_ptr<Unit> copy(c.unit->makeInstance());
    EXPECT_EQ(copy->className(), c.className);
    EXPECT_EQ(copy->name(), "u");
    // A fatal check, because the loop below indexes the ports by the expected count and must not
    // run when the counts differ.
    ASSERT_EQ(c.unit->numInputs(), static_cast<int>(c.inputs.size()));
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      EXPECT_EQ(c.unit->inputs().nameOf(static_cast<int32_t>(i)), c.inputs[i]);
      EXPECT_EQ(c.unit->inputs()[static_cast<int32_t>(i)].defaultValue, 0.0);
    }
    ASSERT_EQ(c.unit->numOutputs(), static_cast<int>(c.outputs.size()));
    for (std::size_t i = 0; i < c.outputs.size(); ++i)
      EXPECT_EQ(c.unit->outputs().nameOf(static_cast<int32_t>(i)), c.outputs[i]);
    EXPECT_EQ(c.unit->numParams(), c.className == "MidiCCUnit" ? 2 : 0);
  }

  MidiCCUnit cc("cc");
  const ParameterRecord& number = cc.param(MidiCCUnit::kParamCC);
  EXPECT_EQ(number.name(), "CC");
  EXPECT_EQ(number.dataType(), ParameterRecord::Int);
  EXPECT_EQ(number.value(), 0.0);
  EXPECT_EQ(number.min(), 0.0);
  // One above 127, the highest MIDI controller number, so the value 128 can stand for no
  // controller at all.
  EXPECT_EQ(number.max(), 128.0);
  const ParameterRecord& learn = cc.param(MidiCCUnit::kParamLearn);
  EXPECT_EQ(learn.name(), "learn");
  EXPECT_EQ(learn.dataType(), ParameterRecord::Bool);
  EXPECT_EQ(learn.valueText(), "Off");
}

TEST(MidiUnits, PitchToFrequencyFollowsThePitchTable)
{
  // Grid points of the table are exact; between them the table interpolates linearly.
  struct Case {
    double pitch, hz, tolerance;
  };
  // Tolerance 0.0 demands the exact value. Pitches beyond the table take its end values: -200 and
  // NaN read as pitch -128 (0.00502972 Hz), and 300 reads as pitch 256 (21602471.57 Hz).
  const std::vector<Case> cases{{69, 440.0, 0.0},         {60, 261.6256, 1e-4},     {0, 8.1758, 1e-4},
                                {127, 12543.85, 1e-2},    {81, 880.0, 1e-9},        {69.05, 441.2744, 1e-4},
                                {-200, 0.00502972, 1e-8}, {300, 21602471.57, 1e-2}, {std::nan(""), 0.00502972, 1e-8}};
  std::vector<double> pitches;
  for (const auto& c : cases)
    pitches.push_back(c.pitch);
  for (int length : kBlockLengths) {
    PitchToFreqUnit p2f("p2f");
    const auto out = convert(p2f, pitches, length);
    for (std::size_t i = 0; i < cases.size(); ++i)
      EXPECT_NEAR(out[i], cases[i].hz, cases[i].tolerance) << cases[i].pitch << " block " << length;
    // The indices 1 and 5 refer to the rows for pitch 60 and 69.05, so inserting a row ahead of
    // them breaks these two checks.
    EXPECT_DOUBLE_EQ(out[1], equalTempered(60.0));
    // The grid spacing is 0.1 semitone, so 69.05 lies halfway between 69.0 and 69.1 and must be
    // the mean of their frequencies, 441.2744, rather than the true equal-tempered value.
    EXPECT_DOUBLE_EQ(out[5], 0.5 * (equalTempered(69.0) + equalTempered(69.1)));

    // Nothing connected: pitch 0 on every sample.
    PitchToFreqUnit idle("idle");
    for (double v : test::renderOutput(idle, 0, 30, length))
      ASSERT_NEAR(v, 8.1758, 1e-4);
  }
}

TEST(MidiUnits, FrequencyToPitchIsZeroOutsideItsRange)
{
  struct Case {
    double hz, pitch;
  };
  // Out-of-range input gives pitch 0 instead of being clamped to the nearest limit. The lower
  // limit is tried on both sides with 0.00001 and 0.00002 Hz. The upper one depends on 44100 / f
  // staying above 0.00001: 4e9 Hz gives 0.000011 and converts, 5e9 Hz gives 0.0000088 and does
  // not.
  const std::vector<Case> cases{{440, 69},
                                {880, 81},
                                {220, 57},
                                {261.6255653005986, 60},
                                {1000, 69 + 12 * std::log2(1000.0 / 440.0)},
                                {0, 0},
                                {-440, 0},
                                {0.00001, 0}, // not above the smallest frequency
                                {0.00002, 69 + 12 * std::log2(0.00002 / 440.0)},
                                {4e9, 69 + 12 * std::log2(4e9 / 440.0)}, // 44100 / f just above 0.00001
                                {5e9, 0},
                                {std::nan(""), 0}};
  std::vector<double> freqs;
  for (const auto& c : cases)
    freqs.push_back(c.hz);
  for (int length : kBlockLengths) {
    FreqToPitchUnit f2p("f2p");
    const auto out = convert(f2p, freqs, length);
    for (std::size_t i = 0; i < cases.size(); ++i)
      EXPECT_NEAR(out[i], cases[i].pitch, 1e-9) << cases[i].hz << " block " << length;
  }
  // The upper limit follows the sample rate.
  FreqToPitchUnit slow("slow");
  // At half the rate 22050 / 4e9 is about 0.0000055, so the frequency that was still accepted at
  // 44100 Hz now falls outside the range.
  slow.setSampleRate(22050);
  EXPECT_EQ(convert(slow, {4e9}, 1)[0], 0.0);
}

TEST(MidiUnits, GatePatterns)
{
  using test::ScriptEvent;
  // In the patterns a note start holds the gate low for its own sample and raises it on the next,
  // so with a start at 0 and an end at 4 the gate reads 0111 0000. The trigger is high on the
  // start sample alone, and only if the previous note had ended. A one-sample note therefore gives
  // a pulse but no gate.
  struct Case {
    const char* what;
    std::vector<ScriptEvent> events;
    std::string gate, trig; // one character per sample
  };
  const std::vector<Case> cases{
      {"note on an idle voice, then its end", {noteOnAt(0), noteOffAt(4)}, "01110000", "10000000"},
      {"note on after three samples", {noteOnAt(3)}, "00001111", "00010000"},
      {"a new note after the previous ended repeats both",
       {noteOnAt(0), noteOffAt(3), noteOnAt(5)},
       "0110001111",
       "1000010000"},
      {"a stolen voice, key still down: gap but no pulse", {noteOnAt(0), noteOnAt(4)}, "0111011111", "1000000000"},
      {"a note end while idle", {noteOffAt(2)}, "000000", "000000"},
      {"a note that lasts one sample", {noteOnAt(2), noteOffAt(3), noteOnAt(6)}, "000000011", "001000100"},
      {"steal, end, start",
       {noteOnAt(0), noteOnAt(5), noteOffAt(9), noteOnAt(12)},
       "0111101110000111",
       "1000000000001000"},
  };
  for (const auto& c : cases) {
    for (int length : kBlockLengths) {
      GateUnit gate("gate");
      // The gate string sets the render length, so `trig` must have the same number of characters.
      const int total = static_cast<int>(c.gate.size());
      // Outputs come back in the order they are requested: out[0] is the gate and out[1] the
      // trigger.
      const auto out = renderScript(gate, {GateUnit::kOutGate, GateUnit::kOutTrig}, total, length, c.events);
      std::string g, t;
      for (int i = 0; i < total; ++i) {
        // Only exact 0.0 and 1.0 are translated; anything else becomes '?', which matches no
        // expected pattern and shows where the signal went wrong.
        g += out[0][static_cast<std::size_t>(i)] == 1.0 ? '1' : out[0][static_cast<std::size_t>(i)] == 0.0 ? '0' : '?';
        t += out[1][static_cast<std::size_t>(i)] == 1.0 ? '1' : out[1][static_cast<std::size_t>(i)] == 0.0 ? '0' : '?';
      }
      EXPECT_EQ(g, c.gate) << c.what << ", block " << length;
      EXPECT_EQ(t, c.trig) << c.what << ", block " << length;
    }
  }
}

TEST(MidiUnits, GateClearStateRearmsTheGap)
{
  // Clearing the state of a held gate (a sample-rate change) drops it for one sample only.
  for (int length : kBlockLengths) {
    GateUnit gate("gate");
    const auto out = renderScript(gate, {GateUnit::kOutGate, GateUnit::kOutTrig}, 8, length,
                                  {noteOnAt(0), {4, [](Unit& u) { u.setSampleRate(48000); }}});
    // The gate drops at sample 4 and is back at 5, so the note is still held after the clear. The
    // trigger stays at 0 there, since clearing the state is not a new note.
    EXPECT_EQ(out[0], (std::vector<double>{0, 1, 1, 1, 0, 1, 1, 1})) << length;
    EXPECT_EQ(out[1], (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0})) << length;
  }
}

TEST(MidiUnits, NoteVelocityAndBend)
{
  // Velocity is divided by 128, not 127: 64 gives 0.5 and 127 gives 0.9921875, so the output does
  // not reach 1.
  struct Case {
    int note, velocity;
    double bend, velocityOut;
  };
  for (auto c :
       std::vector<Case>{{69, 64, 0.0, 0.5}, {60, 127, 0.5, 0.9921875}, {0, 0, -1.0, 0.0}, {127, 1, 1.0, 1.0 / 128}}) {
    for (int length : kBlockLengths) {
      MidiNoteUnit note("pitch");
      VelocityUnit vel("vel");
      for (Unit* u : std::vector<Unit*>{&note, &vel}) {
        // Both events arrive before any rendering, so the values must already be in place on the
        // first sample. Each unit gets both calls and has to ignore the one that does not concern
        // it.
        u->noteOn(c.note, c.velocity);
        u->pitchBendChanged(c.bend);
      }
      const auto n =
          renderScript(note, {MidiNoteUnit::kOutPitch, MidiNoteUnit::kOutFreq, MidiNoteUnit::kOutBend}, 30, length, {});
      const auto v = renderScript(vel, {0}, 30, length, {});
      for (int i = 0; i < 30; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ASSERT_EQ(n[0][k], c.note); // bend leaves the pitch alone
        // The tolerance is relative because the notes range from about 8 Hz to 12.5 kHz.
        ASSERT_NEAR(n[1][k], equalTempered(c.note), 1e-9 * equalTempered(c.note));
        ASSERT_EQ(n[2][k], c.bend);
        ASSERT_EQ(v[0][k], c.velocityOut);
      }
    }
  }

  // The bend outlives note starts and ends; the pitch follows the newest note.
  MidiNoteUnit note("pitch");
  note.pitchBendChanged(-0.25);
  const auto out = renderScript(note, {MidiNoteUnit::kOutPitch, MidiNoteUnit::kOutBend}, 6, 7,
                                {noteOnAt(0, 50), noteOffAt(2), noteOnAt(4, 72)});
  // The note end at sample 2 changes nothing here: pitch 50 is held until the next start at sample
  // 4.
  EXPECT_EQ(out[0], (std::vector<double>{50, 50, 50, 50, 72, 72}));
  EXPECT_EQ(out[1], std::vector<double>(6, -0.25));
}

TEST(MidiUnits, ControllerLearningAndCapture)
{
  struct Message {
    int controller;
    double value;
  };
  struct Case {
    const char* what;
    int cc;
    bool learn;
    std::vector<Message> messages;
    int expectedCC;
    bool expectedLearn;
    double expectedOut;
  };
  // Learning ends when a message changes the selected number. Going from 0 to 74 switches it off,
  // while 74 on 74 leaves the number as it was and learning stays on, though the value is still
  // captured. Controller 300 is stored as 128, the parameter's maximum; that differs from 3, so
  // learning ends, but the output remains 0.
  const std::vector<Case> cases{
      {"selected controller", 7, false, {{7, 1.0}}, 7, false, 1.0},
      {"another controller changes nothing", 7, false, {{10, 0.5}}, 7, false, 0.0},
      {"the last message of the selected controller is held",
       7,
       false,
       {{7, 0.2}, {10, 0.9}, {7, 0.6}, {11, 0.1}},
       7,
       false,
       0.6},
      {"learning picks the next controller", 0, true, {{74, 64.0 / 127}}, 74, false, 64.0 / 127},
      {"learning stops after the first controller", 0, true, {{74, 0.5}, {75, 0.9}}, 74, false, 0.5},
      {"learning the controller already selected keeps learning", 74, true, {{74, 0.25}}, 74, true, 0.25},
      {"learning controller 0 with 0 selected", 0, true, {{0, 0.75}}, 0, true, 0.75},
      {"128 matches no controller", 128, false, {{127, 1.0}, {0, 1.0}}, 128, false, 0.0},
      {"an out-of-range controller is clamped while learning", 3, true, {{300, 0.5}}, 128, false, 0.0},
  };
  for (const auto& c : cases) {
    for (int length : kBlockLengths) {
      MidiCCUnit unit("cc");
      // The number has to be set before learning is switched on, because choosing a different
      // controller turns learning off.
      unit.param(MidiCCUnit::kParamCC).setValue(c.cc);
      unit.param(MidiCCUnit::kParamLearn).setValue(c.learn ? 1.0 : 0.0);
      std::vector<test::ScriptEvent> events;
      for (std::size_t k = 0; k < c.messages.size(); ++k) {
        const Message m = c.messages[k];
        // The message is captured by value, since the callback runs during rendering, after this
        // loop's local copy is gone.
        events.push_back({static_cast<int>(10 + 5 * k), [m](Unit& u) { u.controlChanged(m.controller, m.value); }});
      }
      // Messages are 5 samples apart from sample 10 on, which leaves 25 samples from the last one
      // to the end.
      const int total = 10 + 5 * static_cast<int>(c.messages.size()) + 20;
      const auto out = renderScript(unit, {0}, total, length, events)[0];
      for (int i = 0; i < 10; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0) << c.what;
      EXPECT_EQ(out.back(), c.expectedOut) << c.what << ", block " << length;
      EXPECT_EQ(unit.param(MidiCCUnit::kParamCC).value(), c.expectedCC) << c.what;
      EXPECT_EQ(unit.param(MidiCCUnit::kParamLearn).isOn(), c.expectedLearn) << c.what;
    }
  }
}

TEST(MidiUnits, ChoosingAControllerResetsTheHeldValueAndEndsLearning)
{
  MidiCCUnit unit("cc");
  unit.param(MidiCCUnit::kParamCC).setValue(7);
  unit.param(MidiCCUnit::kParamLearn).setValue(1);
  // Controller 7 is already selected, so this message is captured without ending learning. That
  // sets up the state the next change of number must clear: a held 0.8 and learning on.
  unit.controlChanged(7, 0.8);
  const auto held = renderScript(unit, {0}, 3, 7, {noteOnAt(0), noteOffAt(1)})[0];
  EXPECT_EQ(held, std::vector<double>(3, 0.8)); // notes leave the held value alone
  EXPECT_TRUE(unit.param(MidiCCUnit::kParamLearn).isOn());

  unit.param(MidiCCUnit::kParamCC).setValue(8);
  EXPECT_FALSE(unit.param(MidiCCUnit::kParamLearn).isOn());
  EXPECT_EQ(renderScript(unit, {0}, 3, 7, {})[0], std::vector<double>(3, 0.0));
  // Controller 7 is no longer selected, so its message must not bring a value back; only
  // controller 8 can.
  unit.controlChanged(7, 0.3);
  EXPECT_EQ(renderScript(unit, {0}, 1, 1, {})[0][0], 0.0);
  unit.controlChanged(8, 0.3);
  EXPECT_EQ(renderScript(unit, {0}, 1, 1, {})[0][0], 0.3);
}

TEST(MidiUnits, VoiceIndexComesFromTheEnclosingCircuit)
{
  // Without a circuit there is no voice.
  VoiceIndexUnit loose("voice");
  EXPECT_EQ(test::renderOutput(loose, 0, 5, 7), std::vector<double>(5, 0.0));

  VoiceManager vm;
  auto* unit = new VoiceIndexUnit("voice");
  vm.prototype()->insertUnitAt(unit, 2);
  vm.prototype()->link(2, 0, 1, 0);
  // The prototype is complete before the voices are requested, and each voice is then expected to
  // have a VoiceIndexUnit at the same id 2.
  vm.setVoiceCount(4);
  struct Case {
    int voice;
    double value;
  };
  // The output is (voice + 1) / voice count, so with four voices index 0 gives 0.25 and index 3
  // gives 1.0. Index -1 gives 0, the same as a unit outside any circuit.
  for (auto c : std::vector<Case>{{-1, 0.0}, {0, 0.25}, {1, 0.5}, {2, 0.75}, {3, 1.0}}) {
    for (int length : kBlockLengths) {
      Unit* u = vm.voiceUnit(2, c.voice);
      ASSERT_EQ(u->className(), "VoiceIndexUnit");
      EXPECT_EQ(test::renderOutput(*u, 0, 30, length), std::vector<double>(30, c.value)) << c.voice;
    }
  }
}
