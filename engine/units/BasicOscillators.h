#pragma once
// The main pitched source (band-limited) and the low-frequency modulation source (drawn directly).
#include <string>

#include "engine/units/Oscillators.h"
#include "engine/units/Wavetables.h"

namespace syn {

/// Saw, sine, triangle or square at the pitch of its input plus its offsets.
class BasicOscillatorUnit : public TunedOscillatorUnit {
public:
  static constexpr const char* kClassName = "BasicOscillatorUnit";
  enum Param : int32_t { kParamWaveform = 5 };

  explicit BasicOscillatorUnit(const std::string& name);

  std::string className() const override { return kClassName; }
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new BasicOscillatorUnit(name()); }

private:
  /// The block's samples with the waveform `wave` (a function of phase and period).
  template <typename Wave>
  void render(const TunedTickInputs& in, const Wave& wave);

  // The band-limited read's part that depends on the period only, while the pitch holds.
  ResampledTable::PeriodReading m_reading;
};

/// The four shapes at a frequency in Hz or in tempo divisions, with a second output a quarter
/// cycle ahead. Runs freely across notes.
class LFOOscillatorUnit : public OscillatorUnit {
public:
  static constexpr const char* kClassName = "LFOOscillatorUnit";
  enum Output : int32_t { kOutQuad = 2 };
  enum Input : int32_t { kInFreq = 3, kInFreqScale = 4 };
  enum Param : int32_t { kParamWaveform = 3, kParamRate = 4, kParamFreq = 5, kParamTempoSync = 6 };

  explicit LFOOscillatorUnit(const std::string& name);

  std::string className() const override { return kClassName; }
  void paramChanged(int32_t paramId) override;
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new LFOOscillatorUnit(name()); }

private:
  /// What the frequency depends on besides the inputs, read once per block.
  struct FrequencySource {
    InputSamples add, scale;
    double freq;
    bool tempoSync;
    int32_t rate;     // the rounded division index (read only with tempo sync)
    int32_t lastRate; // the last index of the division list (read only with tempo sync)
  };
  FrequencySource frequencySource() const;
  double currentFrequency(const FrequencySource& source) const
  {
    const double add = source.add[m_sampleIndex];
    const double scale = source.scale[m_sampleIndex];
    if (!source.tempoSync)
      return (source.freq + add) * scale;
    return tempoSyncFrequency(source, (source.rate + add) * scale);
  }
  double tempoSyncFrequency(const FrequencySource& source, double index) const;

  /// The block's samples with the shape `wave` (a function of phase) on both outputs.
  template <typename Wave>
  void render(const TickInputs& in, const FrequencySource& source, const Wave& wave);
};

} // namespace syn
