/*
 * Drives the host's loading and rendering with FakePlugin in the place of a real plug-in, then
 * compares what the fake wrote down with what a DAW would have done. The fixture owns the fake and
 * makes it current; a test typically adjusts it, loads it through its entry point, renders a short
 * note list and reads the recordings. The order matters: the fake has to be configured before
 * load, which copies its settings into the AEffect, and its recordings are complete only after
 * renderPlugin, or close, returns. The one test outside the fixture computes block time
 * information directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plughost/FakePlugin.h"
#include "tests/support/BlockLengths.h"
#include "tools/plughost/HostError.h"
#include "tools/plughost/MidiSequence.h"
#include "tools/plughost/PluginInstance.h"
#include "tools/plughost/Render.h"

using namespace plughost;
using plughost::test::FakePlugin;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Googletest builds a new fixture for each test, so recordings and warnings start out empty. A
// loaded plug-in is a local of the test body and is gone before TearDown clears current and before
// the fake is destroyed.
class FakeHost : public ::testing::Test {
protected:
  FakePlugin fake;
  std::vector<std::string> warnings;

  void SetUp() override { FakePlugin::current = &fake; }
  void TearDown() override { FakePlugin::current = nullptr; }

  std::unique_ptr<PluginInstance> load(double rate = 1000.0, VstInt32 block = 64)
  {
    return PluginInstance::fromEntry(&FakePlugin::main, "fake", rate, block);
  }
  RenderSettings settings(double rate, VstInt32 block, double seconds)
  {
    RenderSettings s;
    s.sampleRate = rate;
    s.blockSize = block;
    s.seconds = seconds;
    s.warning = [this](const std::string& m) { warnings.push_back(m); };
    return s;
  }
  static void ignore(const float*, const float*, VstInt32) {}
};

} // namespace

TEST(TimeInfo, BlockTransportFollowsTheTempoAndMeter)
{
  MidiSequence constant; // 120 BPM, 4/4
  MidiSequence faster;   // 240 BPM from 1 s (quarter note 2) on
  // The fields are seconds, quarter position and BPM, and the position has to agree with the tempo
  // before it: 1 s at 120 BPM is quarter 2. The default 120 BPM entry stays in front.
  faster.tempoMap.push_back({1.0, 2.0, 240.0});
  struct Case {
    const MidiSequence* sequence;
    std::int64_t start;
    double ppq, tempo, barStart;
  };
  const double rate = 48000.0;
  // Frame 100000 lies at quarter 4.17, inside the bar that began at 4. Frame 72000 is 1.5 s: 2
  // quarters up to the change plus 0.5 s at four a second gives 4, the start of a bar.
  for (auto c : std::vector<Case>{{&constant, 0, 0.0, 120, 0.0},
                                  {&constant, 512, 512 / rate * 2, 120, 0.0},
                                  {&constant, 96000, 4.0, 120, 4.0},
                                  {&constant, 100000, 100000 / rate * 2, 120, 4.0},
                                  {&faster, 24000, 1.0, 120, 0.0},
                                  {&faster, 72000, 4.0, 240, 4.0}}) {
    VstTimeInfo t = blockTimeInfo(*c.sequence, rate, c.start, false);
    EXPECT_DOUBLE_EQ(t.samplePos, static_cast<double>(c.start));
    EXPECT_DOUBLE_EQ(t.sampleRate, rate);
    EXPECT_NEAR(t.ppqPos, c.ppq, 1e-12) << c.start;
    EXPECT_DOUBLE_EQ(t.tempo, c.tempo) << c.start;
    EXPECT_DOUBLE_EQ(t.barStartPos, c.barStart) << c.start;
    EXPECT_NEAR(t.nanoSeconds, c.start / rate * 1e9, 1e-3);
    EXPECT_EQ(t.timeSigNumerator, 4);
    EXPECT_EQ(t.timeSigDenominator, 4);
    const VstInt32 wanted =
        kVstTransportPlaying | kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    // Equality of the whole word also proves that kVstTransportChanged is absent when the last
    // argument is false.
    EXPECT_EQ(t.flags, wanted);
  }
  EXPECT_TRUE(blockTimeInfo(constant, rate, 0, true).flags & kVstTransportChanged);
}

TEST_F(FakeHost, WalksTheSequenceADawWalks)
{
  // The zero byte in the middle would cut the chunk short if it were treated as a C string, so all
  // four bytes have to be carried by length.
  Bytes state{'s', 't', 0, 0xFF};
  Bytes saved;
  auto plugin = load();
  // Both answers were given while the entry point ran with a null AEffect, so the host must know
  // its rate before any record exists.
  EXPECT_EQ(fake.versionWhileConstructing, 2400);
  EXPECT_EQ(fake.rateWhileConstructing, 1000);
  RenderSettings s = settings(1000.0, 64, 0.2);
  s.state = &state;
  s.savedState = &saved;
  renderPlugin(*plugin, parseNoteList("60:0:0.1"), s, ignore);
  plugin->close();
  EXPECT_TRUE(fake.closed);

  struct Expected {
    VstInt32 opcode, index;
    VstIntPtr value;
    float opt;
  };
  // The complete list, so an extra dispatcher call breaks it as well. The state goes in before the
  // plug-in is switched on and is fetched after it is switched off; processing is bracketed by
  // start and stop inside that. The value 4 is the size of the state. No effSetProcessPrecision
  // appears, since the fake's default flags do not offer double precision.
  std::vector<Expected> expected{{effOpen, 0, 0, 0.0f},
                                 {effSetSampleRate, 0, 0, 1000.0f},
                                 {effSetBlockSize, 0, 64, 0.0f},
                                 {effSetChunk, kVstChunkIsProgram, 4, 0.0f},
                                 {effMainsChanged, 0, 1, 0.0f},
                                 {effStartProcess, 0, 0, 0.0f},
                                 {effStopProcess, 0, 0, 0.0f},
                                 {effMainsChanged, 0, 0, 0.0f},
                                 {effGetChunk, kVstChunkIsProgram, 0, 0.0f},
                                 {effClose, 0, 0, 0.0f}};
  auto calls = fake.settingsCalls();
  ASSERT_EQ(calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls[i].opcode, expected[i].opcode) << i;
    EXPECT_EQ(calls[i].index, expected[i].index) << i;
    EXPECT_EQ(calls[i].value, expected[i].value) << i;
    EXPECT_EQ(calls[i].opt, expected[i].opt) << i;
  }
  EXPECT_EQ(fake.chunkIn, state);
  EXPECT_EQ(std::string(saved.begin(), saved.end()), "fake state 1");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(FakeHost, EventsAndTimeInfoOfEveryBlockAtSeveralBlockLengths)
{
  // At 1000 Hz a frame is a millisecond. Four events share the first 64 frames (the list grows past
  // the two pointers VstEvents declares); one note-off falls after the end and is never sent.
  MidiSequence sequence = parseNoteList("60:0:0.063,62:0.007:0.05,64:0.064:0.036,65:0.15:0.1");
  // Appended behind the note-off at 0.25 s, so the list is not in time order, and the renderer
  // must still send this event in its block.
  sequence.events.push_back(MidiEvent{0.199, {0xF0, 0x7E, 0x7F, 0xF7}});
  struct Sent {
    double frame;
    VstInt32 type;
    Bytes bytes;
  };
  // With 64-frame blocks, 63 is the last frame of one block and 64 the first of the next, so both
  // sides of a boundary are covered.
  const std::vector<Sent> expected{
      {0, kVstMidiType, {0x90, 60, 100}},   {7, kVstMidiType, {0x90, 62, 100}},
      {57, kVstMidiType, {0x80, 62, 0}},    {63, kVstMidiType, {0x80, 60, 0}},
      {64, kVstMidiType, {0x90, 64, 100}},  {100, kVstMidiType, {0x80, 64, 0}},
      {150, kVstMidiType, {0x90, 65, 100}}, {199, kVstSysExType, {0xF0, 0x7E, 0x7F, 0xF7}}};
  for (VstInt32 block : testsupport::kBlockLengths) {
    SCOPED_TRACE("block " + std::to_string(block));
    // Assigned in place, so current still points at it. The plug-in of the previous round was
    // destroyed at the end of the loop body, so nothing uses the AEffect being overwritten.
    fake = FakePlugin{};
    auto plugin = load(1000.0, block);
    RenderResult r = renderPlugin(*plugin, sequence, settings(1000.0, block, 0.2), ignore);
    EXPECT_EQ(r.frames, 200);
    EXPECT_EQ(r.eventsSent, static_cast<long>(expected.size()));
    EXPECT_EQ(r.echoedMidiEvents, 7); // the sysex dump is not a MIDI event

    ASSERT_EQ(fake.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(fake.events[i].frame, expected[i].frame) << i;
      EXPECT_EQ(fake.events[i].type, expected[i].type) << i;
      EXPECT_EQ(fake.events[i].bytes, expected[i].bytes) << i;
      EXPECT_GE(fake.events[i].deltaFrames, 0) << i;
      EXPECT_LT(fake.events[i].deltaFrames, block) << i;
    }

    double position = 0.0;
    ASSERT_EQ(fake.blockTimes.size(), fake.blockFrames.size());
    for (std::size_t b = 0; b < fake.blockTimes.size(); ++b) {
      const VstTimeInfo& t = fake.blockTimes[b];
      EXPECT_EQ(t.samplePos, position) << b;
      EXPECT_NEAR(t.ppqPos, position / 1000.0 * 2.0, 1e-12) << b; // 120 BPM: two quarters a second
      EXPECT_EQ(t.tempo, 120.0);
      EXPECT_EQ(t.sampleRate, 1000.0);
      EXPECT_TRUE(t.flags & kVstTransportPlaying);
      EXPECT_EQ(bool(t.flags & kVstTransportChanged), b == 0) << b;
      EXPECT_EQ(fake.levelsInProcess[b], kVstProcessLevelRealtime);
      // The last block is cut to what remains: with 64-frame blocks, 200 frames arrive as 64, 64,
      // 64 and 8.
      EXPECT_EQ(fake.blockFrames[b], std::min<VstInt32>(block, 200 - static_cast<VstInt32>(position))) << b;
      position += fake.blockFrames[b];
    }
    EXPECT_EQ(position, 200.0);
  }
}

TEST_F(FakeHost, AnswersTheHostQueriesADawAnswers)
{
  auto plugin = load(48000.0, 256);
  plugin->open();
  EXPECT_EQ(fake.levelOutsideProcess, kVstProcessLevelUser);
  AEffect* e = plugin->effect();
  char text[kVstMaxProductStrLen] = {};
  EXPECT_EQ(fake.host(e, audioMasterGetProductString, 0, 0, text, 0.0f), 1);
  EXPECT_STREQ(text, "plughost");
  EXPECT_EQ(fake.host(e, audioMasterGetVendorString, 0, 0, text, 0.0f), 1);
  EXPECT_STREQ(text, kHostVendorString);
  struct Case {
    VstInt32 opcode;
    VstIntPtr answer;
  };
  for (auto c : std::vector<Case>{{audioMasterVersion, 2400},
                                  {audioMasterGetVendorVersion, kHostVendorVersion},
                                  {audioMasterWantMidi, 1},
                                  {audioMasterGetSampleRate, 48000},
                                  {audioMasterGetBlockSize, 256},
                                  {audioMasterGetCurrentProcessLevel, kVstProcessLevelUser},
                                  {audioMasterGetLanguage, kVstLangEnglish},
                                  {audioMasterSizeWindow, 0}})
    EXPECT_EQ(fake.host(e, c.opcode, 0, 0, nullptr, 0.0f), c.answer) << c.opcode;
  EXPECT_EQ(plugin->host().wantMidiRequests, 1);
  for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstMidiEvent"})
    EXPECT_EQ(fake.host(e, audioMasterCanDo, 0, 0, const_cast<char*>(yes), 0.0f), 1) << yes;
  EXPECT_EQ(fake.host(e, audioMasterCanDo, 0, 0, const_cast<char*>("openFileSelector"), 0.0f), 0);
  EXPECT_EQ(fake.host(e, audioMasterCanDo, 0, 0, nullptr, 0.0f), 0);
  // Before playing, the transport is stopped at 0 but its tempo and position are valid.
  auto* t = reinterpret_cast<const VstTimeInfo*>(fake.host(e, audioMasterGetTime, 0, 0, nullptr, 0.0f));
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->flags & kVstTransportPlaying);
  EXPECT_TRUE(t->flags & kVstTempoValid);
  EXPECT_EQ(t->tempo, 120.0);
  EXPECT_EQ(t->sampleRate, 48000.0);
}

TEST_F(FakeHost, OutputLevelsAndPrecision)
{
  struct Case {
    VstInt32 numOutputs;
    bool canDouble, askDouble, usesDouble;
    double rmsRight;
  };
  // The third row asks for double precision from a plug-in that lacks it: rendering falls back to
  // single and gives one warning. The last row has one output, whose 0.5 must appear on the right
  // as well.
  for (auto c : std::vector<Case>{{2, false, false, false, 0.25},
                                  {2, true, true, true, 0.25},
                                  {2, false, true, false, 0.25},
                                  {1, false, false, false, 0.5}}) // mono on both sides
  {
    fake = FakePlugin{};
    fake.numOutputs = c.numOutputs;
    if (c.canDouble)
      fake.flags |= effFlagsCanDoubleReplacing;
    warnings.clear();
    auto plugin = load();
    RenderSettings s = settings(1000.0, 64, 0.1);
    s.useDouble = c.askDouble;
    std::vector<float> left, right;
    RenderResult r =
        renderPlugin(*plugin, parseNoteList("60:0:0.05"), s, [&](const float* l, const float* rr, VstInt32 n) {
          left.insert(left.end(), l, l + n);
          right.insert(right.end(), rr, rr + n);
        });
    EXPECT_EQ(r.usedDouble, c.usesDouble);
    EXPECT_EQ(fake.doubleBlocks > 0, c.usesDouble);
    EXPECT_EQ(warnings.size(), c.askDouble && !c.usesDouble ? 1u : 0u);
    bool precisionSet = false;
    for (const auto& call : fake.calls)
      if (call.opcode == effSetProcessPrecision) {
        precisionSet = true;
        EXPECT_EQ(call.value, c.usesDouble ? kVstProcessPrecision64 : kVstProcessPrecision32);
      }
    // A plug-in without double support must not be sent effSetProcessPrecision at all, not even to
    // choose 32 bits.
    EXPECT_EQ(precisionSet, c.canDouble);
    ASSERT_EQ(left.size(), 100u);
    ASSERT_EQ(right.size(), 100u);
    EXPECT_EQ(left[99], 0.5f);
    // The fake's right output is -0.25 in stereo, while an RMS is positive, so the sign is
    // dropped. Sample 99 comes from the second, shorter block of 36 frames.
    EXPECT_EQ(std::fabs(right[99]), static_cast<float>(c.rmsRight));
    // The RMS of a constant is its magnitude, sqrt(0.25 * 0.25) = 0.25 on the right. The peak
    // covers both channels and is the left one's 0.5.
    EXPECT_DOUBLE_EQ(r.rms[0], 0.5);
    EXPECT_DOUBLE_EQ(r.rms[1], c.rmsRight);
    EXPECT_DOUBLE_EQ(r.peak, 0.5);
  }
}

TEST_F(FakeHost, UnusableRecordsAndPluginsAreRefused)
{
  struct Case {
    const char* name;
    void (*setup)(FakePlugin&);
    bool loads;
    const char* message;
  };
  // The loads field separates two stages: records refused while loading never reach renderPlugin,
  // the others load and are refused during rendering. 1048576 is 1 << 20 and 1099511627776 is 1 <<
  // 40.
  std::vector<Case> cases{
      {"bad magic", [](FakePlugin& f) { f.magic = 0x12345678; }, false, "bad magic 0x12345678 (expected 'VstP')"},
      {"null record", [](FakePlugin& f) { f.refuse = true; }, false, "VSTPluginMain returned no AEffect"},
      {"no outputs", [](FakePlugin& f) { f.numOutputs = 0; }, true, "has no audio outputs"},
      {"absurd outputs", [](FakePlugin& f) { f.numOutputs = 1 << 20; }, true, "reports 0 inputs and 1048576 outputs"},
      {"state without chunks", [](FakePlugin& f) { f.flags &= ~effFlagsProgramChunks; }, true,
       "does not keep its state in chunks"},
      {"empty state", [](FakePlugin& f) { f.chunkSize = 0; }, true, "gave no state chunk"},
      {"absurd state", [](FakePlugin& f) { f.chunkSize = VstIntPtr(1) << 40; }, true,
       "gave a state chunk of 1099511627776 bytes"},
  };
  for (const auto& c : cases) {
    fake = FakePlugin{};
    c.setup(fake);
    try {
      // Declared inside the try, so leaving it by exception destroys the plug-in, and the closed
      // flag can be checked below.
      auto plugin = load();
      ASSERT_TRUE(c.loads) << c.name;
      Bytes saved;
      RenderSettings s = settings(1000.0, 64, 0.1);
      s.savedState = &saved;
      renderPlugin(*plugin, parseNoteList("60:0:0.05"), s, ignore);
      ADD_FAILURE() << c.name << ": rendered";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    // A record with a wrong magic is not trusted with effClose; a loaded one is always closed.
    EXPECT_EQ(fake.closed, c.loads) << c.name;
  }
}

TEST_F(FakeHost, AStateChunkThePluginRefusesIsAnErrorWithItsReason)
{
  const Bytes state{'n', 'o', 'p', 'e'};
  struct Case {
    const char* name;
    const char* refusal;   // what the plug-in prints while it refuses
    VstIntPtr takenAnswer; // its answer to a chunk it takes
    const char* error;     // empty: it plays, with a warning
  };
  // The host has to catch what the plug-in prints to standard error and fold its line break and
  // indentation into single spaces. Rows two and three look alike while the state is sent, with
  // answer 0 and no text; they differ just in setChunkAnswer, so the host has to find out how the
  // plug-in answers other chunks before it calls a 0 a refusal.
  for (const auto& c :
       std::vector<Case>{{"refused with a reason", "fake: Error:\n  that is no state of mine \n", 1,
                          "the plug-in refused the state chunk: fake: Error: that is no state of mine"},
                         {"refused without one", "", 1, "the plug-in refused the state chunk and gave no reason"},
                         // As amsynth: 0 whatever it does with a chunk, so 0 proves nothing.
                         {"answers 0 to every chunk", "", 0, ""}}) {
    SCOPED_TRACE(c.name);
    fake = FakePlugin{};
    fake.refusedChunk = state;
    fake.refusal = c.refusal;
    fake.setChunkAnswer = c.takenAnswer;
    warnings.clear();
    auto plugin = load();
    RenderSettings s = settings(1000.0, 64, 0.1);
    s.state = &state;
    int blocks = 0;
    try {
      renderPlugin(*plugin, parseNoteList("60:0:0.05"), s, [&](const float*, const float*, VstInt32) { ++blocks; });
      EXPECT_STREQ(c.error, "") << "rendered";
      EXPECT_EQ(warnings.size(), 1u);
      EXPECT_GT(blocks, 0);
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(blocks, 0) << "nothing is played after a refusal";
      // Empty recordings show that processing was never called, not just that no audio was handed
      // on.
      EXPECT_TRUE(fake.blockFrames.empty());
    }
  }
}
