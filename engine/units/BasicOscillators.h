#pragma once
// The main pitched source (band-limited) and the low-frequency modulation source (drawn directly).
#include <string>

#include "engine/units/Oscillators.h"

namespace syn {

/// Saw, sine, triangle or square at the pitch of its input plus its offsets.
class BasicOscillatorUnit : public TunedOscillatorUnit {
public:
  static constexpr const char* kClassName = "BasicOscillatorUnit";
  enum Param : int32_t { kParamWaveform = 5 };

  explicit BasicOscillatorUnit(const std::string& name);

  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new BasicOscillatorUnit(name()); }

private:
  RoundedParameter m_waveform;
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
  void processBlock() override;
  Unit* makeInstance() const override { return new LFOOscillatorUnit(name()); }

private:
  /// What the frequency depends on besides the inputs, read once per block.
  struct FrequencySource {
    bool tempoSync;
    double freq;
    int32_t rate;     // the rounded division index
    int32_t lastRate; // the last index of the division list
  };
  FrequencySource frequencySource() const;
  double currentFrequency(const FrequencySource& source, const InputSamples& add, const InputSamples& scale) const;

  RoundedParameter m_waveform;
  RoundedParameter m_rate;
};

} // namespace syn
