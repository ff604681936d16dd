#include "engine/units/LadderFilters.h"

#include <algorithm>
#include <cmath>

#include "engine/units/FastTanh.h"

namespace syn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinCutoff = 0.01;
constexpr double kMaxCutoff = 20000.0;
constexpr double kMaxFeedback = 3.9;
constexpr double kMaxDriveGain = 3.0;
// Filter A warps its coefficient with (1 - t) / (1 + t), t = pi fc / (8 fs): past t = sqrt(2) - 1
// the coefficient falls again, at t = 1 it is zero and beyond it negative, where the integrators
// run away. Holding the cut-off at or below the sample rate (t <= pi / 8) keeps it positive and
// rising with fc; this only bites at rates below 20 kHz.
constexpr double kMaxCutoffPerSampleRateA = 1.0;
// Filter B's tan(fc pi / fs) turns negative past half the sample rate (20 kHz is above it at
// 32 kHz), giving G > 1 and a diverging ladder; keep the cut-off below 0.49 fs.
constexpr double kMaxWarpAngleB = 0.49 * kPi;

} // namespace

LadderFilterBase::LadderFilterBase(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("fc", kMinCutoff, kMaxCutoff, 10000.0, ParameterRecord::Freq, 2), pFc);
  defineParameter(ParameterRecord("res", 0.0, 1.0, 0.0, ParameterRecord::None, 2), pRes);
  defineParameter(ParameterRecord("drv", 0.0, 1.0, 0.0, ParameterRecord::None, 2), pDrv);
  defineInput(iIn, "in", 0.0);
  defineInput(iFc, "fc", 0.0);
  defineInput(iFcMul, "fc[x]", 1.0);
  defineInput(iRes, "res", 0.0);
  defineInput(iDrv, "drv", 0.0);
  defineOutput(oOut, "out");
}

LadderFilterBase::Controls LadderFilterBase::controls() const
{
  const int32_t i = m_sampleIndex;
  Controls c;
  c.x = inputSample(iIn, i);
  c.fc = ParameterRecord::clampValue((param(pFc).value() + inputSample(iFc, i)) * inputSample(iFcMul, i),
                                     kMinCutoff, kMaxCutoff);
  // The resonance and drive inputs are deliberately unbounded: pushing k past 3.9 self-oscillates.
  c.k = kMaxFeedback * (param(pRes).value() + inputSample(iRes, i));
  c.drive = 1.0 + kMaxDriveGain * (param(pDrv).value() + inputSample(iDrv, i));
  return c;
}

void LadderFilterA::clearState()
{
  m_V.fill(0.0);
  m_dV.fill(0.0);
  m_tV.fill(0.0);
}

void LadderFilterA::processBlock()
{
  const double fs = sampleRate();
  const double h = 1.0 / (2.0 * m_oversampling * fs);
  const double twoVT = 2.0 * m_VT;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const Controls c = controls();
    const double fc = std::min(c.fc, kMaxCutoffPerSampleRateA * fs);
    const double t = kPi * fc / (m_oversampling * fs);
    const double g = 4.0 * kPi * m_VT * fc * (1.0 - t) / (1.0 + t);
    const double in = c.drive * c.x;
    for (int32_t step = 0; step < m_oversampling; ++step) {
      const double dV0 = -g * (fastTanh((in + c.k * m_V[3]) / twoVT) + m_tV[0]);
      m_V[0] += (dV0 + m_dV[0]) * h;
      m_dV[0] = dV0;
      m_tV[0] = fastTanh(m_V[0] / twoVT);
      for (int32_t s = 1; s < 4; ++s) {
        const double dV = g * (m_tV[s - 1] - m_tV[s]);
        m_V[s] += (dV + m_dV[s]) * h;
        m_dV[s] = dV;
        m_tV[s] = fastTanh(m_V[s] / twoVT);
      }
    }
    setOutputSample(oOut, m_sampleIndex, m_V[3]);
  }
}

void LadderFilterB::clearState()
{
  for (Stage& stage : m_stages)
    stage.s = 0.0;
}

void LadderFilterB::sampleRateChanged()
{
  for (Stage& stage : m_stages)
    stage.piOverFs = kPi / sampleRate();
}

void LadderFilterB::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const Controls c = controls();
    // The coefficient is computed for the plain sample rate while the update below runs eight
    // times per sample, so the response sits near eight times "fc".
    const double g = std::tan(std::min(c.fc * m_stages[0].piOverFs, kMaxWarpAngleB));
    const double G = g / (1.0 + g);
    for (Stage& stage : m_stages)
      stage.G = G;
    const double b = 1.0 / (1.0 + g);
    const double G2 = G * G;
    const double G3 = G2 * G;
    const double a0 = 1.0 / (1.0 + c.k * G3 * G);
    // 1 + k keeps the pass-band gain at 1 whatever the resonance.
    const double in = c.drive * c.x * (1.0 + c.k);
    double y = 0.0;
    for (int32_t step = 0; step < m_oversampling; ++step) {
      const double S = G3 * b * m_stages[0].s + G2 * b * m_stages[1].s + G * b * m_stages[2].s + b * m_stages[3].s;
      y = fastTanh((in - c.k * S) * a0);
      for (Stage& stage : m_stages) {
        const double d = (y - stage.s) * stage.G;
        y = d + stage.s;
        stage.s = y + d;
      }
    }
    setOutputSample(oOut, m_sampleIndex, y);
  }
}

} // namespace syn
