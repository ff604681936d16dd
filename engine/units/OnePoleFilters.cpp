/*
 * Runs three recursive filters sample by sample, each carrying its state in members so that
 * consecutive blocks join without a break. The low-pass unit derives its coefficient anew for each
 * sample, since inputs can move its cut-off, and relies on sampleRateChanged to keep the rate
 * factor current. The other two read their parameters once per block, so a change made between
 * blocks applies from the next one.
 */
#include "engine/units/OnePoleFilters.h"

#include <algorithm>
#include <cmath>

#include "engine/units/FilterCommon.h"
#include "engine/units/LookupTables.h"

namespace syn {

OnePoleLPUnit::OnePoleLPUnit(const std::string& name) : Unit(name)
{
  defineParameter(cutoffParameter(1.0), kParamFc);
  defineInput(kInIn, "in", 0.0);
  defineCutoffInputs(*this, kInFc, kInFcMul);
  defineInput(kInReset, "rst", 0.0);
  defineOutput(kOutLP, "LP");
  defineOutput(kOutHP, "HP");
}

void OnePoleLPUnit::clearState()
{
  m_state = 0.0;
  m_lastReset = 0.0;
}

void OnePoleLPUnit::sampleRateChanged() { m_piOverFs = kPi / sampleRate(); }

void OnePoleLPUnit::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const int32_t i = m_sampleIndex;
    const double fc = boundedCutoff(param(kParamFc).value(), inputSample(kInFc, i), inputSample(kInFcMul, i));
    const double m = std::tan(std::min(fc * m_piOverFs, kMaxWarpAngle));
    m_G = m / (m + 1.0);

    // Only a falling edge on "rst" restarts the integrator.
    const double r = inputSample(kInReset, i);
    if (m_lastReset - r > 0.5)
      m_state = 0.0;
    m_lastReset = r;

    const double x = inputSample(kInIn, i);
    // v is half the state's move: low is the midpoint and the state ends at low + v. From state 0,
    // x = 1 and G = 0.5 give low 0.5 and state 1.
    const double v = (x - m_state) * m_G;
    const double low = v + m_state;
    m_state = low + v;
    setOutputSample(kOutLP, i, low);
    setOutputSample(kOutHP, i, x - low);
  }
}

DCRemoverUnit::DCRemoverUnit(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("hp", 0.0, 1.0, 0.995, ParameterRecord::None, 2), kParamHp);
  defineInput(kInIn, "in", 0.0);
  defineOutput(kOutOut, "out");
}

void DCRemoverUnit::clearState()
{
  m_y1 = 0.0;
  m_x1 = 0.0;
}

void DCRemoverUnit::processBlock()
{
  const double R = param(kParamHp).value();
  // (1 + R) / 2 brings the pass-band gain back to 1.
  const double gain = 0.5 * R + 0.5;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double x = inputSample(kInIn, m_sampleIndex) * gain;
    // From a cleared state, a constant input of 1 with R = 0.995 gives 0.9975, then about 0.9925,
    // fading toward 0.
    const double y = R * m_y1 + (x - m_x1);
    m_y1 = y;
    m_x1 = x;
    setOutputSample(kOutOut, m_sampleIndex, y);
  }
}

FollowerUnit::FollowerUnit(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("hp", 0.0, 1.0, 0.995, ParameterRecord::None, 2), kParamHp);
  defineParameter(ParameterRecord("lp", 0.0, 1.0, 0.01, ParameterRecord::None, 2), kParamLp);
  defineInput(kInIn, "in", 0.0);
  defineOutput(kOutOut, "out");
}

void FollowerUnit::clearState()
{
  m_u = 0.0;
  m_e = 0.0;
}

void FollowerUnit::processBlock()
{
  const double a = param(kParamHp).value();
  const double c = param(kParamLp).value();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double u = a * m_u + (1.0 + a) / 2.0 * inputSample(kInIn, m_sampleIndex);
    // The step of this leaky sum equals the DC remover's high-pass output without storing the
    // previous input; it must be taken before m_u is overwritten.
    const double d = std::fabs(u - m_u);
    m_u = u;
    m_e = c * d + (1.0 - c) * m_e;
    setOutputSample(kOutOut, m_sampleIndex, std::sqrt(m_e));
  }
}

} // namespace syn
