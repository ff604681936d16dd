/*
 * Registers the ports that oscillators share and converts a frequency into the phase step, in
 * cycles per sample, that tickPhase adds. The inline updatePhaseStep calls derivePhaseStep only
 * when the frequency or sample rate differs from the cached pair.
 */
#include "engine/units/Oscillators.h"

#include <cmath>

#include "engine/units/LookupTables.h"

namespace syn {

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

// At 44100 Hz a frequency of 441 gives period 100 and step 0.01. The floor of 2 samples caps the
// step at 0.5, so one subtraction in tickPhase is enough to wrap the base phase.
void OscillatorUnit::derivePhaseStep()
{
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

TunedOscillatorUnit::TunedOscillatorUnit(const std::string& name) : OscillatorUnit(name)
{
  defineParameter(ParameterRecord("semi", -12.0, 12.0, 0.0, ParameterRecord::None, 2), kParamSemi);
  defineParameter(ParameterRecord("oct", -3, 3, 0, ParameterRecord::None), kParamOct);
  defineInput(kInPitch, "pitch", 0.0);
}

} // namespace syn
