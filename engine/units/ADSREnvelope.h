/*
 * Holds the envelope's running state (stage, level, last gate) beside the coefficients cached from
 * its parameters. Parameter and sample rate callbacks refresh the cache, note callbacks move the
 * stage, and processBlock reads both.
 */
#pragma once
// Attack-decay-sustain-release envelope with exponential segments, driven by note events or,
// when its "gate" input is connected, by that signal.
#include <string>

#include "engine/Unit.h"

namespace syn {

class ADSREnvelope : public Unit {
public:
  static constexpr const char* kClassName = "ADSREnvelope";
  enum Param : int32_t {
    kParamAttack = 0,
    kParamDecay = 1,
    kParamSustain = 2,
    kParamRelease = 3,
    kParamTimescale = 4,
    kParamRise = 5,
    kParamFall = 6,
    kParamLegato = 7
  };
  enum Input : int32_t { kInGate = 0 };
  enum Output : int32_t { kOutOut = 0 };
  // The usual path is Idle, Attack, Decay, Sustain, Release, Idle; Retrigger leads back to Attack.
  enum Stage : int32_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4, Retrigger = 5 };

  explicit ADSREnvelope(const std::string& name);

  // Depends on the stage, not the level: a note held at a sustain level of 0 still counts as
  // sounding.
  bool isSounding() const override { return m_stage != Idle; }
  void clearState() override;
  std::string className() const override { return kClassName; }
  void paramChanged(int32_t paramId) override;
  void sampleRateChanged() override;
  void noteStarted() override;
  void noteEnded() override;
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  // Passes on the name only; parameters start from their defaults and the stage from Idle.
  Unit* makeInstance() const override { return new ADSREnvelope(name()); }

  int32_t stage() const { return m_stage; }
  double level() const { return m_level; }

private:
  double coefficient(double time, double ratio) const;
  void updateAttack();
  void updateDecay();
  void updateRelease();

  double m_sustainLevel = 0.0;
  double m_timescale = 1.0;
  // Each segment settles towards base / (1 - coeff).
  double m_attackTime = 0.0, m_attackBase = 0.0, m_attackCoeff = 0.0;
  double m_decayTime = 0.0, m_decayBase = 0.0, m_decayCoeff = 0.0;
  double m_releaseTime = 0.0, m_releaseBase = 0.0, m_releaseCoeff = 0.0;
  double m_riseRatio = 0.0;
  double m_fallRatio = 0.0;
  bool m_legato = false;
  int32_t m_stage = Idle;
  double m_level = 0.0;
  bool m_gateHigh = false;
};

} // namespace syn
