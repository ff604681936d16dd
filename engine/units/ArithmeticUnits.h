#pragma once
// Stateless arithmetic and utility units: sum, gain, constant, affine map, rectifier, quantizer,
// two-input panner, comparator and saturator.
#include <string>

#include "engine/Unit.h"

namespace syn {

/// out = bias + every connected input.
class SummerUnit : public Unit {
public:
  static constexpr const char* kClassName = "SummerUnit";
  enum Param : int32_t { kParamBias = 0 };
  enum Input : int32_t { kIn0 = 0, kIn1 = 1, kIn2 = 2, kIn3 = 3, kIn4 = 4, kIn5 = 5, kIn6 = 6, kIn7 = 7 };
  enum Output : int32_t { kOutOut = 0 };
  static constexpr int kNumInputs = kIn7 + 1;
  explicit SummerUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new SummerUnit(name()); }
};

/// out = gain * every connected input.
class GainUnit : public Unit {
public:
  static constexpr const char* kClassName = "GainUnit";
  enum Param : int32_t { kParamGain = 0 };
  enum Input : int32_t { kIn0 = 0, kIn1 = 1, kIn2 = 2, kIn3 = 3, kIn4 = 4, kIn5 = 5, kIn6 = 6, kIn7 = 7 };
  enum Output : int32_t { kOutOut = 0 };
  static constexpr int kNumInputs = kIn7 + 1;
  explicit GainUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new GainUnit(name()); }
};

/// out = the "out" parameter.
class ConstantUnit : public Unit {
public:
  static constexpr const char* kClassName = "ConstantUnit";
  enum Param : int32_t { kParamOut = 0 };
  enum Output : int32_t { kOutOut = 0 };
  explicit ConstantUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new ConstantUnit(name()); }
};

/// Maps [min in, max in] linearly onto [min out, max out], optionally clipped to the output range.
class LerpUnit : public Unit {
public:
  static constexpr const char* kClassName = "LerpUnit";
  enum Param : int32_t { kParamMinIn = 0, kParamMaxIn = 1, kParamMinOut = 2, kParamMaxOut = 3, kParamClip = 4 };
  enum Input : int32_t { kInIn = 0 };
  enum Output : int32_t { kOutOut = 0 };
  explicit LerpUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new LerpUnit(name()); }
};

/// Full-wave (|x|) or half-wave (positive part) rectifier.
class RectifierUnit : public Unit {
public:
  static constexpr const char* kClassName = "RectifierUnit";
  enum Param : int32_t { kParamType = 0 };
  enum Input : int32_t { kInIn = 0 };
  enum Output : int32_t { kOutOut = 0 };
  explicit RectifierUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new RectifierUnit(name()); }
};

/// Rounds the input to the nearest multiple of a step; a step of 0 passes the input through.
class QuantizerUnit : public Unit {
public:
  static constexpr const char* kClassName = "QuantizerUnit";
  enum Param : int32_t { kParamStep = 0 };
  enum Input : int32_t { kInIn = 0, kInStep = 1 };
  enum Output : int32_t { kOutOut = 0 };
  explicit QuantizerUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new QuantizerUnit(name()); }
};

/// Crossfades each of two inputs between two outputs by its own balance.
class PanningUnit : public Unit {
public:
  static constexpr const char* kClassName = "PanningUnit";
  enum Param : int32_t { kParamBal1 = 0, kParamBal2 = 1 };
  enum Input : int32_t { kInIn1 = 0, kInIn2 = 1, kInBal1 = 2, kInBal2 = 3 };
  enum Output : int32_t { kOutOut1 = 0, kOutOut2 = 1 };
  explicit PanningUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new PanningUnit(name()); }
};

/// Compares two inputs: ">" and "<=" as 1 or 0.
class SwitchUnit : public Unit {
public:
  static constexpr const char* kClassName = "SwitchUnit";
  enum Input : int32_t { kInIn = 0, kInCmp = 1 };
  enum Output : int32_t { kOutGreater = 0, kOutLessEqual = 1 };
  explicit SwitchUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new SwitchUnit(name()); }
};

/// Saturator: fastTanh(sat * x) / fastTanh(sat), so an input of 1 always gives 1.
class TanhUnit : public Unit {
public:
  static constexpr const char* kClassName = "TanhUnit";
  enum Param : int32_t { kParamSat = 0 };
  enum Input : int32_t { kInIn = 0 };
  enum Output : int32_t { kOutOut = 0 };
  explicit TanhUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new TanhUnit(name()); }
};

} // namespace syn
