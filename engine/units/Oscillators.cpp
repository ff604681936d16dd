#include "engine/units/Oscillators.h"

#include <cmath>

#include "engine/units/LookupTables.h"

namespace syn {

namespace {

// Wraps a phase into [0, 1) as repeated subtraction or addition of 1 would (the results are the
// same to the bit wherever that loop ends), without looping on huge values; a value that is not
// finite gives 0, so a bad modulation input can neither hang the table lookups nor leave the
// phase non-finite.
double wrapPhase01(double phase)
{
  if (!std::isfinite(phase))
    return 0.0;
  if (phase >= 0.0 && phase < 1.0)
    return phase;
  // Exact in both directions except for the final rounding of a small negative value, which the
  // loop would round the same way (-1e-18 becomes 1.0 either way).
  return phase - std::floor(phase);
}

} // namespace

OscillatorUnit::OscillatorUnit(const std::string& name) : Unit(name)
{
  defineOutput(kOutOut, "out");
  defineOutput(kOutPhase, "ph");
  defineParameter(ParameterRecord("gain", 0.0, 1.0, 1.0, ParameterRecord::None, 2), kParamGain);
  defineParameter(ParameterRecord("phase", 0.0, 1.0, 0.0, ParameterRecord::None, 2), kParamPhase);
  defineParameter(ParameterRecord("unipolar"), kParamUnipolar);
  defineInput(kInGain, "g[x]", 1.0);
  defineInput(kInPhase, "ph", 0.0);
  defineInput(kInSync, "sync", 0.0);
}

void OscillatorUnit::updatePhaseStep()
{
  if (m_frequency == m_derivedFrequency && sampleRate() == m_derivedRate) {
    m_period = m_derivedPeriod;
    m_step = m_derivedStep;
    return;
  }
  if (m_frequency != 0.0) {
    m_period = sampleRate() / m_frequency;
    // Also catches negative and not-a-number periods: they run at the fastest step.
    if (!(m_period >= 2.0))
      m_period = 2.0;
    m_step = 1.0 / m_period;
  } else {
    m_period = 0.0;
    m_step = 0.0;
  }
  m_derivedFrequency = m_frequency;
  m_derivedRate = sampleRate();
  m_derivedPeriod = m_period;
  m_derivedStep = m_step;
}

OscillatorUnit::TickInputs OscillatorUnit::tickInputs() const
{
  return {inputSamples(kInGain),      inputSamples(kInPhase),      inputSamples(kInSync),
          param(kParamGain).value(), param(kParamPhase).value(), param(kParamUnipolar).isOn()};
}

void OscillatorUnit::tick(const TickInputs& in)
{
  const double g = in.gain[m_sampleIndex] * in.gainParameter;
  if (in.unipolar) {
    m_amplitude = 0.5 * g;
    m_offset = 0.5 * g;
  } else {
    m_amplitude = g;
    m_offset = 0.0;
  }

  updatePhaseStep();

  const double sync = in.sync[m_sampleIndex];
  if (m_lastSync - sync > 0.5)
    m_basePhase = 0.0;
  m_lastSync = sync;

  m_basePhase += m_step;
  if (m_basePhase >= 1.0)
    m_basePhase -= 1.0;

  m_phase = wrapPhase01(in.phase[m_sampleIndex] + in.phaseParameter + m_basePhase);
  setOutputSample(kOutPhase, m_sampleIndex, m_phase);
}

TunedOscillatorUnit::TunedOscillatorUnit(const std::string& name) : OscillatorUnit(name)
{
  defineParameter(ParameterRecord("semi", -12.0, 12.0, 0.0, ParameterRecord::None, 2), kParamSemi);
  defineParameter(ParameterRecord("oct", -3, 3, 0, ParameterRecord::None), kParamOct);
  defineInput(kInPitch, "pitch", 0.0);
}

void TunedOscillatorUnit::updatePhaseStep()
{
  if (!(m_pitch == m_lookedUpPitch)) {
    m_lookedUpFrequency = pitchToFrequency(m_pitch);
    m_lookedUpPitch = m_pitch;
  }
  m_frequency = m_lookedUpFrequency;
  OscillatorUnit::updatePhaseStep();
}

TunedOscillatorUnit::TunedTickInputs TunedOscillatorUnit::tunedTickInputs() const
{
  return {tickInputs(), inputSamples(kInPitch), param(kParamOct).roundedValue(), param(kParamSemi).value()};
}

void TunedOscillatorUnit::tick(const TunedTickInputs& in)
{
  m_pitch = 12.0 * in.octave + in.pitch[m_sampleIndex] + in.semitones;
  OscillatorUnit::tick(in.base);
}

} // namespace syn
