#include "engine/units/ArithmeticUnits.h"

#include <cmath>

#include "engine/units/FastTanh.h"

namespace syn {

namespace {
constexpr double kLargeValue = 1000000.0;

// Ids of the types that keep none in fields.
constexpr int32_t kConstantValueParam = 0;
constexpr int32_t kQuantizerStepParam = 0;
constexpr int32_t kQuantizerInput = 0;
constexpr int32_t kQuantizerStepInput = 1;
constexpr int32_t kSwitchInput = 0;
constexpr int32_t kSwitchCompareInput = 1;
constexpr int32_t kSwitchGreaterOutput = 0;
constexpr int32_t kSwitchLessEqualOutput = 1;
constexpr int32_t kTanhSaturationParam = 0;

/// A wide-range number with a typed-in value in the editor rather than a slider.
ParameterRecord numberEntry(const std::string &name, double min, double defaultValue)
{
  return ParameterRecord(name, min, kLargeValue, defaultValue, ParameterRecord::None, 2).hideSlider();
}
} // namespace

SummerUnit::SummerUnit(const std::string &name) : Unit(name)
{
  defineParameter(numberEntry("bias", -kLargeValue, 0.0), kBiasParam);
  for (int32_t i = 0; i < kNumInputs; ++i)
    defineInput(i, std::to_string(i), 0.0);
  defineOutput("out");
}

/// The samples of the connected inputs of a unit, in input order, for one block.
template <int N>
struct ConnectedInputs {
  explicit ConnectedInputs(const Unit& unit)
  {
    for (uint32_t pending = unit.connectedInputs(); pending != 0; pending &= pending - 1)
      samples[count++] = unit.inputSamples(__builtin_ctz(pending));
  }
  Unit::InputSamples samples[N];
  int32_t count = 0;
};

void SummerUnit::processBlock()
{
  const double bias = param(kBiasParam).value();
  const ConnectedInputs<kNumInputs> in(*this);
  double* out = outputData(0);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    double sum = bias;
    for (int32_t k = 0; k < in.count; ++k)
      sum += in.samples[k][m_sampleIndex];
    out[m_sampleIndex] = sum;
  }
}

void SummerUnit::processBlocks(Unit *const *units, int32_t count) { processEach<SummerUnit>(units, count); }

GainUnit::GainUnit(const std::string &name) : Unit(name)
{
  defineParameter(numberEntry("gain", -kLargeValue, 1.0), kGainParam);
  for (int32_t i = 0; i < kNumInputs; ++i)
    defineInput(i, std::to_string(i), 1.0);
  defineOutput("out");
}

void GainUnit::processBlock()
{
  const double gain = param(kGainParam).value();
  const ConnectedInputs<kNumInputs> in(*this);
  double* out = outputData(0);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    double product = gain;
    for (int32_t k = 0; k < in.count; ++k)
      product *= in.samples[k][m_sampleIndex];
    out[m_sampleIndex] = product;
  }
}

void GainUnit::processBlocks(Unit *const *units, int32_t count) { processEach<GainUnit>(units, count); }

ConstantUnit::ConstantUnit(const std::string &name) : Unit(name)
{
  defineParameter(numberEntry("out", -kLargeValue, 0.0), kConstantValueParam);
  defineOutput("out");
}

void ConstantUnit::processBlock()
{
  const double value = param(kConstantValueParam).value();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(0, m_sampleIndex, value);
}

LerpUnit::LerpUnit(const std::string &name) : Unit(name)
{
  m_pMinInput = defineParameter(numberEntry("min in", -kLargeValue, 0.0));
  m_pMaxInput = defineParameter(numberEntry("max in", -kLargeValue, 1.0));
  m_pMinOutput = defineParameter(numberEntry("min out", -kLargeValue, 0.0));
  m_pMaxOutput = defineParameter(numberEntry("max out", -kLargeValue, 1.0));
  m_pClip = defineParameter(ParameterRecord("clip"));
  defineInput("in", 0.0);
  defineOutput("out");
}

void LerpUnit::processBlock()
{
  const double minIn = param(m_pMinInput).value();
  const double maxIn = param(m_pMaxInput).value();
  const double minOut = param(m_pMinOutput).value();
  const double maxOut = param(m_pMaxOutput).value();
  const bool clip = param(m_pClip).isOn();
  const double lo = minOut < maxOut ? minOut : maxOut;
  const double hi = minOut < maxOut ? maxOut : minOut;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double t = (inputSample(0, m_sampleIndex) - minIn) / (maxIn - minIn);
    double y = (1.0 - t) * minOut + t * maxOut;
    // An empty input range divides by zero; clipping turns the resulting NaN into the lower bound.
    if (clip)
      y = ParameterRecord::clampValue(y, lo, hi);
    setOutputSample(0, m_sampleIndex, y);
  }
}

RectifierUnit::RectifierUnit(const std::string &name) : Unit(name)
{
  m_pRectType = defineParameter(ParameterRecord("type", {"full", "half"}, {0.0, 1.0}));
  defineInput("in", 0.0);
  defineOutput("out");
}

void RectifierUnit::processBlock()
{
  const bool half = param(m_pRectType).roundedValue() == 1;
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double x = inputSample(0, m_sampleIndex);
    setOutputSample(0, m_sampleIndex, half ? (x > 0.0 ? x : 0.0) : std::fabs(x));
  }
}

QuantizerUnit::QuantizerUnit(const std::string &name) : Unit(name)
{
  defineParameter(numberEntry("step", 0.0, 1.0), kQuantizerStepParam);
  defineInput(kQuantizerInput, "in", 0.0);
  defineInput(kQuantizerStepInput, "step", 0.0);
  defineOutput("out");
}

void QuantizerUnit::processBlock()
{
  const ParameterRecord &stepParam = param(kQuantizerStepParam);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double x = inputSample(kQuantizerInput, m_sampleIndex);
    const double step = ParameterRecord::clampValue(stepParam.value() + inputSample(kQuantizerStepInput, m_sampleIndex),
                                                    stepParam.min(), stepParam.max());
    setOutputSample(0, m_sampleIndex, step > 0.0 ? std::floor(x / step + 0.5) * step : x);
  }
}

PanningUnit::PanningUnit(const std::string &name) : Unit(name)
{
  defineInput("in1", 0.0);
  defineInput("in2", 0.0);
  defineInput("bal1", 0.0);
  defineInput("bal2", 0.0);
  defineOutput("out1");
  defineOutput("out2");
  m_pBalance1 = defineParameter(ParameterRecord("bal1", -1.0, 1.0, 0.0, ParameterRecord::None, 2));
  m_pBalance2 = defineParameter(ParameterRecord("bal2", -1.0, 1.0, 0.0, ParameterRecord::None, 2));
}

void PanningUnit::processBlock()
{
  constexpr int32_t kIn1 = 0, kIn2 = 1, kBalance1 = 2, kBalance2 = 3;
  const double bal1 = param(m_pBalance1).value();
  const double bal2 = param(m_pBalance2).value();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double b1 =
        (ParameterRecord::clampValue(bal1 + inputSample(kBalance1, m_sampleIndex), -1.0, 1.0) + 1.0) / 2.0;
    const double b2 =
        (ParameterRecord::clampValue(bal2 + inputSample(kBalance2, m_sampleIndex), -1.0, 1.0) + 1.0) / 2.0;
    const double in1 = inputSample(kIn1, m_sampleIndex);
    const double in2 = inputSample(kIn2, m_sampleIndex);
    setOutputSample(0, m_sampleIndex, (1.0 - b1) * in1 + (1.0 - b2) * in2);
    setOutputSample(1, m_sampleIndex, b1 * in1 + b2 * in2);
  }
}

SwitchUnit::SwitchUnit(const std::string &name) : Unit(name)
{
  defineInput(kSwitchInput, "in", 0.0);
  defineInput(kSwitchCompareInput, "cmp", 0.0);
  defineOutput(kSwitchGreaterOutput, ">");
  defineOutput(kSwitchLessEqualOutput, "<=");
}

void SwitchUnit::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    const double x = inputSample(kSwitchInput, m_sampleIndex);
    const double threshold = inputSample(kSwitchCompareInput, m_sampleIndex);
    // Both are 0 when either input is not a number.
    setOutputSample(kSwitchGreaterOutput, m_sampleIndex, x > threshold ? 1.0 : 0.0);
    setOutputSample(kSwitchLessEqualOutput, m_sampleIndex, x <= threshold ? 1.0 : 0.0);
  }
}

TanhUnit::TanhUnit(const std::string &name) : Unit(name)
{
  defineParameter(ParameterRecord("sat", 1.0, 10.0, 1.0, ParameterRecord::None, 2), kTanhSaturationParam);
  defineInput("in", 0.0);
  defineOutput("out");
}

void TanhUnit::processBlock()
{
  // Parameters change only between blocks, so the normalising divisor holds for the whole block.
  const double sat = param(kTanhSaturationParam).value();
  const double norm = fastTanh(sat);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(0, m_sampleIndex, fastTanh(sat * inputSample(0, m_sampleIndex)) / norm);
}

} // namespace syn
