#pragma once
// The bases of every periodic source: phase accumulator, sync, phase offset, gain and unipolar
// output; the tuned base adds a musical pitch.
#include <cmath>
#include <limits>
#include <string>

#include "engine/Unit.h"

namespace syn {

/// A parameter's rounded value, rounded again only when the value has changed since the last
/// read (rounding goes through the C library, and oscillators read several per block).
class RoundedParameter {
public:
  int32_t of(const ParameterRecord& p) const
  {
    if (!(p.value() == m_value)) {
      m_rounded = p.roundedValue();
      m_value = p.value();
    }
    return m_rounded;
  }

private:
  mutable double m_value = std::numeric_limits<double>::quiet_NaN();
  mutable int32_t m_rounded = 0;
};

class OscillatorUnit : public Unit {
public:
  enum Output : int32_t { kOutOut = 0, kOutPhase = 1 };
  enum Param : int32_t { kParamGain = 0, kParamPhase = 1, kParamUnipolar = 2 };
  enum Input : int32_t { kInGain = 0, kInPhase = 1, kInSync = 2 };

  explicit OscillatorUnit(const std::string& name);

  void clearState() override { m_basePhase = 0.0; }

  /// Derives period and step from the frequency.
  virtual void updatePhaseStep();

  double basePhase() const { return m_basePhase; }
  double phase() const { return m_phase; }
  double step() const { return m_step; }
  double period() const { return m_period; }
  double frequency() const { return m_frequency; }
  double amplitude() const { return m_amplitude; }
  double offset() const { return m_offset; }

protected:
  /// What tick reads, looked up once per block.
  struct TickInputs {
    InputSamples gain, phase, sync;
    double gainParameter;
    double phaseParameter;
    bool unipolar;
  };
  TickInputs tickInputs() const;

  /// The per-sample phase work at the current sample index; concrete types call it once per
  /// sample before computing their waveform.
  void tick() { tick(tickInputs()); }
  // Inline: at a sub-block of one sample the oscillators call it once per processBlock.
  void tick(const TickInputs& in)
  {
    const double g = in.gain[m_sampleIndex] * in.gainParameter;
    if (in.unipolar) {
      m_amplitude = 0.5 * g;
      m_offset = 0.5 * g;
    } else {
      m_amplitude = g;
      m_offset = 0.0;
    }

    updatePhaseStep();

    const double sync = in.sync[m_sampleIndex];
    if (m_lastSync - sync > 0.5)
      m_basePhase = 0.0;
    m_lastSync = sync;

    m_basePhase += m_step;
    if (m_basePhase >= 1.0)
      m_basePhase -= 1.0;

    m_phase = wrapPhase01(in.phase[m_sampleIndex] + in.phaseParameter + m_basePhase);
    setOutputSample(kOutPhase, m_sampleIndex, m_phase);
  }
  /// Wraps a phase into [0, 1) as repeated subtraction or addition of 1 would (the results are
  /// the same to the bit wherever that loop ends), without looping on huge values; a value that
  /// is not finite gives 0, so a bad modulation input can neither hang the table lookups nor
  /// leave the phase non-finite.
  static double wrapPhase01(double phase)
  {
    if (!std::isfinite(phase))
      return 0.0;
    if (phase >= 0.0 && phase < 1.0)
      return phase;
    // Exact in both directions except for the final rounding of a small negative value, which
    // the loop would round the same way (-1e-18 becomes 1.0 either way).
    return phase - std::floor(phase);
  }
  /// amplitude * waveform + offset.
  double scaled(double waveform) const { return m_amplitude * waveform + m_offset; }

  double m_basePhase = 0.0;
  double m_phase = 0.0;
  double m_step = 0.0;
  double m_period = 1.0;
  double m_frequency = 0.0;
  double m_amplitude = 0.0;
  double m_offset = 0.0;
  double m_lastSync = 0.0;

private:
  // The period and step last derived, and the frequency and rate they were derived from: a
  // frequency that holds from sample to sample is not divided again.
  double m_derivedFrequency = std::numeric_limits<double>::quiet_NaN();
  double m_derivedRate = std::numeric_limits<double>::quiet_NaN();
  double m_derivedPeriod = 1.0;
  double m_derivedStep = 0.0;
};

class TunedOscillatorUnit : public OscillatorUnit {
public:
  enum Param : int32_t { kParamSemi = 3, kParamOct = 4 };
  enum Input : int32_t { kInPitch = 3 };

  explicit TunedOscillatorUnit(const std::string& name);

  void noteStarted() override { m_basePhase = 0.0; }
  void updatePhaseStep() override;

  double pitch() const { return m_pitch; }

protected:
  struct TunedTickInputs {
    TickInputs base;
    InputSamples pitch;
    int32_t octave;
    double semitones;
  };
  TunedTickInputs tunedTickInputs() const;

  /// Pitch from the octave, pitch input and semitone offset, then the base's tick.
  void tick() { tick(tunedTickInputs()); }
  void tick(const TunedTickInputs& in)
  {
    m_pitch = 12.0 * in.octave + in.pitch[m_sampleIndex] + in.semitones;
    OscillatorUnit::tick(in.base);
  }

  double m_pitch = 0.0;

private:
  // The frequency last looked up and the pitch it belongs to.
  double m_lookedUpPitch = std::numeric_limits<double>::quiet_NaN();
  double m_lookedUpFrequency = 0.0;
  RoundedParameter m_octave;
};

} // namespace syn
