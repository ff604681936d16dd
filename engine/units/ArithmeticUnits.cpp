/*
 * Computes each output sample from the current inputs and parameters alone, so nothing carries
 * over between blocks. Constructors declare the parameters, inputs and outputs; processBlock then
 * reads the parameters, walks the block with m_sampleIndex and writes the outputs. The sum and the
 * product gather their connected inputs once per block through ConnectedInputs, while the other
 * units that take inputs read them sample by sample.
 */
#include "engine/units/ArithmeticUnits.h"

#include <cmath>

#include "engine/units/FastTanh.h"

namespace syn {

namespace {
constexpr double kLargeValue = 1000000.0;

/// A wide-range number with a typed-in value in the editor rather than a slider.
ParameterRecord numberEntry(const std::string& name, double min, double defaultValue)
{
  // The upper bound is the same for each such parameter; only the lower bound and the default
  // differ.
  return ParameterRecord(name, min, kLargeValue, defaultValue, ParameterRecord::None, 2).hideSlider();
}
} // namespace

SummerUnit::SummerUnit(const std::string& name) : Unit(name)
{
  defineParameter(numberEntry("bias", -kLargeValue, 0.0), kParamBias);
  // The inputs are named "0" to "7" and default to 0, the neutral value of a sum.
  for (int32_t i = 0; i < kNumInputs; ++i)
    defineInput(kIn0 + i, std::to_string(i), 0.0);
  defineOutput(kOutOut, "out");
}

/// The samples of the connected inputs of a unit, in input order, for one block.
template <int N>
struct ConnectedInputs {
  explicit ConnectedInputs(const Unit& unit)
  {
    // Each round takes the lowest set bit and then clears it with pending & (pending - 1). Inputs
    // 0, 2 and 5 give the mask 100101, then 100100, then 100000, so the indices come out as 0, 2,
    // 5. The loop test also keeps 0 away from __builtin_ctz, whose result is undefined there. N
    // must be no smaller than the number of connected inputs.
    for (uint32_t pending = unit.connectedInputs(); pending != 0; pending &= pending - 1)
      samples[count++] = unit.inputSamples(__builtin_ctz(pending));
  }
  Unit::InputSamples samples[N];
  int32_t count = 0;
};

void SummerUnit::processBlock()
{
  const double bias = param(kParamBias).value();
  const ConnectedInputs<kNumInputs> in(*this);
  double* out = outputData(kOutOut);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    // With nothing connected the output is the bias itself.
    double sum = bias;
    for (int32_t k = 0; k < in.count; ++k)
      sum += in.samples[k][m_sampleIndex];
    out[m_sampleIndex] = sum;
  }
}

void SummerUnit::processBlocks(Unit* const* units, int32_t count) { processEach<SummerUnit>(units, count); }

GainUnit::GainUnit(const std::string& name) : Unit(name)
{
  // The default gain of 1 and the input defaults of 1 are neutral in a product.
  defineParameter(numberEntry("gain", -kLargeValue, 1.0), kParamGain);
  for (int32_t i = 0; i < kNumInputs; ++i)
    defineInput(kIn0 + i, std::to_string(i), 1.0);
  defineOutput(kOutOut, "out");
}

void GainUnit::processBlock()
{
  const double gain = param(kParamGain).value();
  const ConnectedInputs<kNumInputs> in(*this);
  double* out = outputData(kOutOut);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    // Unconnected inputs are skipped rather than multiplied in, so with nothing connected the
    // output is the gain, not 0.
    double product = gain;
    for (int32_t k = 0; k < in.count; ++k)
      product *= in.samples[k][m_sampleIndex];
    out[m_sampleIndex] = product;
  }
}

void GainUnit::processBlocks(Unit* const* units, int32_t count) { processEach<GainUnit>(units, count); }

ConstantUnit::ConstantUnit(const std::string& name) : Unit(name)
{
  defineParameter(numberEntry("out", -kLargeValue, 0.0), kParamOut);
  defineOutput(kOutOut, "out");
}

void ConstantUnit::processBlock()
{
  const double value = param(kParamOut).value();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(kOutOut, m_sampleIndex, value);
}

LerpUnit::LerpUnit(const std::string& name) : Unit(name)
{
  defineParameter(numberEntry("min in", -kLargeValue, 0.0), kParamMinIn);
  defineParameter(numberEntry("max in", -kLargeValue, 1.0), kParamMaxIn);
  defineParameter(numberEntry("min out", -kLargeValue, 0.0), kParamMinOut);
  defineParameter(numberEntry("max out", -kLargeValue, 1.0), kParamMaxOut);
  defineParameter(ParameterRecord("clip"), kParamClip);
  defineInput(kInIn, "in", 0.0);
  defineOutput(kOutOut, "out");
}

// Finds the input's relative position t in the input range and blends the output bounds by it.
// With input range 0 to 10 and output range -1 to 1, an input of 2.5 gives t = 0.25 and y = -0.5.
// Outside the range the line continues: 15 gives t = 1.5 and y = 2, or 1 when clipped.
void LerpUnit::processBlock()
{
  const double minIn = param(kParamMinIn).value();
  const double maxIn = param(kParamMaxIn).value();
  const double minOut = param(kParamMinOut).value();
  const double maxOut = param(kParamMaxOut).value();
  const bool clip = param(kParamClip).isOn();
  // "min out" may exceed "max out" to invert the map, so the clip bounds are sorted first: 1 and 0
  // become lo = 0 and hi = 1.
  const double lo = minOut < maxOut ? minOut : maxOut;
  const double hi = minOut < maxOut ? maxOut : minOut;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double t = (inputSample(kInIn, m_sampleIndex) - minIn) / (maxIn - minIn);
    double y = (1.0 - t) * minOut + t * maxOut;
    // An empty input range divides by zero; clipping turns the resulting NaN into the lower bound.
    if (clip)
      y = ParameterRecord::clampValue(y, lo, hi);
    setOutputSample(kOutOut, m_sampleIndex, y);
  }
}

RectifierUnit::RectifierUnit(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("type", {"full", "half"}, {0.0, 1.0}), kParamType);
  defineInput(kInIn, "in", 0.0);
  defineOutput(kOutOut, "out");
}

void RectifierUnit::processBlock()
{
  const bool half = param(kParamType).roundedValue() == 1;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double x = inputSample(kInIn, m_sampleIndex);
    // An input of -0.5 gives 0 in half mode and 0.5 in full mode. A NaN input fails the comparison
    // and gives 0 in half mode, but stays NaN in full mode.
    setOutputSample(kOutOut, m_sampleIndex, half ? (x > 0.0 ? x : 0.0) : std::fabs(x));
  }
}

QuantizerUnit::QuantizerUnit(const std::string& name) : Unit(name)
{
  defineParameter(numberEntry("step", 0.0, 1.0), kParamStep);
  defineInput(kInIn, "in", 0.0);
  defineInput(kInStep, "step", 0.0);
  defineOutput(kOutOut, "out");
}

void QuantizerUnit::processBlock()
{
  const ParameterRecord& stepParam = param(kParamStep);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double x = inputSample(kInIn, m_sampleIndex);
    // The sum of parameter and input is held to the parameter's own range, so modulation cannot
    // make the step negative.
    const double step = ParameterRecord::clampValue(stepParam.value() + inputSample(kInStep, m_sampleIndex),
                                                    stepParam.min(), stepParam.max());
    // Adding 0.5 before the floor rounds to the nearest multiple, with ties going up. With step
    // 0.25, 0.37 becomes floor(1.98) * 0.25 = 0.25, 0.375 becomes 0.5 and -0.375 becomes -0.25.
    // The test on step avoids a division by zero.
    setOutputSample(kOutOut, m_sampleIndex, step > 0.0 ? std::floor(x / step + 0.5) * step : x);
  }
}

PanningUnit::PanningUnit(const std::string& name) : Unit(name)
{
  defineInput(kInIn1, "in1", 0.0);
  defineInput(kInIn2, "in2", 0.0);
  defineInput(kInBal1, "bal1", 0.0);
  defineInput(kInBal2, "bal2", 0.0);
  defineOutput(kOutOut1, "out1");
  defineOutput(kOutOut2, "out2");
  defineParameter(ParameterRecord("bal1", -1.0, 1.0, 0.0, ParameterRecord::None, 2), kParamBal1);
  defineParameter(ParameterRecord("bal2", -1.0, 1.0, 0.0, ParameterRecord::None, 2), kParamBal2);
}

void PanningUnit::processBlock()
{
  const double bal1 = param(kParamBal1).value();
  const double bal2 = param(kParamBal2).value();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    // The balance is clamped after modulation and then mapped from -1..1 to 0..1, the share sent
    // to the second output. A balance of 0.5 gives 0.75: a quarter goes to out1 and three quarters
    // to out2. The shares add up to 1, so out1 + out2 equals in1 + in2 apart from rounding.
    const double b1 = (ParameterRecord::clampValue(bal1 + inputSample(kInBal1, m_sampleIndex), -1.0, 1.0) + 1.0) / 2.0;
    const double b2 = (ParameterRecord::clampValue(bal2 + inputSample(kInBal2, m_sampleIndex), -1.0, 1.0) + 1.0) / 2.0;
    const double in1 = inputSample(kInIn1, m_sampleIndex);
    const double in2 = inputSample(kInIn2, m_sampleIndex);
    setOutputSample(kOutOut1, m_sampleIndex, (1.0 - b1) * in1 + (1.0 - b2) * in2);
    setOutputSample(kOutOut2, m_sampleIndex, b1 * in1 + b2 * in2);
  }
}

SwitchUnit::SwitchUnit(const std::string& name) : Unit(name)
{
  defineInput(kInIn, "in", 0.0);
  defineInput(kInCmp, "cmp", 0.0);
  defineOutput(kOutGreater, ">");
  defineOutput(kOutLessEqual, "<=");
}

// For ordinary numbers exactly one output is 1; equal inputs set "<=".
void SwitchUnit::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double x = inputSample(kInIn, m_sampleIndex);
    const double threshold = inputSample(kInCmp, m_sampleIndex);
    // Both are 0 when either input is not a number.
    setOutputSample(kOutGreater, m_sampleIndex, x > threshold ? 1.0 : 0.0);
    setOutputSample(kOutLessEqual, m_sampleIndex, x <= threshold ? 1.0 : 0.0);
  }
}

TanhUnit::TanhUnit(const std::string& name) : Unit(name)
{
  // The minimum of 1 keeps the drive away from 0, where the normalising divisor would vanish.
  defineParameter(ParameterRecord("sat", 1.0, 10.0, 1.0, ParameterRecord::None, 2), kParamSat);
  defineInput(kInIn, "in", 0.0);
  defineOutput(kOutOut, "out");
}

void TanhUnit::processBlock()
{
  // Parameters change only between blocks, so the normalising divisor holds for the whole block.
  const double sat = param(kParamSat).value();
  // Dividing by this keeps full scale at 1 while smaller inputs are lifted: with an exact tanh and
  // sat 2, an input of 0.5 gives 0.762 / 0.964, about 0.79.
  const double norm = fastTanh(sat);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(kOutOut, m_sampleIndex, fastTanh(sat * inputSample(kInIn, m_sampleIndex)) / norm);
}

} // namespace syn
