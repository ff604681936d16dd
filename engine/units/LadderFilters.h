#pragma once
// Four-pole resonant low-pass filters of the transistor-ladder kind, integrated eight times per
// sample with the input held.
#include <array>
#include <cstdint>
#include <string>

#include "engine/Unit.h"
#include "engine/units/FilterCommon.h"

namespace syn {

/// Controls and ports shared by the ladder filters.
class LadderFilterBase : public Unit {
public:
  enum Param : int32_t { kParamFc = 0, kParamRes = 1, kParamDrv = 2 };
  enum Input : int32_t { kInIn = 0, kInFc = 1, kInFcMul = 2, kInRes = 3, kInDrv = 4 };
  enum Output : int32_t { kOutOut = 0 };

  explicit LadderFilterBase(const std::string& name);

  /// Every note starts from a silent filter.
  void noteStarted() override { clearState(); }

protected:
  struct Controls {
    double x;     // input sample
    double fc;    // cut-off in Hz, within the parameter's bounds
    double k;     // feedback
    double drive; // input gain
  };
  /// The inputs that the controls read, for one block.
  struct ControlInputs {
    InputSamples x, fc, fcMul, res, drv;
  };
  ControlInputs controlInputs() const
  {
    return {inputSamples(kInIn), inputSamples(kInFc), inputSamples(kInFcMul), inputSamples(kInRes),
            inputSamples(kInDrv)};
  }
  /// The controls of sample i, read through the block's inputs. Inline: filters that run side by
  /// side read every voice's controls at every sample.
  Controls controls(const ControlInputs& in, int32_t i) const
  {
    Controls c;
    c.x = in.x[i];
    c.fc = boundedCutoff(param(kParamFc).value(), in.fc[i], in.fcMul[i]);
    // The resonance and drive inputs are deliberately unbounded: pushing k past 3.9 self-oscillates.
    c.k = kMaxFeedback * (param(kParamRes).value() + in.res[i]);
    c.drive = 1.0 + kMaxDriveGain * (param(kParamDrv).value() + in.drv[i]);
    return c;
  }

  static constexpr double kMaxFeedback = 3.9;
  static constexpr double kMaxDriveGain = 3.0;

  int32_t m_oversampling = 8;
};

/// Integrates the nonlinear ladder equations: a saturating stage per pole, thermal voltage VT.
/// Its output is the inverted low-pass of its input.
class LadderFilterA : public LadderFilterBase {
public:
  static constexpr const char* kClassName = "LadderFilterA";

  explicit LadderFilterA(const std::string& name) : LadderFilterBase(name) { sampleRateChanged(); }

  void clearState() override;
  void sampleRateChanged() override;
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new LadderFilterA(name()); }
  /// Each sample is a chain of 40 dependent saturating steps: the voices' filters run side by
  /// side in vector lanes, each lane with exactly the arithmetic of processBlock.
  void processBlocks(Unit* const* units, int32_t count) override;

private:
  template <int Groups>
  friend struct LadderALanes;

  double m_VT = 0.312;
  // Derived from the sample rate. Four doubles in a row, as the stage values below: the filters
  // that run side by side load each row whole.
  struct RateConstants {
    double h = 0.0;               // half the oversampled period
    double oversampledRate = 0.0; // the oversampled sample rate
    double maxFc = 0.0;           // the highest cut-off
    double scale = 0.0;           // 1 / 2VT
  };
  static_assert(sizeof(RateConstants) == 4 * sizeof(double), "a row of four doubles");
  RateConstants m_rate;
  std::array<double, 4> m_V{};
  std::array<double, 4> m_dV{};
  std::array<double, 4> m_tV{};
};

/// Linear four-stage topology-preserving ladder with a saturated input and a pass-band gain
/// compensated for the resonance.
class LadderFilterB : public LadderFilterBase {
public:
  static constexpr const char* kClassName = "LadderFilterB";

  explicit LadderFilterB(const std::string& name) : LadderFilterBase(name) {}

  void clearState() override;
  std::string className() const override { return kClassName; }
  void sampleRateChanged() override;
  void processBlock() override;
  Unit* makeInstance() const override { return new LadderFilterB(name()); }

private:
  struct Stage {
    double s = 0.0;
    double G = 0.0;
    double piOverFs = 1.0;
  };
  std::array<Stage, 4> m_stages{};
};

} // namespace syn
