/*
 * Checks a circuit of linked units by inserting, linking, processing, copying and deleting. Ids 0
 * and 1 belong to the circuit's own edge units; the tests add others from id 2 up and join them
 * with link(from unit, output, to unit, input). They then look at the processing order, the
 * probes' call counts or the output samples. Accepted units are created with new and left to the
 * circuit, while those meant to be refused live on the stack.
 */
#include <gtest/gtest.h>

#include "engine/Circuit.h"
#include "tests/engine/TestUnits.h"

using namespace syn;
using test::ProbeUnit;
using test::RampUnit;
using test::SinkUnit;

namespace {
std::vector<Unit*> orderOf(const Circuit& c)
{
  std::vector<Unit*> order;
  // The order is read as an array ended by a null pointer; without that end mark the loop would
  // run past it.
  for (Unit* const* u = c.processingOrder().data(); *u; ++u)
    order.push_back(*u);
  return order;
}
} // namespace

TEST(Circuit, NewCircuitHasItsEdgeUnitsAndNothingRuns)
{
  Circuit c("main");
  EXPECT_EQ(c.units().size(), 2);
  EXPECT_EQ(c.unit(0)->name(), "inputs");
  EXPECT_EQ(c.unit(1)->name(), "outputs");
  EXPECT_EQ(c.inputUnitId(), 0);
  EXPECT_EQ(c.outputUnitId(), 1);
  EXPECT_EQ(c.inputs().nameOf(0), "left in");
  EXPECT_EQ(c.inputs().nameOf(1), "right in");
  EXPECT_EQ(c.outputs().nameOf(0), "left out");
  EXPECT_EQ(c.outputs().nameOf(1), "right out");
  EXPECT_TRUE(c.connections().empty());
  EXPECT_TRUE(orderOf(c).empty());
  c.noteOn(60, 100);
  EXPECT_FALSE(c.isSounding());
}

TEST(Circuit, DirectLinkPassesExternalInputThrough)
{
  Circuit c("main");
  // Set before processing so that the block matches the four samples of the source. The second
  // output has no link and must read as silence.
  c.resizeBlock(4);
  ASSERT_TRUE(c.link(0, 0, 1, 0));
  EXPECT_EQ(orderOf(c), (std::vector<Unit*>{c.unit(0), c.unit(1)}));
  OutputPort src;
  src.samples = {0.1, 0.2, 0.3, 0.4};
  c.connectInput(0, &src);
  c.processBlock();
  EXPECT_EQ(c.outputPort(0).samples, src.samples);
  EXPECT_EQ(c.outputPort(1).samples, (std::vector<double>(4, 0.0)));
}

TEST(Circuit, InsertGivesTheUnitTheCircuitsEnvironment)
{
  Circuit c("main");
  c.setSampleRate(48000.0);
  c.setTempo(140.0);
  c.resizeBlock(16);
  // The key is already down when the unit arrives. It takes over note 70 and the held state, but
  // starts stays 0 because no note start is replayed.
  c.noteOn(70, 90);
  auto* p = new ProbeUnit("p");
  EXPECT_EQ(c.insertUnit(p), 2);
  EXPECT_EQ(p->parent(), &c);
  EXPECT_EQ(p->sampleRate(), 48000.0);
  EXPECT_EQ(p->tempo(), 140.0);
  EXPECT_EQ(p->blockLength(), 16);
  EXPECT_EQ(p->note(), 70);
  EXPECT_TRUE(p->keyDown());
  EXPECT_EQ(p->starts, 0);
  EXPECT_EQ(p->paramIds, std::vector<int32_t>{0});
  ProbeUnit refused("x");
  EXPECT_FALSE(c.insertUnitAt(&refused, 2));
  EXPECT_EQ(refused.parent(), nullptr);
}

// Ids run from 0 to 127. The edge units hold 0 and 1, so 126 more fit before insertUnit returns
// -1.
TEST(Circuit, InsertRefusesBadIdsAndFullTables)
{
  Circuit c("main");
  ProbeUnit stray("stray");
  EXPECT_FALSE(c.insertUnitAt(&stray, -1));
  EXPECT_FALSE(c.insertUnitAt(&stray, 128));
  EXPECT_FALSE(c.insertUnitAt(&stray, 1));
  for (int i = 2; i < 128; ++i)
    ASSERT_EQ(c.insertUnit(new RampUnit("r")), i);
  EXPECT_EQ(c.insertUnit(&stray), -1);
  EXPECT_EQ(c.units().size(), 128);
}

TEST(Circuit, OrderRunsProducersFirstAndSkipsUnlinkedUnits)
{
  Circuit c("main");
  auto* ramp = new RampUnit("ramp");
  auto* idle = new RampUnit("idle");
  auto* scope = new SinkUnit("scope");
  c.insertUnitAt(ramp, 2);
  c.insertUnitAt(idle, 3);
  c.insertUnitAt(scope, 4);
  ASSERT_TRUE(c.link(2, 0, 4, 0)); // oscillator into an output-less unit: the sink is a root
  EXPECT_EQ(orderOf(c), (std::vector<Unit*>{ramp, scope}));
  c.processBlock();
  EXPECT_EQ(scope->blocks, 1);
  EXPECT_EQ(idle->outputSample(0, 0), 0.0);
}

// Neither unit of the loop leads to a root, so both rest until a is linked to the outputs; b then
// runs as well, since it feeds a. Each runs once per block despite the loop.
TEST(Circuit, FeedbackLoopsRunOnlyWhenTheyReachARoot)
{
  Circuit c("main");
  auto* a = new ProbeUnit("a");
  auto* b = new ProbeUnit("b");
  c.insertUnitAt(a, 2);
  c.insertUnitAt(b, 3);
  c.link(2, 0, 3, 0);
  c.link(3, 0, 2, 0);
  EXPECT_TRUE(orderOf(c).empty());
  c.link(2, 0, 1, 0);
  EXPECT_EQ(orderOf(c).size(), 3u);
  c.processBlock();
  c.processBlock();
  EXPECT_EQ(a->blocks, 2);
  EXPECT_EQ(b->blocks, 2);
}

// An input holds a single source, so the second link takes the place of the first. The probe hears
// two attaches and no detach.
TEST(Circuit, RelinkReplacesTheRecordWithoutDetach)
{
  Circuit c("main");
  auto* a = new RampUnit("a");
  auto* b = new RampUnit("b");
  auto* p = new ProbeUnit("p");
  c.insertUnitAt(a, 2);
  c.insertUnitAt(b, 3);
  c.insertUnitAt(p, 4);
  c.link(2, 0, 4, 0);
  c.link(3, 0, 4, 0);
  ASSERT_EQ(c.connections().size(), 1u);
  EXPECT_EQ(c.connections()[0].fromUnit, 3);
  EXPECT_EQ(p->attaches, 2);
  EXPECT_EQ(p->detaches, 0);
  EXPECT_EQ(p->inputSource(0), &b->outputPort(0));
}

TEST(Circuit, LinkAndUnlinkRefuseWhatDoesNotExist)
{
  Circuit c("main");
  auto* p = new ProbeUnit("p");
  auto* r = new RampUnit("r");
  c.insertUnitAt(p, 2);
  c.insertUnitAt(r, 3);
  // The rows name a missing output, missing inputs, unknown units and a negative id, around the
  // ramp at 3 and the probe at 2.
  struct Case {
    int fu, fp, tu, tp;
  };
  for (auto k : std::vector<Case>{{3, 1, 2, 0}, {3, 0, 2, 2}, {9, 0, 2, 0}, {3, 0, 9, 0}, {-1, 0, 2, 0}, {3, 0, 2, 8}})
    EXPECT_FALSE(c.link(k.fu, k.fp, k.tu, k.tp)) << k.fu << k.fp << k.tu << k.tp;

  ASSERT_TRUE(c.link(3, 0, 2, 0));
  // Naming a source other than the real one changes nothing.
  EXPECT_FALSE(c.unlink(0, 0, 2, 0));
  EXPECT_EQ(c.connections().size(), 1u);
  EXPECT_EQ(p->inputSource(0), &r->outputPort(0));
  EXPECT_EQ(p->detaches, 0);
  EXPECT_TRUE(c.unlink(3, 0, 2, 0));
  EXPECT_TRUE(c.connections().empty());
  EXPECT_EQ(p->inputSource(0), nullptr);
  EXPECT_EQ(p->detaches, 1);
  EXPECT_FALSE(c.unlink(3, 0, 2, 0));
}

TEST(Circuit, DeleteUnitRemovesItsConnections)
{
  Circuit c("main");
  auto* r = new RampUnit("r");
  auto* p = new ProbeUnit("p");
  c.insertUnitAt(r, 2);
  c.insertUnitAt(p, 3);
  c.link(2, 0, 3, 0);
  c.link(2, 0, 3, 1);
  c.link(3, 0, 1, 0);
  c.link(0, 0, 1, 1);
  EXPECT_FALSE(c.deleteUnit(0));
  EXPECT_FALSE(c.deleteUnit(1));
  EXPECT_FALSE(c.deleteUnit(7));
  // Four links exist before this. Removing the ramp takes its two links into p along, removing p
  // takes one more, and the direct link between the edge units remains.
  EXPECT_TRUE(c.deleteUnit(2));
  EXPECT_EQ(c.connections().size(), 2u);
  EXPECT_EQ(p->inputSource(0), nullptr);
  EXPECT_EQ(p->inputSource(1), nullptr);
  EXPECT_TRUE(c.deleteUnit(p));
  ASSERT_EQ(c.connections().size(), 1u);
  EXPECT_EQ(orderOf(c).size(), 2u);
  EXPECT_EQ(c.units().size(), 2);
}

TEST(Circuit, UnitThatStopsRunningReadsZero)
{
  Circuit c("main");
  c.resizeBlock(2);
  auto* r = new RampUnit("r");
  c.insertUnitAt(r, 2);
  c.link(2, 0, 1, 0);
  c.processBlock();
  EXPECT_EQ(c.outputPort(0).samples, (std::vector<double>{1, 2}));
  // The ramp's buffer still holds 1, 2 from the last block. Once the ramp drops out of the order
  // the buffer must be zeroed, or later readers would see stale samples.
  c.unlink(2, 0, 1, 0);
  c.link(2, 0, 1, 1); // runs again at once into the other side
  c.unlink(2, 0, 1, 1);
  c.processBlock();
  EXPECT_EQ(r->outputPort(0).samples, (std::vector<double>{0, 0}));
  EXPECT_EQ(c.outputPort(0).samples, (std::vector<double>{0, 0}));
  EXPECT_EQ(c.outputPort(1).samples, (std::vector<double>{0, 0}));
}

TEST(Circuit, CopyKeepsIdsConnectionsValuesAndSound)
{
  Circuit c("voice");
  c.resizeBlock(4);
  auto* r = new RampUnit("r");
  auto* p = new ProbeUnit("p");
  c.insertUnitAt(r, 5);
  c.insertUnitAt(p, 9);
  p->param(0).setValue(0.123456789);
  c.link(5, 0, 9, 0);
  c.link(9, 0, 1, 0);
  c.link(0, 1, 1, 1);
  c.setVoiceIndexValue(0.5);

  Circuit copy(c);
  EXPECT_EQ(copy.name(), "voice");
  EXPECT_EQ(copy.voiceIndexValue(), 0.0);
  EXPECT_EQ(copy.blockLength(), 4);
  ASSERT_EQ(copy.connections().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(copy.connections()[i] == c.connections()[i]);
  ASSERT_NE(copy.unit(9), nullptr);
  EXPECT_EQ(copy.unit(9)->className(), "ProbeUnit");
  // The copy holds the value rounded to six decimals, so its fourth sample is exactly 4 +
  // 0.123457, while the original's differs by about 2e-7.
  EXPECT_EQ(copy.unit(9)->param(0).value(), 0.123457);
  EXPECT_EQ(copy.unit(9)->parent(), &copy);

  c.processBlock();
  copy.processBlock();
  EXPECT_EQ(copy.outputPort(0).samples[3], 4.0 + 0.123457);
  EXPECT_NEAR(c.outputPort(0).samples[3], copy.outputPort(0).samples[3], 1e-6);
}

TEST(Circuit, AssignmentEndsWithExactlyTheSourceConnections)
{
  Circuit target("t");
  target.insertUnitAt(new RampUnit("old"), 2);
  target.link(2, 0, 1, 0);
  target.link(0, 0, 1, 1); // direct inputs-to-outputs link
  Circuit source("s");
  source.insertUnitAt(new ProbeUnit("p"), 3);
  source.link(0, 0, 3, 0);

  // Deleting the old units would not remove the direct link, as both its ends are edge units,
  // which cannot be deleted; it has to go separately.
  target = source;
  EXPECT_EQ(target.name(), "s");
  EXPECT_EQ(target.unit(2), nullptr);
  ASSERT_NE(target.unit(3), nullptr);
  ASSERT_EQ(target.connections().size(), 1u);
  EXPECT_TRUE(target.connections()[0] == source.connections()[0]);
  EXPECT_EQ(target.outputUnit()->inputSource(1), nullptr);

  Circuit& same = target;
  // If this were not handled, clearing the target would also clear what is to be copied.
  target = same; // self-assignment changes nothing
  EXPECT_EQ(target.connections().size(), 1u);
}

TEST(Circuit, EventsReachEveryUnit)
{
  Circuit c("main");
  auto* p = new ProbeUnit("p");
  c.insertUnitAt(p, 2);
  c.setSampleRate(96000.0);
  c.setTempo(100.0);
  c.noteOn(64, 80);
  c.controlChanged(7, 0.5);
  c.pitchBendChanged(-1.0);
  // Ends the key press but leaves the note number and velocity in place.
  c.noteOff();
  EXPECT_EQ(p->sampleRate(), 96000.0);
  EXPECT_EQ(p->tempo(), 100.0);
  EXPECT_EQ(p->note(), 64);
  EXPECT_EQ(p->velocity(), 80);
  EXPECT_EQ(p->starts, 1);
  EXPECT_EQ(p->ends, 1);
  EXPECT_FALSE(p->keyDown());
  EXPECT_EQ(p->lastControl, 7);
  EXPECT_EQ(p->lastControlValue, 0.5);
  EXPECT_EQ(p->lastBend, -1.0);
  EXPECT_GE(p->clears, 2);
}
