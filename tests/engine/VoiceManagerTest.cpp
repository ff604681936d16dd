/*
 * Exercises the voice manager through its command queue, its choice of voices and its rendering.
 * Where a test needs sound, it first puts a unit with id 2 into the prototype and links it to unit
 * 1, the output; setVoiceCount then builds the voices from that prototype, so the edits have to
 * come before it. Notes are started and ended through the manager, and the results are read from a
 * voice's own circuit or from the rendered buffers. Voice index -1 addresses the prototype itself.
 * Commands are posted first and take effect in a later drain, either an explicit one or the one
 * inside render.
 */
#include <gtest/gtest.h>

#include "engine/VoiceManager.h"
#include "tests/engine/TestUnits.h"

using namespace syn;

namespace {

/// A prototype whose probe unit sounds while its key is down and adds its level to both outputs.
void buildProbeCircuit(VoiceManager& vm, double level = 1.0)
{
  // Call this before setVoiceCount, so that the voices are built with the probe in them. The id is
  // fixed at 2 so that tests can find the probe again with voiceUnit(2, v).
  Circuit* proto = vm.prototype();
  auto* p = new test::ProbeUnit("p");
  p->param(0).setValue(level);
  proto->insertUnitAt(p, 2);
  proto->link(2, 0, 1, 0);
  proto->link(2, 0, 1, 1);
}

// Kept outside the commands because a command is gone once it has run, so its own fields could not
// be checked afterwards.
struct Counter {
  int runs = 0;
  int destroyed = 0;
};

// A plain callable for makeCommand. It does not count destructions, since temporaries of it may be
// destroyed along the way and would blur the number. The log may be null, the counter may not.
struct CountingAction {
  Counter* counter;
  std::vector<int>* log;
  int tag;
  void operator()() const
  {
    ++counter->runs;
    if (log)
      log->push_back(tag);
  }
};

// Counts in its destructor as well, which lets a test tell a command that ran and was freed from
// one that was freed without running. The counter is held by reference and must outlive the
// command.
class CountingCommand : public Command {
public:
  CountingCommand(Counter& c, std::vector<int>* log, int tag) : m_counter(c), m_log(log), m_tag(tag) {}
  ~CountingCommand() override { ++m_counter.destroyed; }
  void execute() override
  {
    ++m_counter.runs;
    if (m_log)
      m_log->push_back(m_tag);
  }

private:
  Counter& m_counter;
  std::vector<int>* m_log;
  int m_tag;
};

} // namespace

// Fills the queue to the brim, checks that one more is refused, then drains it and looks at the
// order. The manager is declared before the counter and so is destroyed after it; the queue has to
// be empty by then, as a leftover CountingCommand would write to a dead counter.
TEST(CommandRing, HoldsExactly1024CommandsInOrderAcrossWrapAround)
{
  VoiceManager vm;
  Counter counter;
  std::vector<int> log;
  for (int i = 0; i < 1024; ++i)
    ASSERT_TRUE(vm.postCommand(new CountingCommand(counter, &log, i))) << i;
  // Lives on the stack on purpose: a refused command stays with the caller, so the queue must not
  // delete it. It is still alive at the check below, which is why `destroyed` is expected to be
  // 1024 and not 1025.
  CountingCommand refused(counter, &log, -1);
  EXPECT_FALSE(vm.postCommand(&refused));
  vm.runPendingCommands();
  EXPECT_EQ(counter.runs, 1024);
  EXPECT_EQ(counter.destroyed, 1024);
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(log[static_cast<std::size_t>(i)], i);

  // Wrap around: post and drain in batches that straddle the ring's end.
  log.clear();
  int next = 0;
  // Counted from the first drain, the second batch covers posts 700 to 1399 and so passes the 1024
  // mark. Five batches of 700 give the 3500 entries checked below.
  for (int batch = 0; batch < 5; ++batch) {
    for (int i = 0; i < 700; ++i)
      ASSERT_TRUE(vm.postCommand(makeCommand(CountingAction{&counter, &log, next++})));
    vm.runPendingCommands();
  }
  ASSERT_EQ(log.size(), 3500u);
  for (int i = 0; i < 3500; ++i)
    ASSERT_EQ(log[static_cast<std::size_t>(i)], i);
  vm.runPendingCommands(); // empty drain
  EXPECT_EQ(log.size(), 3500u);
}

// The first command posts another while the drain is under way. One call to runPendingCommands
// must run both, so the drain cannot stop at the number of commands it found at the start.
TEST(CommandRing, CommandsPostedDuringADrainRunInIt)
{
  VoiceManager vm;
  std::vector<int> log;
  vm.postCommand(makeCommand([&] {
    log.push_back(1);
    vm.postCommand(makeCommand([&] { log.push_back(2); }));
  }));
  vm.runPendingCommands();
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(CommandRing, DestroyingTheManagerFreesQueuedCommandsUnrun)
{
  // Declared outside the inner scope so that it is still there when the manager's destructor frees
  // the ten commands.
  Counter counter;
  {
    VoiceManager vm;
    for (int i = 0; i < 10; ++i)
      vm.postCommand(new CountingCommand(counter, nullptr, i));
  }
  EXPECT_EQ(counter.runs, 0);
  EXPECT_EQ(counter.destroyed, 10);
}

// Checks table cases first, then compares the closed form with a plain search over small values.
// The sub-block has to divide the host block, so that whole sub-blocks fill it exactly.
TEST(VoiceManager, ChoosesSubBlockNearestDivisor)
{
  struct Case {
    int hostBlock, request, expected;
  };
  // A tie goes to the larger divisor: for a block of 8 and a request of 3, both 2 and 4 are one
  // away and 4 is chosen. The whole block is taken only when the request reaches it, so 7 in a
  // block of 8 gives 4 although 8 is nearer. Requests below 1 count as 1.
  std::vector<Case> cases{{8, 3, 4},     {8, 5, 4},       {8, 6, 4},      {8, 7, 4},  {8, 8, 8},
                          {8, 100, 8},   {8, 0, 1},       {8, -5, 1},     {8, 1, 1},  {7, 2, 1},
                          {7, 6, 1},     {7, 7, 7},       {12, 5, 6},     {12, 9, 6}, {12, 8, 6},
                          {512, 64, 64}, {512, 100, 128}, {480, 100, 96}, {1, 5, 1},  {8, 2000000000, 8}};
  for (auto c : cases) {
    // A fresh manager for each case keeps the previous choice out of the next one.
    VoiceManager vm;
    vm.setHostBlockSize(c.hostBlock);
    vm.chooseChunkSize(c.request);
    EXPECT_EQ(vm.subBlockSize(), c.expected) << c.hostBlock << " " << c.request;
  }
  // Huge blocks and requests answer at once rather than walking candidates one by one.
  EXPECT_EQ(VoiceManager::chooseSubBlock(2147483646, 2000000000), 1073741823);
  // A prime has no divisor between 1 and itself, and the request is below the block, so only 1 is
  // left. In the line above, half the block is the largest divisor short of the whole.
  EXPECT_EQ(VoiceManager::chooseSubBlock(2147483647, 2000000000), 1); // a prime
  EXPECT_EQ(VoiceManager::chooseSubBlock(1 << 30, 2000000000), 1 << 30);
  // The closed form agrees with the candidate walk it replaces.
  auto walk = [](int b, int r) {
    // Moves one step up and one step down per round, trying the upper candidate first, which is
    // what settles ties upwards. For block 12 and request 9, `up` tries 9, 10 and 11 and then
    // stops at 12, while `down` tries 9, 8 and 7 and returns 6 in the fourth round.
    int up = std::max(r, 1), down = up;
    for (;;) {
      if (up < b) {
        if (b % up == 0)
          return up;
        ++up;
      }
      if (down > 0) {
        if (b % down == 0)
          return down;
        --down;
      }
      if (up >= b && down <= 0)
        return b;
    }
  };
  // Covers requests below 1, at the block length and beyond it for each block up to 96.
  for (int b = 1; b <= 96; ++b)
    for (int r = -2; r <= 100; ++r)
      ASSERT_EQ(VoiceManager::chooseSubBlock(b, r), walk(b, r)) << b << " " << r;
}

// A new host block makes the manager choose again: 16 does not divide 24, there is no divisor
// between 16 and 24, and the next one down is 12. A host block of 0 is raised to 1. The chosen
// length reaches the voices and the prototype alike.
TEST(VoiceManager, SubBlockFollowsHostBlockChanges)
{
  VoiceManager vm;
  vm.setVoiceCount(2);
  vm.setHostBlockSize(64);
  vm.chooseChunkSize(16);
  EXPECT_EQ(vm.voiceCircuit(0)->blockLength(), 16);
  EXPECT_EQ(vm.prototype()->blockLength(), 16);
  vm.setHostBlockSize(24);
  EXPECT_EQ(vm.subBlockSize(), 12);
  vm.setHostBlockSize(0);
  EXPECT_EQ(vm.hostBlockSize(), 1);
  EXPECT_EQ(vm.subBlockSize(), 1);
}

// Voice i of n gets the value (i + 1) / n, so voice 0 of 4 gets 0.25 and the last one gets 1.
// Counts are held between 1 and 16. A stamp of -1 marks a voice that has had no note since the
// rebuild.
TEST(VoiceManager, RebuildSetsVoiceIndexValuesAndClampsCount)
{
  VoiceManager vm;
  struct Case {
    int request, count;
    std::vector<double> values;
  };
  for (const auto& c : std::vector<Case>{{1, 1, {1.0}}, {4, 4, {0.25, 0.5, 0.75, 1.0}}, {0, 1, {1.0}}, {40, 16, {}}}) {
    vm.setVoiceCount(c.request);
    ASSERT_EQ(vm.voiceCount(), c.count);
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(vm.voiceCircuit(static_cast<int32_t>(i))->voiceIndexValue(), c.values[i]);
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(vm.noteStamp(i), -1);
  }
}

// Eight rising notes fill voices 0 to 7 in order, so voice 0 is both oldest and lowest and voice 7
// both newest and highest. The ninth note must then take over a voice. The unknown policy 42 picks
// the same voice as Oldest.
TEST(VoiceManager, NotesFillIdleVoicesThenStealByPolicy)
{
  struct Case {
    int policy;
    int stolen;
  };
  for (auto c : std::vector<Case>{{VoiceManager::Oldest, 0},
                                  {VoiceManager::Newest, 7},
                                  {VoiceManager::Highest, 7},
                                  {VoiceManager::Lowest, 0},
                                  {42, 0}}) {
    VoiceManager vm;
    buildProbeCircuit(vm);
    vm.setVoiceCount(8);
    vm.setStealPolicy(c.policy);
    for (int i = 0; i < 8; ++i) {
      vm.startNote(60 + i, 100);
      ASSERT_EQ(vm.lastStartedVoice(), i);
    }
    vm.startNote(80, 100);
    EXPECT_EQ(vm.lastStartedVoice(), c.stolen) << c.policy;
    EXPECT_EQ(vm.voiceCircuit(c.stolen)->note(), 80);
  }
}

TEST(VoiceManager, ReleasedVoicesGetOnePointAndTiesGoToTheFirstScanned)
{
  // "Oldest": a held voice two notes older than a released one beats it; one note older ties.
  struct Case {
    int releasedNote;
    int expected;
  };
  // With ages 3, 2 and 1 for voices 0 to 2 and one point for release, releasing 62 gives 3, 2, 2
  // and voice 0 wins outright. Releasing 61 gives 3, 3, 1, a tie that voice 0 takes because the
  // scan runs 2, 0, 1. Releasing 60 gives 4, 2, 1.
  for (auto c : std::vector<Case>{{62, 0}, {61, 0}, {60, 0}}) {
    VoiceManager vm;
    buildProbeCircuit(vm);
    vm.setVoiceCount(3);
    vm.startNote(60, 100); // voice 0, stamp 0
    vm.startNote(61, 100); // voice 1, stamp 1
    vm.startNote(62, 100); // voice 2, stamp 2
    vm.endNote(c.releasedNote);
    // Keep the released voice sounding: the probe stops when its key goes up, so hold it by hand.
    for (int v = 0; v < 3; ++v)
      if (!vm.voiceCircuit(v)->keyDown())
        vm.voiceCircuit(v)->unit(2)->noteOn(c.releasedNote, 1);
    vm.startNote(70, 100);
    EXPECT_EQ(vm.lastStartedVoice(), c.expected) << c.releasedNote;
  }
  {
    // Voice 1 released and exactly one note younger than held voice 0: tie, scan starts at the
    // last started voice (2), so voice 0 (scanned before 1) wins... unless the scan reaches 1 first.
    VoiceManager vm;
    buildProbeCircuit(vm);
    vm.setVoiceCount(2);
    vm.startNote(60, 100); // voice 0
    vm.startNote(61, 100); // voice 1, last started
    vm.endNote(61);
    // Restarts the probe directly, past the circuit, so that the voice goes on sounding with its
    // key up. An idle voice would simply be taken for the next note and no stealing would happen.
    vm.voiceCircuit(1)->unit(2)->noteOn(61, 1);
    // scores: voice 1 (scanned first) age 1 + 1 = 2; voice 0 age 2: tie, voice 1 wins.
    vm.startNote(70, 100);
    EXPECT_EQ(vm.lastStartedVoice(), 1);
  }
  {
    // "Highest": 60 held and 59 released tie at 60; the first scanned wins.
    VoiceManager vm;
    buildProbeCircuit(vm);
    vm.setVoiceCount(2);
    vm.setStealPolicy(VoiceManager::Highest);
    vm.startNote(59, 100); // voice 0
    vm.startNote(60, 100); // voice 1, last started: scanned first
    vm.endNote(59);
    vm.voiceCircuit(0)->unit(2)->noteOn(59, 1);
    vm.startNote(70, 100);
    EXPECT_EQ(vm.lastStartedVoice(), 1);
  }
}

// Two voices hold note 60, and one endNote has to release both while 61 goes on. The second
// endNote(60) finds no held key, yet voice 0's probe is expected to have counted both calls.
TEST(VoiceManager, EndNoteReleasesEveryVoiceHoldingIt)
{
  VoiceManager vm;
  buildProbeCircuit(vm);
  vm.setVoiceCount(4);
  vm.startNote(60, 100);
  vm.startNote(60, 90);
  vm.startNote(61, 90);
  EXPECT_EQ(vm.activeVoices(), (std::vector<int32_t>{0, 1, 2}));
  vm.endNote(60);
  EXPECT_EQ(vm.activeVoices(), (std::vector<int32_t>{2}));
  vm.endNote(60);
  auto* probe = static_cast<test::ProbeUnit*>(vm.voiceUnit(2, 0));
  EXPECT_EQ(probe->ends, 2);
}

// Two sounding voices at level 0.25 add up to 0.5, whatever the sub-block length. The outputs
// start at 9, so a render that added to the buffers or skipped them would show.
TEST(VoiceManager, RenderSumsSoundingVoicesInSubBlocks)
{
  for (int subBlock : {1, 4, 8}) {
    VoiceManager vm;
    buildProbeCircuit(vm, 0.25);
    vm.setVoiceCount(4);
    vm.setHostBlockSize(8);
    vm.chooseChunkSize(subBlock);
    std::vector<double> inL(8), inR(8, 0.0), outL(8, 9.0), outR(8, 9.0);
    for (int i = 0; i < 8; ++i)
      inL[static_cast<std::size_t>(i)] = i;

    vm.render(inL.data(), inR.data(), outL.data(), outR.data(), 8);
    EXPECT_EQ(outL, std::vector<double>(8, 0.0)) << "no voice sounds";

    // Nothing drains the queue by hand here; the flag can only become true if render runs the
    // pending commands itself.
    bool ran = false;
    vm.postCommand(makeCommand([&] { ran = true; }));
    vm.startNote(60, 100);
    vm.startNote(64, 100);
    vm.render(inL.data(), inR.data(), outL.data(), outR.data(), 8);
    EXPECT_TRUE(ran);
    EXPECT_EQ(outL, std::vector<double>(8, 0.5)) << subBlock;
    EXPECT_EQ(outR, std::vector<double>(8, 0.5));
  }
}

// With sub-blocks of 4 in a block of 8, the second one has to read and write from sample 4 on. The
// rising input would expose a repeated or shifted sub-block.
TEST(VoiceManager, ExternalInputsReachTheVoicesPerSubBlock)
{
  VoiceManager vm;
  Circuit* proto = vm.prototype();
  auto* p = new test::ProbeUnit("p");
  proto->insertUnitAt(p, 2);
  proto->link(0, 0, 2, 0);
  proto->link(2, 0, 1, 0);
  vm.setVoiceCount(1);
  vm.setHostBlockSize(8);
  vm.chooseChunkSize(4);
  vm.startNote(60, 100);
  std::vector<double> inL{1, 2, 3, 4, 5, 6, 7, 8}, inR(8, 0.0), outL(8), outR(8);
  vm.render(inL.data(), inR.data(), outL.data(), outR.data(), 8);
  EXPECT_EQ(outL, inL);
}

// Six frames split into one sub-block of 4 and a rest of 2. Afterwards the circuit and its unit
// must be back at length 4, ready for the next full sub-block.
TEST(VoiceManager, ShortBlocksStayInsideTheFrameCount)
{
  VoiceManager vm;
  Circuit* proto = vm.prototype();
  proto->insertUnitAt(new test::ProbeUnit("p"), 2);
  proto->link(0, 0, 2, 0);
  proto->link(2, 0, 1, 0);
  vm.setVoiceCount(1);
  vm.setHostBlockSize(8);
  vm.chooseChunkSize(4);
  vm.startNote(60, 100);
  // Six frames of a host block of eight; the buffers are exactly six long (ASan catches overreach).
  std::vector<double> inL{1, 2, 3, 4, 5, 6}, inR(6, 0.0), outL(6), outR(6);
  vm.render(inL.data(), inR.data(), outL.data(), outR.data(), 6);
  EXPECT_EQ(outL, inL);
  EXPECT_EQ(vm.voiceCircuit(0)->blockLength(), 4);
  EXPECT_EQ(vm.voiceCircuit(0)->unit(2)->blockLength(), 4);
}

// The voices exist before the values are sent, so the values have to reach running circuits, not
// just the prototype. Index -1 in the loop checks the prototype.
TEST(VoiceManager, TempoRateControllersAndBendReachVoicesAndPrototype)
{
  VoiceManager vm;
  buildProbeCircuit(vm);
  vm.setVoiceCount(2);
  vm.setTempo(133.0);
  vm.setSampleRate(48000.0);
  vm.sendControlChange(1, 0.25);
  vm.sendPitchBend(0.5);
  for (int v : {-1, 0, 1}) {
    auto* probe = static_cast<test::ProbeUnit*>(vm.voiceUnit(2, v));
    EXPECT_EQ(probe->tempo(), 133.0);
    EXPECT_EQ(probe->sampleRate(), 48000.0);
    EXPECT_EQ(probe->lastControl, 1);
    EXPECT_EQ(probe->lastControlValue, 0.25);
    EXPECT_EQ(probe->lastBend, 0.5);
  }
}

// The new prototype has its unit under id 4, so finding that id in all three voices and in the
// prototype shows that the old circuits are gone, while the voice count stays at 3.
TEST(VoiceManager, SetPrototypeRebuildsVoicesWithTheSameCount)
{
  VoiceManager vm;
  vm.setVoiceCount(3);
  vm.startNote(60, 100);
  Circuit loaded("loaded");
  loaded.insertUnitAt(new test::RampUnit("r"), 4);
  loaded.link(4, 0, 1, 0);
  vm.setPrototype(loaded);
  EXPECT_EQ(vm.voiceCount(), 3);
  EXPECT_EQ(vm.lastStartedVoice(), 0);
  for (int v = -1; v < 3; ++v) {
    ASSERT_NE(vm.voiceUnit(4, v), nullptr);
    EXPECT_EQ(vm.voiceCircuit(v)->connections().size(), 1u);
  }
}

namespace {
/// Emits NaN on its first block after a state clear, then 1.
class BrokenUnit : public Unit {
public:
  explicit BrokenUnit(const std::string& name) : Unit(name) { defineOutput("out"); }
  void clearState() override { ++clears; }
  std::string className() const override { return "BrokenUnit"; }
  Unit* makeInstance() const override { return new BrokenUnit(name()); }
  // Makes the voices count as sounding without a note, so render includes both of them from the
  // start.
  bool isSounding() const override { return true; }
  void processBlock() override
  {
    const double v = broken ? std::nan("") : 1.0;
    for (m_sampleIndex = 0; m_sampleIndex < blockLength(); ++m_sampleIndex)
      setOutputSample(0, m_sampleIndex, v);
  }
  // Set by hand from the test. clearState only counts its calls and leaves this flag alone, so the
  // unit gives NaN for as long as the flag is true.
  bool broken = false;
  int clears = 0;
};
} // namespace

TEST(VoiceManager, NonFiniteVoicesAreDroppedAndRestarted)
{
  VoiceManager vm;
  vm.prototype()->insertUnitAt(new BrokenUnit("b"), 2);
  vm.prototype()->link(2, 0, 1, 0);
  vm.setVoiceCount(2);
  vm.setHostBlockSize(4);
  auto* first = static_cast<BrokenUnit*>(vm.voiceUnit(2, 0));
  first->broken = true;
  // Read after the setup, which may clear state itself, so that only a clear caused by render
  // counts.
  const int clearsBefore = first->clears;
  std::vector<double> in(4, 0.0), outL(4), outR(4);
  vm.render(in.data(), in.data(), outL.data(), outR.data(), 4);
  // NaN plus 1 is NaN, so an output of exactly 1 shows that the broken voice was left out of the
  // sum.
  EXPECT_EQ(outL, std::vector<double>(4, 1.0)) << "the healthy voice still sounds";
  EXPECT_GT(first->clears, clearsBefore);
}

// The first lambda holds a unique_ptr and cannot be copied, so makeCommand has to move it in; a
// count of 1 shows that the held object was freed exactly once. In the second part a command
// throws, and the drain must absorb that and go on to the next one.
TEST(CommandRing, CommandsOwnMoveOnlyCapturesAndFailuresDoNotStopTheDrain)
{
  Counter counter;
  {
    VoiceManager vm;
    auto owned = std::make_unique<CountingCommand>(counter, nullptr, 0);
    vm.postCommand(makeCommand([held = std::move(owned)] {})); // destroyed unrun with the manager
  }
  EXPECT_EQ(counter.destroyed, 1);
  VoiceManager vm;
  std::vector<int> log;
  vm.postCommand(makeCommand([] { throw std::runtime_error("bad edit"); }));
  vm.postCommand(makeCommand([&] { log.push_back(2); }));
  vm.runPendingCommands();
  EXPECT_EQ(log, std::vector<int>{2});
}
