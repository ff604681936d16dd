/*
 * Holds MIDI messages sorted by frame offset and turns them into note, controller and pitch-bend
 * calls on the voice manager. Messages enter through enqueue, stepSample hands out those due at
 * the current frame, and finishBlock then shifts the rest into the next block's time. Entries
 * below m_readIndex are already dispatched and those from there to m_count are pending;
 * dropDispatched reclaims the former.
 */
#include "engine/MidiDispatcher.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/VoiceManager.h"

namespace syn {

namespace {
constexpr uint8_t kDataMask = 0x7F;

// Rounds up to whole pages of 512 messages, with a minimum of one page: 513 gives (513 + 511) /
// 512 * 512 = 1024. The 64-bit sum cannot overflow for int32 inputs.
int32_t roundUpToPages(int64_t messages)
{
  const int64_t page = MidiDispatcher::kMessagesPerPage;
  const int64_t rounded = (std::max<int64_t>(messages, 1) + page - 1) / page * page;
  return rounded > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() / page * page
                                                       : static_cast<int32_t>(rounded);
}
} // namespace

MidiDispatcher::MidiDispatcher(VoiceManager* voiceManager) : m_voiceManager(voiceManager)
{
  m_messages = static_cast<MidiMessage*>(std::malloc(sizeof(MidiMessage) * kInitialCapacity));
  m_capacity = m_messages ? kInitialCapacity : 0;
}

MidiDispatcher::~MidiDispatcher() { std::free(m_messages); }

bool MidiDispatcher::reallocate(int32_t capacity)
{
  // realloc leaves the old block intact on failure, so the result is checked before m_messages is
  // replaced. It also accepts the null left by a failed first malloc.
  void* grown = std::realloc(m_messages, sizeof(MidiMessage) * static_cast<std::size_t>(capacity));
  if (!grown)
    return false;
  m_messages = static_cast<MidiMessage*>(grown);
  m_capacity = capacity;
  return true;
}

void MidiDispatcher::enqueue(const MidiMessage& incoming)
{
  const int nibble = incoming.statusNibble();
  if (nibble != 0x8 && nibble != 0x9 && nibble != 0xB && nibble != 0xE)
    return;
  // Data bytes from the host are not trusted to be 7-bit: they index the key flags.
  MidiMessage message = incoming;
  message.data1 &= kDataMask;
  message.data2 &= kDataMask;

  // Reusing the space of dispatched entries comes before growing; if growth is refused or fails,
  // the message is dropped.
  if (m_count >= m_capacity) {
    if (m_readIndex > 0)
      dropDispatched();
    else if (!growQueue())
      return;
  }

  if (m_count > m_readIndex && message.offset < m_messages[m_count - 1].offset) {
    int32_t position = m_readIndex;
    // Searching from the back puts a message after pending ones of equal offset, so arrival order
    // is kept: 10 put into 0, 10, 20 lands at index 2. If every pending offset is later, position
    // stays at m_readIndex.
    for (int32_t i = m_count - 1; i >= m_readIndex; --i) {
      if (m_messages[i].offset <= message.offset) {
        position = i + 1;
        break;
      }
    }
    std::memmove(m_messages + position + 1, m_messages + position,
                 sizeof(MidiMessage) * static_cast<std::size_t>(m_count - position));
    m_messages[position] = message;
  } else {
    m_messages[m_count] = message;
  }
  ++m_count;
}

bool MidiDispatcher::growQueue()
{
  if (m_growStep <= 0)
    return false;
  // Goes to the next multiple of the step: capacity 1536 with step 1024 gives 1536 + 1024 - 512 =
  // 2048.
  const int64_t next = static_cast<int64_t>(m_capacity) + m_growStep - m_capacity % m_growStep;
  if (next > kMaxCapacity)
    return false;
  return reallocate(static_cast<int32_t>(next));
}

void MidiDispatcher::stepSample()
{
  // Comparing with <= also sends messages whose offset has already passed.
  while (m_readIndex < m_count && m_messages[m_readIndex].offset <= m_sampleCounter) {
    const MidiMessage message = m_messages[m_readIndex];
    ++m_readIndex;
    dispatch(message);
  }
  ++m_sampleCounter;
}

void MidiDispatcher::dispatch(const MidiMessage& message)
{
  const int nibble = message.statusNibble();
  const uint8_t key = message.data1 & kDataMask;
  // By MIDI convention, a note-on with velocity 0 is a note-off.
  if (nibble == 0x8 || (nibble == 0x9 && message.data2 == 0)) {
    m_keyDown[key] = false;
    m_voiceManager->endNote(key);
  } else if (nibble == 0x9) {
    // A repeated note-on for a held key starts no second note.
    if (!m_keyDown[key]) {
      m_keyDown[key] = true;
      m_voiceManager->startNote(key, message.data2);
    }
  } else if (nibble == 0xB) {
    m_voiceManager->sendControlChange(message.data1, message.data2 * (1.0 / 127.0));
  } else if (nibble == 0xE) {
    m_voiceManager->sendPitchBend(message.pitchWheel());
  }
}

void MidiDispatcher::dropDispatched()
{
  if (m_readIndex <= 0)
    return;
  std::memmove(m_messages, m_messages + m_readIndex,
               sizeof(MidiMessage) * static_cast<std::size_t>(m_count - m_readIndex));
  m_count -= m_readIndex;
  m_readIndex = 0;
}

void MidiDispatcher::finishBlock(int32_t frames)
{
  // Pending messages are moved to the front first, so the loop rebases just those: offset 300
  // after 256 frames becomes 44.
  dropDispatched();
  for (int32_t i = 0; i < m_count; ++i)
    m_messages[i].offset -= frames;
  m_sampleCounter = 0;
}

void MidiDispatcher::resizeQueue(int32_t blockSize)
{
  dropDispatched();
  m_growStep = roundUpToPages(blockSize < 1 ? 1 : blockSize);
  // The target is never below m_count, so shrinking cannot cut off pending messages.
  const int32_t target = m_count > m_growStep ? roundUpToPages(m_count) : m_growStep;
  if (target != m_capacity)
    reallocate(target);
}

} // namespace syn
