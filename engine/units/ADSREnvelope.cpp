/*
 * Turns note events or a gate signal into a level that processBlock advances by one sample at a
 * time. Each moving segment is the recurrence y = base + coeff * y, which glides towards a target
 * just beyond the segment's end, so the end is crossed in finite time and the stage then changes.
 * The update methods derive base and coeff from the parameters, the timescale and the sample rate,
 * and paramChanged and sampleRateChanged rerun the ones affected. Stage and level persist between
 * blocks.
 */
#include "engine/units/ADSREnvelope.h"

#include <algorithm>
#include <cmath>

namespace syn {

namespace {
// Keeps ln((1 + r) / r) finite.
constexpr double kMinCurveRatio = 0.000000001;
// The retrigger fade: from full level to 0 in about 50 samples at any sample rate, so that a
// restarted note does not click.
constexpr double kRetriggerCoeff = 0.9862;
// The fade's fixed point is -0.01376 / (1 - 0.9862), about -0.997, so the level passes 0 at a
// steep slope instead of creeping up to it.
constexpr double kRetriggerStep = 0.01376;
constexpr double kGateThreshold = 0.5;
} // namespace

// The attack, decay and release ids are absent from the closing loop because the timescale case
// recomputes all three segments.
ADSREnvelope::ADSREnvelope(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("atk", 0.0, 1.0, 0.01, ParameterRecord::None, 2), kParamAttack);
  defineParameter(ParameterRecord("dec", 0.0, 1.0, 0.1, ParameterRecord::None, 2), kParamDecay);
  defineParameter(ParameterRecord("sus", 0.0, 1.0, 0.707, ParameterRecord::None, 2), kParamSustain);
  defineParameter(ParameterRecord("rel", 0.0, 1.0, 0.2, ParameterRecord::None, 2), kParamRelease);
  // Multiplies the three segment times: a time of 1.0 at timescale 10 lasts 10 seconds.
  defineParameter(ParameterRecord("timescale", 1, 10, 1, ParameterRecord::Seconds), kParamTimescale);
  defineParameter(ParameterRecord("rise", 0.001, 1.0, 0.22, ParameterRecord::None, 2), kParamRise);
  defineParameter(ParameterRecord("fall", 0.001, 1.0, 0.007, ParameterRecord::None, 2), kParamFall);
  defineParameter(ParameterRecord("legato"), kParamLegato);
  defineInput(kInGate, "gate", 0.0);
  defineOutput(kOutOut, "out");
  // A circuit replays every parameter on insertion; a unit used on its own needs its fields
  // consistent too. The curve ratios and the timescale go first: the times depend on them.
  for (int32_t id : {kParamRise, kParamFall, kParamSustain, kParamTimescale, kParamLegato})
    paramChanged(id);
}

// Forgetting the gate makes one that is still high count as a fresh rising edge in the next block.
void ADSREnvelope::clearState()
{
  m_stage = Idle;
  m_level = 0.0;
  m_gateHigh = false;
}

// Per-sample factor that takes a full swing between 0 and 1 in the given time when the target lies
// ratio beyond the end. With ratio 0.22, 0.01 s and 48000 Hz there are 480 samples, ln(1.22 /
// 0.22) is about 1.713, and the factor is exp(-1.713 / 480), about 0.9964. A small ratio bends the
// curve strongly; a large one makes it nearly straight.
double ADSREnvelope::coefficient(double time, double ratio) const
{
  // With a factor of 0 the next level is the base alone, which already lies at or past the
  // segment's end, so the segment finishes in one sample. The negated test sends NaN here too.
  if (!(time > 0.0))
    return 0.0;
  const double samples = time * m_timescale * sampleRate();
  return std::exp(-std::log((1.0 + ratio) / ratio) / samples);
}

// The target is 1 + m_riseRatio, so a rise from 0 reaches 1 after the attack time.
void ADSREnvelope::updateAttack()
{
  m_attackTime = param(kParamAttack).value();
  m_attackCoeff = coefficient(m_attackTime, m_riseRatio);
  m_attackBase = (1.0 - m_attackCoeff) * (1.0 + m_riseRatio);
}

// The target is m_fallRatio below the sustain level. The decay time is that of a whole fall from 1
// to 0, so a shorter fall ends sooner: with sustain 0.707 and fall 0.007 it takes about 76% of the
// time.
void ADSREnvelope::updateDecay()
{
  m_decayTime = param(kParamDecay).value();
  m_decayCoeff = coefficient(m_decayTime, m_fallRatio);
  m_decayBase = (m_sustainLevel - m_fallRatio) * (1.0 - m_decayCoeff);
}

// The target is -m_fallRatio, so the level crosses 0 and the envelope can become idle.
void ADSREnvelope::updateRelease()
{
  m_releaseTime = param(kParamRelease).value();
  m_releaseCoeff = coefficient(m_releaseTime, m_fallRatio);
  m_releaseBase = -m_fallRatio * (1.0 - m_releaseCoeff);
}

void ADSREnvelope::paramChanged(int32_t paramId)
{
  switch (paramId) {
  case kParamAttack: updateAttack(); break;
  case kParamDecay: updateDecay(); break;
  case kParamSustain:
    m_sustainLevel = param(kParamSustain).value();
    // The decay target contains the sustain level, so its base must follow.
    updateDecay();
    break;
  case kParamRelease: updateRelease(); break;
  case kParamTimescale:
    m_timescale = param(kParamTimescale).numericValue();
    updateAttack();
    updateDecay();
    updateRelease();
    break;
  case kParamRise:
    m_riseRatio = std::max(param(kParamRise).value(), kMinCurveRatio);
    updateAttack();
    break;
  case kParamFall:
    m_fallRatio = std::max(param(kParamFall).value(), kMinCurveRatio);
    updateDecay();
    updateRelease();
    break;
  case kParamLegato: m_legato = param(kParamLegato).numericValue() != 0.0; break;
  default: break;
  }
}

void ADSREnvelope::sampleRateChanged()
{
  updateAttack();
  updateDecay();
  updateRelease();
}

// Without legato, a note that arrives while the envelope sounds first fades to 0 and then attacks.
// With legato the running stage goes on, except that a releasing envelope attacks again from its
// present level.
void ADSREnvelope::noteStarted()
{
  if (isInputConnected(kInGate))
    return;
  if (m_stage == Idle)
    m_stage = Attack;
  else if (!m_legato)
    m_stage = Retrigger;
  else if (m_stage == Release)
    m_stage = Attack;
}

void ADSREnvelope::noteEnded()
{
  if (isInputConnected(kInGate))
    return;
  // Even an idle envelope enters Release; its level of 0 falls below 0 on the next sample, which
  // returns it to Idle.
  m_stage = Release;
}

void ADSREnvelope::processBlock()
{
  const bool gated = isInputConnected(kInGate);
  double* out = outputData(kOutOut);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    double y = m_level;
    switch (m_stage) {
    case Attack:
      y = m_attackBase + m_attackCoeff * y;
      if (y >= 1.0) {
        y = 1.0;
        m_stage = Decay;
      }
      break;
    case Decay:
      y = m_decayBase + m_decayCoeff * y;
      // Written as a negated comparison so that a NaN level also ends the segment, here and in the
      // release and the fade.
      if (!(y > m_sustainLevel)) {
        y = m_sustainLevel;
        m_stage = Sustain;
      }
      break;
    case Sustain:
      // A lowered sustain level is reached along the decay curve; a raised one at once.
      y = y > m_sustainLevel ? m_decayBase + m_decayCoeff * y : m_sustainLevel;
      break;
    case Release:
      y = m_releaseBase + m_releaseCoeff * y;
      if (!(y > 0.0)) {
        y = 0.0;
        m_stage = Idle;
      }
      break;
    case Retrigger:
      y = kRetriggerCoeff * y - kRetriggerStep;
      if (!(y > 0.0)) {
        y = 0.0;
        m_stage = Attack;
      }
      break;
    default: y = 0.0; break;
    }
    m_level = y;
    out[m_sampleIndex] = y;

    // The gate is read after the sample is written, so an edge takes effect on the next sample. A
    // rising edge attacks from the present level, without the retrigger fade and whatever the
    // legato setting.
    if (gated) {
      const double g = inputSample(kInGate, m_sampleIndex);
      const bool high = g > kGateThreshold;
      if (high && !m_gateHigh)
        m_stage = Attack;
      else if (g <= kGateThreshold && m_gateHigh) // a gate that is not a number releases nothing
        m_stage = Release;
      m_gateHigh = high;
    }
  }
}

void ADSREnvelope::processBlocks(Unit* const* units, int32_t count) { processEach<ADSREnvelope>(units, count); }

} // namespace syn
