/*
 * Runs the circuit editor's commands against a real voice manager, with a plain queue and a
 * recording canvas in place of the window. An edit travels in two legs: posting puts a command on
 * the engine's ring, render() applies it to the voices and the prototype, and any work for the
 * canvas comes back as a follow-up that waits for followUps.run(). Circuits are therefore read
 * after render() and the canvas log after run(). Inserting or joining a unit needs a second round,
 * because its wiring is posted only once the unit has a place.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/lockfree/spsc_queue.hpp>

#include "editor/ChildWindow.h"
#include "editor/EditCommands.h"
#include "engine/UnitRegistry.h"

namespace {

using synui::PortEnd;

constexpr int32_t kVoices = 8;
// A fresh circuit already holds these two units under ids 0 and 1, so the first unit a test adds
// gets id 2.
constexpr int32_t kInputUnit = 0;
constexpr int32_t kOutputUnit = 1;
// Inserted units are expected one spacing below the given point on both axes: {100, 60} becomes
// 85,45. As 85 is no multiple of 15, the point reaches the canvas unsnapped.
constexpr int32_t kSpacing = 15;

/// Counts the instances alive, so that a test sees a refused or stale unit destroyed.
class CountedUnit : public syn::Unit {
public:
  static constexpr const char* kClassName = "EditCommandsCountedUnit";
  // Tests compare this with a value taken beforehand, not with zero, because fillers and voice
  // copies may be alive as well. It is a plain int, so counted units belong in single-threaded
  // tests.
  static inline int live = 0;
  explicit CountedUnit(const std::string& name) : Unit(name)
  {
    ++live;
    defineInput("in", 0.0);
    defineOutput("out");
  }
  ~CountedUnit() override { --live; }
  void clearState() override {}
  std::string className() const override { return kClassName; }
  // Goes through the counting constructor, so copies made for the voices are counted too.
  Unit* makeInstance() const override { return new CountedUnit(name()); }
  void processBlock() override {}
};

uint64_t classIdOf(const std::string& group, const std::string& name)
{
  return syn::PrototypeRegistry::instance().classIdFor(group, name);
}

/// The editor window's follow-up queue without a window: the same lock-free ring of the same
/// capacity, drained as the editor's tick drains it.
class FollowUpQueue : public synui::GuiCommandPoster {
public:
  // Commands still waiting belong to the queue and are deleted without being executed, so a test
  // may end with follow-ups pending.
  ~FollowUpQueue() override
  {
    syn::Command* command = nullptr;
    while (m_queue.pop(command))
      delete command;
  }
  // On a full ring push returns false and stores nothing, so this class will not delete that
  // command.
  bool postGuiCommand(syn::Command* command) override { return m_queue.push(command); }
  /// Runs and deletes every waiting command; how many ran.
  int run()
  {
    int ran = 0;
    syn::Command* command = nullptr;
    // The loop ends only at an empty ring, so a command posted while it runs is still executed in
    // the same call and counted.
    while (m_queue.pop(command)) {
      command->execute();
      delete command;
      ++ran;
    }
    return ran;
  }
  bool empty() const { return m_queue.read_available() == 0; }

private:
  // The ring allows one producer and one consumer: the thread that calls render() pushes, and the
  // thread that calls run() pops.
  boost::lockfree::spsc_queue<syn::Command*, boost::lockfree::capacity<synui::ChildWindow::kQueueCapacity>> m_queue;
};

/// A canvas that writes down what the follow-ups ask of it.
class FakeCanvas : public synui::CircuitEditTarget {
public:
  // Keeps the callback instead of calling it, so a test decides when the user puts the unit down.
  // Never calling it stands for a cancelled placement.
  void beginPlacement(uint64_t classId, int32_t unitId, std::function<void()> placed) override
  {
    log.push_back("placing " + std::to_string(unitId));
    placingClass = classId;
    onPlaced = std::move(placed);
  }
  // The attempt is logged even when the answer is no. A false return makes the insertion fall back
  // to beginPlacement().
  bool placeUnitWidget(uint64_t classId, int32_t unitId, gui::Vector2i position) override
  {
    log.push_back("place " + std::to_string(unitId) + " at " + std::to_string(position.x) + "," +
                  std::to_string(position.y));
    placedClass = classId;
    return cellsFree;
  }
  // The input comes first in the parameters, but the log reads output to input, in the same form
  // as connectionText(), so one expected string serves both checks.
  void createWire(PortEnd input, PortEnd output) override
  {
    log.push_back("wire " + std::to_string(output.unit) + "." + std::to_string(output.port) + " -> " +
                  std::to_string(input.unit) + "." + std::to_string(input.port));
  }
  void rerouteUnitWires(int32_t unitId) override { log.push_back("reroute " + std::to_string(unitId)); }
  int32_t gridSpacing() const override { return kSpacing; }

  bool cellsFree = true;
  uint64_t placingClass = 0;
  uint64_t placedClass = 0;
  std::function<void()> onPlaced;
  std::vector<std::string> log;
};

std::string connectionText(const syn::Circuit::Connection& c)
{
  return std::to_string(c.fromUnit) + "." + std::to_string(c.fromPort) + " -> " + std::to_string(c.toUnit) + "." +
         std::to_string(c.toPort);
}

class EditCommandsTest : public ::testing::Test {
protected:
  // Runs once before the first test of the suite. The counted class has to be registered before a
  // test asks for its id or posts it.
  static void SetUpTestSuite()
  {
    syn::registerUnitPrototypes();
    syn::registerUnitPrototype<CountedUnit>("EditCommandsTest", "counted");
  }

  EditCommandsTest()
  {
    voiceManager.setVoiceCount(kVoices);
    edits = std::make_unique<synui::EditCommands>(voiceManager, followUps);
    edits->setTarget(&canvas);
  }

  /// One host block: the engine runs the commands waiting on its ring.
  void render()
  {
    // One silent frame is enough, because the tests look at what the waiting commands did and not
    // at the sound.
    double in = 0.0, left = 0.0, right = 0.0;
    voiceManager.render(&in, &in, &left, &right, 1);
  }

  /// A unit added through the commands and placed; its id.
  int32_t addPlacedUnit(uint64_t classId)
  {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // an id cannot do.
    EXPECT_TRUE(edits->addUnit(classId));
    render();
    followUps.run();
    // A new unit is listed last in the prototype, so the last id is the one just given.
    const int32_t id = voiceManager.prototype()->units().ids()[voiceManager.prototype()->units().size() - 1];
    // Drops the "placing" entry, so that the test sees only its own follow-ups. The placement
    // callback is left uncalled, as a plain addition has no wiring waiting for it.
    canvas.log.clear();
    return id;
  }

  /// Two placed units and the wire from the first one's output 0 into the second one's input 2.
  struct Pair {
    int32_t a, b;
  };
  Pair wiredPair(const std::string& aName, const std::string& bName)
  {
    // Braced initialisers are evaluated left to right, so the first unit gets the lower id. In a
    // fresh circuit a is 2 and b is 3, and tests rely on b + 1 being the next id.
    const Pair pair{addPlacedUnit(classIdOf("Math", aName)), addPlacedUnit(classIdOf("Math", bName))};
    EXPECT_TRUE(edits->connectPorts({pair.b, 2}, {pair.a, 0}));
    render();
    followUps.run();
    canvas.log.clear();
    return pair;
  }

  /// Every circuit the edits must keep alike: the voices in order, then the prototype.
  std::vector<syn::Circuit*> circuits()
  {
    // With 8 voices this gives 9 pointers, which the voice manager keeps owning.
    std::vector<syn::Circuit*> all;
    for (int32_t v = 0; v < voiceManager.voiceCount(); ++v)
      all.push_back(voiceManager.voiceCircuit(v));
    all.push_back(voiceManager.prototype());
    return all;
  }

  /// The connections of each circuit, which must all be the same; the prototype's.
  std::vector<std::string> connections()
  {
    // The texts are compared as lists, so the circuits must agree on the order of their
    // connections as well as on the connections themselves.
    std::vector<std::string> prototype;
    for (const syn::Circuit::Connection& c : voiceManager.prototype()->connections())
      prototype.push_back(connectionText(c));
    for (syn::Circuit* circuit : circuits()) {
      std::vector<std::string> texts;
      for (const syn::Circuit::Connection& c : circuit->connections())
        texts.push_back(connectionText(c));
      EXPECT_EQ(texts, prototype) << "voice circuit at " << circuit;
    }
    return prototype;
  }

  /// The unit ids of each circuit, which must all be the same; the prototype's.
  std::vector<int32_t> unitIds()
  {
    std::vector<int32_t> prototype;
    for (int32_t k = 0; k < voiceManager.prototype()->units().size(); ++k)
      prototype.push_back(voiceManager.prototype()->units().ids()[k]);
    for (syn::Circuit* circuit : circuits()) {
      std::vector<int32_t> ids;
      for (int32_t k = 0; k < circuit->units().size(); ++k)
        ids.push_back(circuit->units().ids()[k]);
      EXPECT_EQ(ids, prototype);
    }
    return prototype;
  }

  // Members are destroyed in reverse order: the commands object goes first, then the canvas and
  // the queue it was given, and the voice manager last.
  syn::VoiceManager voiceManager;
  FollowUpQueue followUps;
  FakeCanvas canvas;
  // Held by pointer so that a test can destroy or replace the editor's side while the engine and
  // the queue live on.
  std::unique_ptr<synui::EditCommands> edits;
};

} // namespace

TEST_F(EditCommandsTest, AddedUnitReachesEveryCircuitUnderOneIdAndIsPlacedAtTheNextTick)
{
  const uint64_t gain = classIdOf("Math", "gain");
  // A true result only says that the command got onto the ring, not that the engine has applied
  // it.
  ASSERT_TRUE(edits->addUnit(gain));
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{kInputUnit, kOutputUnit})) << "nothing changes before the engine runs";

  render();
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1, 2}));
  // Each unit is compared with those of the circuits before it, so the 9 copies are checked
  // pairwise, 36 comparisons in all.
  std::vector<const syn::Unit*> seen;
  for (syn::Circuit* circuit : circuits()) {
    const syn::Unit* unit = circuit->unit(2);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(syn::classIdOf(*unit), gain);
    EXPECT_EQ(unit->parent(), circuit);
    for (const syn::Unit* other : seen)
      EXPECT_NE(unit, other) << "each circuit owns its own copy";
    seen.push_back(unit);
  }
  EXPECT_TRUE(canvas.log.empty()) << "the canvas hears of it only when the editor runs its queue";

  EXPECT_EQ(followUps.run(), 1);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"placing 2"}));
  EXPECT_EQ(canvas.placingClass, gain);

  // The next unit takes the next free id everywhere.
  EXPECT_EQ(addPlacedUnit(classIdOf("Math", "sum")), 3);
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(EditCommandsTest, ConnectingReplacesTheInputsSourceAndDisconnectingReroutesBothEnds)
{
  const int32_t a = addPlacedUnit(classIdOf("Math", "sum"));
  const int32_t b = addPlacedUnit(classIdOf("Math", "gain"));
  // With a = 2 and b = 3 these read "2.0 -> 3.2" and "0.1 -> 3.2": two sources competing for the
  // same input.
  const std::string ab = std::to_string(a) + ".0 -> " + std::to_string(b) + ".2";
  const std::string inB = "0.1 -> " + std::to_string(b) + ".2";

  ASSERT_TRUE(edits->connectPorts({b, 2}, {a, 0}));
  render();
  EXPECT_EQ(connections(), (std::vector<std::string>{ab}));
  EXPECT_TRUE(canvas.log.empty());
  followUps.run();
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"wire " + ab}));

  // Into an input that already has a wire: one connection into it, the new one.
  canvas.log.clear();
  ASSERT_TRUE(edits->connectPorts({b, 2}, {kInputUnit, 1}));
  render();
  EXPECT_EQ(connections(), (std::vector<std::string>{inB}));
  // The expected port is taken from the same circuit as the unit, so a voice wired to another
  // circuit's output would fail here even though its ids match.
  for (syn::Circuit* circuit : circuits())
    EXPECT_EQ(circuit->unit(b)->inputSource(2), &circuit->unit(kInputUnit)->outputPort(1));
  followUps.run();
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"wire " + inB}));

  canvas.log.clear();
  ASSERT_TRUE(edits->disconnectPorts({b, 2}, {kInputUnit, 1}));
  render();
  EXPECT_TRUE(connections().empty());
  for (syn::Circuit* circuit : circuits())
    EXPECT_FALSE(circuit->unit(b)->isInputConnected(2));
  EXPECT_TRUE(canvas.log.empty());
  followUps.run();
  // The unit that fed the wire is rerouted first, then the one that received it.
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"reroute 0", "reroute " + std::to_string(b)}));
}

TEST_F(EditCommandsTest, RemovingAUnitTakesItsConnectionsEverywhereButNeverTheCircuitsOwnUnits)
{
  const int32_t a = addPlacedUnit(classIdOf("Math", "sum"));
  const int32_t b = addPlacedUnit(classIdOf("Math", "gain"));
  // With a = 2 and b = 3 the five wires are 0.0 -> 2.0, 0.1 -> 2.1, 2.0 -> 3.0, 2.0 -> 1.0 and 3.0
  // -> 1.1. Four of them touch unit 2, so removing it must leave just the last.
  ASSERT_TRUE(edits->connectPorts({a, 0}, {kInputUnit, 0}));
  ASSERT_TRUE(edits->connectPorts({a, 1}, {kInputUnit, 1}));
  ASSERT_TRUE(edits->connectPorts({b, 0}, {a, 0}));
  ASSERT_TRUE(edits->connectPorts({kOutputUnit, 0}, {a, 0}));
  ASSERT_TRUE(edits->connectPorts({kOutputUnit, 1}, {b, 0}));
  render();
  ASSERT_EQ(connections().size(), 5u);
  followUps.run();
  canvas.log.clear();

  ASSERT_TRUE(edits->removeUnit(a));
  // Posting succeeds for the circuit's own units too. It is when the command runs that they are
  // spared.
  ASSERT_TRUE(edits->removeUnit(kInputUnit));
  ASSERT_TRUE(edits->removeUnit(kOutputUnit));
  render();
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{kInputUnit, kOutputUnit, b}));
  EXPECT_EQ(connections(), (std::vector<std::string>{std::to_string(b) + ".0 -> 1.1"}));
  for (syn::Circuit* circuit : circuits()) {
    EXPECT_EQ(circuit->inputUnitId(), kInputUnit);
    EXPECT_EQ(circuit->outputUnitId(), kOutputUnit);
  }
  followUps.run();
  EXPECT_TRUE(canvas.log.empty()) << "a removal has no follow-up";
}

TEST_F(EditCommandsTest, RenamesAndParameterChangesReachEveryCircuit)
{
  const uint64_t gainClass = classIdOf("Math", "gain");
  const int32_t gain = addPlacedUnit(gainClass);
  // Supplies the value that a normalized 0.25 stands for, so the test need not know the
  // parameter's range. The caller owns the instance, hence the unique_ptr.
  std::unique_ptr<syn::Unit> reference(syn::PrototypeRegistry::instance().instantiate(gainClass, ""));
  reference->param(0).setNormalized(0.25);

  struct Case {
    const char* what;
    std::function<bool()> post;
    std::function<void(const syn::Unit&)> check;
  };
  const std::vector<Case> cases = {
      {"rename", [&] { return edits->renameUnit(gain, "louder"); },
       [](const syn::Unit& u) { EXPECT_EQ(u.name(), "louder"); }},
      {"value", [&] { return edits->setParameterValue(gain, 0, 0.5); },
       [](const syn::Unit& u) { EXPECT_EQ(u.param(0).value(), 0.5); }},
      {"text", [&] { return edits->setParameterText(gain, 0, "0.75"); },
       [](const syn::Unit& u) { EXPECT_EQ(u.param(0).value(), 0.75); }},
      {"normalized", [&] { return edits->setParameterNormalized(gain, 0, 0.25); },
       [&](const syn::Unit& u) { EXPECT_EQ(u.param(0).value(), reference->param(0).value()); }},
  };
  // The cases run in turn on the same unit, and each sets a value other than the one left before
  // it (0.5, 0.75, then the reference value), so an edit that did nothing would show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.post());
    render();
    for (syn::Circuit* circuit : circuits())
      c.check(*circuit->unit(gain));
  }
  // The name from the first case must have survived the parameter changes that followed it.
  EXPECT_EQ(voiceManager.voiceUnit(gain, -1)->name(), "louder");
  followUps.run();
  EXPECT_TRUE(canvas.log.empty());
}

TEST_F(EditCommandsTest, InsertingIntoAWireRewiresItOnceTheUnitIsPlaced)
{
  const auto [a, b] = wiredPair("gain", "gain");

  const uint64_t sum = classIdOf("Math", "sum");
  ASSERT_TRUE(edits->insertIntoWire({b, 2}, {a, 0}, {100, 60}, sum));
  render();
  // With a = 2 and b = 3 the inserted unit is 4.
  const int32_t s = b + 1;
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1, a, b, s}));
  EXPECT_EQ(syn::classIdOf(*voiceManager.voiceUnit(s, kVoices - 1)), sum);
  EXPECT_EQ(connections().size(), 1u) << "the wire stays until the unit is placed";

  followUps.run();
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"place " + std::to_string(s) + " at 85,45"}));
  EXPECT_EQ(canvas.placedClass, sum);
  // The follow-up has only posted the two connections, so the engine needs another block to make
  // them.
  render();
  const std::string as = std::to_string(a) + ".0 -> " + std::to_string(s) + ".0";
  const std::string sb = std::to_string(s) + ".0 -> " + std::to_string(b) + ".2";
  // In numbers, 2.0 -> 3.2 becomes 2.0 -> 4.0 and 4.0 -> 3.2. The old wire disappears because
  // input 2 of b takes the new source.
  EXPECT_EQ(connections(), (std::vector<std::string>{as, sb}));
  canvas.log.clear();
  followUps.run();
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"wire " + as, "wire " + sb}));
}

TEST_F(EditCommandsTest, InsertingOnTakenCellsWaitsForThePlacement)
{
  const auto [a, b] = wiredPair("gain", "gain");
  const std::vector<std::string> wire = connections();
  const int32_t s = b + 1;

  // The cancelled round has to come first: it leaves the wire intact and frees id s for the second
  // round, whereas the placed round replaces the wire.
  for (bool placed : {false, true}) {
    SCOPED_TRACE(placed ? "placed" : "cancelled");
    canvas.log.clear();
    canvas.cellsFree = false;
    ASSERT_TRUE(edits->insertIntoWire({b, 2}, {a, 0}, {100, 60}, classIdOf("Math", "sum")));
    render();
    followUps.run();
    // Both happen in one run: the fixed position is tried, and the refusal starts an interactive
    // placement of the same unit.
    EXPECT_EQ(canvas.log,
              (std::vector<std::string>{"place " + std::to_string(s) + " at 85,45", "placing " + std::to_string(s)}));
    // This block would carry out any wiring posted too early.
    render();
    EXPECT_EQ(connections(), wire) << "nothing is connected while the unit waits for its place";
    if (placed) {
      // The callback only posts the wiring, so the connections change with the next render().
      canvas.onPlaced();
      render();
      EXPECT_EQ(connections(), (std::vector<std::string>{std::to_string(a) + ".0 -> " + std::to_string(s) + ".0",
                                                         std::to_string(s) + ".0 -> " + std::to_string(b) + ".2"}));
    } else {
      // A right click: the creating state removes the unit.
      ASSERT_TRUE(edits->removeUnit(s));
      render();
      EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1, a, b}));
      EXPECT_EQ(connections(), wire);
    }
  }
}

TEST_F(EditCommandsTest, JoiningADraggedOutputIntoAWire)
{
  const auto [a, b] = wiredPair("sum", "sum");

  // The circuit's input unit has two outputs: the dragged wire starts at its output 1.
  const uint64_t gain = classIdOf("Math", "gain");
  // The arguments are the wire's input, the wire's output, the dragged output, the position and
  // the class of the unit that joins them.
  ASSERT_TRUE(edits->joinIntoWire({b, 2}, {a, 0}, {kInputUnit, 1}, {30, 30}, gain));
  render();
  followUps.run();
  const int32_t g = b + 1;
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"place " + std::to_string(g) + " at 15,15"}));
  render();
  // With a = 2, b = 3 and g = 4 the result is 0.1 -> 4.0, 2.0 -> 4.1 and 4.0 -> 3.2: the dragged
  // output takes input 0, the wire's old source input 1, and the joined output goes on to b.
  const std::string cg = "0.1 -> " + std::to_string(g) + ".0";
  const std::string ag = std::to_string(a) + ".0 -> " + std::to_string(g) + ".1";
  const std::string gb = std::to_string(g) + ".0 -> " + std::to_string(b) + ".2";
  EXPECT_EQ(connections(), (std::vector<std::string>{cg, ag, gb}));
  canvas.log.clear();
  followUps.run();
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"wire " + cg, "wire " + ag, "wire " + gb}));
}

TEST_F(EditCommandsTest, AFullRingDestroysTheCommandAndChangesNothing)
{
  const uint64_t counted = classIdOf("EditCommandsTest", "counted");
  const int32_t a = addPlacedUnit(classIdOf("Math", "sum"));
  const int before = CountedUnit::live;
  int ran = 0;
  // Fills the ring to its last slot with commands that only count, so each edit below must be
  // refused at posting.
  for (int i = 0; i < syn::VoiceManager::kCommandRingCapacity; ++i)
    ASSERT_TRUE(voiceManager.postCommand(syn::makeCommand([&ran] { ++ran; })));

  EXPECT_FALSE(edits->addUnit(counted));
  EXPECT_FALSE(edits->insertIntoWire({kOutputUnit, 0}, {a, 0}, {50, 50}, counted));
  EXPECT_FALSE(edits->joinIntoWire({kOutputUnit, 0}, {a, 0}, {kInputUnit, 0}, {50, 50}, counted));
  EXPECT_EQ(CountedUnit::live, before) << "the refused commands' units are destroyed with them";
  EXPECT_FALSE(edits->connectPorts({a, 0}, {kInputUnit, 0}));
  EXPECT_FALSE(edits->disconnectPorts({a, 0}, {kInputUnit, 0}));
  EXPECT_FALSE(edits->removeUnit(a));
  EXPECT_FALSE(edits->renameUnit(a, "lost"));
  EXPECT_FALSE(edits->setParameterValue(a, 0, 3.0));

  render();
  // One block empties the whole ring, and the exact count shows that no refused edit slipped in
  // among the fillers.
  EXPECT_EQ(ran, syn::VoiceManager::kCommandRingCapacity);
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1, a}));
  EXPECT_TRUE(connections().empty());
  EXPECT_EQ(voiceManager.prototype()->unit(a)->param(0).value(), 0.0);
  EXPECT_NE(voiceManager.prototype()->unit(a)->name(), "lost");
  EXPECT_TRUE(followUps.empty());
  // The ring takes edits again.
  EXPECT_TRUE(edits->addUnit(counted));
}

TEST_F(EditCommandsTest, AFullFollowUpQueueLosesOnlyTheDisplay)
{
  int ran = 0;
  // Fills the follow-up queue to the brim, so the engine finds no room for what it wants to tell
  // the canvas.
  for (std::size_t i = 0; i < synui::ChildWindow::kQueueCapacity; ++i)
    ASSERT_TRUE(followUps.postGuiCommand(syn::makeCommand([&ran] { ++ran; })));

  ASSERT_TRUE(edits->addUnit(classIdOf("Math", "gain")));
  ASSERT_TRUE(edits->connectPorts({kOutputUnit, 0}, {kInputUnit, 0}));
  render();
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(connections(), (std::vector<std::string>{"0.0 -> 1.0"}));
  // Exactly the fillers run: the follow-ups of the two edits were dropped and not kept for later,
  // although the circuits did change.
  EXPECT_EQ(followUps.run(), static_cast<int>(synui::ChildWindow::kQueueCapacity));
  EXPECT_EQ(ran, static_cast<int>(synui::ChildWindow::kQueueCapacity));
  EXPECT_TRUE(canvas.log.empty());
}

TEST_F(EditCommandsTest, AFullPrototypeTakesNoUnitAndStartsNoPlacement)
{
  // The fillers go straight into the prototype, past the commands. Counting starts at its present
  // size, as the input and output units take up places too.
  for (int32_t k = voiceManager.prototype()->units().size(); k < syn::Circuit::kMaxUnits; ++k)
    ASSERT_GE(voiceManager.prototype()->insertUnit(new CountedUnit("filler")), 0);
  // Brings the voices in line with the filled prototype, which unitIds() below requires. The count
  // of live units is taken after this, so that it includes the voices' copies.
  voiceManager.setVoiceCount(kVoices);
  const uint64_t counted = classIdOf("EditCommandsTest", "counted");
  const int before = CountedUnit::live;

  ASSERT_TRUE(edits->addUnit(counted));
  ASSERT_TRUE(edits->insertIntoWire({kOutputUnit, 0}, {kInputUnit, 0}, {50, 50}, counted));
  // Each accepted command carries one instance until it runs. The lack of room is noticed only in
  // render(), which must then destroy both.
  EXPECT_EQ(CountedUnit::live, before + 2);
  render();
  EXPECT_EQ(CountedUnit::live, before);
  EXPECT_EQ(unitIds().size(), static_cast<std::size_t>(syn::Circuit::kMaxUnits));
  EXPECT_TRUE(followUps.empty());
}

TEST_F(EditCommandsTest, EditsOfUnitsThatNoLongerExistChangeNothing)
{
  const int32_t a = addPlacedUnit(classIdOf("Math", "gain"));
  const int32_t gone = addPlacedUnit(classIdOf("Math", "gain"));
  ASSERT_TRUE(edits->removeUnit(gone));
  render();

  struct Case {
    const char* what;
    std::function<bool()> post;
    // What the canvas is expected to log for this edit, empty if it should hear nothing.
    std::vector<std::string> followUp;
  };
  // Each of these is accepted at posting, because whether a unit, port or parameter exists is
  // decided when the command runs.
  const std::vector<Case> cases = {
      {"connect from",
       [&] {
         return edits->connectPorts({a, 0}, {gone, 0});
       },
       {}},
      {"connect into",
       [&] {
         return edits->connectPorts({gone, 0}, {a, 0});
       },
       {}},
      {"connect a port out of range",
       [&] {
         return edits->connectPorts({a, 9}, {kInputUnit, 0});
       },
       {}},
      {"disconnect",
       [&] {
         // The reroutes are requested even though there was no connection to take away, for the
         // removed unit's id too.
         return edits->disconnectPorts({gone, 0}, {a, 0});
       },
       {"reroute " + std::to_string(a), "reroute " + std::to_string(gone)}},
      {"remove", [&] { return edits->removeUnit(gone); }, {}},
      {"rename", [&] { return edits->renameUnit(gone, "ghost"); }, {}},
      {"parameter", [&] { return edits->setParameterValue(gone, 0, 2.0); }, {}},
      {"parameter not in use", [&] { return edits->setParameterText(a, 9, "2"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas.log.clear();
    ASSERT_TRUE(c.post());
    render();
    EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1, a}));
    EXPECT_TRUE(connections().empty());
    followUps.run();
    EXPECT_EQ(canvas.log, c.followUp);
  }
  EXPECT_FALSE(edits->addUnit(0x1234)) << "a class that is not registered posts nothing";
}

TEST_F(EditCommandsTest, EditsOfADiscardedDocumentNeitherChangeTheNewOneNorReachTheCanvas)
{
  const int32_t a = addPlacedUnit(classIdOf("Math", "gain"));
  const uint64_t counted = classIdOf("EditCommandsTest", "counted");
  const int before = CountedUnit::live;
  // Engine work done, its display still waiting when the state load clears the canvas.
  ASSERT_TRUE(edits->connectPorts({a, 0}, {kInputUnit, 0}));
  render();
  // Posted, not yet run.
  ASSERT_TRUE(edits->addUnit(counted));
  ASSERT_TRUE(edits->connectPorts({kOutputUnit, 0}, {kInputUnit, 0}));
  ASSERT_TRUE(edits->renameUnit(kInputUnit, "stale"));
  ASSERT_TRUE(edits->removeUnit(a));

  // The discard reaches both legs, engine commands not yet run and follow-ups not yet shown. It
  // must precede the "fresh" rename, which would otherwise be dropped with the rest.
  edits->discardPendingEdits();
  syn::Circuit loaded("main");
  voiceManager.setPrototype(loaded);
  ASSERT_TRUE(edits->renameUnit(kOutputUnit, "fresh"));
  render();
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(connections().empty());
  EXPECT_EQ(voiceManager.prototype()->unit(kInputUnit)->name(), "inputs");
  EXPECT_EQ(CountedUnit::live, before);
  EXPECT_EQ(voiceManager.prototype()->unit(kOutputUnit)->name(), "fresh") << "edits after the discard run";
  followUps.run();
  EXPECT_TRUE(canvas.log.empty());
}

TEST_F(EditCommandsTest, FollowUpsFindTheCanvasWhenTheyRun)
{
  ASSERT_TRUE(edits->addUnit(classIdOf("Math", "gain")));
  render();
  edits->setTarget(nullptr);
  // The follow-up is used up here, not saved: the canvas set later never hears of this placement.
  EXPECT_EQ(followUps.run(), 1) << "without a canvas the follow-up does nothing";

  ASSERT_TRUE(edits->connectPorts({kOutputUnit, 0}, {kInputUnit, 0}));
  render();
  FakeCanvas replacement;
  edits->setTarget(&replacement);
  followUps.run();
  EXPECT_TRUE(canvas.log.empty());
  EXPECT_EQ(replacement.log, (std::vector<std::string>{"wire 0.0 -> 1.0"}));
}

TEST_F(EditCommandsTest, CommandsInFlightOutliveTheEditor)
{
  const int32_t a = addPlacedUnit(classIdOf("Math", "gain"));
  ASSERT_TRUE(edits->addUnit(classIdOf("Math", "sum")));
  ASSERT_TRUE(edits->connectPorts({a, 0}, {kInputUnit, 0}));
  ASSERT_TRUE(edits->disconnectPorts({a, 0}, {kInputUnit, 0}));
  ASSERT_TRUE(edits->insertIntoWire({kOutputUnit, 0}, {kInputUnit, 0}, {50, 50}, classIdOf("Math", "sum")));
  // The commands on the ring must not depend on the editor object, as they run only after it is
  // gone.
  edits.reset();

  render();
  // The added unit gets a + 1 and the inserted one a + 2. The inserted unit stays unwired, since
  // its wiring would have come from a follow-up.
  EXPECT_EQ(unitIds(), (std::vector<int32_t>{0, 1, a, a + 1, a + 2})) << "the engine still applies the edits";
  EXPECT_TRUE(followUps.empty()) << "their follow-ups are dropped";
}

TEST_F(EditCommandsTest, TheEditorCanGoWhileTheEngineDrainsOnAnotherThread)
{
  // The audio thread drains the ring and posts follow-ups while the editor thread posts edits,
  // runs follow-ups, and then tears the editor down with commands still in flight.
  auto queue = std::make_unique<FollowUpQueue>();
  // Replaces the fixture's commands with ones bound to a queue this test can destroy while the
  // audio thread is still running.
  edits = std::make_unique<synui::EditCommands>(voiceManager, *queue);
  edits->setTarget(&canvas);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    while (!stop.load())
      render();
  });
  const uint64_t sum = classIdOf("Math", "sum");
  for (int round = 0; round < 200; ++round) {
    // The results are ignored on purpose: if the audio thread falls behind, the ring may be full
    // and refuse an edit.
    edits->addUnit(sum);
    edits->connectPorts({kOutputUnit, round % 2}, {kInputUnit, 0});
    // Follow-ups run on this thread alone, so the canvas and its log are not touched by the audio
    // thread.
    queue->run();
  }
  // The commands object must go before the queue, because its end is what stops the engine from
  // posting follow-ups there. The thread is stopped only afterwards, so that the teardown overlaps
  // with rendering.
  edits.reset();
  queue.reset();
  stop.store(true);
  audio.join();
  // Runs whatever was still on the ring when the thread stopped. After the join this thread may
  // call render() itself.
  render();
  EXPECT_EQ(unitIds().size(), static_cast<std::size_t>(syn::Circuit::kMaxUnits));
  // Called for its comparison of the circuits; the returned list is not needed.
  connections();
}

TEST_F(EditCommandsTest, TheEditorWindowsFollowUpQueueRunsTheFollowUps)
{
  /// The editor window as the plug-in builds it, when there is a display to put it on.
  class Window : public synui::ChildWindow, public synui::GuiCommandPoster {
  public:
    // Both bases take part in this call, so it is passed on to the window's own queue by its
    // qualified name.
    bool postGuiCommand(syn::Command* command) override { return ChildWindow::postGuiCommand(command); }

  protected:
    void renderFrame() override {}
  };
  std::unique_ptr<Window> window;
  try {
    // Building the window throws where there is no display, and the test is then skipped, not
    // failed.
    window = std::make_unique<Window>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no editor window here: " << e.what();
  }
  // Declared after the window, and so destroyed before the queue it posts to.
  synui::EditCommands windowEdits(voiceManager, *window);
  windowEdits.setTarget(&canvas);
  ASSERT_TRUE(windowEdits.addUnit(classIdOf("Math", "gain")));
  render();
  EXPECT_TRUE(canvas.log.empty());
  window->runGuiCommands();
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"placing 2"}));
}
