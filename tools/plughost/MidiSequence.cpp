/*
 * Turns MIDI data into a MidiSequence, from the bytes of a Standard MIDI File or from a typed note
 * list, and answers tempo, position and bar queries on the result. For a file, a bounds-checked
 * reader feeds each track chunk to readTrack, which appends events with absolute ticks to one
 * shared list. That list is sorted by tick before ticks become seconds, because a tempo change in
 * one track alters the timing of the others. The note list already holds seconds and needs only
 * sorting. Malformed input ends in a HostError that says what was wrong.
 */
#include "tools/plughost/MidiSequence.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include "tools/plughost/HostError.h"

namespace plughost {

namespace {

static constexpr std::uint32_t kDefaultMicrosPerQuarter = 500000; // 120 BPM
static constexpr std::size_t kMaxVlqBytes = 4;
// Bar arithmetic on positions that went through floating point: a block that starts a hair before a
// bar line computed from a tempo map still belongs to the new bar.
static constexpr double kPpqEpsilon = 1e-9;

[[noreturn]] void fail(const std::string& what) { throw HostError(what); }

std::string hexByte(unsigned value)
{
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(value >> 4) & 0xF] + kDigits[value & 0xF];
}

// A big-endian cursor over bytes it does not own, so the buffer must outlive it. Each advancing
// read goes through need() first, which keeps m_pos at or below m_size and so keeps left() from
// wrapping around. The `what` text becomes the error message when the bytes run out.
class ByteReader {
public:
  ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  std::size_t position() const { return m_pos; }
  std::size_t left() const { return m_size - m_pos; }
  bool atEnd() const { return m_pos >= m_size; }
  void need(std::size_t n, const std::string& what) const
  {
    // Comparing with what is left, rather than adding n to the position, cannot overflow for a
    // huge n.
    if (left() < n)
      fail(what);
  }
  std::uint8_t peek() const { return m_data[m_pos]; }
  std::uint8_t u8(const std::string& what)
  {
    need(1, what);
    return m_data[m_pos++];
  }
  std::uint32_t u16(const std::string& what)
  {
    need(2, what);
    std::uint32_t v = (std::uint32_t{m_data[m_pos]} << 8) | m_data[m_pos + 1];
    m_pos += 2;
    return v;
  }
  std::uint32_t u32(const std::string& what)
  {
    need(4, what);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = (v << 8) | m_data[m_pos++];
    return v;
  }
  // Seven bits per byte, highest group first; a clear top bit marks the last byte. For example 81
  // 48 gives (1 << 7) | 0x48 = 200. Four bytes carry at most 28 bits, so the result fits easily.
  std::uint32_t vlq(const std::string& what)
  {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < kMaxVlqBytes; ++i) {
      std::uint8_t b = u8(what);
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80))
        return v;
    }
    fail(what + ": variable-length number longer than 4 bytes");
  }
  // Returns a pointer into the caller's buffer, not a copy.
  const std::uint8_t* take(std::size_t n, const std::string& what)
  {
    need(n, what);
    const std::uint8_t* p = m_data + m_pos;
    m_pos += n;
    return p;
  }
  void skip(std::size_t n, const std::string& what) { take(n, what); }

private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

// One track event before its time in seconds is known. `kind` decides which fields count: `bytes`
// for Message, `microsPerQuarter` for Tempo, the two meter fields for Meter, and just the tick for
// EndOfTrack.
struct RawEvent {
  enum Kind { Message, Tempo, Meter, EndOfTrack };
  // Absolute, counted from the start of the track, which is what lets events of different tracks
  // be compared.
  std::uint64_t tick = 0;
  Kind kind = Message;
  std::vector<std::uint8_t> bytes;
  std::uint32_t microsPerQuarter = 0;
  int numerator = 0;
  int denominator = 0;
};

// Only program change (C) and channel pressure (D) have a single data byte. The shift drops the
// channel, so the caller must pass a channel status, 80 to EF.
int channelDataLength(std::uint8_t status)
{
  switch (status >> 4) {
  case 0xC:
  case 0xD: return 1;
  default: return 2;
  }
}

// Appends the events of one track chunk to `out`, summing delta times into absolute ticks. `in`
// must cover just that chunk, so byte positions in the messages count from the start of the track
// data. It adds exactly one EndOfTrack on normal return, and anything after the file's own mark is
// ignored.
void readTrack(ByteReader& in, int trackNumber, std::vector<RawEvent>& out)
{
  const std::string where = "track " + std::to_string(trackNumber);
  const std::string cut = where + " is cut off";
  std::uint64_t tick = 0;
  std::uint8_t running = 0; // kept across meta and system-exclusive events, as lenient readers do
  while (!in.atEnd()) {
    tick += in.vlq(cut);
    std::uint8_t b = in.u8(cut);
    if (b == 0xFF) {
      std::uint8_t type = in.u8(cut);
      std::uint32_t length = in.vlq(cut);
      // The payload is consumed before the type is looked at, so ignored meta events still leave
      // the reader at the next delta time.
      const std::uint8_t* data = in.take(length, cut);
      RawEvent e;
      e.tick = tick;
      if (type == 0x2F) {
        e.kind = RawEvent::EndOfTrack;
        out.push_back(std::move(e));
        return;
      }
      if (type == 0x51 && length == 3) {
        e.kind = RawEvent::Tempo;
        // Three bytes, highest first: 07 A1 20 is 500000, or 120 BPM.
        e.microsPerQuarter = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
        // Zero has to stop here because the tempo conversion later divides by this value.
        if (e.microsPerQuarter == 0)
          fail(where + ": tempo of 0 microseconds per quarter note");
        out.push_back(std::move(e));
      } else if (type == 0x58 && length >= 2 && data[0] > 0 && data[1] <= 7) {
        e.kind = RawEvent::Meter;
        e.numerator = data[0];
        // The file stores the denominator as a power of two: 3 means eighth notes. The limit of 7
        // above allows up to 128.
        e.denominator = 1 << data[1];
        out.push_back(std::move(e));
      }
      // Other meta events (names, text, key signature, ...) carry nothing a plug-in hears.
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      std::uint32_t length = in.vlq(cut);
      const std::uint8_t* data = in.take(length, cut);
      if (b == 0xF0) { // a complete dump; F7 escapes and continuation packets are not forwarded
        RawEvent e;
        e.tick = tick;
        e.bytes.reserve(length + 1);
        // The file puts the length between F0 and the data and does not count F0 in it, so the
        // status byte is put back in front.
        e.bytes.push_back(0xF0);
        e.bytes.insert(e.bytes.end(), data, data + length);
        out.push_back(std::move(e));
      }
      continue;
    }
    // F0, F7 and FF were handled above, so this rejects F1 to F6 and F8 to FE and leaves only
    // channel statuses for the code below.
    if (b >= 0xF0)
      fail(where + ": unexpected status byte " + hexByte(b) + " at byte " + std::to_string(in.position() - 1));
    RawEvent e;
    e.tick = tick;
    if (b & 0x80) {
      running = b;
      e.bytes.push_back(b);
    } else {
      // Zero can stand for "no status yet" because a real status byte has its top bit set.
      if (running == 0)
        fail(where + ": data byte " + hexByte(b) + " without a status byte at byte " +
             std::to_string(in.position() - 1));
      // With running status the byte just read is already the first data byte. After 90 3C 64, the
      // bytes 3E 64 become the full message 90 3E 64.
      e.bytes.push_back(running);
      e.bytes.push_back(b);
    }
    while (static_cast<int>(e.bytes.size()) < 1 + channelDataLength(running)) {
      std::uint8_t d = in.u8(cut);
      if (d & 0x80)
        fail(where + ": status byte " + hexByte(d) + " where a data byte belongs at byte " +
             std::to_string(in.position() - 1));
      e.bytes.push_back(d);
    }
    out.push_back(std::move(e));
  }
  // A track without its end-of-track mark ends with its chunk.
  RawEvent end;
  // Carries the tick reached so far, so the end of the track still counts towards the length of
  // the sequence.
  end.tick = tick;
  end.kind = RawEvent::EndOfTrack;
  out.push_back(std::move(end));
}

// Succeeds only when the whole text is a number: "60x", "" and "+60" all fail. On a syntax error
// `value` keeps what it held.
bool parseInt(const std::string& text, int& value)
{
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

// Works like parseInt, and also refuses "inf" and "nan", which from_chars accepts.
bool parseDouble(const std::string& text, double& value)
{
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, value, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

std::string trim(const std::string& s)
{
  auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Keeps empty parts and returns at least one, so a trailing comma in a note list shows up as an
// empty entry that the caller can reject.
std::vector<std::string> split(const std::string& s, char separator)
{
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    auto at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos)
      return parts;
    start = at + 1;
  }
}

} // namespace

// The last point at or before `seconds` wins. A time before the first point gets the first tempo;
// the map must not be empty.
double MidiSequence::tempoAt(double seconds) const
{
  const TempoPoint* p = &tempoMap.front();
  for (const auto& t : tempoMap)
    if (t.seconds <= seconds)
      p = &t;
  return p->bpm;
}

double MidiSequence::ppqAt(double seconds) const
{
  const TempoPoint* p = &tempoMap.front();
  for (const auto& t : tempoMap)
    if (t.seconds <= seconds)
      p = &t;
  // Counts on from the point's own position at its tempo. With 60 BPM starting at 2 s and ppq 4, 3
  // s gives 4 + 1 * 60 / 60 = 5. The max() holds earlier times at the first point.
  return p->ppq + (std::max(seconds, p->seconds) - p->seconds) * p->bpm / 60.0;
}

const MeterPoint& MidiSequence::meterAt(double ppq) const
{
  const MeterPoint* m = &meterMap.front();
  for (const auto& point : meterMap)
    if (point.ppq <= ppq + kPpqEpsilon)
      m = &point;
  return *m;
}

double MidiSequence::barStartAt(double ppq) const
{
  const MeterPoint& m = meterAt(ppq);
  // In quarter notes, whatever the beat unit: 6/8 gives 6 * 4 / 8 = 3.
  double barLength = m.numerator * 4.0 / m.denominator;
  // Bars are counted from the last meter change, not from zero. With 3/4 starting at ppq 8,
  // position 12.5 is 1.5 bars in, so its bar starts at 11. The epsilon lets 3.9999999999 in 4/4
  // count as the bar at 4.
  double bars = std::floor((std::max(ppq, m.ppq) - m.ppq) / barLength + kPpqEpsilon);
  return m.ppq + bars * barLength;
}

MidiSequence parseMidiFile(const std::uint8_t* data, std::size_t size)
{
  ByteReader in(data, size);
  // Covers both the tag and the length field, so the next two reads cannot run short.
  in.need(8, "not a Standard MIDI File (too short)");
  if (std::string(reinterpret_cast<const char*>(in.take(4, "")), 4) != "MThd")
    fail("not a Standard MIDI File (no MThd header)");
  std::uint32_t headerLength = in.u32("header is cut off");
  if (headerLength < 6)
    fail("header is too short");
  std::uint32_t format = in.u16("header is cut off");
  std::uint32_t trackCount = in.u16("header is cut off");
  std::uint32_t division = in.u16("header is cut off");
  // A header longer than the six bytes read here is allowed, and the rest is passed over.
  in.skip(headerLength - 6, "header is cut off");
  if (format > 1)
    fail("format " + std::to_string(format) + " is not supported (only 0 and 1)");
  if (format == 0 && trackCount != 1)
    fail("format 0 file with " + std::to_string(trackCount) + " tracks");
  if (division == 0)
    fail("time division of 0 ticks");

  std::vector<RawEvent> raw;
  std::uint32_t tracksRead = 0;
  while (tracksRead < trackCount) {
    if (in.left() < 8)
      fail("file ends after " + std::to_string(tracksRead) + " of " + std::to_string(trackCount) + " tracks");
    std::string type(reinterpret_cast<const char*>(in.take(4, "")), 4);
    std::uint32_t length = in.u32("");
    // Checked before take() so that the message can name the chunk.
    if (length > in.left())
      fail("chunk " + type + " runs past the end of the file");
    const std::uint8_t* chunk = in.take(length, "");
    if (type != "MTrk")
      continue; // unknown chunk types are skipped, as the file format asks of readers
    ByteReader track(chunk, length);
    readTrack(track, static_cast<int>(tracksRead + 1), raw);
    ++tracksRead;
  }
  // Tracks were appended in order, so a stable sort merges them with ties in track order.
  std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });

  MidiSequence seq;
  const bool smpte = (division & 0x8000) != 0;
  double secondsPerTick;
  if (smpte) {
    // The high byte is a negative frame rate in two's complement: a division of E728 means 25
    // frames of 40 ticks, so one tick lasts 1 ms.
    int framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
    int ticksPerFrame = static_cast<int>(division & 0xFF);
    if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) ||
        ticksPerFrame == 0)
      fail("unknown SMPTE time division");
    // 29 stands for the 29.97 rate of 30000/1001 frames per second.
    double fps = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
    secondsPerTick = 1.0 / (fps * ticksPerFrame);
  } else {
    secondsPerTick = kDefaultMicrosPerQuarter * 1e-6 / division;
  }

  std::uint64_t lastTick = 0;
  double lastSeconds = 0.0;
  for (auto& e : raw) {
    // Each gap is converted at the tempo in force since the previous event, so this depends on the
    // sorted order; without it the unsigned tick difference would wrap. At 480 ticks per quarter
    // and 120 BPM, 480 ticks add 0.5 s.
    double seconds = lastSeconds + static_cast<double>(e.tick - lastTick) * secondsPerTick;
    lastTick = e.tick;
    lastSeconds = seconds;
    seq.endSeconds = std::max(seq.endSeconds, seconds);
    switch (e.kind) {
    case RawEvent::Message: seq.events.push_back(MidiEvent{seconds, std::move(e.bytes)}); break;
    case RawEvent::Tempo: {
      // The position is taken before the point enters the map, so it is measured at the old tempo.
      TempoPoint point{seconds, seq.ppqAt(seconds), 60e6 / e.microsPerQuarter};
      // SMPTE ticks have a fixed length; there a tempo event changes only the map.
      if (!smpte)
        secondsPerTick = e.microsPerQuarter * 1e-6 / division;
      // Replacing a point at the same time lets a tempo at tick 0 take the place of the default
      // entry.
      if (seq.tempoMap.back().seconds == seconds)
        seq.tempoMap.back() = point;
      else
        seq.tempoMap.push_back(point);
      break;
    }
    case RawEvent::Meter: {
      MeterPoint point{seq.ppqAt(seconds), e.numerator, e.denominator};
      if (seq.meterMap.back().ppq == point.ppq)
        seq.meterMap.back() = point;
      else
        seq.meterMap.push_back(point);
      break;
    }
    // Its time has already been counted in endSeconds above.
    case RawEvent::EndOfTrack: break;
    }
  }
  return seq;
}

MidiSequence readMidiFile(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw HostError("cannot read MIDI file '" + path + "'");
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  while (file) {
    file.read(buffer, sizeof buffer);
    // The last read usually comes up short and sets the fail state, but gcount() still tells how
    // many bytes arrived.
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    if (bytes.size() > kMaxMidiFileBytes)
      throw HostError("bad MIDI file '" + path + "': larger than " + std::to_string(kMaxMidiFileBytes >> 20) + " MiB");
  }
  // Reaching the end of the file sets eof and fail but not bad, so this catches real read errors
  // only.
  if (file.bad())
    throw HostError("cannot read MIDI file '" + path + "'");
  try {
    return parseMidiFile(bytes.data(), bytes.size());
  } catch (const HostError& e) {
    throw HostError("bad MIDI file '" + path + "': " + e.what());
  }
}

MidiSequence parseNoteList(const std::string& text)
{
  struct Note {
    double seconds;
    bool off;
    std::uint8_t key, velocity;
  };
  std::vector<Note> notes;
  MidiSequence seq;
  if (trim(text).empty())
    fail("the note list is empty");
  for (const auto& rawEntry : split(text, ',')) {
    std::string entry = trim(rawEntry);
    // Always throws, through fail(), so the code after each check can rely on the values.
    auto bad = [&](const std::string& why) { fail("bad note '" + entry + "' in the note list: " + why); };
    if (entry.empty())
      fail("the note list has an empty entry");
    auto fields = split(entry, ':');
    if (fields.size() < 3 || fields.size() > 4)
      bad("expected note:start:duration[:velocity]");
    for (auto& f : fields)
      f = trim(f);
    int key = 0, velocity = kDefaultVelocity;
    double start = 0.0, duration = 0.0;
    if (!parseInt(fields[0], key) || key < 0 || key > 127)
      bad("the note must be a whole number from 0 to 127");
    if (!parseDouble(fields[1], start) || start < 0.0 || start > kMaxEventSeconds)
      bad("the start must be a number of seconds from 0 to " + std::to_string(int(kMaxEventSeconds)));
    if (!parseDouble(fields[2], duration) || duration <= 0.0 || duration > kMaxEventSeconds)
      bad("the duration must be a number of seconds above 0, at most " + std::to_string(int(kMaxEventSeconds)));
    if (fields.size() == 4 && (!parseInt(fields[3], velocity) || velocity < 1 || velocity > 127))
      bad("the velocity must be a whole number from 1 to 127");
    notes.push_back({start, false, std::uint8_t(key), std::uint8_t(velocity)});
    notes.push_back({start + duration, true, std::uint8_t(key), 0});
    seq.endSeconds = std::max(seq.endSeconds, start + duration);
  }
  // A note that ends where the next one on the same key starts must end first.
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    // At equal times note-offs sort first. In "60:0:1,60:1:1" the off at 1 s would otherwise
    // follow the new note-on and cut it short.
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.off && !b.off);
  });
  for (const auto& n : notes)
    seq.events.push_back(MidiEvent{n.seconds, {std::uint8_t(n.off ? 0x80 : 0x90), n.key, n.velocity}});
  return seq;
}

} // namespace plughost
