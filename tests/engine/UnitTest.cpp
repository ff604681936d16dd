/*
 * Checks the fixed-size table of named entries and the unit base class built around ports and
 * parameters. Small probe units count notifications and emit known samples, so attaching,
 * resizing, copying and processing can be observed from outside. Refused definitions report -1 or
 * false rather than throwing, and the tests rely on that.
 */
#include <gtest/gtest.h>

#include "engine/Circuit.h"
#include "engine/FixedNamedTable.h"
#include "engine/Unit.h"
#include "tests/engine/TestUnits.h"

using namespace syn;

TEST(FixedNamedTable, IdsStaySortedWithFreeEntriesLast)
{
  FixedNamedTable<int, 16> table;
  EXPECT_TRUE(table.add(5, 50, "five"));
  EXPECT_TRUE(table.add(2, 20, "two"));
  std::array<int32_t, 16> expected;
  expected.fill(-1);
  expected[0] = 2;
  expected[1] = 5;
  EXPECT_EQ(table.ids(), expected);
  EXPECT_EQ(table.size(), 2);

  // One id below the range, one past the last slot and one already taken.
  for (int32_t bad : {-1, 16, 5})
    EXPECT_FALSE(table.add(bad, 0)) << bad;
  // indexOf returns the id, not the place in the sorted list: "two" stands first but gives 2. A
  // prefix such as "tw" does not match.
  EXPECT_EQ(table.indexOf("two"), 2);
  EXPECT_EQ(table.indexOf("tw"), -1);
  EXPECT_EQ(table.indexOf("absent"), -1);

  EXPECT_TRUE(table.remove(2));
  EXPECT_EQ(table.idAt(0), 5);
  EXPECT_EQ(table.idAt(1), -1);
  // firstFree gives the lowest unused id, which is 0 although the list still holds 5.
  EXPECT_EQ(table.firstFree(), 0);
}

TEST(Unit, DefinitionsRefuseFullTablesDuplicatesAndBadIds)
{
  test::SinkUnit u("u"); // one input "in"
  // Ids are handed out from 0 upward until all 16 places are used; one more definition gives -1.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(u.defineParameter(ParameterRecord("p" + std::to_string(i), 0.0, 1.0, 0.0)), i);
  EXPECT_EQ(u.defineParameter(ParameterRecord("p16", 0.0, 1.0, 0.0)), -1);
  EXPECT_EQ(u.numParams(), 16);

  EXPECT_EQ(u.defineInput("in", 1.0), -1); // name taken
  EXPECT_FALSE(u.defineInput(-1, "x", 0.0));
  EXPECT_FALSE(u.defineInput(8, "x", 0.0));
  // Starts at 1 because the unit's own "in" already holds id 0. The refusals above must have used
  // up no id.
  for (int i = 1; i < 8; ++i)
    EXPECT_EQ(u.defineInput("in" + std::to_string(i), 0.0), i);
  EXPECT_EQ(u.defineInput("in8", 0.0), -1);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(u.defineOutput("o" + std::to_string(i)), i);
  EXPECT_EQ(u.defineOutput("o8"), -1);
  EXPECT_EQ(u.numInputs(), 8);
  EXPECT_EQ(u.numOutputs(), 8);
  // A defined parameter knows its id and its unit.
  EXPECT_EQ(u.param(3).id(), 3);
  EXPECT_EQ(u.param(3).listener(), &u);
}

TEST(Unit, InputsReadSourceOrDefault)
{
  test::ProbeUnit u("u");
  u.resizeBlock(3);
  OutputPort port;
  port.samples = {1.0, 2.0, 3.0};
  u.connectInput(0, &port);
  EXPECT_EQ(u.inputSample(0, 2), 3.0);
  EXPECT_TRUE(u.disconnectInput(0));
  EXPECT_EQ(u.detaches, 1);
  EXPECT_EQ(u.inputSample(0, 2), 0.0);
  // Disconnecting an input that has no source returns false and sends no second notification.
  EXPECT_FALSE(u.disconnectInput(0));
  EXPECT_EQ(u.detaches, 1);
}

TEST(Unit, ResizeKeepsLeadingSamples)
{
  test::RampUnit u("r");
  u.resizeBlock(4);
  u.processBlock();
  u.resizeBlock(8);
  const auto& s = u.outputPort(0).samples;
  // Growing keeps the old samples in front and fills the rest with zeros; shrinking cuts from the
  // end.
  EXPECT_EQ(s, (std::vector<double>{1, 2, 3, 4, 0, 0, 0, 0}));
  u.resizeBlock(4);
  EXPECT_EQ(u.outputPort(0).samples, (std::vector<double>{1, 2, 3, 4}));
}

TEST(Unit, DuplicatePassesValuesThroughText)
{
  test::ProbeUnit u("orig");
  u.param(0).setValue(1.23456789);
  std::unique_ptr<Unit> copy(u.duplicate());
  EXPECT_EQ(copy->name(), "orig");
  // The parameter has precision 0, so its text carries six significant digits, "1.23457". Parsing
  // that in the copy also sets precision 5, while 4.0 travels as "4" and leaves 0.
  EXPECT_EQ(copy->param(0).value(), 1.23457);
  EXPECT_EQ(copy->param(0).precision(), 5);

  u.param(0).setValue(4.0);
  u.setSampleRate(48000.0);
  u.setTempo(90.0);
  u.noteOn(61, 99);
  std::unique_ptr<Unit> second(u.duplicate());
  EXPECT_EQ(second->param(0).value(), 4.0);
  EXPECT_EQ(second->param(0).precision(), 0);
  EXPECT_EQ(second->sampleRate(), 48000.0);
  EXPECT_EQ(second->tempo(), 90.0);
  EXPECT_EQ(second->note(), 61);
  EXPECT_EQ(second->velocity(), 99);
  EXPECT_TRUE(second->keyDown());
}

TEST(Unit, ClassIdsAreFnv1aOfClassNames)
{
  InputUnit in("in");
  OutputUnit out("out");
  Circuit c("c");
  // These fixed hashes pin the ids to the class names: renaming a class or altering the hash fails
  // here.
  EXPECT_EQ(classIdOf(in), 0xc3184e0b54b93211ULL);
  EXPECT_EQ(classIdOf(out), 0x6f24ed45451eda4aULL);
  EXPECT_EQ(classIdOf(c), 0x1d25f5609df38374ULL);
  EXPECT_EQ(staticClassId<Circuit>(), classIdOf(c));
  EXPECT_EQ(fnv1a64("SummerUnit"), 0xbccddf95a9cd38daULL);
  EXPECT_EQ(fnv1a64("GainUnit"), 0xf61075a403b29fe8ULL);
}

TEST(Unit, PassthroughCopiesSourcesAndDefaults)
{
  InputUnit p("p");
  p.defineInput("a", 0.0);
  p.defineInput("b", 0.5);
  p.defineOutput("a");
  p.defineOutput("b");
  p.resizeBlock(3);
  OutputPort src;
  src.samples = {7.0, 8.0, 9.0};
  p.connectInput(0, &src);
  p.processBlock();
  EXPECT_EQ(p.outputPort(0).samples, (std::vector<double>{7, 8, 9}));
  // An input without a source fills the whole block of its output with the default.
  EXPECT_EQ(p.outputPort(1).samples, (std::vector<double>{0.5, 0.5, 0.5}));
}
