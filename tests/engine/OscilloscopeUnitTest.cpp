/*
 * Drives the oscilloscope unit with signals whose value at each sample index is known in advance,
 * then checks which samples its rings hold and how they are viewed. The helpers form the common
 * path: record() fills the sources block by block and runs the scope, and viewOf() copies a
 * channel's view out in display order. Without a sync source the buffer size parameter sets the
 * view. With one, the scope measures groups of periods between falls and writes their length back
 * into that same parameter, so several tests read the parameter as a result. Other tests place the
 * scope in circuits, voices and state documents.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Circuit.h"
#include "engine/EngineJson.h"
#include "engine/UnitRegistry.h"
#include "engine/VoiceManager.h"
#include "engine/units/BasicOscillators.h"
#include "engine/units/LookupTables.h"
#include "engine/units/MidiUnits.h"
#include "engine/units/OscilloscopeUnit.h"
#include "tests/engine/OscTestUtil.h"
#include "tests/engine/UnitTestUtil.h"
#include "tests/support/BlockLengths.h"

using namespace syn;
using syn::test::SignalSource;
using synui::OscilloscopeUnit;
using synui::ScopeRange;
using synui::scopeRingView;
using testsupport::kBlockLengths;

namespace {

/// Runs `total` samples through the scope in blocks of `blockLength`, its inputs fed from the
/// given sources (which stay connected afterwards).
void record(OscilloscopeUnit& scope, int total, int blockLength, std::vector<std::pair<int, SignalSource*>> inputs,
            int start = 0)
{
  // The block length has to be in place before the first fill, because each pass below fills and
  // processes exactly this many samples.
  scope.resizeBlock(blockLength);
  // A source that is already connected is left alone, since connecting clears the channel. Tests
  // that call this once per block would otherwise lose the recording, and the view would never
  // hold more than the latest block.
  for (auto& in : inputs)
    if (scope.inputSource(in.first) != in.second)
      scope.connectInput(in.first, in.second);
  // The sample count is rounded up to whole blocks: 200 samples in blocks of 7 take 29 passes and
  // record 203. A caller that needs the exact end has to compute it from the block count.
  for (int n = start; n < start + total; n += blockLength) {
    // Every source is filled from the same index before the scope runs, which keeps the channels
    // and the sync aligned. One source may feed two inputs, as filling it twice from the same
    // index gives the same values.
    for (auto& in : inputs)
      in.second->fill(n, blockLength);
    scope.processBlock();
  }
}

// Copies a channel in display order, oldest sample first, so that tests needn't know where the
// ring wraps. A channel without a source has span 0 and yields an empty vector.
std::vector<double> viewOf(const OscilloscopeUnit& scope, int channel)
{
  const scopeRingView view = scope.channelView(channel);
  std::vector<double> out;
  for (int k = 0; k < view.span; ++k)
    out.push_back(view.at(k));
  return out;
}

} // namespace

// Pins what saved documents and callers depend on: port and parameter names in id order, bounds,
// defaults and the registered class id. The buffer size starts at its maximum, and the period
// count starts hidden because no sync is connected yet.
TEST(OscilloscopeUnit, PortsParametersAndRegistration)
{
  OscilloscopeUnit scope("scope");
  EXPECT_EQ(scope.className(), "OscilloscopeUnit");
  EXPECT_EQ(syn::test::namesById(scope.parameters()), (std::vector<std::string>{"buffer size", "periods"}));
  EXPECT_EQ(syn::test::namesById(scope.inputs()), (std::vector<std::string>{"in1", "in2", "sync"}));
  EXPECT_EQ(scope.numOutputs(), 0);
  const ParameterRecord& size = scope.param(OscilloscopeUnit::kParamBufferSize);
  EXPECT_EQ(size.dataType(), ParameterRecord::Int);
  EXPECT_EQ(size.unitSuffix(), "smpls");
  EXPECT_EQ(size.min(), 12.0);
  EXPECT_EQ(size.max(), 384000.0);
  EXPECT_EQ(size.value(), 384000.0);
  EXPECT_TRUE(size.visible());
  const ParameterRecord& periods = scope.param(OscilloscopeUnit::kParamPeriods);
  EXPECT_EQ(periods.dataType(), ParameterRecord::Int);
  EXPECT_EQ(periods.unitSuffix(), "");
  EXPECT_EQ(periods.min(), 1.0);
  EXPECT_EQ(periods.max(), 16.0);
  EXPECT_EQ(periods.value(), 1.0);
  EXPECT_FALSE(periods.visible());
  EXPECT_EQ(scope.channelCount(), 2);

  // The state document test registers the prototypes as well, so each of the two can run alone and
  // in either order.
  registerUnitPrototypes();
  auto& registry = PrototypeRegistry::instance();
  EXPECT_EQ(registry.namesInGroup("Visualizers"), std::vector<std::string>{"scope"});
  // The id is a hash of the class name, not a running number, so it doesn't depend on the order of
  // registration. Renaming the class would change it.
  const uint64_t id = registry.classIdFor("Visualizers", "scope");
  EXPECT_EQ(id, staticClassId<OscilloscopeUnit>());
  EXPECT_EQ(id, fnv1a64("OscilloscopeUnit"));
  std::unique_ptr<Unit> made(registry.instantiate(id, "watch"));
  ASSERT_NE(dynamic_cast<OscilloscopeUnit*>(made.get()), nullptr);
  EXPECT_EQ(made->name(), "watch");
  std::unique_ptr<Unit> copy(made->makeInstance());
  EXPECT_EQ(copy->name(), "watch");
  EXPECT_EQ(copy->className(), "OscilloscopeUnit");
}

// The view spans the buffer size divided by the decimation, which grows with the size so that the
// span stays within the ring: 384000 / 5 = 76800.
TEST(OscilloscopeUnit, DecimationAndSpanFollowTheBufferSize)
{
  struct Case {
    double bufferSize;
    int decimation, span;
  };
  // 95999 and 96000 sit on either side of a step: the first is kept whole, the second is halved to
  // 48000. The fractional size 191999.5 gives the same span as 192000 / 3 = 64000.
  for (auto c : std::vector<Case>{{384000, 5, 76800},
                                  {96000, 2, 48000},
                                  {95999, 1, 95999},
                                  {12, 1, 12},
                                  {191999.5, 3, 64000},
                                  {2000, 1, 2000}}) {
    // Inside a circuit, which replays the parameter notifications, and on its own.
    Circuit circuit("c");
    auto* inside = new OscilloscopeUnit("scope");
    inside->param(OscilloscopeUnit::kParamBufferSize).setValue(c.bufferSize);
    // Duplicated after the size is set but before the insertion, so the copy carries the value
    // without ever having belonged to a circuit. Both routes must arrive at the same decimation
    // and span.
    const std::unique_ptr<Unit> alone(inside->duplicate());
    circuit.insertUnit(inside);
    const auto* copy = static_cast<const OscilloscopeUnit*>(alone.get());
    for (const OscilloscopeUnit* scope : {static_cast<const OscilloscopeUnit*>(inside), copy}) {
      EXPECT_EQ(scope->decimation(), c.decimation) << c.bufferSize;
      EXPECT_EQ(scope->span(), c.span) << c.bufferSize;
      EXPECT_LE(scope->span(), OscilloscopeUnit::kRingCapacity);
    }
  }
  // The time axis at the default size ends at 384000 samples: about 8.71 s at 44100 Hz.
  OscilloscopeUnit scope("scope");
  EXPECT_EQ(scope.sampleRate(), 44100.0);
  EXPECT_NEAR(scope.decimation() * scope.span() / scope.sampleRate(), 8.7075, 1e-4);
}

// Visibility of the period count follows the sync input alone, through linking, replacing, copying
// and unlinking.
TEST(OscilloscopeUnit, PeriodsShowWhileTheSyncInputIsConnected)
{
  Circuit circuit("c");
  const int32_t at = circuit.insertUnit(new OscilloscopeUnit("scope"));
  // Takes the circuit as an argument because the unit keeps its id in a copied circuit, so the
  // same check works on both.
  const auto periodsVisible = [&](Circuit& c) { return c.unit(at)->param(OscilloscopeUnit::kParamPeriods).visible(); };
  ASSERT_TRUE(circuit.link(0, 0, at, OscilloscopeUnit::kInIn1));
  EXPECT_FALSE(periodsVisible(circuit)) << "a channel input does not show it";
  ASSERT_TRUE(circuit.link(0, 1, at, OscilloscopeUnit::kInSync));
  EXPECT_TRUE(periodsVisible(circuit));
  ASSERT_TRUE(circuit.link(0, 0, at, OscilloscopeUnit::kInSync)); // another source replaces the first
  EXPECT_TRUE(periodsVisible(circuit));
  Circuit voice(circuit); // the copy replays the links
  EXPECT_TRUE(periodsVisible(voice));
  // Names the source that took over above, as the first sync link no longer exists. Removing this
  // one leaves the input unconnected and hides the parameter.
  ASSERT_TRUE(circuit.unlink(0, 0, at, OscilloscopeUnit::kInSync));
  EXPECT_FALSE(periodsVisible(circuit));
  ASSERT_TRUE(circuit.link(0, 1, at, OscilloscopeUnit::kInSync));
  EXPECT_TRUE(periodsVisible(circuit));
  ASSERT_TRUE(circuit.unlink(0, 0, at, OscilloscopeUnit::kInIn1));
  EXPECT_TRUE(periodsVisible(circuit)) << "a channel input does not hide it";
}

// Each sample's value is its own index, so a wrong value tells directly which sample was shown
// instead. The second channel records the negative, which exposes mixed-up channels. Each total is
// at least the buffer size, so no initial silence remains in the view.
TEST(OscilloscopeUnit, FreeRunningViewHoldsTheNewestSamples)
{
  struct Case {
    double bufferSize;
    int total;
  };
  for (auto c : std::vector<Case>{{20, 1000}, {2000, 2000}, {95999, 100000}, {192000, 200003}, {384000, 390001}})
    for (int block : kBlockLengths) {
      OscilloscopeUnit scope("scope");
      scope.param(OscilloscopeUnit::kParamBufferSize).setValue(c.bufferSize);
      SignalSource ramp([](int n) { return n; });
      SignalSource negated([](int n) { return -n; });
      const int blocks = (c.total + block - 1) / block;
      record(scope, blocks * block, block, {{OscilloscopeUnit::kInIn1, &ramp}, {OscilloscopeUnit::kInIn2, &negated}});
      // Every decimation-th input sample is kept; the view ends at the last one kept.
      const int d = scope.decimation();
      // Integer division rounds down to the last multiple of the decimation. With 390001 samples
      // and decimation 5, the last index is 390000 and so is the last one kept. The first of the
      // 76800 viewed samples is then 390000 - 5 * 76799 = 6005.
      const int last = (blocks * block - 1) / d * d;
      const std::vector<double> in1 = viewOf(scope, 0);
      const std::vector<double> in2 = viewOf(scope, 1);
      ASSERT_EQ(static_cast<int>(in1.size()), scope.span());
      for (int k : {0, 1, scope.span() / 2, scope.span() - 1}) {
        const double expected = last - d * (scope.span() - 1 - k);
        EXPECT_EQ(in1[static_cast<std::size_t>(k)], expected) << c.bufferSize << " block " << block << " k " << k;
        EXPECT_EQ(in2[static_cast<std::size_t>(k)], -expected) << c.bufferSize << " block " << block << " k " << k;
      }
    }
}

// Covers the life of a ring: no data before a source is connected, silence right after connecting,
// and silence again after the state is cleared. Reconnecting the same source counts as a new
// connection.
TEST(OscilloscopeUnit, ConnectingClearsTheChannelAndClearingStateClearsEveryRing)
{
  OscilloscopeUnit scope("scope");
  scope.param(OscilloscopeUnit::kParamBufferSize).setValue(100);
  SignalSource ones([](int) { return 1.0; });
  const scopeRingView empty = scope.channelView(0);
  EXPECT_EQ(empty.data, nullptr) << "no data while the channel has no source";
  EXPECT_EQ(empty.capacity, 0);
  EXPECT_EQ(empty.span, 0);
  EXPECT_EQ(empty.start, 0);
  EXPECT_EQ(scope.channelView(2).data, nullptr) << "the sync input is no channel";

  record(scope, 200, 7, {{OscilloscopeUnit::kInIn1, &ones}, {OscilloscopeUnit::kInIn2, &ones}});
  EXPECT_EQ(scope.channelView(0).capacity, OscilloscopeUnit::kRingCapacity);
  EXPECT_EQ(viewOf(scope, 0), std::vector<double>(100, 1.0));
  // Disconnecting first forces a real reconnection. Only this channel is touched, so the ones
  // still held by the other prove that its ring was left alone.
  scope.disconnectInput(OscilloscopeUnit::kInIn1);
  scope.connectInput(OscilloscopeUnit::kInIn1, &ones);
  EXPECT_EQ(viewOf(scope, 0), std::vector<double>(100, 0.0)) << "a new source starts from silence";
  EXPECT_EQ(viewOf(scope, 1), std::vector<double>(100, 1.0)) << "the other channel keeps its recording";
  // The second channel still holds its ones here and isn't reconnected, so the zeros can come only
  // from this call.
  scope.clearState();
  EXPECT_EQ(viewOf(scope, 1), std::vector<double>(100, 0.0));
}

// With two periods per group, the falls at 500 and 1500 close a first group of 1500 samples, and
// the next one closes at 3500 after 2000. The buffer size parameter therefore moves from 1000 to
// 1500 to 2000 and then stays.
TEST(OscilloscopeUnit, SyncedViewHoldsTheLastGroupOfPeriods)
{
  // A square wave that falls from 1 to 0 every 1000 samples (at 500, 1500, ...); "in1" counts the
  // samples since the last fall.
  SignalSource sync([](int n) { return n % 1000 < 500 ? 1.0 : 0.0; });
  // Reads 0 exactly at each fall, for example (1500 + 500) % 1000, so a view that begins on a fall
  // starts with 0.
  SignalSource sinceFall([](int n) { return (n + 500) % 1000; });
  for (int block : kBlockLengths) {
    OscilloscopeUnit scope("scope");
    scope.param(OscilloscopeUnit::kParamBufferSize).setValue(1000);
    scope.param(OscilloscopeUnit::kParamPeriods).setValue(2);
    std::vector<double> sizes{scope.param(OscilloscopeUnit::kParamBufferSize).value()};
    scope.connectInput(OscilloscopeUnit::kInSync, &sync);
    int n = 0;
    for (; n < 12000; n += block) {
      // One block per call lets the size be read after each block. Passing n as the start keeps
      // both signals continuous across the calls; restarting at 0 would create falls of its own.
      record(scope, block, block, {{OscilloscopeUnit::kInIn1, &sinceFall}, {OscilloscopeUnit::kInSync, &sync}}, n);
      const double size = scope.param(OscilloscopeUnit::kParamBufferSize).value();
      if (size != sizes.back())
        sizes.push_back(size);
    }
    // The first group also counts the 500 samples before the first fall; every later one is two
    // periods long.
    EXPECT_EQ(sizes, (std::vector<double>{1000, 1500, 2000})) << "block " << block;
    EXPECT_EQ(scope.param(OscilloscopeUnit::kParamPeriods).value(), 2.0);
    EXPECT_EQ(scope.span(), 2000);
    EXPECT_EQ(scope.decimation(), 1);
    const scopeRingView view = scope.channelView(0);
    // A completed group is shown from the start of the ring, unlike the free-running view, whose
    // start moves with the newest sample.
    EXPECT_EQ(view.start, 0);
    for (int k = 0; k < view.span; ++k)
      ASSERT_EQ(view.at(k), k % 1000) << "two periods starting at a fall; block " << block << " k " << k;
  }
}

// Checks both sides of edge detection: a fall spread over neighbouring samples ends one period,
// while two falls separated by a hold end two.
TEST(OscilloscopeUnit, ABandLimitedFallCountsAsOneEdge)
{
  // The basic oscillator's square and saw fall over two or three samples at 440 Hz, two of them
  // often more than 0.5 each; one fall must still end one period.
  constexpr int kTotal = 8820;
  // Pitch 69 is 440 Hz, which makes a cycle about 100.23 samples long. Whole groups therefore
  // measure 100 or 101 samples for one period, and 200 or 201 for two.
  const double period = 44100.0 / 440.0;
  for (int waveform : {0, 3}) {
    BasicOscillatorUnit osc("osc");
    osc.param(BasicOscillatorUnit::kParamWaveform).setValue(waveform);
    SignalSource pitch([](int) { return 69.0; });
    const std::vector<double> wave =
        syn::test::renderOutputs(osc, kTotal, 64, {{TunedOscillatorUnit::kInPitch, &pitch}})[OscillatorUnit::kOutOut];
    // Indexes the rendered wave directly, so no block may reach past its end. A block length that
    // didn't divide 8820 would make the last fill do so.
    SignalSource sync([&](int n) { return wave[static_cast<std::size_t>(n)]; });
    for (int periods : {1, 2})
      for (int block : {1, 7, 21, 60}) { // lengths that divide the rendered wave
        OscilloscopeUnit scope("scope");
        scope.param(OscilloscopeUnit::kParamBufferSize).setValue(1000);
        scope.param(OscilloscopeUnit::kParamPeriods).setValue(periods);
        std::vector<double> sizes;
        for (int n = 0; n < kTotal; n += block) {
          record(scope, block, block, {{OscilloscopeUnit::kInSync, &sync}}, n);
          sizes.push_back(scope.param(OscilloscopeUnit::kParamBufferSize).value());
        }
        // Past the first group, which also holds the samples before the first fall, every group is
        // `periods` whole cycles: 100 or 101 samples per cycle.
        const auto firstWhole = static_cast<std::ptrdiff_t>(2 * periods * period / block + 1);
        for (auto size = sizes.begin() + firstWhole; size != sizes.end(); ++size) {
          ASSERT_GE(*size, std::floor(periods * period)) << waveform << " periods " << periods << " block " << block;
          ASSERT_LE(*size, std::ceil(periods * period)) << waveform << " periods " << periods << " block " << block;
        }
        EXPECT_EQ(scope.param(OscilloscopeUnit::kParamPeriods).value(), periods);
      }
  }
  // A staircase that holds between its clean falls (1, 0, -1, back up to 1, every 100 samples)
  // still has two edges per cycle: the hold ends the first fall.
  SignalSource stairs([](int n) { return 1.0 - n % 300 / 100; });
  OscilloscopeUnit scope("scope");
  scope.param(OscilloscopeUnit::kParamBufferSize).setValue(1000);
  std::vector<double> sizes{1000};
  for (int n = 0; n < 1200; n += 50) {
    record(scope, 50, 50, {{OscilloscopeUnit::kInSync, &stairs}}, n);
    if (scope.param(OscilloscopeUnit::kParamBufferSize).value() != sizes.back())
      sizes.push_back(scope.param(OscilloscopeUnit::kParamBufferSize).value());
  }
  EXPECT_EQ(sizes, (std::vector<double>{1000, 100, 200, 100, 200, 100, 200, 100}));
}

// When the requested group exceeds the largest buffer size, the scope lowers the period count
// parameter itself instead of cutting a period short. Two periods make 300000 samples, within the
// limit of 384000.
TEST(OscilloscopeUnit, AGroupTooLongForTheBufferShowsFewerPeriods)
{
  // Four periods of 150000 samples would need 600000: two fit, at a coarser decimation.
  SignalSource sync([](int n) { return n % 150000 < 75000 ? 1.0 : 0.0; });
  OscilloscopeUnit scope("scope");
  scope.param(OscilloscopeUnit::kParamBufferSize).setValue(1000);
  scope.param(OscilloscopeUnit::kParamPeriods).setValue(4);
  // Ten sync cycles leave time for the period count to settle and for further groups to be
  // measured afterwards. No channel is connected, as the sync alone determines the sizes.
  record(scope, 1500000, 64, {{OscilloscopeUnit::kInSync, &sync}});
  EXPECT_EQ(scope.param(OscilloscopeUnit::kParamPeriods).value(), 2.0);
  EXPECT_NEAR(scope.param(OscilloscopeUnit::kParamBufferSize).value(), 300000.0, 8.0);
  EXPECT_EQ(scope.decimation(), 4);
}

// Parameter bounds can't be relied on to limit the values, so the scope limits them itself: sizes
// below 12 act as 12, and 5e8 acts as 384000, giving decimation 5 and span 76800.
TEST(OscilloscopeUnit, BoundsFromADocumentNeverEmptyTheView)
{
  // A document may widen the bounds of the parameters; the unit keeps to the sizes it can record.
  OscilloscopeUnit scope("scope");
  // Goes through the parameter's own JSON form, so only the bounds change. Without the wider
  // bounds, the values below would not test the unit's own limits.
  for (int id : {OscilloscopeUnit::kParamBufferSize, OscilloscopeUnit::kParamPeriods}) {
    nlohmann::json form = scope.param(id).writeJson();
    form["min"] = -1000;
    form["max"] = 1e9;
    scope.param(id).readJson(form);
  }
  struct Case {
    double bufferSize, periods;
    int decimation, span;
  };
  for (auto c : std::vector<Case>{{-50, -3, 1, 12}, {0, 0, 1, 12}, {5e8, 100, 5, 76800}}) {
    scope.param(OscilloscopeUnit::kParamBufferSize).setValue(c.bufferSize);
    scope.param(OscilloscopeUnit::kParamPeriods).setValue(c.periods);
    EXPECT_EQ(scope.decimation(), c.decimation) << c.bufferSize;
    EXPECT_EQ(scope.span(), c.span) << c.bufferSize;
    // A sync that falls at the very first sample completes a group of no samples at once.
    SignalSource sync([](int n) { return n % 2 ? 1.0 : -1.0; });
    SignalSource ramp([](int n) { return n; });
    record(scope, 64, 8, {{OscilloscopeUnit::kInIn1, &ramp}, {OscilloscopeUnit::kInSync, &sync}});
    EXPECT_GE(scope.span(), 1);
    EXPECT_GE(scope.decimation(), 1);
    // Both sources live only for this pass of the loop while the scope outlives them, so they are
    // disconnected before they go. The next case also needs to start without a sync.
    scope.disconnectInput(OscilloscopeUnit::kInSync);
    scope.disconnectInput(OscilloscopeUnit::kInIn1);
  }
}

// Follows recorded values through two steps: the data range across the connected channels, then
// the range the display aims for, which adds a margin or falls back to a fixed one.
TEST(OscilloscopeUnit, RangeOfTheRecordedData)
{
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    bool in1, in2;
    double value1, value2;
    ScopeRange data, target;
  };
  // A range with extent gains a tenth of it at each end: -1 to 3 is 4 wide and becomes -1.4 to
  // 3.4. A flat range gains 0.01 each way, so it never has zero height. Ends that are infinite or
  // beyond single precision give -1.2 to 1.2. The first channel sets both ends, while the second
  // only widens, starting from 0 when it is alone.
  for (auto c : std::vector<Case>{
           {"nothing connected", false, false, 0, 0, {0, 0}, {-0.01, 0.01}},
           {"one flat channel", true, false, 0.5, 0, {0.5, 0.5}, {0.49, 0.51}},
           {"only in2: the range holds 0", false, true, 0, 0.7, {0, 0.7}, {-0.07, 0.77}},
           {"only in2, below 0", false, true, 0, -2, {-2, 0}, {-2.2, 0.2}},
           {"both widen each other", true, true, 3, -1, {-1, 3}, {-1.4, 3.4}},
           {"in1 alone sets both ends", true, false, -2, 0, {-2, -2}, {-2.01, -1.99}},
           {"an infinite sample", true, false, kInf, 0, {kInf, kInf}, {-1.2, 1.2}},
           {"beyond single precision", true, true, 1e300, -1e300, {-1e300, 1e300}, {-1.2, 1.2}},
       }) {
    OscilloscopeUnit scope("scope");
    scope.param(OscilloscopeUnit::kParamBufferSize).setValue(100);
    SignalSource one([&](int) { return c.value1; });
    SignalSource two([&](int) { return c.value2; });
    std::vector<std::pair<int, SignalSource*>> inputs;
    if (c.in1)
      inputs.push_back({OscilloscopeUnit::kInIn1, &one});
    if (c.in2)
      inputs.push_back({OscilloscopeUnit::kInIn2, &two});
    // Records more than the 100 samples in view. Any silence left over would pull zeros into the
    // range and spoil the flat cases.
    record(scope, 200, 21, inputs);
    const ScopeRange data = synui::scopeDataRange(scope);
    EXPECT_EQ(data.low, c.data.low) << c.what;
    EXPECT_EQ(data.high, c.data.high) << c.what;
    const ScopeRange target = synui::scopeTargetRange(data);
    EXPECT_NEAR(target.low, c.target.low, 1e-6) << c.what;
    EXPECT_NEAR(target.high, c.target.high, 1e-6) << c.what;
  }
  // An undefined low end must reach the fallback even though the high end is an ordinary number.
  const ScopeRange undefined = synui::scopeTargetRange({kNaN, 1.0});
  EXPECT_NEAR(undefined.low, -1.2, 1e-6);
  EXPECT_NEAR(undefined.high, 1.2, 1e-6);
}

// Works on a hand-made ring, so wrapping and ties can be checked without recording. The view's
// fields are data, capacity, span and start, in that order.
TEST(OscilloscopeUnit, RingViewIndexingAndExtremes)
{
  const std::vector<double> ring{5, 1, 9, 1, 9, 0, 7, 3};
  // Element k lies at (start + k mod span) mod capacity.
  const scopeRingView view{ring.data(), 8, 5, 6};
  EXPECT_EQ((std::vector<double>{view.at(0), view.at(1), view.at(2), view.at(3), view.at(4), view.at(5)}),
            (std::vector<double>{7, 3, 5, 1, 9, 7}));
  EXPECT_EQ(view.minMaxIndices(), std::make_pair(3, 4));
  // Equal extremes: the first one wins.
  const scopeRingView whole{ring.data(), 8, 5, 0};
  EXPECT_EQ(whole.minMaxIndices(), std::make_pair(1, 2));
  const scopeRingView flat{ring.data(), 8, 1, 2};
  EXPECT_EQ(flat.minMaxIndices(), std::make_pair(0, 0));
  // An empty view has no span to wrap by, so both calls must return a plain zero without touching
  // the data.
  EXPECT_EQ(scopeRingView{}.minMaxIndices(), std::make_pair(0, 0));
  EXPECT_EQ(scopeRingView{}.at(3), 0.0);
}

// Shows that a scope in a polyphonic patch keeps separate rings per voice, by counting cycles in
// each voice's view and comparing them with that voice's note.
TEST(OscilloscopeUnit, RecordsInEveryVoice)
{
  // Each voice's note drives its oscillator; each voice's scope sees its own voice's pitch.
  Circuit proto("main");
  const int32_t note = proto.insertUnit(new MidiNoteUnit("pitch"));
  const int32_t osc = proto.insertUnit(new BasicOscillatorUnit("basic"));
  auto* made = new OscilloscopeUnit("scope");
  // 4410 samples are 0.1 s at the rate set below. The value is set on the prototype and has to
  // reach the copy in every voice.
  made->param(OscilloscopeUnit::kParamBufferSize).setValue(4410);
  const int32_t scope = proto.insertUnit(made);
  ASSERT_TRUE(proto.link(note, MidiNoteUnit::kOutPitch, osc, BasicOscillatorUnit::kInPitch));
  ASSERT_TRUE(proto.link(osc, BasicOscillatorUnit::kOutOut, scope, OscilloscopeUnit::kInIn1));

  VoiceManager voices;
  voices.setHostBlockSize(256);
  voices.setSampleRate(44100.0);
  voices.setVoiceCount(3);
  voices.setPrototype(proto);
  const std::vector<int> notes{48, 60, 72};
  for (int n : notes)
    voices.startNote(n, 100);
  std::vector<double> in(256, 0.0), left(256), right(256);
  // Renders 40 * 256 = 10240 samples, more than twice the view, so the silence from before the
  // notes has left it.
  for (int b = 0; b < 40; ++b)
    voices.render(in.data(), in.data(), left.data(), right.data(), 256);

  for (int v = 0; v < 3; ++v) {
    const auto* unit = dynamic_cast<OscilloscopeUnit*>(voices.voiceUnit(scope, v));
    ASSERT_NE(unit, nullptr);
    const std::vector<double> seen = viewOf(*unit, 0);
    ASSERT_EQ(seen.size(), 4410u);
    int rising = 0;
    for (std::size_t k = 1; k < seen.size(); ++k)
      rising += seen[k - 1] < 0.0 && seen[k] >= 0.0 ? 1 : 0;
    // 0.1 s of the note: 13, 26 and 52 periods.
    const double periods = 0.1 * 440.0 * std::pow(2.0, (notes[static_cast<std::size_t>(v)] - 69) / 12.0);
    EXPECT_NEAR(rising, periods, 1.0) << "voice " << v;
  }
  // The prototype never runs: its rings stay silent.
  const auto* prototypeScope = dynamic_cast<OscilloscopeUnit*>(voices.voiceUnit(scope, -1));
  ASSERT_NE(prototypeScope, nullptr);
  EXPECT_EQ(viewOf(*prototypeScope, 0), std::vector<double>(4410, 0.0));
}

// Saves a circuit, rebuilds it from text and saves it again. No block is processed, so the
// connected sync has no chance to replace the stored buffer size with a measured one.
TEST(OscilloscopeUnit, ParametersSurviveTheStateDocument)
{
  registerUnitPrototypes();
  Circuit circuit("main");
  auto* made = new OscilloscopeUnit("watch");
  made->param(OscilloscopeUnit::kParamBufferSize).setValue(2000);
  made->param(OscilloscopeUnit::kParamPeriods).setValue(3);
  const int32_t at = circuit.insertUnit(made);
  ASSERT_TRUE(circuit.link(0, 0, at, OscilloscopeUnit::kInIn2));
  ASSERT_TRUE(circuit.link(0, 1, at, OscilloscopeUnit::kInSync));
  nlohmann::json form;
  circuit.writeJson(form);

  // Goes through text rather than handing over the JSON object, so the numbers must also survive
  // printing and parsing.
  std::unique_ptr<Unit> back(unitFromJson(nlohmann::json::parse(form.dump())));
  ASSERT_NE(back, nullptr);
  auto* scope = dynamic_cast<OscilloscopeUnit*>(static_cast<Circuit*>(back.get())->unit(at));
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->name(), "watch");
  EXPECT_EQ(scope->param(OscilloscopeUnit::kParamBufferSize).value(), 2000.0);
  EXPECT_EQ(scope->param(OscilloscopeUnit::kParamPeriods).value(), 3.0);
  // The period count is hidden by default, so seeing it here shows that the sync link was restored
  // along with the values.
  EXPECT_TRUE(scope->param(OscilloscopeUnit::kParamPeriods).visible());
  EXPECT_EQ(scope->span(), 2000);
  EXPECT_EQ(scope->decimation(), 1);
  nlohmann::json again;
  // Comparing the complete text also catches changes in fields that aren't checked one by one
  // above.
  EXPECT_EQ(back->writeJson(again).dump(), form.dump());
}
