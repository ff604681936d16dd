#pragma once
// Small first-order processors: a one-pole low-pass/high-pass pair, a DC blocker and an
// envelope follower.
#include <cstdint>
#include <string>

#include "engine/Unit.h"

namespace syn {

/// Topology-preserving one-pole filter with low-pass and high-pass outputs and a reset input.
/// Unlike the other filters it keeps its state across notes.
class OnePoleLPUnit : public Unit {
public:
  static constexpr const char* kClassName = "OnePoleLPUnit";

  enum Param : int32_t { kParamFc = 0 };
  enum Input : int32_t { kInIn = 0, kInFc = 1, kInFcMul = 2, kInReset = 3 };
  enum Output : int32_t { kOutLP = 0, kOutHP = 1 };

  explicit OnePoleLPUnit(const std::string& name);

  void clearState() override;
  std::string className() const override { return kClassName; }
  void sampleRateChanged() override;
  void processBlock() override;
  Unit* makeInstance() const override { return new OnePoleLPUnit(name()); }

  /// G of the most recent sample.
  double coefficient() const { return m_G; }

private:
  double m_state = 0.0;
  double m_G = 0.0;
  double m_piOverFs = 1.0;
  double m_lastReset = 0.0;
};

/// DC blocker: a gain-compensated one-pole high-pass.
class DCRemoverUnit : public Unit {
public:
  static constexpr const char* kClassName = "DCRemoverUnit";

  enum Param : int32_t { kParamHp = 0 };
  enum Input : int32_t { kInIn = 0 };
  enum Output : int32_t { kOutOut = 0 };

  explicit DCRemoverUnit(const std::string& name);

  void clearState() override;
  std::string className() const override { return kClassName; }
  void noteStarted() override { clearState(); }
  void processBlock() override;
  Unit* makeInstance() const override { return new DCRemoverUnit(name()); }

private:
  double m_y1 = 0.0;
  double m_x1 = 0.0;
};

/// Envelope follower: high-passes, rectifies and smooths its input; outputs the square root.
class FollowerUnit : public Unit {
public:
  static constexpr const char* kClassName = "FollowerUnit";

  enum Param : int32_t { kParamHp = 0, kParamLp = 1 };
  enum Input : int32_t { kInIn = 0 };
  enum Output : int32_t { kOutOut = 0 };

  explicit FollowerUnit(const std::string& name);

  void clearState() override;
  std::string className() const override { return kClassName; }
  void noteStarted() override { clearState(); }
  void processBlock() override;
  Unit* makeInstance() const override { return new FollowerUnit(name()); }

private:
  double m_u = 0.0;
  double m_e = 0.0;
};

} // namespace syn
