#pragma once
// The white-noise source.
#include <cstdint>
#include <string>

#include "engine/Unit.h"

namespace syn {

/// White noise, uniform and symmetric in (-1, 1), scaled by its "gain" input.
class NoiseUnit : public Unit {
public:
  static constexpr const char* kClassName = "NoiseUnit";
  enum Input : int32_t { kInGain = 0 };
  enum Output : int32_t { kOutOut = 0 };

  explicit NoiseUnit(const std::string& name);

  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new NoiseUnit(name()); }

  /// The next integer 0..32767 of this thread's sequence. Each rendering thread has its own,
  /// never reseeded, shared in turn by every noise unit that renders on that thread.
  static int32_t nextRandom();
  /// The sample value of a random integer r: 2 (r + 1) / 32769 - 1.
  static double toSample(int32_t r) { return 2.0 * (r + 1) / 32769.0 - 1.0; }
};

} // namespace syn
