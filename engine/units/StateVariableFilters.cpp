/*
 * Splits one input into low, high, band and notch signals with two integrators, run several times
 * per sample on a held input. For each sample, updateControls supplies the cut-off and sets the
 * damping, then processBlock derives the coefficient and advances m_low and m_band. The two types
 * share those members and controls but differ in integration: one steps explicitly, the other
 * solves each trapezoidal step in closed form.
 */
#include "engine/units/StateVariableFilters.h"

#include <algorithm>
#include <cmath>

#include "engine/units/FilterCommon.h"
#include "engine/units/LookupTables.h"

namespace syn {

StateVariableFilter::StateVariableFilter(const std::string& name) : Unit(name)
{
  defineParameter(cutoffParameter(10000.0), kParamFc);
  defineParameter(ParameterRecord("res", 0.0, 1.0, 0.0, ParameterRecord::None, 2), kParamRes);
  defineInput(kInIn, "in", 0.0);
  defineCutoffInputs(*this, kInFc, kInFcMul);
  defineInput(kInRes, "res", 0.0);
  defineInput(kInResMul, "res[x]", 1.0);
  // Saved documents address outputs by id: "HP" keeps id 3 although it is defined second.
  defineOutput(kOutLP, "LP");
  defineOutput(kOutHP, "HP");
  defineOutput(kOutBP, "BP");
  defineOutput(kOutN, "N");
}

void StateVariableFilter::clearState()
{
  m_band = 0.0;
  m_low = 0.0;
}

StateVariableFilter::ControlInputs StateVariableFilter::controlInputs() const
{
  return {inputSamples(kInFc),     inputSamples(kInFcMul),  inputSamples(kInRes),
          inputSamples(kInResMul), param(kParamFc).value(), param(kParamRes).value()};
}

double StateVariableFilter::updateControls() { return updateControls(controlInputs()); }

// Reads at m_sampleIndex, so the caller must set that first. The damping is left in m_damping,
// while the cut-off is returned because each type limits it differently.
double StateVariableFilter::updateControls(const ControlInputs& in)
{
  const int32_t i = m_sampleIndex;
  const double fc = boundedCutoff(in.fcParameter, in.fc[i], in.fcMul[i]);
  const double r = ParameterRecord::clampValue(in.resMul[i] * in.resParameter + in.res[i], 0.0, 1.0);
  // Resonance blends Q linearly, not the damping: r = 0 gives damping 1, r = 0.5 gives 1 / 5.5
  // (about 0.18) and r = 1 gives 0.1.
  m_damping = 1.0 / ((1.0 - r) * m_minQ + r * m_maxQ);
  return fc;
}

void StateVariableFilter::processBlock()
{
  const NormalTable& sine = sineTable();
  // The explicit integrator is stable only while F^2 + 2 F q < 4. Holding the cut-off at or below
  // the sample rate keeps F <= 2 sin(pi / 8) (about 0.765), well inside that region for every damping.
  const double maxCutoff = kMaxCutoffPerSampleRate * sampleRate();
  const ControlInputs controls = controlInputs();
  const InputSamples in = inputSamples(kInIn);
  double* lowOut = outputData(kOutLP);
  double* highOut = outputData(kOutHP);
  double* bandOut = outputData(kOutBP);
  double* notchOut = outputData(kOutN);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double fc = std::min(updateControls(controls), maxCutoff);
    const double x = in[m_sampleIndex];
    // The table takes its angle in cycles: a cut-off equal to the sample rate asks for 1/16 of a
    // cycle, which is pi / 8.
    m_coefficient = 2.0 * sine.lookup(fc / (2.0 * m_oversampling * sampleRate()));
    const double f = m_coefficient;
    const double q = m_damping;
    double low = m_low;
    double band = m_band;
    double high = 0.0;
    for (int32_t step = 0; step < m_oversampling; ++step) {
      // The order matters: low uses the old band, high uses the new low, and band uses the new
      // high. The stability bound above holds for this order.
      low += f * band;
      high = x - low - q * band;
      band += f * high;
    }
    m_low = low;
    m_band = band;
    lowOut[m_sampleIndex] = low;
    highOut[m_sampleIndex] = high;
    bandOut[m_sampleIndex] = band;
    notchOut[m_sampleIndex] = high + low;
  }
}

// The inherited noteStarted calls clearState virtually, so a new note also resets the input
// history here.
void TrapStateVariableFilter::clearState()
{
  StateVariableFilter::clearState();
  m_prevInput = 0.0;
}

void TrapStateVariableFilter::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double fc = updateControls();
    const double x = inputSample(kInIn, m_sampleIndex);
    // The angle's pole at pi / 2 is the oversampled Nyquist frequency.
    const double angle = std::min(kPi * fc / (m_oversampling * sampleRate()), kMaxWarpAngle);
    m_coefficient = std::tan(angle);
    const double g = m_coefficient;
    const double q = m_damping;
    const double d = 1.0 / (1.0 + g * (g + q));
    for (int32_t step = 0; step < m_oversampling; ++step) {
      // Both new values are computed from the old m_band and m_low, so neither member may be
      // stored before both are ready. With a settled constant input x, band stays 0 and low stays
      // x.
      const double band = ((x + m_prevInput - 2.0 * m_low - (g + q) * m_band) * g + m_band) * d;
      const double low = ((g * (x + m_prevInput) + 2.0 * m_band - (g - q) * m_low) * g + m_low) * d;
      m_band = band;
      m_low = low;
      // Only the first step averages the previous sample with the current one; the remaining steps
      // see x at both ends.
      m_prevInput = x;
    }
    const double notch = x - q * m_band;
    setOutputSample(kOutLP, m_sampleIndex, m_low);
    setOutputSample(kOutBP, m_sampleIndex, m_band);
    setOutputSample(kOutN, m_sampleIndex, notch);
    setOutputSample(kOutHP, m_sampleIndex, notch - m_low);
  }
}

} // namespace syn
