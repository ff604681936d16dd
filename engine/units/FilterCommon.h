#pragma once
// What the filters share: the bounds of the cut-off, the cap on warped angles, and the cut-off's
// parameter and modulation inputs.
#include <cstdint>

#include "engine/Parameter.h"
#include "engine/Unit.h"
#include "engine/units/LookupTables.h"

namespace syn {

/// The range of every filter's cut-off in Hz, whatever its modulation.
constexpr double kMinCutoff = 0.01;
constexpr double kMaxCutoff = 20000.0;
/// The filters that integrate explicitly hold the cut-off at or below the sample rate as well
/// (each says why at its use); this only bites at rates below 20 kHz.
constexpr double kMaxCutoffPerSampleRate = 1.0;
/// tan() of a warped angle has its pole at pi / 2 and turns negative past it, giving coefficients
/// above 1 and state that grows without bound (20 kHz passes half the sample rate at 32 kHz): the
/// angle stops short of the pole.
constexpr double kMaxWarpAngle = 0.49 * kPi;

/// The "fc" parameter, in Hz, with the given default.
inline ParameterRecord cutoffParameter(double defaultValue)
{
  return ParameterRecord("fc", kMinCutoff, kMaxCutoff, defaultValue, ParameterRecord::Freq, 2);
}

/// The cut-off's modulation inputs: "fc" is added to the parameter, "fc[x]" multiplies the sum.
inline void defineCutoffInputs(Unit& unit, int32_t fcInput, int32_t fcMulInput)
{
  unit.defineInput(fcInput, "fc", 0.0);
  unit.defineInput(fcMulInput, "fc[x]", 1.0);
}

/// The cut-off of one sample: (parameter + "fc") * "fc[x]" within the range; a NaN gives the lowest.
inline double boundedCutoff(double parameter, double add, double scale)
{
  return ParameterRecord::clampValue((parameter + add) * scale, kMinCutoff, kMaxCutoff);
}

} // namespace syn
