#pragma once
// The oscilloscope's recording side: a unit without outputs that keeps the recent samples of two
// inputs in rings, in every voice, optionally lined up with the falling edges of a sync input; the
// view of one ring that the oscilloscope widget reads, and the range the widget shows it in.
//
// The unit belongs to the editor's oscilloscope (hence its namespace), but it is an engine unit:
// it lives here so that the registry, the documents and every voice know it wherever the engine
// runs, with or without an editor.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/Unit.h"

namespace synui {

/// One channel's ring as the widget reads it: element k (0 <= k < span) lies at
/// data[(start + k mod span) mod capacity]. An unconnected channel gives an empty view (no data,
/// capacity, span and start 0).
struct scopeRingView {
  const double* data = nullptr;
  int32_t capacity = 0;
  int32_t span = 0;
  int32_t start = 0;

  /// Element k; 0 for an empty view.
  double at(int32_t k) const;
  /// (index of the minimum, index of the maximum) over elements 0..span-1, both starting from
  /// element 0: the first of equal extremes wins. (0, 0) for an empty view.
  std::pair<int32_t, int32_t> minMaxIndices() const;
};

/// Records up to two signals of the voice it runs in for the oscilloscope widget.
class OscilloscopeUnit : public syn::Unit {
public:
  static constexpr const char* kClassName = "OscilloscopeUnit";
  enum Param : int32_t { kParamBufferSize = 0, kParamPeriods = 1 };
  enum Input : int32_t { kInIn1 = 0, kInIn2 = 1, kInSync = 2 };

  static constexpr int32_t kChannelCount = 2;
  /// Ring samples kept per channel; a longer "buffer size" records every few input samples.
  static constexpr int32_t kRingCapacity = 96000;
  static constexpr int32_t kMinBufferSize = 12;
  static constexpr int32_t kMaxBufferSize = 384000;
  static constexpr int32_t kMaxPeriods = 16;
  /// A sync sample this far below the previous one is a falling edge, unless the signal has kept
  /// falling since the last edge counted.
  static constexpr double kSyncEdge = 0.5;

  explicit OscilloscopeUnit(const std::string& name);

  void clearState() override;
  std::string className() const override { return kClassName; }
  void paramChanged(int32_t paramId) override;
  void inputAttached(int32_t inputId) override;
  void inputDetached(int32_t inputId) override;
  void processBlock() override;
  Unit* makeInstance() const override { return new OscilloscopeUnit(name()); }

  // What the widget reads, under the plug-in lock: the audio thread writes the rings and these
  // numbers in every block. The ring storage itself lives as long as the unit.

  /// The ring of a channel whose input has a source, else an empty view.
  scopeRingView channelView(int32_t channel) const;
  int32_t channelCount() const { return kChannelCount; }
  /// Input samples per ring sample.
  int32_t decimation() const { return m_decimation; }
  /// Ring samples shown; decimation * span input samples, at the unit's sample rate, span the view.
  int32_t span() const { return m_span; }

private:
  /// "periods", within the range the unit works with whatever bounds a document gave it.
  int32_t periods() const;
  /// One ring sample's worth of sync handling: counts falling edges and, once a group of
  /// "periods" edges is complete, fits "buffer size" to it and restarts the ring.
  void syncStep(double s);
  std::vector<double>& ringOf(int32_t channel) { return m_rings[static_cast<std::size_t>(channel)]; }
  const std::vector<double>& ringOf(int32_t channel) const { return m_rings[static_cast<std::size_t>(channel)]; }

  int32_t m_startIndex = 0;
  int32_t m_writeIndex = 0;
  int32_t m_span = 1;
  int32_t m_decimation = 1;
  int32_t m_decimationPhase = 0;
  double m_previousSync = 0.0;
  /// False from a counted edge until the sync signal stops falling.
  bool m_syncArmed = true;
  int32_t m_sampleCount = 0;
  int32_t m_periodCount = 0;
  std::array<std::vector<double>, kChannelCount> m_rings;
};

/// A range of values shown on the scope's vertical axis.
struct ScopeRange {
  double low = 0.0;
  double high = 0.0;
};

/// The extremes of the recorded data: channel 0, when connected, sets both ends and every later
/// connected channel widens them, so without channel 0 the range always holds 0; 0..0 when no
/// channel is connected. Reads the rings: under the plug-in lock.
ScopeRange scopeDataRange(const OscilloscopeUnit& unit);

/// The range the display moves toward: the data range, taken in single precision, padded by a
/// tenth of its height (at least 0.01 on each side); -1..1 when that is not a finite range.
ScopeRange scopeTargetRange(ScopeRange data);

} // namespace synui
