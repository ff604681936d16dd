#pragma once
// Stateless arithmetic and utility units: sum, gain, constant, affine map, rectifier, quantizer,
// two-input panner, comparator and saturator.
#include <string>

#include "engine/Unit.h"

namespace syn {

/// out = bias + every connected input.
class SummerUnit : public Unit {
public:
  static constexpr const char *kClassName = "SummerUnit";
  static constexpr int kNumInputs = 8;
  explicit SummerUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() final;
  void processBlocks(Unit *const *units, int32_t count) override;
  Unit *makeInstance() const override { return new SummerUnit(name()); }

private:
  // A constant rather than a field: processBlock reads it at every block.
  static constexpr int32_t kBiasParam = 0;
};

/// out = gain * every connected input.
class GainUnit : public Unit {
public:
  static constexpr const char *kClassName = "GainUnit";
  static constexpr int kNumInputs = 8;
  explicit GainUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() final;
  void processBlocks(Unit *const *units, int32_t count) override;
  Unit *makeInstance() const override { return new GainUnit(name()); }

private:
  // A constant rather than a field: processBlock reads it at every block.
  static constexpr int32_t kGainParam = 0;
};

/// out = the "out" parameter.
class ConstantUnit : public Unit {
public:
  static constexpr const char *kClassName = "ConstantUnit";
  explicit ConstantUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit *makeInstance() const override { return new ConstantUnit(name()); }
};

/// Maps [min in, max in] linearly onto [min out, max out], optionally clipped to the output range.
class LerpUnit : public Unit {
public:
  static constexpr const char *kClassName = "LerpUnit";
  explicit LerpUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit *makeInstance() const override { return new LerpUnit(name()); }

private:
  int32_t m_pMinInput;
  int32_t m_pMaxInput;
  int32_t m_pMinOutput;
  int32_t m_pMaxOutput;
  int32_t m_pClip;
};

/// Full-wave (|x|) or half-wave (positive part) rectifier.
class RectifierUnit : public Unit {
public:
  static constexpr const char *kClassName = "RectifierUnit";
  explicit RectifierUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit *makeInstance() const override { return new RectifierUnit(name()); }

private:
  int32_t m_pRectType;
};

/// Rounds the input to the nearest multiple of a step; a step of 0 passes the input through.
class QuantizerUnit : public Unit {
public:
  static constexpr const char *kClassName = "QuantizerUnit";
  explicit QuantizerUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit *makeInstance() const override { return new QuantizerUnit(name()); }
};

/// Crossfades each of two inputs between two outputs by its own balance.
class PanningUnit : public Unit {
public:
  static constexpr const char *kClassName = "PanningUnit";
  explicit PanningUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit *makeInstance() const override { return new PanningUnit(name()); }

private:
  int32_t m_pBalance1;
  int32_t m_pBalance2;
};

/// Compares two inputs: ">" and "<=" as 1 or 0.
class SwitchUnit : public Unit {
public:
  static constexpr const char *kClassName = "SwitchUnit";
  explicit SwitchUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit *makeInstance() const override { return new SwitchUnit(name()); }
};

/// Saturator: fastTanh(sat * x) / fastTanh(sat), so an input of 1 always gives 1.
class TanhUnit : public Unit {
public:
  static constexpr const char *kClassName = "TanhUnit";
  explicit TanhUnit(const std::string &name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit *makeInstance() const override { return new TanhUnit(name()); }
};

} // namespace syn
