/*
 * Renders two oscillators block by block: one reads band-limited tables at a tuned pitch, the
 * other draws plain shapes at a low frequency. In both, processBlock gathers the block's inputs,
 * picks a waveform once and hands it as a callable to a templated render loop. That loop ticks the
 * inherited oscillator state for each sample, evaluates the waveform at the resulting phase and
 * passes it through scaled(). The low-frequency unit also works out its frequency per sample and
 * writes a second, phase-shifted output.
 */
#include "engine/units/BasicOscillators.h"

#include "engine/units/LookupTables.h"
#include "engine/units/Wavetables.h"

namespace syn {

namespace {
constexpr double kMaxLfoGain = 1000000.0;
// Divisions no longer than this give a frequency of 0 instead of a division by almost nothing.
constexpr double kShortestDivisionBeats = 0.00001;
} // namespace

BasicOscillatorUnit::BasicOscillatorUnit(const std::string& name) : TunedOscillatorUnit(name)
{
  // The order of the names must match the case numbers in processBlock.
  defineParameter(ParameterRecord("waveform", waveformNames()), kParamWaveform);
}

// The callable's type is a template parameter, so each waveform gets its own loop and its call can
// be inlined.
template <typename Wave>
void BasicOscillatorUnit::render(const TunedTickInputs& in, const Wave& wave)
{
  double* out = outputData(kOutOut);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    tickAs<BasicOscillatorUnit>(in);
    out[m_sampleIndex] = scaled(wave(m_phase, m_period));
  }
}

void BasicOscillatorUnit::processBlock()
{
  // The waveform holds for the block: only its own table is looked up, and the sample loop
  // does not choose again at every sample.
  const TunedTickInputs in = tunedTickInputs();
  // Wraps a table as a callable for render. m_reading is a member, so what it holds carries over
  // from sample to sample and block to block. Capturing by reference works because render finishes
  // before the lambda goes away.
  auto bandLimited = [&](const ResampledTable& table) {
    render(in, [&table, this](double phase, double period) { return table.read(phase, period, m_reading); });
  };
  switch (param(kParamWaveform).roundedValue()) {
  case 0: bandLimited(bandLimitedSawTable()); break;
  case 1: {
    const NormalTable& sine = sineTable();
    // The phase lies in [0, 1].
    render(in, [&sine](double phase, double) { return sine.lookupInRange(phase); });
    break;
  }
  case 2: bandLimited(bandLimitedTriangleTable()); break;
  case 3: bandLimited(bandLimitedSquareTable()); break;
  // An index outside the four shapes feeds 0 to scaled().
  default: render(in, [](double, double) { return 0.0; }); break;
  }
}

void BasicOscillatorUnit::processBlocks(Unit* const* units, int32_t count)
{
  processEach<BasicOscillatorUnit>(units, count);
}

LFOOscillatorUnit::LFOOscillatorUnit(const std::string& name) : OscillatorUnit(name)
{
  defineOutput(kOutQuad, "quad");
  defineInput(kInFreq, "freq", 0.0);
  defineInput(kInFreqScale, "freq[x]", 1.0);
  // As a modulation source the LFO often drives parameters far outside -1..1.
  param(kParamGain).setMax(kMaxLfoGain);
  param(kParamGain).hideSlider();
  // Starts hidden; paramChanged shows either this or "freq", depending on tempo sync.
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

// Reads the parameters once so that the sample loop needs only the two input streams. The rate
// fields stay 0 without tempo sync, where currentFrequency does not use them.
LFOOscillatorUnit::FrequencySource LFOOscillatorUnit::frequencySource() const
{
  FrequencySource source{inputSamples(kInFreq),
                         inputSamples(kInFreqScale),
                         param(kParamFreq).value(),
                         param(kParamTempoSync).isOn(),
                         0,
                         0};
  if (source.tempoSync) {
    const ParameterRecord& rate = param(kParamRate);
    source.rate = rate.roundedValue();
    source.lastRate = static_cast<int32_t>(rate.displayTexts().size()) - 1;
  }
  return source;
}

// Converts a division index to Hz: tempo / 60 is beats per second, divided by the beats in one
// cycle. At a tempo of 120, half a beat gives 120 / 30 = 4 Hz and two beats give 1 Hz. Modulated
// indices do not interpolate: 3.6 selects division 3.
double LFOOscillatorUnit::tempoSyncFrequency(const FrequencySource& source, double index) const
{
  // The division index, truncated toward zero and kept inside the list (decided before the
  // conversion so that any input gives a valid index).
  const int32_t last = source.lastRate;
  // Negative and NaN indices fail both tests below and keep this 0.
  int32_t i = 0;
  if (index > last)
    i = last;
  else if (index >= 0.0)
    i = static_cast<int32_t>(index);
  const double beats = param(kParamRate).displayValueAt(i);
  return beats > kShortestDivisionBeats ? tempo() / (60.0 * beats) : 0.0;
}

template <typename Wave>
void LFOOscillatorUnit::render(const TickInputs& in, const FrequencySource& source, const Wave& wave)
{
  double* out = outputData(kOutOut);
  double* quad = outputData(kOutQuad);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    // Set before each tick, so modulation of the frequency inputs acts at every sample.
    m_frequency = currentFrequency(source);
    tickAs<LFOOscillatorUnit>(in);
    const double m = wave(m_phase);
    // The sum is not wrapped, so each shape must accept phases beyond 1: at phase 0.9 it receives
    // 1.15, the same point of the cycle as 0.15.
    const double n = wave(m_phase + 0.25);
    out[m_sampleIndex] = scaled(m);
    quad[m_sampleIndex] = scaled(n);
  }
}

void LFOOscillatorUnit::processBlock()
{
  const TickInputs in = tickInputs();
  const FrequencySource source = frequencySource();
  // Square has no case of its own: the default draws it, for index 3 and for an index outside the
  // list.
  switch (param(kParamWaveform).roundedValue()) {
  case 0: render(in, source, [](double h) { return naiveSaw(h); }); break;
  case 1: {
    const NormalTable& sine = sineTable();
    // Phases in [0, 1.25]: the phase and the quarter cycle ahead of it.
    render(in, source, [&sine](double h) { return sine.lookupInRange(h); });
    break;
  }
  case 2: render(in, source, [](double h) { return naiveTriangle(h); }); break;
  default: render(in, source, [](double h) { return naiveSquare(h); }); break;
  }
}

void LFOOscillatorUnit::processBlocks(Unit* const* units, int32_t count)
{
  processEach<LFOOscillatorUnit>(units, count);
}

} // namespace syn
