#pragma once
// The bases of every periodic source: phase accumulator, sync, phase offset, gain and unipolar
// output; the tuned base adds a musical pitch.
#include <cmath>
#include <limits>
#include <string>

#include "engine/Unit.h"
#include "engine/units/LookupTables.h"

namespace syn {

class OscillatorUnit : public Unit {
public:
  enum Output : int32_t { kOutOut = 0, kOutPhase = 1 };
  enum Param : int32_t { kParamGain = 0, kParamPhase = 1, kParamUnipolar = 2 };
  enum Input : int32_t { kInGain = 0, kInPhase = 1, kInSync = 2 };

  explicit OscillatorUnit(const std::string& name);

  void clearState() override { m_basePhase = 0.0; }

  /// Derives period and step from the frequency. Inline so that a concrete type's processBlock,
  /// calling its own override by name, pays only for the check that the frequency has held.
  virtual void updatePhaseStep()
  {
    if (m_frequency == m_derivedFrequency && sampleRate() == m_derivedRate) {
      m_period = m_derivedPeriod;
      m_step = m_derivedStep;
      return;
    }
    derivePhaseStep();
  }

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
  // Inline, as is all the per-sample work below: at a sub-block of one sample the oscillators
  // run it once per processBlock, and a call costs as much as the work.
  TickInputs tickInputs() const
  {
    return {inputSamples(kInGain),     inputSamples(kInPhase),     inputSamples(kInSync),
            param(kParamGain).value(), param(kParamPhase).value(), param(kParamUnipolar).isOn()};
  }

  /// The per-sample phase work at the current sample index; concrete types call it once per
  /// sample before computing their waveform.
  void tick() { tick(tickInputs()); }
  void tick(const TickInputs& in)
  {
    tickGain(in);
    updatePhaseStep();
    tickPhase(in);
  }
  /// tick with the step derived by Derived::updatePhaseStep called by name, without the virtual
  /// call (for a Derived that is the unit's own final type).
  template <typename Derived>
  void tickAs(const TickInputs& in)
  {
    tickGain(in);
    static_cast<Derived*>(this)->Derived::updatePhaseStep();
    tickPhase(in);
  }
  /// The steps of tick before and after the phase step is derived.
  void tickGain(const TickInputs& in)
  {
    const double g = in.gain[m_sampleIndex] * in.gainParameter;
    if (in.unipolar) {
      m_amplitude = 0.5 * g;
      m_offset = 0.5 * g;
    } else {
      m_amplitude = g;
      m_offset = 0.0;
    }
  }
  void tickPhase(const TickInputs& in)
  {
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
  /// updatePhaseStep for a frequency or rate that has changed.
  void derivePhaseStep();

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
  void updatePhaseStep() override
  {
    if (!(m_pitch == m_lookedUpPitch)) {
      m_lookedUpFrequency = pitchToFrequency(m_pitch);
      m_lookedUpPitch = m_pitch;
    }
    m_frequency = m_lookedUpFrequency;
    OscillatorUnit::updatePhaseStep();
  }

  double pitch() const { return m_pitch; }

protected:
  struct TunedTickInputs {
    TickInputs base;
    InputSamples pitch;
    int32_t octave;
    double semitones;
  };
  TunedTickInputs tunedTickInputs() const
  {
    return {tickInputs(), inputSamples(kInPitch), param(kParamOct).roundedValue(), param(kParamSemi).value()};
  }

  /// Pitch from the octave, pitch input and semitone offset, then the base's tick.
  void tick() { tick(tunedTickInputs()); }
  void tick(const TunedTickInputs& in)
  {
    tickPitch(in);
    OscillatorUnit::tick(in.base);
  }
  template <typename Derived>
  void tickAs(const TunedTickInputs& in)
  {
    tickPitch(in);
    OscillatorUnit::tickAs<Derived>(in.base);
  }
  void tickPitch(const TunedTickInputs& in) { m_pitch = 12.0 * in.octave + in.pitch[m_sampleIndex] + in.semitones; }

  double m_pitch = 0.0;

private:
  // The frequency last looked up and the pitch it belongs to.
  double m_lookedUpPitch = std::numeric_limits<double>::quiet_NaN();
  double m_lookedUpFrequency = 0.0;
};

} // namespace syn
