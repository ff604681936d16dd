#pragma once
// The bases of every periodic source: phase accumulator, sync, phase offset, gain and unipolar
// output; the tuned base adds a musical pitch.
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
  /// The per-sample phase work at the current sample index; concrete types call it once per
  /// sample before computing their waveform.
  void tick();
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
  /// Pitch from the octave, pitch input and semitone offset, then the base's tick.
  void tick();

  double m_pitch = 0.0;
};

} // namespace syn
