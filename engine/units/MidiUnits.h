#pragma once
// Converters between pitch and frequency, and the sources that bring a voice's note, its
// velocity, the MIDI controllers and the voice's own index into the signal graph.
#include <string>

#include "engine/Unit.h"

namespace syn {

/// out = frequency in Hz of the pitch on "in".
class PitchToFreqUnit : public Unit {
public:
  static constexpr const char* kClassName = "PitchToFreqUnit";
  enum Input : int32_t { kInIn = 0 };
  enum Output : int32_t { kOutOut = 0 };
  explicit PitchToFreqUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new PitchToFreqUnit(name()); }
};

/// out = MIDI pitch of the frequency on "in"; 0 for frequencies that have no sensible pitch.
class FreqToPitchUnit : public Unit {
public:
  static constexpr const char* kClassName = "FreqToPitchUnit";
  enum Input : int32_t { kInIn = 0 };
  enum Output : int32_t { kOutOut = 0 };
  explicit FreqToPitchUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  Unit* makeInstance() const override { return new FreqToPitchUnit(name()); }
};

/// "gate" follows the key with a one-sample gap at each note start; "trig" pulses once per
/// note that starts from a released key.
class GateUnit : public Unit {
public:
  static constexpr const char* kClassName = "GateUnit";
  enum Output : int32_t { kOutGate = 0, kOutTrig = 1 };
  explicit GateUnit(const std::string& name);
  void clearState() override { m_gapPending = true; }
  std::string className() const override { return kClassName; }
  void noteStarted() override;
  void noteEnded() override;
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new GateUnit(name()); }

private:
  bool m_gapPending = true;
  bool m_triggerSent = false;
};

/// The voice's note as a pitch and a frequency, and the last pitch bend (-1 to 1).
class MidiNoteUnit : public Unit {
public:
  static constexpr const char* kClassName = "MidiNoteUnit";
  enum Output : int32_t { kOutPitch = 0, kOutFreq = 1, kOutBend = 2 };
  explicit MidiNoteUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void pitchBendChanged(double bend) override { m_bend = bend; }
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new MidiNoteUnit(name()); }

private:
  double m_bend = 0.0;
  // The frequency of the last note seen: the note changes far less often than blocks run.
  bool m_freqKnown = false;
  int32_t m_freqNote = 0;
  double m_freq = 0.0;
};

/// The voice's note velocity scaled by 1/128.
class VelocityUnit : public Unit {
public:
  static constexpr const char* kClassName = "VelocityUnit";
  enum Output : int32_t { kOutOut = 0 };
  explicit VelocityUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() final;
  void processBlocks(Unit* const* units, int32_t count) override;
  Unit* makeInstance() const override { return new VelocityUnit(name()); }
};

/// The last value (0 to 1) of one MIDI controller; can learn the controller from the next message.
class MidiCCUnit : public Unit {
public:
  static constexpr const char* kClassName = "MidiCCUnit";
  enum Param : int32_t { kParamCC = 0, kParamLearn = 1 };
  enum Output : int32_t { kOutOut = 0 };
  // One past the last MIDI controller: selecting it listens to nothing.
  static constexpr int kMaxController = 128;
  explicit MidiCCUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void paramChanged(int32_t paramId) override;
  void controlChanged(int32_t controller, double value) override;
  void processBlock() override;
  Unit* makeInstance() const override { return new MidiCCUnit(name()); }

private:
  double m_heldValue = 0.0;
};

/// The voice index value of the circuit this unit runs in.
class VoiceIndexUnit : public Unit {
public:
  static constexpr const char* kClassName = "VoiceIndexUnit";
  enum Output : int32_t { kOutOut = 0 };
  explicit VoiceIndexUnit(const std::string& name);
  void clearState() override {}
  std::string className() const override { return kClassName; }
  void processBlock() override;
  // The unit has no parameters, inputs or state of its own: a fresh unit of the same name is a
  // whole copy once copying and insertion have given it its environment.
  Unit* makeInstance() const override { return new VoiceIndexUnit(name()); }
};

} // namespace syn
