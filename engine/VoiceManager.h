#pragma once
// Polyphony: the voices' copies of the prototype circuit, note allocation and stealing, rendering in
// sub-blocks, and the ring on which the editor's commands reach the voices.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>

#include "engine/Circuit.h"
#include "engine/Command.h"

namespace syn {

/// Plays the prototype circuit polyphonically: one copy per voice, rendered in sub-blocks.
class VoiceManager {
public:
  enum VoiceStealPolicy : int32_t { Oldest = 0, Newest = 1, Highest = 2, Lowest = 3 };
  static constexpr int kCommandRingCapacity = 1024;
  static constexpr int kMinVoices = 1;
  static constexpr int kMaxVoices = 16;

  VoiceManager();
  ~VoiceManager();
  VoiceManager(const VoiceManager&) = delete;
  VoiceManager& operator=(const VoiceManager&) = delete;

  /// Producer side (editor thread). False when the ring is full; the caller keeps the command.
  bool postCommand(Command* command);
  /// Consumer side (under the plug-in lock): runs and deletes every queued command.
  void runPendingCommands();

  void setVoiceCount(int32_t n);
  void chooseChunkSize(int32_t requested);
  void setHostBlockSize(int32_t n);
  void setSampleRate(double sampleRate);
  void setTempo(double tempo);
  void render(const double* inL, const double* inR, double* outL, double* outR, int32_t frames);
  void startNote(int32_t note, int32_t velocity);
  void endNote(int32_t note);
  void sendControlChange(int32_t controller, double value);
  void sendPitchBend(double bend);

  std::vector<int32_t> activeVoices() const;
  Circuit* voiceCircuit(int32_t i) { return i < 0 ? &m_prototype : m_voices[static_cast<std::size_t>(i)].get(); }
  Circuit* prototype() { return &m_prototype; }
  Unit* voiceUnit(int32_t unitId, int32_t voice) { return voiceCircuit(voice)->unit(unitId); }
  int32_t voiceCount() const { return m_voiceCount.load(std::memory_order_acquire); }
  int32_t lastStartedVoice() const { return m_lastStartedVoice; }
  void setPrototype(const Circuit& circuit);

  int32_t hostBlockSize() const { return m_hostBlockLength; }
  int32_t subBlockSize() const { return m_subBlockLength.load(std::memory_order_relaxed); }
  int32_t stealPolicy() const { return m_stealPolicy.load(std::memory_order_relaxed); }
  void setStealPolicy(int32_t policy) { m_stealPolicy.store(policy, std::memory_order_relaxed); }
  int32_t noteStamp(int32_t voice) const { return m_noteStamps[static_cast<std::size_t>(voice)]; }

  /// The sub-block length chosen for a request with a given host block length.
  static int32_t chooseSubBlock(int32_t hostBlock, int32_t requested);

private:
  // Declared first, destroyed last: queued commands go after the prototype and the voices.
  struct CommandRing {
    ~CommandRing();
    boost::lockfree::spsc_queue<Command*, boost::lockfree::capacity<kCommandRingCapacity>> queue;
  };
  CommandRing m_commands;
  std::vector<std::unique_ptr<Circuit>> m_voices;
  std::vector<int32_t> m_noteStamps;
  int32_t m_lastStartedVoice = 0;
  int32_t m_noteCounter = 0;
  int32_t m_hostBlockLength = 1;
  std::atomic<int32_t> m_subBlockLength{1};
  Circuit m_prototype{"main"};
  std::atomic<int32_t> m_stealPolicy{Oldest};
  std::atomic<int32_t> m_voiceCount{0};
  // Zero-padded copies of the inputs for a last sub-block that reaches past the frame count.
  std::vector<double> m_tailInput;
  // The sounding voices of the current render set out side by side, once per host block: no
  // command runs between its sub-blocks, so the voices keep their structure throughout.
  Circuit::Lanes m_lanes;
};

} // namespace syn
