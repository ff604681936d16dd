#pragma once
// Oscillators that imitate vocal formants by placing short bursts of a higher frequency at the
// start of every period of the fundamental.
#include <string>

#include "engine/units/Oscillators.h"

namespace syn {

/// A train of up to eight squared-sine pulses per period, at a formant that moves on a
/// logarithmic scale from a multiple of the fundamental toward 3000 Hz, each pulse weaker than
/// the last by a decay factor; silence for the rest of the period.
class TalvoOscillator : public TunedOscillatorUnit {
public:
  static constexpr const char* kClassName = "TalvoOscillator";
  enum Param : int32_t { kParamPosition = 5, kParamCount = 6, kParamDecay = 7 };
  enum Input : int32_t { kInPosition = 4, kInPositionScale = 5, kInDecayScale = 6 };

  explicit TalvoOscillator(const std::string& name);

  std::string className() const override { return kClassName; }
  void updatePhaseStep() override;
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new TalvoOscillator(name()); }

  double formantStep() const { return m_formantStep; }

private:
  double m_formantStep = 0.0;
  double m_formantPosition = 0.0;
  int32_t m_pulseCount = 1;
};

/// A Hann-windowed sine burst at a formant frequency, as long as a fraction of the period.
class FormantOscillator : public TunedOscillatorUnit {
public:
  static constexpr const char* kClassName = "FormantOscillator";
  enum Param : int32_t { kParamWidth = 5, kParamFormant = 6 };
  enum Input : int32_t { kInWidth = 4, kInWidthScale = 5, kInFormant = 6, kInFormantScale = 7 };

  explicit FormantOscillator(const std::string& name);

  std::string className() const override { return kClassName; }
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new FormantOscillator(name()); }
};

} // namespace syn
