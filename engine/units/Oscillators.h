#pragma once
// The bases of every periodic source: phase accumulator, sync, phase offset, gain and unipolar
// output; the tuned base adds a musical pitch.
#include <limits>
#include <string>

#include "engine/Unit.h"

namespace syn {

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
  void tick(const TickInputs& in);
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
  void tick(const TunedTickInputs& in);

  double m_pitch = 0.0;

private:
  // The frequency last looked up and the pitch it belongs to.
  double m_lookedUpPitch = std::numeric_limits<double>::quiet_NaN();
  double m_lookedUpFrequency = 0.0;
};

} // namespace syn
