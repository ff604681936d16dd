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
  double currentFrequency(const InputSamples& add, const InputSamples& scale) const;
};

} // namespace syn
