#pragma once
// Playing a MIDI sequence through a plug-in in host-sized blocks, as a DAW's export does: the time
// information of every block, the events of the block through effProcessEvents, then one process
// call; the state chunk loaded before and saved after.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Vst2.h"
#include "tools/plughost/MidiSequence.h"

namespace plughost {

class PluginInstance;

static constexpr double kDefaultTailSeconds = 2.0;  // release tails after the last event
static constexpr double kProgressMinSeconds = 10.0; // shorter renders report no progress
static constexpr int kProgressSteps = 10;
static constexpr std::size_t kMaxStateBytes = 256u << 20; // a larger state chunk is refused

/// The transport that the host reports for the block starting at sample `blockStart` while it plays
/// `sequence`: playing, sample and quarter-note positions, tempo, bar start and meter from the
/// sequence's maps. `transportChanged` marks the first block after the start.
VstTimeInfo blockTimeInfo(const MidiSequence& sequence, double sampleRate, std::int64_t blockStart,
                          bool transportChanged);

/// A host-allocated event list with room for `capacity` event pointers (VstEvents declares two and
/// the receiver indexes past them).
class VstEventList {
public:
  explicit VstEventList(std::size_t capacity);
  void clear() { events()->numEvents = 0; }
  /// Adds one event; beyond the capacity the event is refused and false returned.
  bool add(VstEvent* event);
  VstEvents* events() { return reinterpret_cast<VstEvents*>(m_storage.data()); }
  std::size_t size() { return static_cast<std::size_t>(events()->numEvents); }

private:
  std::vector<VstIntPtr> m_storage;
  std::size_t m_capacity;
};

/// The events of a sequence as the plug-in receives them, each at its sample frame; events at or
/// after `totalFrames` are left out.
class EventSchedule {
public:
  EventSchedule(const MidiSequence& sequence, double sampleRate, std::int64_t totalFrames);
  std::size_t size() const { return m_entries.size(); }
  /// Puts the events of the block [start, start + frames) into `list`, with their frames within the
  /// block, and returns how many. Blocks are asked for in order.
  long queueBlock(std::int64_t start, VstInt32 frames, VstEventList& list);

private:
  struct Entry {
    std::int64_t frame;
    VstEvent* event;
  };
  std::vector<VstMidiEvent> m_midi;
  std::vector<VstMidiSysexEvent> m_sysex;
  std::vector<std::vector<char>> m_dumps;
  std::vector<Entry> m_entries;
  std::size_t m_next = 0;
};

struct RenderSettings {
  double sampleRate = 44100.0;
  VstInt32 blockSize = 512;
  double seconds = -1.0;                            // below 0: the sequence's end plus kDefaultTailSeconds
  bool useDouble = false;                           // processDoubleReplacing when the plug-in offers it
  const std::vector<std::uint8_t>* state = nullptr; // a program chunk loaded before playing
  std::vector<std::uint8_t>* savedState = nullptr;  // receives the program chunk after playing
  std::function<void(double renderedSeconds, double totalSeconds)> progress;
  std::function<void(const std::string& message)> warning;
};

struct RenderResult {
  std::int64_t frames = 0;
  double rms[2] = {0.0, 0.0};
  double peak = 0.0;
  long eventsSent = 0;
  long echoedMidiEvents = 0;
  bool usedDouble = false;
};

/// Receives each block's stereo output (the plug-in's first two outputs; a mono plug-in's output on
/// both sides).
using AudioSink = std::function<void(const float* left, const float* right, VstInt32 frames)>;

double renderSeconds(const MidiSequence& sequence, const RenderSettings& settings);

/// The plug-in's program chunk, copied. Throws HostError when it gives none or one above kMaxStateBytes.
std::vector<std::uint8_t> saveProgramChunk(PluginInstance& plugin);

/// Hands the plug-in a program chunk. A refusal throws HostError with the reason the plug-in printed
/// while refusing; a plug-in that answers 0 whatever it did gets `warning` instead.
void loadProgramChunk(PluginInstance& plugin, const std::vector<std::uint8_t>& state,
                      const std::function<void(const std::string& message)>& warning);

/// Opens the plug-in, plays `sequence` and suspends it again; closing is the caller's
/// (PluginInstance::close or its destruction). Throws HostError when the plug-in cannot be played,
/// or refuses the state chunk (with the reason it printed), before anything is played.
RenderResult renderPlugin(PluginInstance& plugin, const MidiSequence& sequence, const RenderSettings& settings,
                          const AudioSink& sink);

} // namespace plughost
