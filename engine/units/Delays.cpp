#include "engine/units/Delays.h"

#include <algorithm>
#include <cmath>

#include "engine/units/LookupTables.h"

namespace syn {

// ---------------------------------------------------------------------------------------------
// DelayLine

void DelayLine::reserve(int32_t n)
{
  if (n <= m_size)
    return;
  m_buffer.resize(static_cast<std::size_t>(n), 0.0);
  // From the write index on lie the oldest samples: moved to the end, they stay as far behind the
  // write index as they were, and the silence added comes before them.
  const auto from = m_buffer.begin() + m_writeIndex;
  std::copy_backward(from, m_buffer.begin() + m_size, m_buffer.end());
  std::fill(from, from + (n - m_size), 0.0);
  m_size = n;
}

void DelayLine::resize(double d)
{
  // An infinite or NaN delay would make the read position meaningless; keep the last good one.
  if (d == m_delay || !(d > 0.0) || !std::isfinite(d))
    return;
  m_delay = d < m_size ? d : static_cast<double>(m_size);
}

void DelayLine::clear()
{
  std::fill(m_buffer.begin(), m_buffer.end(), 0.0);
  m_writeIndex = 0;
  m_lastOutput = 0.0;
}

double DelayLine::read() const
{
  const double n = m_size;
  double pos = m_writeIndex - m_delay;
  if (pos < 0.0)
    pos += n;
  // A position a hair below zero rounds up to exactly n when n is added: that is index 0.
  if (pos >= n)
    pos -= n;
  const int32_t i = static_cast<int32_t>(pos);
  const int32_t j = i + 1 == m_size ? 0 : i + 1;
  const double f = pos - i;
  return (1.0 - f) * m_buffer[static_cast<std::size_t>(i)] + f * m_buffer[static_cast<std::size_t>(j)];
}

double DelayLine::process(double x)
{
  m_lastOutput = read();
  m_buffer[static_cast<std::size_t>(m_writeIndex)] = x;
  m_writeIndex = m_writeIndex + 1 == m_size ? 0 : m_writeIndex + 1;
  return m_lastOutput;
}

// ---------------------------------------------------------------------------------------------
// MemoryUnit

MemoryUnit::MemoryUnit(const std::string& name) : Unit(name)
{
  defineInput(kInIn, "in", 0.0);
  defineOutput(kOutOut, "out");
}

void MemoryUnit::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
    setOutputSample(kOutOut, m_sampleIndex, m_line.process(inputSample(kInIn, m_sampleIndex)));
}

// ---------------------------------------------------------------------------------------------
// VariableMemoryUnit

VariableMemoryUnit::VariableMemoryUnit(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("time", 0.00005, 1.0, 0.00005, ParameterRecord::Seconds, 4), kParamTime);
  defineParameter(ParameterRecord("freq", 1.0, 20000.0, 20000.0, ParameterRecord::Freq, 2).setVisible(false),
                  kParamFreq);
  defineParameter(ParameterRecord("rate", tempoSyncNames(), tempoSyncBeats(), ParameterRecord::BPM).setVisible(false),
                  kParamRate);
  defineParameter(ParameterRecord("samples", 1.0, 48000.0, 1.0, ParameterRecord::Samples, 2).setVisible(false),
                  kParamSamples);
  defineParameter(ParameterRecord("units", {"sec", "Hz", "BPM", "samples"}, {}, ParameterRecord::None), kParamUnits);
  defineParameter(ParameterRecord("dry", 0.0, 1.0, 0.0, ParameterRecord::None, 2), kParamDry);
  defineParameter(ParameterRecord("wet", 0.0, 1.0, 1.0, ParameterRecord::None, 2), kParamWet);
  defineInput(kInIn, "in", 0.0);
  defineInput(kInRecv, "recv", 0.0);
  defineInput(kInDelay, "delay", 0.0);
  defineOutput(kOutOut, "out");
  defineOutput(kOutSend, "send");
  reserveForMaxLength();
  m_line.reserve(kPreallocatedSamples);
  m_line.resize(kPreallocatedSamples);
}

void VariableMemoryUnit::paramChanged(int32_t paramId)
{
  if (paramId != kParamUnits)
    return;
  const int32_t m = param(kParamUnits).roundedValue();
  param(kParamTime).setVisible(m == kSecondsMode);
  param(kParamFreq).setVisible(m == kHertzMode);
  param(kParamRate).setVisible(m == kTempoMode);
  param(kParamSamples).setVisible(m == kSamplesMode);
  growLine();
}

void VariableMemoryUnit::sampleRateChanged()
{
  reserveForMaxLength();
  growLine();
}

int32_t VariableMemoryUnit::mode() const
{
  // A saved document may carry any display values: one that is no mode gives none (-1).
  const double m = param(kParamUnits).displayValue();
  return m >= 0.0 && m <= 16.0 ? static_cast<int32_t>(m) : -1;
}

double VariableMemoryUnit::delayInSamples(int32_t mode, double d) const
{
  const double fs = sampleRate();
  switch (mode) {
  case kSecondsMode: return (param(kParamTime).value() + d) * fs;
  case kHertzMode: {
    const double f = param(kParamFreq).value() + d;
    return f > 0.00001 ? fs / f : 0.0;
  }
  case kTempoMode: {
    // Compared as a double first: a huge or NaN modulation must not reach the integer conversion.
    const double x = param(kParamRate).roundedValue() + d;
    const int32_t last = kTempoSyncCount - 1;
    const int32_t i = !(x >= 0.0) ? 0 : (x > last ? last : static_cast<int32_t>(x));
    const double b = param(kParamRate).displayValueAt(i);
    if (!(b > 0.00001))
      return 0.0;
    const double f = tempo() / (60.0 * b);
    return f > 0.00001 ? fs / f : 0.0;
  }
  case kSamplesMode: return param(kParamSamples).value() + d;
  default: return 0.0;
  }
}

int32_t VariableMemoryUnit::requiredLength() const
{
  // The longest "time" and the slowest "freq"; in tempo mode also the longest division, so that
  // modulating the division never runs past the line.
  double seconds = std::max(param(kParamTime).max(), 1.0 / param(kParamFreq).min());
  if (mode() == kTempoMode && tempo() > 0.0) {
    const std::vector<double>& beats = tempoSyncBeats();
    seconds = std::max(seconds, 60.0 * *std::max_element(beats.begin(), beats.end()) / tempo());
  }
  return lengthFor(seconds);
}

int32_t VariableMemoryUnit::lengthFor(double seconds) const
{
  double length = std::max(static_cast<double>(kPreallocatedSamples), param(kParamSamples).max());
  const double fs = sampleRate();
  if (fs > 0.0)
    length = std::max(length, std::ceil(std::min(seconds, kMaxDelaySeconds) * fs));
  return static_cast<int32_t>(std::min(length, static_cast<double>(kMaxLineSamples)));
}

void VariableMemoryUnit::reserveForMaxLength()
{
  m_maxLength = lengthFor(kMaxDelaySeconds);
  m_line.reserveStorage(m_maxLength);
}

void VariableMemoryUnit::growLine() { m_line.reserve(requiredLength()); }

void VariableMemoryUnit::lengthenFor(double samples)
{
  // At least doubling: a delay that creeps upwards moves the line's samples a few times, not at
  // every sample.
  const double bound = m_maxLength;
  const double length = std::max(std::ceil(std::min(samples, bound)), std::min(2.0 * m_line.size(), bound));
  m_line.reserve(static_cast<int32_t>(length));
}

void VariableMemoryUnit::processBlock()
{
  const int32_t m = mode();
  const double dry = param(kParamDry).value();
  const double wet = param(kParamWet).value();
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    m_delaySamples = delayInSamples(m, inputSample(kInDelay, m_sampleIndex));
    if (m_delaySamples > m_line.size() && m_line.size() < m_maxLength)
      lengthenFor(m_delaySamples);
    // Zero, negative and non-finite delays keep the previous delay; longer ones hold at the line.
    m_line.resize(m_delaySamples);
    const double x = inputSample(kInIn, m_sampleIndex);
    const double y = m_line.process(x + inputSample(kInRecv, m_sampleIndex));
    setOutputSample(kOutOut, m_sampleIndex, y * wet + x * dry);
    setOutputSample(kOutSend, m_sampleIndex, y);
  }
}

// ---------------------------------------------------------------------------------------------
// SampleAndHoldUnit

SampleAndHoldUnit::SampleAndHoldUnit(const std::string& name) : Unit(name)
{
  defineParameter(ParameterRecord("freq", 0.0, 20000.0, 0.0, ParameterRecord::Freq, 2), kParamFreq);
  defineInput(kInIn, "in", 0.0);
  defineInput(kInSync, "sync", 0.0);
  defineOutput(kOutOut, "out");
}

void SampleAndHoldUnit::clearState()
{
  m_phase = 0.0;
  m_held = 0.0;
}

void SampleAndHoldUnit::paramChanged(int32_t paramId)
{
  if (paramId == kParamFreq)
    updateStep();
}

void SampleAndHoldUnit::updateStep()
{
  m_step = param(kParamFreq).value() / sampleRate();
  // A zero or non-finite sample rate would make the phase NaN for good.
  if (!std::isfinite(m_step))
    m_step = 0.0;
}

void SampleAndHoldUnit::processBlock()
{
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    m_phase += m_step;
    // A rate above the sample rate steps more than one period: wrap all of them, not just one.
    if (m_phase >= 1.0 || m_phase < 0.0)
      m_phase -= std::floor(m_phase);
    if (m_phase < m_step)
      m_held = inputSample(kInIn, m_sampleIndex);
    const double s = inputSample(kInSync, m_sampleIndex);
    if (m_lastSync - s > 0.5) {
      m_phase = 0.0;
      m_held = inputSample(kInIn, m_sampleIndex);
    }
    m_lastSync = s;
    setOutputSample(kOutOut, m_sampleIndex, m_held);
  }
}

} // namespace syn
