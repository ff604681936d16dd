#pragma once
// What the host plays: timed MIDI messages with the tempo and meter maps that a DAW's transport
// reports alongside them. Read from a Standard MIDI File or from a short note list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plughost {

static constexpr double kDefaultTempo = 120.0; // beats per minute until a file says otherwise
static constexpr int kDefaultVelocity = 100;
static constexpr double kMaxEventSeconds = 86400.0; // a note list describes at most a day
static constexpr std::size_t kMaxMidiFileBytes = 64u << 20;

/// One timed message: a channel message of 1 to 3 bytes, or a system-exclusive dump (F0 ... F7).
struct MidiEvent {
  double seconds = 0.0;
  std::vector<std::uint8_t> bytes;

  bool isSysex() const { return !bytes.empty() && bytes[0] == 0xF0; }
};

/// From `seconds` on (quarter-note position `ppq`) the tempo is `bpm`.
struct TempoPoint {
  double seconds;
  double ppq;
  double bpm;
};

/// From quarter-note position `ppq` on, bars have `numerator` beats of 1/`denominator` notes.
struct MeterPoint {
  double ppq;
  int numerator;
  int denominator;
};

struct MidiSequence {
  std::vector<MidiEvent> events; // in time order; messages at the same time keep their given order
  std::vector<TempoPoint> tempoMap{{0.0, 0.0, kDefaultTempo}}; // starts at 0 s, in time order
  std::vector<MeterPoint> meterMap{{0.0, 4, 4}};               // starts at ppq 0, in order
  double endSeconds = 0.0;                                     // end of the last event (or end-of-track mark)

  double tempoAt(double seconds) const;
  double ppqAt(double seconds) const;
  /// The bar that contains `ppq`: its start position and its meter.
  double barStartAt(double ppq) const;
  const MeterPoint& meterAt(double ppq) const;
};

/// Parses a Standard MIDI File of format 0 or 1: every track merged in time order, delta times
/// converted to seconds through the tempo map (beat or SMPTE time division), running status
/// honoured. Throws HostError naming what is wrong.
MidiSequence parseMidiFile(const std::uint8_t* data, std::size_t size);
MidiSequence readMidiFile(const std::string& path);

/// Parses "note:start:duration[:velocity],..." (times in seconds, velocity 1 to 127, default 100)
/// into note-on and note-off messages on channel 1. Throws HostError for a malformed entry.
MidiSequence parseNoteList(const std::string& text);

} // namespace plughost
