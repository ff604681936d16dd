#pragma once
// MIDI messages as the engine takes them, and the time-ordered queue that hands a block's messages
// to the voices at their frames.
#include <array>
#include <cstdint>

namespace syn {

class VoiceManager;

/// One incoming MIDI message, 8 bytes.
struct MidiMessage {
  int32_t offset = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t pad = 0;

  int statusNibble() const { return status >= 0x80 && status <= 0xEF ? status >> 4 : 0; }
  int noteNumber() const { return isNote() ? data1 : -1; }
  int velocity() const { return isNote() ? data2 : -1; }
  int controlNumber() const { return data1; }
  double controlValue(int controller) const
  {
    return statusNibble() == 0xB && data1 == controller ? data2 * (1.0 / 127.0) : -1.0;
  }
  double pitchWheel() const { return statusNibble() == 0xE ? (((data2 << 7) | data1) - 8192) / 8192.0 : 0.0; }

private:
  bool isNote() const { return statusNibble() == 0x8 || statusNibble() == 0x9; }
};
static_assert(sizeof(MidiMessage) == 8, "MidiMessage is 8 bytes");

/// Time-ordered queue of a block's MIDI messages, handed to the voices frame by frame.
class MidiDispatcher {
public:
  static constexpr int32_t kInitialCapacity = 1024;
  // A host that queues events without ever giving frames (0-frame blocks) must not grow the queue
  // without end; no real block carries this many.
  static constexpr int32_t kMaxCapacity = 1 << 16;
  static constexpr int32_t kMessagesPerPage = 4096 / static_cast<int32_t>(sizeof(MidiMessage));

  explicit MidiDispatcher(VoiceManager* voiceManager);
  ~MidiDispatcher();
  MidiDispatcher(const MidiDispatcher&) = delete;
  MidiDispatcher& operator=(const MidiDispatcher&) = delete;

  void enqueue(const MidiMessage& message);
  void stepSample();
  void finishBlock(int32_t frames);
  void resizeQueue(int32_t blockSize);
  bool growQueue();

  int32_t capacity() const { return m_capacity; }
  int32_t growStep() const { return m_growStep; }
  int32_t count() const { return m_count; }
  int32_t readIndex() const { return m_readIndex; }
  const MidiMessage& message(int32_t i) const { return m_messages[i]; }
  bool isKeyDown(int note) const { return m_keyDown[static_cast<std::size_t>(note & 0x7F)]; }

private:
  void dispatch(const MidiMessage& message);
  void dropDispatched();
  bool reallocate(int32_t capacity);

  MidiMessage* m_messages = nullptr;
  int32_t m_capacity = 0;
  int32_t m_growStep = kInitialCapacity;
  int32_t m_readIndex = 0;
  int32_t m_count = 0;
  std::array<bool, 128> m_keyDown{};
  int32_t m_sampleCounter = 0;
  VoiceManager* m_voiceManager;
};

} // namespace syn
