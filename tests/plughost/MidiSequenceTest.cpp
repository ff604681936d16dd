/*
 * Checks how MIDI file bytes and note-list text become a MidiSequence: events with absolute
 * seconds, a tempo map, a meter and an end time. The file tests build their input in memory with
 * the Smf helpers, run it through parse and compare the events with times worked out by hand from
 * ticks and tempo. The note-list tests hand text straight to parseNoteList. For both kinds of
 * input a table of bad cases expects a HostError whose text contains a given phrase.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plughost/HostError.h"
#include "tools/plughost/MidiSequence.h"

using namespace plughost;

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Builds Standard MIDI Files byte by byte, so every test states exactly what the file holds.
struct Smf {
  static void be(Bytes& b, std::uint32_t v, int n)
  {
    for (int i = n - 1; i >= 0; --i)
      b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Collects seven-bit groups from the low end and appends them reversed, with the top bit set on
  // all but the last byte. 0x3FFF gives 0x7F, then 0xFF, and is stored as 0xFF 0x7F; 0 still gives
  // one byte.
  static void vlq(Bytes& b, std::uint32_t v)
  {
    Bytes rev{static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7)
      rev.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    b.insert(b.end(), rev.rbegin(), rev.rend());
  }
  static Bytes header(std::uint32_t format, std::uint32_t tracks, std::uint32_t division)
  {
    Bytes b{'M', 'T', 'h', 'd'};
    be(b, 6, 4);
    be(b, format, 2);
    be(b, tracks, 2);
    be(b, division, 2);
    return b;
  }
  /// A track chunk around `events` (delta-time + event bytes, as the file stores them).
  static void track(Bytes& file, const Bytes& events)
  {
    Bytes b{'M', 'T', 'r', 'k'};
    be(b, static_cast<std::uint32_t>(events.size()), 4);
    b.insert(b.end(), events.begin(), events.end());
    file.insert(file.end(), b.begin(), b.end());
  }
  // The bytes go in as given; leaving out the status byte is how callers write running status or a
  // broken event.
  static Bytes event(std::uint32_t delta, Bytes bytes)
  {
    Bytes b;
    vlq(b, delta);
    b.insert(b.end(), bytes.begin(), bytes.end());
    return b;
  }
  static Bytes tempo(std::uint32_t delta, std::uint32_t microsPerQuarter)
  {
    // The three bytes are microseconds per quarter, highest first: 500000, which is 120 BPM,
    // becomes 0x07 0xA1 0x20.
    return event(delta, {0xFF, 0x51, 0x03, std::uint8_t(microsPerQuarter >> 16), std::uint8_t(microsPerQuarter >> 8),
                         std::uint8_t(microsPerQuarter)});
  }
  static Bytes endOfTrack(std::uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
};

Bytes cat(std::initializer_list<Bytes> parts)
{
  Bytes b;
  for (const auto& p : parts)
    b.insert(b.end(), p.begin(), p.end());
  return b;
}

MidiSequence parse(const Bytes& b) { return parseMidiFile(b.data(), b.size()); }

} // namespace

TEST(MidiFile, DeltaTimesRunningStatusAndSysex)
{
  // 480 ticks per quarter at the default 120 BPM: one tick is 1/960 s.
  Bytes file = Smf::header(0, 1, 480);
  Smf::track(file, cat({Smf::event(0, {0x90, 60, 100}), Smf::event(480, {64, 90}), // running status: another note on
                        Smf::event(0, {0xFF, 0x03, 0x02, 'h', 'i'}),               // a track name changes nothing
                        Smf::event(240, {67, 80}),                     // running status survives the meta event
                        Smf::event(0x3FFF, {0xC1, 5}),                 // two-byte delta, one data byte
                        Smf::event(1, {0xF0, 0x03, 0x7E, 0x01, 0xF7}), // system exclusive
                        Smf::event(1, {0x80, 60, 0}), Smf::endOfTrack(960)}));
  MidiSequence s = parse(file);
  struct Expected {
    double seconds;
    Bytes bytes;
  };
  const double tick = 0.5 / 480;
  // Six messages come out of the eight entries, since the track name and the end of track are not
  // events. Deltas add up to ticks 0, 480, 720, 17103, 17104 and 17105. The 0x03 after 0xF0 is the
  // length stored in the file and is absent from the parsed message.
  std::vector<Expected> expected{{0.0, {0x90, 60, 100}},
                                 {480 * tick, {0x90, 64, 90}},
                                 {720 * tick, {0x90, 67, 80}},
                                 {(720 + 0x3FFF) * tick, {0xC1, 5}},
                                 {(721 + 0x3FFF) * tick, {0xF0, 0x7E, 0x01, 0xF7}},
                                 {(722 + 0x3FFF) * tick, {0x80, 60, 0}}};
  ASSERT_EQ(s.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(s.events[i].seconds, expected[i].seconds, 1e-12) << i;
    EXPECT_EQ(s.events[i].bytes, expected[i].bytes) << i;
  }
  EXPECT_TRUE(s.events[4].isSysex());
  // The end-of-track delta counts: the sequence ends 960 ticks, one second, after the last event.
  EXPECT_NEAR(s.endSeconds, (722 + 0x3FFF + 960) * tick, 1e-12);
}

TEST(MidiFile, TempoChangesMoveLaterEventsAndTheTempoMap)
{
  // 96 ticks per quarter. 120 BPM for one quarter (0.5 s), then 240 BPM (0.25 s per quarter),
  // then 60 BPM after two more quarters.
  Bytes file = Smf::header(0, 1, 96);
  // Absolute ticks: tempo at 0, 96 and 288, notes at 0, 192 and 384. The note at 192 has one
  // quarter at each of the first two tempos behind it, 0.5 + 0.25 = 0.75 s.
  Smf::track(file, cat({Smf::tempo(0, 500000), Smf::event(0, {0x90, 60, 1}), Smf::tempo(96, 250000),
                        Smf::event(96, {0x90, 62, 1}), Smf::tempo(96, 1000000), Smf::event(96, {0x90, 64, 1}),
                        Smf::endOfTrack()}));
  MidiSequence s = parse(file);
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_NEAR(s.events[0].seconds, 0.0, 1e-12);
  EXPECT_NEAR(s.events[1].seconds, 0.75, 1e-12);
  EXPECT_NEAR(s.events[2].seconds, 2.0, 1e-12); // 0.5 + 2 * 0.25 + 1 quarter at 60 BPM
  ASSERT_EQ(s.tempoMap.size(), 3u);             // the tempo at 0 replaced the default
  struct Case {
    double seconds, bpm, ppq;
  };
  // 0.5 and 1.0 are the moments of change, and there the new tempo already holds. The last row
  // lies beyond the final change: 3 quarters plus 1.5 s at 60 BPM gives 4.5.
  for (auto c : std::vector<Case>{
           {0.0, 120, 0.0}, {0.25, 120, 0.5}, {0.5, 240, 1.0}, {0.75, 240, 2.0}, {1.0, 60, 3.0}, {2.5, 60, 4.5}}) {
    EXPECT_DOUBLE_EQ(s.tempoAt(c.seconds), c.bpm) << c.seconds;
    EXPECT_NEAR(s.ppqAt(c.seconds), c.ppq, 1e-12) << c.seconds;
  }
}

TEST(MidiFile, FormatOneMergesTracksUnderTheConductorsTempo)
{
  // Track 1 is the conductor: 60 BPM from the start, and 3/4 from the first quarter; tracks 2 and 3
  // interleave, with a tie at tick 48 kept in track order. 48 ticks per quarter: 1/48 s per tick.
  Bytes file = Smf::header(1, 3, 48);
  Smf::track(file, cat({Smf::tempo(0, 1000000), Smf::event(48, {0xFF, 0x58, 0x04, 3, 2, 24, 8}), Smf::endOfTrack()}));
  Smf::track(file, cat({Smf::event(0, {0x90, 60, 100}), Smf::event(48, {0x80, 60, 0}), Smf::endOfTrack()}));
  Smf::track(file, cat({Smf::event(24, {0x91, 70, 100}), Smf::event(24, {0x81, 70, 0}), Smf::endOfTrack(96)}));
  MidiSequence s = parse(file);
  std::vector<std::pair<double, Bytes>> expected{
      {0.0, {0x90, 60, 100}}, {0.5, {0x91, 70, 100}}, {1.0, {0x80, 60, 0}}, {1.0, {0x81, 70, 0}}};
  ASSERT_EQ(s.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(s.events[i].seconds, expected[i].first, 1e-12) << i;
    EXPECT_EQ(s.events[i].bytes, expected[i].second) << i;
  }
  // The longest track sets the end: the third runs 24 + 24 + 96 = 144 ticks, which is 3 s, while
  // the other two stop at 48.
  EXPECT_NEAR(s.endSeconds, 3.0, 1e-12);
  // 4/4 until quarter 1, then bars of three quarters from there.
  EXPECT_EQ(s.meterAt(0.5).numerator, 4);
  EXPECT_EQ(s.meterAt(2.0).numerator, 3);
  EXPECT_EQ(s.meterAt(2.0).denominator, 4);
  EXPECT_DOUBLE_EQ(s.barStartAt(0.5), 0.0);
  // Bars open at quarters 1, 4 and 7, so 3.9 still belongs to the one at 1 while 4.0 already
  // starts the next.
  EXPECT_DOUBLE_EQ(s.barStartAt(3.9), 1.0);
  EXPECT_DOUBLE_EQ(s.barStartAt(4.0), 4.0);
}

TEST(MidiFile, SmpteDivision)
{
  // 25 frames per second, 40 ticks per frame: one millisecond per tick, whatever the tempo says.
  Bytes file = Smf::header(0, 1, (std::uint32_t(std::uint8_t(-25)) << 8) | 40);
  // The header's high byte is -25 in two's complement, 0xE7, which makes the division 0xE728; its
  // set top bit marks frame-based timing. Tick 500 is therefore 0.5 s, although the tempo event
  // asks for 240 BPM.
  Smf::track(file, cat({Smf::tempo(0, 250000), Smf::event(500, {0x90, 60, 1}), Smf::endOfTrack()}));
  MidiSequence s = parse(file);
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_NEAR(s.events[0].seconds, 0.5, 1e-12);
  // The tempo event still enters the tempo map: 0.5 s at four quarters a second is 2.
  EXPECT_NEAR(s.ppqAt(0.5), 2.0, 1e-12); // 240 BPM for the transport
}

TEST(MidiFile, MalformedFilesAreRefusedWithTheReason)
{
  // Writes exactly one track chunk whatever track count the header declares.
  auto track = [](Bytes events, std::uint32_t format = 0, std::uint32_t tracks = 1, std::uint32_t division = 96) {
    Bytes file = Smf::header(format, tracks, division);
    Smf::track(file, events);
    return file;
  };
  Bytes cutTrack = track(cat({Smf::event(0, {0x90, 60, 1}), Smf::endOfTrack()}));
  // The header fills bytes 0 to 13 and the MTrk tag 14 to 17, so byte 21 is the lowest byte of the
  // length; it goes from 8 to 64.
  cutTrack[21] = 0x40; // the track claims more bytes than the file has
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // The phrase also fixes which check wins when a file has two defects. The RIFF bytes are shorter
  // than a full header but must be refused for the missing MThd, and the format 0 file that
  // declares two tracks holds one, yet the format is what gets reported.
  std::vector<Case> cases{
      {"empty", {}, "too short"},
      {"riff", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0}, "no MThd header"},
      {"format 2", track({}, 2), "format 2 is not supported"},
      {"format 0, two tracks", track({}, 0, 2), "format 0 file with 2 tracks"},
      {"missing track", track(Smf::endOfTrack(), 1, 2), "file ends after 1 of 2 tracks"},
      {"division 0", track(Smf::endOfTrack(), 0, 1, 0), "time division of 0"},
      {"track past the end", cutTrack, "runs past the end"},
      {"no status", track(Smf::event(0, {60, 100})), "without a status byte"},
      {"status in the data", track(Smf::event(0, {0x90, 60, 0x90})), "where a data byte belongs"},
      {"note cut off", track(Smf::event(0, {0x90, 60})), "track 1 is cut off"},
      {"five-byte delta", track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}), "longer than 4 bytes"},
      {"meta cut off", track(Smf::event(0, {0xFF, 0x01, 0x10, 'a'})), "cut off"},
      {"zero tempo", track(Smf::tempo(0, 0)), "tempo of 0"},
      {"system common", track(Smf::event(0, {0xF2, 0, 0})), "unexpected status byte 0xF2"},
  };
  for (const auto& c : cases) {
    try {
      parse(c.file);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(MidiFile, ReadingNamesTheFile)
{
  try {
    readMidiFile("/nonexistent/song.mid");
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read MIDI file '/nonexistent/song.mid'");
  }
}

TEST(NoteList, GoodListsBecomeOrderedNoteOnsAndOffs)
{
  // Blanks around an entry are accepted, and a missing fourth field gives velocity 100.
  MidiSequence s = parseNoteList(" 60:0:1, 64:0.5:1:90 ,60:1:0.25");
  struct Expected {
    double seconds;
    Bytes bytes;
  };
  // At 1 s the first 60 ends before the second one starts, whatever the list order says.
  std::vector<Expected> expected{{0.0, {0x90, 60, 100}}, {0.5, {0x90, 64, 90}}, {1.0, {0x80, 60, 0}},
                                 {1.0, {0x90, 60, 100}}, {1.25, {0x80, 60, 0}}, {1.5, {0x80, 64, 0}}};
  ASSERT_EQ(s.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(s.events[i].seconds, expected[i].seconds) << i;
    EXPECT_EQ(s.events[i].bytes, expected[i].bytes) << i;
  }
  // The end is the latest note-off, 0.5 + 1 from the second entry, not that of the last entry at
  // 1.25.
  EXPECT_DOUBLE_EQ(s.endSeconds, 1.5);
  EXPECT_DOUBLE_EQ(s.tempoAt(1.0), 120.0);
  EXPECT_EQ(parseNoteList("0:2e-1:1:127").events[0].bytes, (Bytes{0x90, 0, 127}));
}

TEST(NoteList, BadEntriesAreRefusedWithTheReason)
{
  struct Case {
    const char* text;
    const char* message;
  };
  // A trailing comma makes an empty entry rather than being ignored. The nan, inf and 1e9 rows
  // require a start that is finite and bounded above. Velocity 0 is refused; in MIDI a note-on
  // with velocity 0 means a note-off.
  for (auto c : std::vector<Case>{{"", "empty"},
                                  {"  ", "empty"},
                                  {"60:0:1,", "empty entry"},
                                  {"60", "expected note:start:duration"},
                                  {"60:0", "expected note:start:duration"},
                                  {"60:0:1:100:5", "expected note:start:duration"},
                                  {"128:0:1", "the note must be"},
                                  {"-1:0:1", "the note must be"},
                                  {"60.5:0:1", "the note must be"},
                                  {"C4:0:1", "the note must be"},
                                  {"60:-1:1", "the start must be"},
                                  {"60:x:1", "the start must be"},
                                  {"60:nan:1", "the start must be"},
                                  {"60:inf:1", "the start must be"},
                                  {"60:1e9:1", "the start must be"},
                                  {"60:0:0", "the duration must be"},
                                  {"60:0:-2", "the duration must be"},
                                  {"60:0:1:0", "the velocity must be"},
                                  {"60:0:1:128", "the velocity must be"}}) {
    try {
      parseNoteList(c.text);
      ADD_FAILURE() << "'" << c.text << "' accepted";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
    }
  }
}
