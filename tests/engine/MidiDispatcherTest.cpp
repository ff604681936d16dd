/*
 * Drives the MIDI queue together with a real voice manager and looks at the voices, the key states
 * and a probe unit that records what reached it. Messages are queued with an offset in samples,
 * stepSample() then runs once per sample and delivers those that are due, and finishBlock() closes
 * the block. After that, delivered messages are gone and the waiting ones have moved closer by the
 * block's length. Rig holds these parts, and its block() keeps the calls in order.
 */
#include <gtest/gtest.h>

#include "engine/MidiDispatcher.h"
#include "engine/VoiceManager.h"
#include "tests/engine/TestUnits.h"

using namespace syn;

namespace {

MidiMessage msg(int32_t offset, uint8_t status, uint8_t d1, uint8_t d2)
{
  MidiMessage m;
  m.offset = offset;
  m.status = status;
  m.data1 = d1;
  m.data2 = d2;
  return m;
}

// vm is declared before midi because midi is given its address, which also means that midi is
// destroyed first.
struct Rig {
  VoiceManager vm;
  MidiDispatcher midi{&vm};
  // The cast holds because the constructor puts a ProbeUnit into slot 2; a different unit there
  // would make it invalid.
  test::ProbeUnit* probe(int voice) { return static_cast<test::ProbeUnit*>(vm.voiceUnit(2, voice)); }
  Rig()
  {
    auto* p = new test::ProbeUnit("p");
    vm.prototype()->insertUnitAt(p, 2);
    vm.prototype()->link(2, 0, 1, 0);
    // The voice count is set last, so that the voices are made with the probe and its link in
    // place.
    vm.setVoiceCount(4);
  }
  void block(int frames)
  {
    for (int i = 0; i < frames; ++i)
      midi.stepSample();
    midi.finishBlock(frames);
  }
};

} // namespace

TEST(MidiMessage, Decoding)
{
  EXPECT_EQ(msg(0, 0x93, 60, 100).statusNibble(), 9);
  // System messages, 0xF0 and up, and bytes without the top bit both give 0, which matches no
  // channel message.
  EXPECT_EQ(msg(0, 0xF0, 0, 0).statusNibble(), 0);
  EXPECT_EQ(msg(0, 0x40, 0, 0).statusNibble(), 0);
  EXPECT_EQ(msg(0, 0x83, 60, 10).noteNumber(), 60);
  EXPECT_EQ(msg(0, 0xB0, 60, 10).noteNumber(), -1);
  EXPECT_EQ(msg(0, 0x90, 60, 10).velocity(), 10);
  EXPECT_EQ(msg(0, 0xB0, 7, 127).controlValue(7), 1.0);
  // -1 means that the message is for a different controller, so it cannot be confused with a real
  // value, which starts at 0.
  EXPECT_EQ(msg(0, 0xB0, 7, 127).controlValue(8), -1.0);
  struct Case {
    uint8_t d1, d2;
    double bend;
  };
  // The second byte holds the upper seven bits. 64 * 128 + 0 = 8192 is the centre, and the largest
  // value, 16383, gives 8191 / 8192, so the wheel never quite reaches 1.
  for (auto c : std::vector<Case>{{0, 64, 0.0}, {127, 127, 8191.0 / 8192.0}, {0, 0, -1.0}})
    EXPECT_EQ(msg(0, 0xE0, c.d1, c.d2).pitchWheel(), c.bend);
  EXPECT_EQ(msg(0, 0x90, 0, 0).pitchWheel(), 0.0);
}

TEST(MidiDispatcher, OrdersByOffsetKeepingArrivalOrderForTies)
{
  Rig rig;
  rig.midi.enqueue(msg(5, 0xB0, 1, 5));
  rig.midi.enqueue(msg(2, 0xB0, 1, 2));
  // The two messages at offset 2 differ in their first data byte, which shows whether they kept
  // their order.
  rig.midi.enqueue(msg(2, 0xB0, 2, 2));
  rig.midi.enqueue(msg(7, 0xB0, 1, 7));
  ASSERT_EQ(rig.midi.count(), 4);
  std::vector<std::pair<int, int>> seen;
  for (int i = 0; i < 4; ++i)
    seen.emplace_back(rig.midi.message(i).offset, rig.midi.message(i).data1);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}, {5, 1}, {7, 1}}));
}

TEST(MidiDispatcher, NotesStartOnceAndEndOnNoteOffOrVelocityZero)
{
  Rig rig;
  rig.midi.enqueue(msg(0, 0x90, 60, 100));
  rig.midi.enqueue(msg(1, 0x91, 60, 100)); // same key again, other channel: ignored
  rig.block(4);
  EXPECT_EQ(rig.vm.activeVoices(), std::vector<int32_t>{0});
  EXPECT_TRUE(rig.midi.isKeyDown(60));
  // A note on with velocity 0 acts as a note off.
  rig.midi.enqueue(msg(0, 0x90, 60, 0));
  rig.block(4);
  EXPECT_TRUE(rig.vm.activeVoices().empty());
  EXPECT_FALSE(rig.midi.isKeyDown(60));

  rig.midi.enqueue(msg(0, 0x90, 62, 100));
  rig.midi.enqueue(msg(3, 0x80, 62, 0));
  rig.block(4);
  EXPECT_TRUE(rig.vm.activeVoices().empty());

  // A note off for a key that is not down still ends every voice holding that note.
  rig.vm.startNote(65, 100);
  // The note was started on the manager directly, so the dispatcher has not marked the key as
  // down.
  ASSERT_FALSE(rig.midi.isKeyDown(65));
  rig.midi.enqueue(msg(0, 0x80, 65, 0));
  rig.block(1);
  EXPECT_TRUE(rig.vm.activeVoices().empty());
}

TEST(MidiDispatcher, AllOfABlocksMessagesArriveBeforeRendering)
{
  Rig rig;
  rig.midi.enqueue(msg(255, 0x90, 60, 100));
  for (int i = 0; i < 256; ++i)
    rig.midi.stepSample();
  // Checked before finishBlock(), so it is the last of the 256 steps, for offset 255, that started
  // the note.
  EXPECT_EQ(rig.vm.activeVoices(), std::vector<int32_t>{0});
  rig.midi.finishBlock(256);
  EXPECT_EQ(rig.midi.count(), 0);
}

TEST(MidiDispatcher, LateMessagesWaitForTheirBlock)
{
  Rig rig;
  rig.midi.enqueue(msg(300, 0x90, 60, 100));
  rig.block(256);
  EXPECT_TRUE(rig.vm.activeVoices().empty());
  ASSERT_EQ(rig.midi.count(), 1);
  // 300 - 256 = 44: the message stays queued and its offset now counts from the new block's start.
  EXPECT_EQ(rig.midi.message(0).offset, 44);
  // These steps cover offsets 0 to 43, so the note may start no earlier than the next one.
  for (int i = 0; i < 44; ++i)
    rig.midi.stepSample();
  EXPECT_TRUE(rig.vm.activeVoices().empty());
  rig.midi.stepSample();
  EXPECT_EQ(rig.vm.activeVoices(), std::vector<int32_t>{0});
}

TEST(MidiDispatcher, ControllersAndBendReachEveryCircuit)
{
  Rig rig;
  rig.midi.enqueue(msg(0, 0xB3, 74, 127));
  rig.midi.enqueue(msg(0, 0xE0, 0, 0));
  rig.block(1);
  // The controller came on one channel and the bend on another, and the same probes receive both.
  for (int v : {-1, 0, 3}) {
    EXPECT_EQ(rig.probe(v)->lastControl, 74);
    EXPECT_EQ(rig.probe(v)->lastControlValue, 1.0);
    EXPECT_EQ(rig.probe(v)->lastBend, -1.0);
  }
}

TEST(MidiDispatcher, OtherMessagesNeverReachTheVoices)
{
  Rig rig;
  for (uint8_t status : {0xA0, 0xC0, 0xD0, 0xF0, 0xF8, 0xFF, 0x40})
    rig.midi.enqueue(msg(0, status, 60, 100));
  // The count is 0 before any step has run, so these messages are turned away on entry and take up
  // no room in the queue.
  EXPECT_EQ(rig.midi.count(), 0);
}

TEST(MidiDispatcher, DataBytesAreMaskedToSevenBits)
{
  Rig rig;
  // 0xFF keeps 127 and 0xC0 keeps 0x40, which is 64.
  rig.midi.enqueue(msg(0, 0x90, 0xFF, 0xC0)); // key 127, velocity 64
  rig.block(1);
  EXPECT_TRUE(rig.midi.isKeyDown(127));
  EXPECT_EQ(rig.vm.voiceCircuit(0)->note(), 127);
  EXPECT_EQ(rig.vm.voiceCircuit(0)->velocity(), 64);
  rig.midi.enqueue(msg(0, 0xB0, 0x81, 0xFF));
  rig.block(1);
  EXPECT_EQ(rig.probe(0)->lastControl, 1);
  EXPECT_EQ(rig.probe(0)->lastControlValue, 1.0);
}

TEST(MidiDispatcher, ResizeRoundsToWholePagesAndGrowthAddsASteps)
{
  Rig rig;
  EXPECT_EQ(rig.midi.capacity(), 1024);
  struct Case {
    int block, step;
  };
  // Sizes round up to a multiple of 512, so 1025 gives 1536. Zero and negative sizes still give
  // one page of 512.
  for (auto c : std::vector<Case>{{100, 512}, {1024, 1024}, {1025, 1536}, {0, 512}, {-7, 512}}) {
    rig.midi.resizeQueue(c.block);
    EXPECT_EQ(rig.midi.growStep(), c.step) << c.block;
    EXPECT_EQ(rig.midi.capacity(), c.step) << c.block;
  }
  rig.midi.resizeQueue(1024);
  // The last of these finds the queue full at 1024, and one step of 1024 takes it to 2048 without
  // losing a message.
  for (int i = 0; i < 1025; ++i)
    rig.midi.enqueue(msg(i, 0xB0, 1, 1));
  EXPECT_EQ(rig.midi.capacity(), 2048);
  EXPECT_EQ(rig.midi.count(), 1025);
}

TEST(MidiDispatcher, HeldKeysSurviveAVoiceRebuild)
{
  Rig rig;
  rig.midi.enqueue(msg(0, 0x90, 60, 100));
  rig.block(1);
  // Setting the same count still rebuilds the voices and ends the note, but key 60 stays marked as
  // down. The next note on for it therefore counts as a repeat and starts nothing.
  rig.vm.setVoiceCount(4);
  rig.midi.enqueue(msg(0, 0x90, 60, 100));
  rig.block(1);
  EXPECT_TRUE(rig.vm.activeVoices().empty());
}
