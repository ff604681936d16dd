#include "engine/units/BasicOscillators.h"

#include "engine/units/LookupTables.h"
#include "engine/units/Wavetables.h"

namespace syn {

namespace {
constexpr double kMaxLfoGain = 1000000.0;
constexpr double kShortestDivisionBeats = 0.00001;
} // namespace

BasicOscillatorUnit::BasicOscillatorUnit(const std::string& name) : TunedOscillatorUnit(name)
{
  defineParameter(ParameterRecord("waveform", waveformNames()), kParamWaveform);
}

void BasicOscillatorUnit::processBlock()
{
  const ResampledTable& saw = bandLimitedSawTable();
  const ResampledTable& triangle = bandLimitedTriangleTable();
  const ResampledTable& square = bandLimitedSquareTable();
  const NormalTable& sine = sineTable();
  const TunedTickInputs in = tunedTickInputs();
  const int32_t waveform = m_waveform.of(param(kParamWaveform));
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    tick(in);
    double v;
    switch (waveform) {
    case 0: v = saw.read(m_phase, m_period); break;
    case 1: v = sine.lookup(m_phase); break;
    case 2: v = triangle.read(m_phase, m_period); break;
    case 3: v = square.read(m_phase, m_period); break;
    default: v = 0.0; break;
    }
    setOutputSample(kOutOut, m_sampleIndex, scaled(v));
  }
}

LFOOscillatorUnit::LFOOscillatorUnit(const std::string& name) : OscillatorUnit(name)
{
  defineOutput(kOutQuad, "quad");
  defineInput(kInFreq, "freq", 0.0);
  defineInput(kInFreqScale, "freq[x]", 1.0);
  // As a modulation source the LFO often drives parameters far outside -1..1.
  param(kParamGain).setMax(kMaxLfoGain);
  param(kParamGain).hideSlider();
  defineParameter(ParameterRecord("rate", tempoSyncNames(), tempoSyncBeats(), ParameterRecord::BPM).setVisible(false),
                  kParamRate);
  defineParameter(ParameterRecord("freq", 0.0, 100.0, 1.0, ParameterRecord::Freq, 2), kParamFreq);
  defineParameter(ParameterRecord("waveform", waveformNames()), kParamWaveform);
  defineParameter(ParameterRecord("tempo sync"), kParamTempoSync);
}

void LFOOscillatorUnit::paramChanged(int32_t paramId)
{
  if (paramId != kParamTempoSync)
    return;
  const bool sync = param(kParamTempoSync).isOn();
  param(kParamRate).setVisible(sync);
  param(kParamFreq).setVisible(!sync);
}

LFOOscillatorUnit::FrequencySource LFOOscillatorUnit::frequencySource() const
{
  const ParameterRecord& rate = param(kParamRate);
  return {param(kParamTempoSync).isOn(), param(kParamFreq).value(), m_rate.of(rate),
          static_cast<int32_t>(rate.displayTexts().size()) - 1};
}

double LFOOscillatorUnit::currentFrequency(const FrequencySource& source, const InputSamples& addInput,
                                           const InputSamples& scaleInput) const
{
  const double add = addInput[m_sampleIndex];
  const double scale = scaleInput[m_sampleIndex];
  if (!source.tempoSync)
    return (source.freq + add) * scale;

  // The division index, truncated toward zero and kept inside the list (decided before the
  // conversion so that any input gives a valid index).
  const double index = (source.rate + add) * scale;
  const int32_t last = source.lastRate;
  int32_t i = 0;
  if (index > last)
    i = last;
  else if (index >= 0.0)
    i = static_cast<int32_t>(index);
  const double beats = param(kParamRate).displayValueAt(i);
  return beats > kShortestDivisionBeats ? tempo() / (60.0 * beats) : 0.0;
}

void LFOOscillatorUnit::processBlock()
{
  const NormalTable& sine = sineTable();
  const TickInputs in = tickInputs();
  const InputSamples add = inputSamples(kInFreq);
  const InputSamples scale = inputSamples(kInFreqScale);
  const FrequencySource source = frequencySource();
  const int32_t waveform = m_waveform.of(param(kParamWaveform));
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    m_frequency = currentFrequency(source, add, scale);
    tick(in);
    const double h = m_phase;
    const double q = m_phase + 0.25;
    double m;
    double n;
    switch (waveform) {
    case 0:
      m = naiveSaw(h);
      n = naiveSaw(q);
      break;
    case 1:
      m = sine.lookup(h);
      n = sine.lookup(q);
      break;
    case 2:
      m = naiveTriangle(h);
      n = naiveTriangle(q);
      break;
    default:
      m = naiveSquare(h);
      n = naiveSquare(q);
      break;
    }
    setOutputSample(kOutOut, m_sampleIndex, scaled(m));
    setOutputSample(kOutQuad, m_sampleIndex, scaled(n));
  }
}

} // namespace syn
