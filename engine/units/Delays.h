#pragma once
// Units that remember past samples: the one-sample delay, the variable delay and the sample-and-hold.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Unit.h"

namespace syn {

/// A fractional delay line over a circular buffer that only ever grows.
///
/// Growing the buffer allocates unless storage was set aside for it beforehand (`reserveStorage`),
/// which the units do outside their block loop; setting the delay (`resize`) never allocates and
/// holds the delay at the buffer's length.
class DelayLine {
public:
  DelayLine() : m_buffer(1, 0.0) {}

  /// Grows the buffer to at least n samples. Every stored sample keeps its distance behind the
  /// write index; the new samples, 0, lie beyond the oldest. Allocates unless the storage set
  /// aside by reserveStorage already holds n samples.
  void reserve(int32_t n);
  /// Sets storage aside for n samples without lengthening the line. Allocates.
  void reserveStorage(int32_t n) { m_buffer.reserve(static_cast<std::size_t>(std::max(n, 1))); }
  /// Sets the delay in samples. A delay that is not a positive finite number keeps the previous
  /// delay; a delay longer than the buffer is held at the buffer's length.
  void resize(double d);
  /// Zeroes the stored samples, the write index and the last output.
  void clear();
  /// The sample `delay` samples behind the write index, interpolated linearly.
  double read() const;
  /// Reads, then stores x at the write index and advances it.
  double process(double x);

  int32_t size() const { return m_size; }
  double delay() const { return m_delay; }
  int32_t writeIndex() const { return m_writeIndex; }
  double lastOutput() const { return m_lastOutput; }
  const std::vector<double>& buffer() const { return m_buffer; }

private:
  std::vector<double> m_buffer;
  int32_t m_size = 1;
  double m_delay = 1.0;
  int32_t m_writeIndex = 0;
  double m_lastOutput = 0.0;
};

/// z^-1: the input delayed by one sample.
class MemoryUnit : public Unit {
public:
  static constexpr const char* kClassName = "MemoryUnit";
  enum Input : int32_t { kInIn = 0 };
  enum Output : int32_t { kOutOut = 0 };

  explicit MemoryUnit(const std::string& name);

  void clearState() override { m_line.clear(); }
  std::string className() const override { return kClassName; }
  void noteStarted() override { m_line.clear(); }
  void processBlock() override;
  Unit* makeInstance() const override { return new MemoryUnit(name()); }

  const DelayLine& line() const { return m_line; }

private:
  DelayLine m_line;
};

/// z^-t: a delay given in seconds, Hz, tempo divisions or samples, with dry/wet mix and a
/// send/receive pair for feedback through the circuit.
class VariableMemoryUnit : public Unit {
public:
  static constexpr const char* kClassName = "VariableMemoryUnit";
  enum Param : int32_t {
    kParamTime = 0,
    kParamFreq = 1,
    kParamRate = 2,
    kParamSamples = 3,
    kParamUnits = 4,
    kParamDry = 5,
    kParamWet = 6
  };
  enum Input : int32_t { kInIn = 0, kInRecv = 1, kInDelay = 2 };
  enum Output : int32_t { kOutOut = 0, kOutSend = 1 };
  enum Mode : int32_t { kSecondsMode = 0, kHertzMode = 1, kTempoMode = 2, kSamplesMode = 3 };

  /// Samples held from construction, before any sample rate is known.
  static constexpr int32_t kPreallocatedSamples = 48000;
  /// The longest delay, whatever the parameters and the "delay" input ask; a longer one is held
  /// there. Storage for it is set aside whenever the sample rate changes, and the line lengthens
  /// into it, without allocating, when a delay first needs more.
  static constexpr double kMaxDelaySeconds = 10.0;
  /// Upper bound on the line's length whatever the host reports as its sample rate
  /// (kMaxDelaySeconds at 384 kHz).
  static constexpr int32_t kMaxLineSamples = 3840000;

  explicit VariableMemoryUnit(const std::string& name);

  void clearState() override { m_line.clear(); }
  std::string className() const override { return kClassName; }
  void paramChanged(int32_t paramId) override;
  void sampleRateChanged() override;
  // Tempo changes reach the unit inside audio blocks: the line lengthens within its storage.
  void tempoChanged() override { growLine(); }
  void noteStarted() override { m_line.clear(); }
  void processBlock() override;
  Unit* makeInstance() const override { return new VariableMemoryUnit(name()); }

  const DelayLine& line() const { return m_line; }
  /// The delay in samples that the last sample asked for, before the line's bounds.
  double requestedDelay() const { return m_delaySamples; }
  /// The line length that the current mode's parameters can reach at the current rate and tempo.
  int32_t requiredLength() const;
  /// The longest the line gets at the current rate: kMaxDelaySeconds, within kMaxLineSamples.
  int32_t maxLength() const { return m_maxLength; }

private:
  int32_t mode() const;
  double delayInSamples(int32_t mode, double d) const;
  /// Sets aside the storage for maxLength() at the current rate; the only place the line allocates
  /// after construction.
  void reserveForMaxLength();
  /// Grows the line to requiredLength(), within the storage set aside.
  void growLine();
  /// Lengthens the line, within the storage set aside, for a delay of `samples` past its length.
  void lengthenFor(double samples);
  /// The line length that a delay of `seconds` (held at kMaxDelaySeconds) needs at the current rate.
  int32_t lengthFor(double seconds) const;

  DelayLine m_line;
  double m_delaySamples = 0.0;
  int32_t m_maxLength = kPreallocatedSamples;
};

/// S&H: captures its input at a rate, or on a falling sync edge, and holds it.
class SampleAndHoldUnit : public Unit {
public:
  static constexpr const char* kClassName = "SampleAndHoldUnit";
  enum Param : int32_t { kParamFreq = 0 };
  enum Input : int32_t { kInIn = 0, kInSync = 1 };
  enum Output : int32_t { kOutOut = 0 };

  explicit SampleAndHoldUnit(const std::string& name);

  void clearState() override;
  std::string className() const override { return kClassName; }
  void paramChanged(int32_t paramId) override;
  void sampleRateChanged() override { updateStep(); }
  void processBlock() override;
  Unit* makeInstance() const override { return new SampleAndHoldUnit(name()); }

  double phase() const { return m_phase; }
  double step() const { return m_step; }

private:
  void updateStep();

  double m_held = 0.0;
  double m_phase = 0.0;
  double m_step = 0.0;
  double m_lastSync = 0.0;
};

} // namespace syn
