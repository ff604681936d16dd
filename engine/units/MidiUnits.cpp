/*
 * Turns note, controller and voice state into sample streams, and converts between pitch and
 * frequency. Event handlers such as noteStarted and controlChanged only update members;
 * processBlock later reads them and writes the outputs, so an event shows from the next sample
 * processed. The gate and controller units carry state from block to block, while the converters
 * work on each input sample alone.
 */
#include "engine/units/MidiUnits.h"

#include <cmath>

#include "engine/Circuit.h"
#include "engine/units/LookupTables.h"

namespace syn {

namespace {
constexpr double kReferencePitch = 69.0;
constexpr double kReferenceFrequency = 440.0;
// Below this a frequency (or its period in samples) is too small for log2 to mean anything.
constexpr double kSmallestRatio = 0.00001;
constexpr double kVelocityScale = 1.0 / 128.0;
} // namespace

PitchToFreqUnit::PitchToFreqUnit(const std::string& name) : Unit(name)
{
  defineInput(kInIn, "in", 0.0);
  defineOutput(kOutOut, "out");
}

// The table interpolates linearly between points 0.1 apart and clamps its argument, so pitches
// outside -128 to 256 give the frequency at the nearer end.
void PitchToFreqUnit::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(kOutOut, m_sampleIndex, pitchToFrequency(inputSample(kInIn, m_sampleIndex)));
}

FreqToPitchUnit::FreqToPitchUnit(const std::string& name) : Unit(name)
{
  defineInput(kInIn, "in", 0.0);
  defineOutput(kOutOut, "out");
}

void FreqToPitchUnit::processBlock()
{
  const double fs = sampleRate();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double f = inputSample(kInIn, m_sampleIndex);
    double pitch = 0.0;
    // Zero, negative and NaN inputs fail the first test and infinity fails the second, so log2
    // sees only usable ratios and the rest give pitch 0. An input of 880 Hz gives 69 + 12 * 1 =
    // 81.
    if (f > kSmallestRatio && fs / f > kSmallestRatio)
      pitch = kReferencePitch + 12.0 * std::log2(f / kReferenceFrequency);
    setOutputSample(kOutOut, m_sampleIndex, pitch);
  }
}

GateUnit::GateUnit(const std::string& name) : Unit(name)
{
  defineOutput(kOutGate, "gate");
  defineOutput(kOutTrig, "trig");
}

// Leaves m_triggerSent alone: a note that starts while another is held gets a gap in the gate but
// no new trigger.
void GateUnit::noteStarted()
{
  if (keyDown())
    m_gapPending = true;
}

void GateUnit::noteEnded()
{
  m_gapPending = true;
  // Only a note end re-arms the trigger, which then waits until a sample finds the key down.
  m_triggerSent = false;
}

void GateUnit::processBlock()
{
  double* gate = outputData(kOutGate);
  double* trig = outputData(kOutTrig);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const bool down = keyDown();
    // Trigger and gap are handled independently in the same sample. For a fresh note the first
    // sample has trig 1 and gate 0, the second trig 0 and gate 1, so the trigger comes one sample
    // before the gate rises.
    if (down && !m_triggerSent) {
      trig[m_sampleIndex] = 1.0;
      m_triggerSent = true;
    } else {
      trig[m_sampleIndex] = 0.0;
    }
    // A gap of one sample lets a retriggered envelope downstream see a fresh rising edge.
    if (m_gapPending) {
      gate[m_sampleIndex] = 0.0;
      m_gapPending = false;
    } else {
      gate[m_sampleIndex] = down ? 1.0 : 0.0;
    }
  }
}

void GateUnit::processBlocks(Unit* const* units, int32_t count) { processEach<GateUnit>(units, count); }

MidiNoteUnit::MidiNoteUnit(const std::string& name) : Unit(name)
{
  defineOutput(kOutPitch, "pitch");
  defineOutput(kOutFreq, "freq");
  defineOutput(kOutBend, "bend");
}

void MidiNoteUnit::processBlock()
{
  const int32_t key = note();
  // The flag is needed because m_freqNote starts at 0, which is itself a note: without it, a first
  // note of 0 would output the initial frequency of 0.
  if (!m_freqKnown || key != m_freqNote) {
    m_freq = pitchToFrequency(key);
    m_freqNote = key;
    m_freqKnown = true;
  }
  const double pitch = key;
  const double freq = m_freq;
  double* pitchOut = outputData(kOutPitch);
  double* freqOut = outputData(kOutFreq);
  double* bendOut = outputData(kOutBend);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    pitchOut[m_sampleIndex] = pitch;
    freqOut[m_sampleIndex] = freq;
    bendOut[m_sampleIndex] = m_bend;
  }
}

void MidiNoteUnit::processBlocks(Unit* const* units, int32_t count) { processEach<MidiNoteUnit>(units, count); }

VelocityUnit::VelocityUnit(const std::string& name) : Unit(name) { defineOutput(kOutOut, "out"); }

void VelocityUnit::processBlock()
{
  // Full MIDI velocity stays just below one: 127 gives 0.9921875, and 64 gives 0.5.
  const double value = velocity() * kVelocityScale;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(kOutOut, m_sampleIndex, value);
}

void VelocityUnit::processBlocks(Unit* const* units, int32_t count) { processEach<VelocityUnit>(units, count); }

MidiCCUnit::MidiCCUnit(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("CC", 0, kMaxController, 0), kParamCC);
  defineParameter(ParameterRecord("learn"), kParamLearn);
  defineOutput(kOutOut, "out");
}

void MidiCCUnit::paramChanged(int32_t paramId)
{
  // This return also ends the recursion if setting learn below notifies this method again.
  if (paramId != kParamCC)
    return;
  // A new controller starts from silence, and choosing one (by hand or by learning) ends learning.
  m_heldValue = 0.0;
  ParameterRecord& learn = param(kParamLearn);
  learn.setValue(ParameterRecord::clampValue(learn.min(), learn.min(), learn.max()));
}

void MidiCCUnit::controlChanged(int32_t controller, double value)
{
  ParameterRecord& cc = param(kParamCC);
  if (param(kParamLearn).isOn()) {
    const double k = ParameterRecord::clampValue(controller, cc.min(), cc.max());
    if (k != cc.value())
      cc.setValue(k); // notifies paramChanged, which resets the held value and ends learning
  }
  // Runs after learning so that the message that picked the controller also supplies its first
  // value. With learn on and CC at 0, controller 74 at 0.5 sets CC to 74, which clears the held
  // value, and then stores 0.5 here.
  if (controller == cc.roundedValue())
    m_heldValue = value;
}

void MidiCCUnit::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(kOutOut, m_sampleIndex, m_heldValue);
}

VoiceIndexUnit::VoiceIndexUnit(const std::string& name) : Unit(name) { defineOutput(kOutOut, "out"); }

// The index is read once per block and repeated for every sample, so a change shows from the next
// block.
void VoiceIndexUnit::processBlock()
{
  // A unit outside any circuit (being built, or in a test) belongs to no voice.
  const double value = parent() ? parent()->voiceIndexValue() : 0.0;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(kOutOut, m_sampleIndex, value);
}

} // namespace syn
