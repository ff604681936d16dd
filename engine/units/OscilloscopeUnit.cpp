#include "engine/units/OscilloscopeUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace synui {

using syn::ParameterRecord;

namespace {

int32_t wrapIntoRing(int32_t index)
{
  const int32_t n = OscilloscopeUnit::kRingCapacity;
  return (index % n + n) % n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// scopeRingView

double scopeRingView::at(int32_t k) const
{
  if (!data || span <= 0 || capacity <= 0)
    return 0.0;
  return data[(start + k % span) % capacity];
}

std::pair<int32_t, int32_t> scopeRingView::minMaxIndices() const
{
  int32_t lo = 0;
  int32_t hi = 0;
  if (!data || span <= 0)
    return {lo, hi};
  double minimum = at(0);
  double maximum = minimum;
  for (int32_t k = 1; k < span; ++k) {
    const double v = at(k);
    if (v < minimum) {
      minimum = v;
      lo = k;
    }
    if (v > maximum) {
      maximum = v;
      hi = k;
    }
  }
  return {lo, hi};
}

// ---------------------------------------------------------------------------------------------
// OscilloscopeUnit

OscilloscopeUnit::OscilloscopeUnit(const std::string& name) : Unit(name)
{
  defineParameter(
      ParameterRecord("buffer size", kMinBufferSize, kMaxBufferSize, kMaxBufferSize, ParameterRecord::Samples),
      kParamBufferSize);
  defineParameter(ParameterRecord("periods", 1, kMaxPeriods, 1, ParameterRecord::None).setVisible(false),
                  kParamPeriods);
  defineInput(kInIn1, "in1", 0.0);
  defineInput(kInIn2, "in2", 0.0);
  defineInput(kInSync, "sync", 0.0);
  for (std::vector<double>& ring : m_rings)
    ring.assign(static_cast<std::size_t>(kRingCapacity), 0.0);
  // A circuit replays this when it takes the unit; a unit driven on its own needs it too.
  paramChanged(kParamBufferSize);
}

void OscilloscopeUnit::clearState()
{
  m_writeIndex = 0;
  m_sampleCount = 0;
  m_periodCount = 0;
  m_previousSync = 0.0;
  m_syncArmed = true;
  m_decimationPhase = 0;
  for (std::vector<double>& ring : m_rings)
    std::fill(ring.begin(), ring.end(), 0.0);
}

void OscilloscopeUnit::paramChanged(int32_t paramId)
{
  if (paramId != kParamBufferSize)
    return;
  // A document may widen the bounds; outside this range the span would be empty (and the ring
  // positions undefined) or the decimation pointlessly coarse.
  const int32_t b = std::clamp(param(kParamBufferSize).roundedValue(), kMinBufferSize, kMaxBufferSize);
  m_decimation = b / kRingCapacity + 1;
  m_span = b / m_decimation;
}

void OscilloscopeUnit::inputAttached(int32_t inputId)
{
  if (inputId == kInSync)
    param(kParamPeriods).setVisible(true);
  else if (inputId >= 0 && inputId < kChannelCount)
    std::fill(ringOf(inputId).begin(), ringOf(inputId).end(), 0.0);
}

void OscilloscopeUnit::inputDetached(int32_t inputId)
{
  if (inputId == kInSync)
    param(kParamPeriods).setVisible(false);
}

int32_t OscilloscopeUnit::periods() const { return std::clamp(param(kParamPeriods).roundedValue(), 1, kMaxPeriods); }

void OscilloscopeUnit::processBlock()
{
  std::array<InputSamples, kChannelCount> in;
  for (int32_t c = 0; c < kChannelCount; ++c)
    in[static_cast<std::size_t>(c)] = inputSamples(c);
  const bool synced = isInputConnected(kInSync);
  const InputSamples sync = inputSamples(kInSync);
  for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex) {
    if (m_decimationPhase == 0) {
      for (int32_t c = 0; c < kChannelCount; ++c)
        ringOf(c)[static_cast<std::size_t>(m_writeIndex)] = in[static_cast<std::size_t>(c)][m_sampleIndex];
      if (synced) {
        syncStep(sync[m_sampleIndex]);
      } else {
        // Free running: the view ends at the sample just written.
        m_startIndex = wrapIntoRing(m_writeIndex - m_span + 1);
        m_writeIndex = wrapIntoRing(m_writeIndex + 1);
      }
    }
    m_decimationPhase = (m_decimationPhase + 1) % m_decimation;
  }
}

void OscilloscopeUnit::syncStep(double s)
{
  // A band-limited square or saw falls over two or three samples, more than one of which may drop
  // by more than the threshold: only the first of them ends a period, and the fall is over at the
  // first sample that goes no lower. A clean one-sample edge is counted as it always was.
  const bool edge = m_syncArmed && m_previousSync - s > kSyncEdge;
  m_syncArmed = !edge && (m_syncArmed || s >= m_previousSync);
  if (edge && ++m_periodCount >= periods()) {
    // The group just completed becomes the view: "buffer size" follows its length, showing fewer
    // periods when the whole group would not fit. In 64 bits: a sync input that stays quiet for
    // hours leaves a count whose decimated length is past the int32 range.
    const int32_t p = periods();
    const int64_t step = m_sampleCount / p;
    int64_t g = m_sampleCount;
    int32_t k = p;
    while (k > 1 && m_decimation * g > kMaxBufferSize) {
      g -= step;
      --k;
    }
    param(kParamBufferSize).setValue(static_cast<double>(m_decimation * g));
    param(kParamPeriods).setValue(k);
    m_sampleCount = 0;
    m_periodCount = 0;
    m_writeIndex = 0;
  }
  // Held at the top rather than wrapped: such a group is far too long to show anyway.
  if (m_sampleCount < std::numeric_limits<int32_t>::max())
    ++m_sampleCount;
  m_startIndex = 0;
  m_previousSync = s;
  m_writeIndex = (m_writeIndex + 1) % m_span;
}

scopeRingView OscilloscopeUnit::channelView(int32_t channel) const
{
  if (channel < 0 || channel >= kChannelCount || !isInputConnected(channel))
    return {};
  return {ringOf(channel).data(), kRingCapacity, m_span, m_startIndex};
}

// ---------------------------------------------------------------------------------------------
// Ranges

ScopeRange scopeDataRange(const OscilloscopeUnit& unit)
{
  ScopeRange range;
  for (int32_t c = 0; c < unit.channelCount(); ++c) {
    const scopeRingView view = unit.channelView(c);
    if (!view.data || view.span <= 0)
      continue;
    const auto extremes = view.minMaxIndices();
    const double lo = view.at(extremes.first);
    const double hi = view.at(extremes.second);
    if (c == 0) {
      range = {lo, hi};
    } else {
      range.low = std::min(range.low, lo);
      range.high = std::max(range.high, hi);
    }
  }
  return range;
}

ScopeRange scopeTargetRange(ScopeRange data)
{
  const auto padded = [](float low, float high) {
    const float pad = std::max(high - low, 0.1f) * 0.1f;
    return ScopeRange{low - pad, high + pad};
  };
  // An infinite sample, or one beyond single precision, would make the display's range infinite
  // and, a frame later, not a number for good: such data is shown in the default range.
  const ScopeRange target = padded(static_cast<float>(data.low), static_cast<float>(data.high));
  if (!std::isfinite(target.low) || !std::isfinite(target.high))
    return padded(-1.0f, 1.0f);
  return target;
}

} // namespace synui
