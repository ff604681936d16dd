/*
 * Renders two oscillators that restart a burst of formant cycles with every period of the
 * fundamental. For each sample the tick runs before the burst is shaped, since the shape is
 * computed from the phase and frequency members of the tuned base class. One oscillator keeps its
 * formant as a step set in updatePhaseStep; the other derives it afresh for each sample.
 */
#include "engine/units/FormantOscillators.h"

#include <cmath>

#include "engine/units/LookupTables.h"

namespace syn {

namespace {
constexpr int32_t kMaxMultipliedPowers = 64;
constexpr double kHighestFormantHz = 3000.0;
constexpr double kMinFormantHz = 200.0;
constexpr double kMaxFormantHz = 4000.0;
constexpr double kMaxWidthStretch = 6.0; // the burst spans 1 / (1 + 6 w) of the period

// A NaN comes back as lo, so a broken modulation input still gives a usable value.
double clamp(double x, double lo, double hi) { return ParameterRecord::clampValue(x, lo, hi); }
} // namespace

TalvoOscillator::TalvoOscillator(const std::string& name) : TunedOscillatorUnit(name)
{
  defineParameter(ParameterRecord("fp", 0.0, 1.0, 0.0, ParameterRecord::None, 2), kParamPosition);
  defineParameter(ParameterRecord("num", 1, 8, 1, ParameterRecord::None), kParamCount);
  defineParameter(ParameterRecord("dec", 0.0, 1.0, 0.0, ParameterRecord::None, 2), kParamDecay);
  defineInput(kInPosition, "fp", 0.0);
  defineInput(kInPositionScale, "fp[x]", 1.0);
  defineInput(kInDecayScale, "dec[x]", 1.0);
}

void TalvoOscillator::updatePhaseStep()
{
  TunedOscillatorUnit::updatePhaseStep();
  double formant = m_pulseCount * m_frequency;
  // At position 0 the formant is the pulse count times the fundamental, at 1 it is 3000 Hz. With 4
  // pulses at 187.5 Hz, position 0.5 gives 1500 Hz, the geometric mean of 750 and 3000. A product
  // already above 3000 Hz is left alone, so the formant never drops below the product and the
  // pulses fit in the period.
  if (formant <= kHighestFormantHz) {
    const double p = m_formantPosition;
    formant = std::exp2((1.0 - p) * std::log2(formant) + p * std::log2(kHighestFormantHz));
  }
  m_formantStep = formant / sampleRate();
}

void TalvoOscillator::processBlock()
{
  const NormalTable& sine = sineTable();
  const TunedTickInputs in = tunedTickInputs();
  const InputSamples position = inputSamples(kInPosition);
  const InputSamples positionScale = inputSamples(kInPositionScale);
  const InputSamples decayScale = inputSamples(kInDecayScale);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    // Count and position are stored before the tick, because updatePhaseStep reads them.
    m_pulseCount = param(kParamCount).roundedValue();
    m_formantPosition =
        clamp((param(kParamPosition).value() + position[m_sampleIndex]) * positionScale[m_sampleIndex], 0.0, 1.0);
    tickAs<TalvoOscillator>(in);

    // Formant cycles since the period began; compared before truncating so that the count
    // stays an exact small integer.
    const double a = m_formantStep * m_phase / m_step;
    double y = 0.0;
    // With 2 pulses and a formant four times the fundamental, a reaches 2 at phase 0.5 and the
    // rest of the period is silent.
    if (a < m_pulseCount) {
      const int32_t k = static_cast<int32_t>(a);
      const double decay = clamp(decayScale[m_sampleIndex] * param(kParamDecay).value(), 0.0, 1.0);
      const double s = sine.lookup(a - k);
      double weight = 1.0;
      // The weight is (1 - decay)^k: the first pulse is always full, and a decay of 0.25 leaves
      // the third at 0.5625.
      if (k <= kMaxMultipliedPowers) {
        for (int32_t i = 0; i < k; ++i)
          weight *= 1.0 - decay;
      } else {
        weight = std::pow(1.0 - decay, k); // a document may raise the pulse count far past 8
      }
      y = s * s * weight;
    }
    setOutputSample(kOutOut, m_sampleIndex, scaled(y));
  }
}

void TalvoOscillator::processBlocks(Unit* const* units, int32_t count) { processEach<TalvoOscillator>(units, count); }

FormantOscillator::FormantOscillator(const std::string& name) : TunedOscillatorUnit(name)
{
  defineParameter(ParameterRecord("width", 0.0, 1.0, 0.0, ParameterRecord::None, 2), kParamWidth);
  defineParameter(ParameterRecord("fmt", kMinFormantHz, kMaxFormantHz, kMinFormantHz, ParameterRecord::None, 2),
                  kParamFormant);
  defineInput(kInWidth, "w", 0.0);
  defineInput(kInWidthScale, "w[x]", 1.0);
  defineInput(kInFormant, "fmt", 0.0);
  defineInput(kInFormantScale, "fmt[x]", 1.0);
}

void FormantOscillator::processBlock()
{
  const NormalTable& sine = sineTable();
  const TunedTickInputs in = tunedTickInputs();
  const InputSamples formantIn = inputSamples(kInFormant);
  const InputSamples formantScale = inputSamples(kInFormantScale);
  const InputSamples widthIn = inputSamples(kInWidth);
  const InputSamples widthScale = inputSamples(kInWidthScale);
  const double formantParameter = param(kParamFormant).value();
  const double widthParameter = param(kParamWidth).value();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    tickAs<FormantOscillator>(in);

    // Above an eighth of the sample rate there is no room for a formant: play the fundamental.
    double b = 1.0;
    double formant = m_frequency;
    if (!(m_frequency > sampleRate() / 8.0)) {
      formant = clamp((formantParameter + formantIn[m_sampleIndex]) * formantScale[m_sampleIndex], kMinFormantHz,
                      kMaxFormantHz);
      const double w = clamp((widthParameter + widthIn[m_sampleIndex]) * widthScale[m_sampleIndex], 0.0, 1.0);
      b = 1.0 + kMaxWidthStretch * w;
    }
    // Past 1 / b of the period c stays at 1, where the window is 0, which silences the remainder.
    const double c = clamp(b * m_phase, 0.0, 1.0);
    const double window = 0.5 * (1.0 + sine.lookup(c - 0.25));
    // The carrier starts from phase 0 in each period. A formant that is no whole multiple of the
    // fundamental breaks off at the wrap, but the window is 0 there, so no click is heard.
    const double carrier = sine.lookup(m_phase * formant / m_frequency);
    // The root of b offsets the power lost to a shorter burst: width 0.5 gives b = 4, a quarter of
    // the period at twice the amplitude.
    setOutputSample(kOutOut, m_sampleIndex, m_amplitude * std::sqrt(b) * carrier * window + m_offset);
  }
}

void FormantOscillator::processBlocks(Unit* const* units, int32_t count)
{
  processEach<FormantOscillator>(units, count);
}

} // namespace syn
