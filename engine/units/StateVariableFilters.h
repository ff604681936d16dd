#pragma once
// Multi-mode state-variable filters: low-pass, band-pass, notch and high-pass from one input,
// integrated eight times per sample with the input held.
#include <cstdint>
#include <string>

#include "engine/Unit.h"

namespace syn {

/// The classic two-integrator state-variable filter with a sine-table coefficient.
class StateVariableFilter : public Unit {
public:
  static constexpr const char* kClassName = "StateVariableFilter";

  enum Param : int32_t { kParamFc = 0, kParamRes = 1 };
  enum Input : int32_t { kInIn = 0, kInFc = 1, kInFcMul = 2, kInRes = 3, kInResMul = 4 };
  enum Output : int32_t { kOutLP = 0, kOutBP = 1, kOutN = 2, kOutHP = 3 };

  explicit StateVariableFilter(const std::string& name);

  void clearState() override;
  std::string className() const override { return kClassName; }
  void noteStarted() override { clearState(); }
  void processBlock() override;
  Unit* makeInstance() const override { return new StateVariableFilter(name()); }

  /// F (or g for the trapezoidal type) and 1 / Q of the most recent sample.
  double coefficient() const { return m_coefficient; }
  double damping() const { return m_damping; }

protected:
  /// Steps shared by both types: the bounded cut-off of the current sample; sets the damping.
  double updateControls();
  /// What updateControls reads, looked up once per block.
  struct ControlInputs {
    InputSamples fc, fcMul, res, resMul;
    double fcParameter, resParameter;
  };
  ControlInputs controlInputs() const;
  double updateControls(const ControlInputs& in);

  int32_t m_oversampling = 8;
  double m_band = 0.0;
  double m_low = 0.0;
  double m_coefficient = 0.0;
  double m_damping = 0.0;
  double m_minQ = 1.0;
  double m_maxQ = 10.0;
};

/// Trapezoidal-integration variant with a tangent-warped coefficient, accurate near the top of
/// the range.
class TrapStateVariableFilter : public StateVariableFilter {
public:
  static constexpr const char* kClassName = "TrapStateVariableFilter";

  explicit TrapStateVariableFilter(const std::string& name) : StateVariableFilter(name) {}

  void clearState() override;
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new TrapStateVariableFilter(name()); }

private:
  double m_prevInput = 0.0;
};

} // namespace syn
