/*
 * Checks the arithmetic units by feeding known samples and comparing each output sample with a
 * value worked out in the test. The rendering tests set a unit's parameters by numeric id and pass
 * rows of inputs and expected outputs to expectRows, which repeats the run for each block length.
 * Those ids are the positions listed in DefinitionsKeepTheirIds, so reordering a unit's parameters
 * breaks both. The last test drives a unit directly, because it changes connections between
 * blocks.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/units/ArithmeticUnits.h"
#include "tests/engine/UnitTestUtil.h"
#include "tests/support/BlockLengths.h"

using namespace syn;
using syn::test::renderOutput;
using syn::test::SignalSource;

namespace {

using testsupport::kBlockLengths;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

/// One sample: the values of the fed inputs and the expected value of every output, by id.
struct Row {
  std::vector<double> in;
  std::vector<double> out;
};

/// Feeds the inputs with a stream that cycles through the rows, so neighbouring samples differ,
/// renders every output over each block length and checks each sample against its row.
void expectRows(Unit& unit, const std::vector<int>& inputIds, const std::vector<Row>& rows, double tolerance = 0.0)
{
  // Rows must not be empty, since count divides the sample index. With 4 rows, total is 77 and
  // sample 9 uses row 1.
  const int count = static_cast<int>(rows.size());
  const int total = 3 * count + 65; // spans several blocks of every length
  for (int blockLength : kBlockLengths) {
    // Heap objects, so that the raw pointers in inputs stay valid while the vector grows; they
    // must outlive the renderOutput calls below.
    std::vector<std::unique_ptr<SignalSource>> sources;
    std::vector<std::pair<int, SignalSource*>> inputs;
    for (std::size_t k = 0; k < inputIds.size(); ++k) {
      sources.push_back(std::make_unique<SignalSource>([&rows, count, k](int n) { return rows[n % count].in[k]; }));
      inputs.emplace_back(inputIds[k], sources.back().get());
    }
    for (int out = 0; out < unit.numOutputs(); ++out) {
      const std::vector<double> samples = renderOutput(unit, out, total, blockLength, inputs);
      for (int n = 0; n < total; ++n) {
        const double expected = rows[n % count].out[out];
        const std::string where = "block " + std::to_string(blockLength) + ", output " + std::to_string(out) +
                                  ", row " + std::to_string(n % count);
        // NaN needs its own branch because it is unequal to itself. Infinity is compared exactly
        // because the difference of two infinities is NaN and says nothing about distance. A
        // tolerance of 0 asks for exact equality.
        if (std::isnan(expected))
          EXPECT_TRUE(std::isnan(samples[n])) << where << ": " << samples[n];
        else if (tolerance == 0.0 || std::isinf(expected))
          EXPECT_EQ(samples[n], expected) << where;
        else
          EXPECT_NEAR(samples[n], expected, tolerance) << where;
      }
    }
  }
}

/// A value for input k of row r that differs between inputs and rows and has both signs.
double varied(int r, int k) { return 0.25 * (r + 1) * (k % 2 ? -1.0 : 1.0) + 0.125 * k; }

} // namespace

TEST(ArithmeticUnits, DefinitionsKeepTheirIds)
{
  struct Param {
    std::string name;
    int dataType;
    double defaultValue, min, max;
    int precision;
    bool sliderHidden;
  };
  struct Input {
    std::string name;
    double defaultValue;
  };
  // Positions in these vectors double as ids: params[0] describes parameter 0, and likewise for
  // inputs and outputs.
  struct Case {
    // Shared, because building a vector from a braced list copies its elements and a unique_ptr
    // cannot be copied.
    std::shared_ptr<Unit> unit;
    std::string className;
    std::vector<Param> params;
    std::vector<Input> inputs;
    std::vector<std::string> outputs;
  };
  const double big = 1000000.0;
  const int D = ParameterRecord::Double;
  auto numbered = [](double defaultValue) {
    std::vector<Input> inputs;
    for (int i = 0; i < 8; ++i)
      inputs.push_back({std::to_string(i), defaultValue});
    return inputs;
  };
  const std::vector<Case> cases{
      {std::make_shared<SummerUnit>("s"), "SummerUnit", {{"bias", D, 0, -big, big, 2, true}}, numbered(0), {"out"}},
      {std::make_shared<GainUnit>("g"), "GainUnit", {{"gain", D, 1, -big, big, 2, true}}, numbered(1), {"out"}},
      {std::make_shared<ConstantUnit>("c"), "ConstantUnit", {{"out", D, 0, -big, big, 2, true}}, {}, {"out"}},
      {std::make_shared<LerpUnit>("l"),
       "LerpUnit",
       {{"min in", D, 0, -big, big, 2, true},
        {"max in", D, 1, -big, big, 2, true},
        {"min out", D, 0, -big, big, 2, true},
        {"max out", D, 1, -big, big, 2, true},
        {"clip", ParameterRecord::Bool, 0, 0, 1, 0, false}},
       {{"in", 0}},
       {"out"}},
      {std::make_shared<RectifierUnit>("r"),
       "RectifierUnit",
       {{"type", ParameterRecord::Enum, 0, 0, 1, 0, false}},
       {{"in", 0}},
       {"out"}},
      {std::make_shared<QuantizerUnit>("q"),
       "QuantizerUnit",
       {{"step", D, 1, 0, big, 2, true}},
       {{"in", 0}, {"step", 0}},
       {"out"}},
      {std::make_shared<PanningUnit>("p"),
       "PanningUnit",
       {{"bal1", D, 0, -1, 1, 2, false}, {"bal2", D, 0, -1, 1, 2, false}},
       {{"in1", 0}, {"in2", 0}, {"bal1", 0}, {"bal2", 0}},
       {"out1", "out2"}},
      {std::make_shared<SwitchUnit>("w"), "SwitchUnit", {}, {{"in", 0}, {"cmp", 0}}, {">", "<="}},
      {std::make_shared<TanhUnit>("t"), "TanhUnit", {{"sat", D, 1, 1, 10, 2, false}}, {{"in", 0}}, {"out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    Unit& unit = *c.unit;
    EXPECT_EQ(unit.className(), c.className);
    // Asserted before the loop because the expected vector is indexed by id; a unit with more
    // parameters would read past its end.
    ASSERT_EQ(unit.numParams(), static_cast<int>(c.params.size()));
    for (int id = 0; id < unit.numParams(); ++id) {
      const Param& want = c.params[static_cast<std::size_t>(id)];
      const ParameterRecord& p = unit.param(id);
      EXPECT_EQ(unit.parameters().nameOf(id), want.name);
      EXPECT_EQ(p.name(), want.name);
      EXPECT_EQ(p.id(), id);
      EXPECT_EQ(p.dataType(), want.dataType) << want.name;
      EXPECT_EQ(p.value(), want.defaultValue) << want.name;
      EXPECT_EQ(p.defaultValue(), want.defaultValue) << want.name;
      EXPECT_EQ(p.min(), want.min) << want.name;
      EXPECT_EQ(p.max(), want.max) << want.name;
      EXPECT_EQ(p.precision(), want.precision) << want.name;
      EXPECT_EQ(p.sliderHidden(), want.sliderHidden) << want.name;
      EXPECT_EQ(p.unitType(), ParameterRecord::None) << want.name;
      EXPECT_EQ(p.skew(), 1.0) << want.name;
      EXPECT_TRUE(p.visible()) << want.name;
    }
    ASSERT_EQ(unit.numInputs(), static_cast<int>(c.inputs.size()));
    for (int id = 0; id < unit.numInputs(); ++id) {
      EXPECT_EQ(unit.inputs().nameOf(id), c.inputs[static_cast<std::size_t>(id)].name);
      EXPECT_EQ(unit.inputs()[id].defaultValue, c.inputs[static_cast<std::size_t>(id)].defaultValue);
    }
    ASSERT_EQ(unit.numOutputs(), static_cast<int>(c.outputs.size()));
    for (int id = 0; id < unit.numOutputs(); ++id)
      EXPECT_EQ(unit.outputs().nameOf(id), c.outputs[static_cast<std::size_t>(id)]);

    std::unique_ptr<Unit> copy(unit.makeInstance());
    EXPECT_EQ(copy->className(), c.className);
    EXPECT_EQ(copy->name(), unit.name());
  }

  // The order of the texts fixes which number selects which mode: "half" carries 1, which
  // RectifierFullAndHalf relies on when it sets the parameter by number.
  const RectifierUnit rect("r");
  ASSERT_EQ(rect.param(0).displayTexts().size(), 2u);
  EXPECT_EQ(rect.param(0).displayTexts()[0].text, "full");
  EXPECT_EQ(rect.param(0).displayTexts()[1].text, "half");
  EXPECT_EQ(rect.param(0).displayTexts()[1].value, 1.0);
}

TEST(ArithmeticUnits, ClassIdsTheEditorLooksFor)
{
  // Written out as literals so that a change in how ids are computed shows here. Comparing the two
  // functions only with each other would miss a change that hits both.
  EXPECT_EQ(classIdOf(SummerUnit("s")), 0xbccddf95a9cd38daULL);
  EXPECT_EQ(classIdOf(GainUnit("g")), 0xf61075a403b29fe8ULL);
  EXPECT_EQ(staticClassId<SummerUnit>(), 0xbccddf95a9cd38daULL);
  EXPECT_EQ(staticClassId<GainUnit>(), 0xf61075a403b29fe8ULL);
}

// The sum is the bias plus the connected inputs, the gain its parameter times them; with nothing
// connected the parameter comes out alone. For a bias of 2.5 and inputs 0 and 5, row 0 gives 2.5 +
// 0.25 + 0.375 = 3.125.
TEST(ArithmeticUnits, SumAndGainUseOnlyConnectedInputs)
{
  struct Case {
    bool gain;
    double param;
    std::vector<int> connected;
  };
  for (const Case& c : std::vector<Case>{{false, 0.0, {}},
                                         {false, 2.5, {}},
                                         {false, 2.5, {0, 5}},
                                         {false, -1.0, {0, 1, 2, 3, 4, 5, 6, 7}},
                                         {true, 1.0, {}},
                                         {true, -3.0, {}},
                                         {true, 1.0, {2, 7}},
                                         {true, 0.5, {0, 1, 2, 3, 4, 5, 6, 7}}}) {
    SCOPED_TRACE(std::string(c.gain ? "gain " : "sum ") + std::to_string(c.param) + " over " +
                 std::to_string(c.connected.size()) + " inputs");
    std::unique_ptr<Unit> unit;
    if (c.gain)
      unit = std::make_unique<GainUnit>("g");
    else
      unit = std::make_unique<SummerUnit>("s");
    unit->param(0).setValue(c.param);
    std::vector<Row> rows;
    for (int r = 0; r < 5; ++r) {
      Row row;
      double expected = c.param;
      for (int id : c.connected) {
        // The values are nonzero multiples of 1/8, at most 2 in size, so even a product of eight
        // is exact in a double. That lets expectRows compare without a tolerance, in whatever
        // order the unit combines its inputs.
        row.in.push_back(varied(r, id));
        expected = c.gain ? expected * row.in.back() : expected + row.in.back();
      }
      row.out = {expected};
      rows.push_back(row);
    }
    expectRows(*unit, c.connected, rows);
  }
}

TEST(ArithmeticUnits, ConstantOutputsItsParameter)
{
  for (double value : {0.0, -7.25, 1000000.0}) {
    ConstantUnit unit("c");
    unit.param(0).setValue(value);
    expectRows(unit, {}, {{{}, {value}}});
  }
}

TEST(ArithmeticUnits, AffineMapsAndClips)
{
  struct Case {
    double minIn, maxIn, minOut, maxOut;
    bool clip;
    std::vector<Row> rows;
  };
  // Finds where x lies between a and b, then mixes c and d by that share. In -1..3, x = 1 gives t
  // = 0.5 and, between 10 and 20, the result 15; x = 5 gives t = 1.5 and runs on to 25.
  auto map = [](double x, double a, double b, double c, double d) {
    const double t = (x - a) / (b - a);
    return (1 - t) * c + t * d;
  };
  // With equal input bounds t becomes 0/0 or a signed infinity. For an input of 0.7 and outputs 0
  // and 1, (1 - inf) * 0 is already NaN; for outputs -1 and 1 both terms are +inf, and so is the
  // result. Clipping works between the smaller and the larger output bound, whichever parameter
  // holds it: outputs 3 and -2 turn NaN into -2.
  const std::vector<Case> cases{
      // Defaults pass the input through, also outside [0, 1].
      {0, 1, 0, 1, false, {{{0.3}, {0.3}}, {{-2.0}, {-2.0}}, {{1.75}, {1.75}}}},
      // Reversed output bounds invert [0, 1].
      {0, 1, 1, 0, false, {{{0.0}, {1.0}}, {{0.25}, {0.75}}, {{1.0}, {0.0}}, {{2.0}, {-1.0}}}},
      {0, 1, 1, 0, true, {{{0.25}, {0.75}}, {{2.0}, {0.0}}, {{-3.0}, {1.0}}}},
      {0, 1, 0, 1, true, {{{1.5}, {1.0}}, {{-0.5}, {0.0}}, {{0.5}, {0.5}}}},
      {-1,
       3,
       10,
       20,
       false,
       {{{1.0}, {map(1.0, -1, 3, 10, 20)}}, {{-1.0}, {10.0}}, {{5.0}, {map(5.0, -1, 3, 10, 20)}}}},
      {-1, 3, 10, 20, true, {{{1.0}, {map(1.0, -1, 3, 10, 20)}}, {{-2.0}, {10.0}}, {{5.0}, {20.0}}}},
      // An empty input range gives no finite result ...
      {0.5, 0.5, 0, 1, false, {{{0.5}, {kNaN}}, {{0.7}, {kNaN}}, {{0.2}, {kNaN}}}},
      {0.5, 0.5, -1, 1, false, {{{0.7}, {kInf}}, {{0.2}, {-kInf}}}},
      // ... and clipping brings it into the output bounds, not-a-number becoming the lower bound.
      {0.5, 0.5, 0, 1, true, {{{0.5}, {0.0}}, {{0.7}, {0.0}}, {{0.2}, {0.0}}}},
      {0.5, 0.5, 3, -2, true, {{{0.5}, {-2.0}}, {{0.7}, {-2.0}}}},
      {0.5, 0.5, -1, 1, true, {{{0.5}, {-1.0}}, {{0.7}, {1.0}}, {{0.2}, {-1.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.minIn) + " " + std::to_string(c.maxIn) + " -> " + std::to_string(c.minOut) + " " +
                 std::to_string(c.maxOut) + (c.clip ? " clipped" : ""));
    // A new unit per case keeps one case's settings out of the next. Parameter 4 is the clip
    // switch, set as 1 or 0.
    LerpUnit unit("l");
    unit.param(0).setValue(c.minIn);
    unit.param(1).setValue(c.maxIn);
    unit.param(2).setValue(c.minOut);
    unit.param(3).setValue(c.maxOut);
    unit.param(4).setValue(c.clip ? 1.0 : 0.0);
    expectRows(unit, {0}, c.rows, 1e-12);
  }
}

// Full keeps the magnitude of the input, half replaces negative input by 0. One unit goes through
// both modes and back, so a mode change must take effect after it has already rendered.
TEST(ArithmeticUnits, RectifierFullAndHalf)
{
  RectifierUnit unit("r");
  const std::vector<Row> full{{{-0.3}, {0.3}}, {{0.6}, {0.6}}, {{0.0}, {0.0}}, {{-2.0}, {2.0}}};
  const std::vector<Row> half{{{-0.3}, {0.0}}, {{0.6}, {0.6}}, {{0.0}, {0.0}}, {{-2.0}, {0.0}}};
  expectRows(unit, {0}, full);
  unit.param(0).setValue(1.0);
  expectRows(unit, {0}, half);
  unit.param(0).parseValueText("full");
  expectRows(unit, {0}, full);
}

// The effective step is the parameter plus the step input, held between 0 and the parameter's
// maximum, and the output is the nearest multiple of it. With step 0.5, 0.74 is 1.48 steps and
// rounds to 0.5, while 0.75 is a tie at 1.5 steps and goes to 1. A step of 0 has no multiples to
// round to.
TEST(ArithmeticUnits, QuantizerRoundsToTheClampedStep)
{
  struct Case {
    double step;
    std::vector<Row> rows; // inputs: "in", "step"
  };
  const std::vector<Case> cases{
      {0.5, {{{0.74, 0.0}, {0.5}}, {{0.75, 0.0}, {1.0}}, {{-0.74, 0.0}, {-0.5}}, {{-0.76, 0.0}, {-1.0}}}},
      // The step input adds to the parameter.
      {0.5, {{{0.74, 0.5}, {1.0}}, {{0.4, 0.5}, {0.0}}, {{2.6, 1.5}, {2.0}}}},
      // A sum at or below 0 clamps to 0 and passes the input through; so does a not-a-number step.
      {0.5, {{{0.74, -1.0}, {0.74}}, {{-0.3, -0.5}, {-0.3}}, {{0.74, kNaN}, {0.74}}}},
      {0.0, {{{0.74, 0.0}, {0.74}}, {{1.3, 1.0}, {1.0}}}},
      // The sum clamps to the parameter's maximum.
      {1.0, {{{2600000.0, 5000000.0}, {3000000.0}}, {{400000.0, 5000000.0}, {0.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    QuantizerUnit unit("q");
    unit.param(0).setValue(c.step);
    expectRows(unit, {0, 1}, c.rows, 1e-12);
  }
}

// With balance b, an input sends (1 - b) / 2 of itself to "out1" and (1 + b) / 2 to "out2", and
// both inputs add up on each output. For b = 0 on the first and 0.5 on the second, inputs of 1
// give 0.5 + 0.25 and 0.5 + 0.75.
TEST(ArithmeticUnits, PanCrossfadesEachInput)
{
  struct Case {
    double bal1, bal2;
    std::vector<Row> rows; // inputs: "in1", "in2", "bal1", "bal2"; outputs "out1", "out2"
  };
  const std::vector<Case> cases{
      // Centred: half of each input to each output.
      {0, 0, {{{1.0, 0.0, 0, 0}, {0.5, 0.5}}, {{0.4, -0.8, 0, 0}, {-0.2, -0.2}}, {{2.0, 6.0, 0, 0}, {4.0, 4.0}}}},
      // -1 sends an input wholly to "out1", +1 wholly to "out2".
      {-1, 1, {{{0.4, 0.8, 0, 0}, {0.4, 0.8}}, {{-1.0, 3.0, 0, 0}, {-1.0, 3.0}}}},
      {1, -1, {{{0.4, 0.8, 0, 0}, {0.8, 0.4}}}},
      // The balance inputs add to the parameters and the sum clamps to [-1, 1]; NaN counts as -1.
      {0.5, 0, {{{1.0, 1.0, -0.5, 0.5}, {0.5 + 0.25, 0.5 + 0.75}}, {{1.0, 1.0, 0.75, -3.0}, {1.0, 1.0}}}},
      {0, 0, {{{1.0, 2.0, kNaN, 0.5}, {1.0 + 0.5, 1.5}}, {{1.0, 2.0, -0.5, 7.0}, {0.75, 0.25 + 2.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bal1) + " " + std::to_string(c.bal2));
    PanningUnit unit("p");
    unit.param(0).setValue(c.bal1);
    unit.param(1).setValue(c.bal2);
    expectRows(unit, {0, 1, 2, 3}, c.rows, 1e-12);
  }
}

// Each output is 1 when its comparison holds, else 0. Both comparisons are false for NaN, so "<="
// cannot be computed as the opposite of ">", which would give 1 there.
TEST(ArithmeticUnits, ComparatorOutputs)
{
  SwitchUnit unit("w");
  // inputs "in", "cmp"; outputs ">", "<="
  expectRows(unit, {0, 1},
             {{{0.5, 0.5}, {0.0, 1.0}},
              {{0.0, 0.0}, {0.0, 1.0}},
              {{0.6, 0.5}, {1.0, 0.0}},
              {{-0.6, 0.5}, {0.0, 1.0}},
              {{kNaN, 0.5}, {0.0, 0.0}},
              {{0.5, kNaN}, {0.0, 0.0}}});
  // Unconnected inputs are both 0: equal.
  expectRows(unit, {}, {{{}, {0.0, 1.0}}});
}

// The output is a tanh-like curve at sat times the input, divided by the same curve at sat. The
// division also lifts the ceiling above 1: at the default saturation of 1, an input of 2 already
// gives about 1.265.
TEST(ArithmeticUnits, SaturatorNormalisesToOne)
{
  TanhUnit unit("t");
  expectRows(unit, {0},
             {{{1.0}, {1.0}},
              {{-1.0}, {-1.0}},
              {{2.0}, {1.2654121368}},
              {{0.5}, {0.6067279240}},
              {{-0.5}, {-0.6067279240}},
              {{0.0}, {0.0}}},
             1e-9);
  // An input of 1 gives exactly 1 at every saturation; large inputs approach 1 / fastTanh(sat).
  for (double sat : {1.5, 3.7, 10.0}) {
    SCOPED_TRACE(sat);
    unit.param(0).setValue(sat);
    // The curve at sat is p / (p + constant), which tends to 1 as p grows. For sat = 1.5 it is
    // about 0.905, so the limit below is about 1.105.
    const double p = sat * (0.773062670268356 +
                            sat * (1 + sat * sat * (0.757118539838817 + 0.0139332362248817 * sat * sat * sat * sat)));
    const double limit = 1.0 / (p / (p + 0.795956503022967));
    expectRows(unit, {0}, {{{1.0}, {1.0}}, {{-1.0}, {-1.0}}});
    expectRows(unit, {0}, {{{1e6}, {limit}}, {{-1e6}, {-limit}}}, 1e-9);
  }
}

TEST(ArithmeticUnits, GainFollowsInputsAsTheyAreConnectedAndDisconnected)
{
  // The unit visits only the inputs that have a source: every way of gaining or losing one
  // must show at the next block.
  GainUnit gain("g");
  gain.param(0).setValue(2.0);
  OutputPort a, b;
  a.samples = {3.0};
  b.samples = {-0.5};
  // Steps run in order on one unit and build on each other. Bit i of connected stands for input i,
  // so inputs 1 and 6 give 0x42. The output goes 2 * 3 = 6, then 6 * -0.5 = -3, and with b on both
  // inputs 2 * 0.25 = 0.5. Connecting a null source counts as disconnecting, and disconnecting an
  // empty input changes nothing.
  struct Step {
    std::function<void()> change;
    uint32_t connected;
    double out;
  };
  for (const Step& step : std::vector<Step>{{[] {}, 0u, 2.0},
                                            {[&] { gain.connectInput(1, &a); }, 0x2u, 6.0},
                                            {[&] { gain.connectInput(6, &b); }, 0x42u, -3.0},
                                            {[&] { gain.connectInput(1, &b); }, 0x42u, 0.5},
                                            {[&] { gain.disconnectInput(6); }, 0x2u, -1.0},
                                            {[&] { gain.connectInput(1, nullptr); }, 0u, 2.0},
                                            {[&] { gain.disconnectInput(1); }, 0u, 2.0}}) {
    step.change();
    EXPECT_EQ(gain.connectedInputs(), step.connected);
    gain.processBlock();
    EXPECT_EQ(gain.outputSample(0, 0), step.out);
  }
}
