// Wires: the line and arrow drawn along a route, the ends that follow the ports, the wire's part of the
// canvas document and its tooltip of the signal in the sounding voices.
#include <cmath>
#include <sstream>

#include "tests/editor/CanvasTestUtil.h"

using namespace canvastest;
using nlohmann::json;
using synui::GridPoint;

namespace {

/// The drawing commands of a traced wire as text: "M x,y", "L x,y", "C x,y x,y x,y".
class Recorder : public synui::WirePathSink {
public:
  void moveTo(float x, float y) override { add("M", {x, y}); }
  void lineTo(float x, float y) override { add("L", {x, y}); }
  void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) override
  {
    add("C", {c1x, c1y, c2x, c2y, x, y});
  }
  std::vector<std::string> commands;

private:
  void add(const char* op, std::vector<float> values)
  {
    std::ostringstream text;
    text << op;
    for (std::size_t k = 0; k < values.size(); k += 2)
      text << " " << values[k] << "," << values[k + 1];
    commands.push_back(text.str());
  }
};

constexpr int32_t kSpacing = 10; // cell centres at 5, 15, 25, ...

class CircuitWireTest : public CanvasTest {};

class CircuitWireLockTest : public CanvasTest {
protected:
  std::recursive_mutex* lock() override { return &pluginLock; }
  std::recursive_mutex pluginLock;
};

} // namespace

TEST(CircuitWireShape, LinesRunThroughTheCellCentresAndCurvesCutTheCorners)
{
  struct Case {
    const char* what;
    GridPoint start, end;
    std::vector<Cell> route;
    bool curved;
    std::vector<std::string> expected;
  };
  const std::vector<Cell> straight{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}};
  const std::vector<Cell> corner{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};
  const std::vector<Cell> sBend{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {1, 3}};
  for (const Case& c : std::vector<Case>{
           // The last route cell is drawn as the end point itself.
           {"row, curved",
            {12, 25},
            {58, 25},
            straight,
            true,
            {"M 12,25", "L 15,25", "L 25,25", "L 35,25", "L 45,25", "L 58,25"}},
           {"row, straight",
            {12, 25},
            {58, 25},
            straight,
            false,
            {"M 12,25", "L 15,25", "L 25,25", "L 35,25", "L 45,25", "L 58,25"}},
           // The corner cell (0, 2) is not visited: a cubic from the cell before it to the cell after it,
           // its controls at the middles of the two legs.
           {"one turn, curved",
            {2, 5},
            {25, 28},
            corner,
            true,
            {"M 2,5", "L 5,5", "L 15,5", "C 20,5 25,10 25,15", "L 25,15", "L 25,28"}},
           {"one turn, straight",
            {2, 5},
            {25, 28},
            corner,
            false,
            {"M 2,5", "L 5,5", "L 15,5", "L 25,5", "L 25,15", "L 25,28"}},
           // Two turns in consecutive cells: one cubic over three steps.
           {"S bend, curved",
            {2, 5},
            {38, 15},
            sBend,
            true,
            {"M 2,5", "L 5,5", "C 15,5 15,15 25,15", "L 25,15", "L 38,15"}},
           {"one cell", {2, 3}, {7, 8}, {{0, 0}}, true, {"M 2,3", "L 7,8"}},
           {"no route", {2, 3}, {70, 80}, {}, true, {"M 2,3", "L 70,80"}},
       }) {
    Recorder recorder;
    synui::traceWire(c.start, c.end, c.route, kSpacing, c.curved, recorder);
    EXPECT_EQ(recorder.commands, c.expected) << c.what;
  }
}

TEST(CircuitWireShape, ArrowPointsIntoTheInputPort)
{
  struct Case {
    const char* what;
    std::vector<Cell> route;
    GridPoint end;
    float angle;
  };
  constexpr float kPi = 3.14159265f;
  for (const Case& c : std::vector<Case>{{"right", {{1, 1}, {1, 2}, {1, 3}}, {38, 15}, 0.0f},
                                         {"down", {{1, 1}, {2, 1}, {3, 1}}, {15, 38}, kPi / 2},
                                         {"up", {{3, 1}, {2, 1}, {1, 1}}, {15, 12}, -kPi / 2},
                                         // The arcsine of the y component alone would point it away.
                                         {"left", {{1, 3}, {1, 2}, {1, 1}}, {12, 15}, kPi}}) {
    const synui::WireArrow arrow = synui::wireArrow(c.end, c.route, kSpacing);
    ASSERT_TRUE(arrow.shown) << c.what;
    EXPECT_EQ(arrow.tip, c.end) << c.what;
    EXPECT_NEAR(arrow.angle, c.angle, 1e-5) << c.what;
    EXPECT_FLOAT_EQ(arrow.length, 3.3f) << c.what;
  }
  EXPECT_FALSE(synui::wireArrow({7, 8}, {{0, 0}}, kSpacing).shown) << "a route of one cell has none";
  EXPECT_FALSE(synui::wireArrow({7, 8}, {}, kSpacing).shown);
}

TEST_F(CircuitWireTest, EndsFollowThePortsAndAPendingWireTheMouse)
{
  frame();
  const Vector2i origin = canvas->screenPosition();
  const auto relative = [origin](Vector2i screenPoint) {
    const Vector2i p = screenPoint - origin;
    return GridPoint{p.x, p.y};
  };
  const UnitWidget* in = canvas->unitWidget(kInput);
  const UnitWidget* out = canvas->unitWidget(kOutput);

  // The wire being dragged from an output: it starts at the port and its free end follows the mouse.
  auto wire = std::make_shared<CircuitWire>(canvas);
  EXPECT_EQ(wire->startPoint(), (GridPoint{-1, -1}));
  wire->updateEndpoints({100, 120});
  EXPECT_EQ(wire->endPoint(), (GridPoint{-1, -1})) << "with no end set nothing moves";
  wire->setOutputPort({kInput, 1});
  EXPECT_EQ(wire->startPoint(), relative(in->outputPortPosition(1)));
  wire->updateEndpoints({100, 120});
  EXPECT_EQ(wire->endPoint(), (GridPoint{100, 120}));
  EXPECT_FALSE(wire->complete());
  EXPECT_EQ(wire->tooltipText(), "") << "never complete, no tooltip";
  EXPECT_TRUE(cellsOf(wire.get()).empty()) << "never routed";

  // Dragged from an input, it starts at that port.
  auto fromInput = std::make_shared<CircuitWire>(canvas);
  fromInput->setInputPort({kOutput, 0});
  EXPECT_EQ(fromInput->startPoint(), relative(out->inputPortPosition(0)));

  // Both ends: from the output's anchor to the input's; routed, it takes its free cells, and lets go of
  // them when it goes.
  wire->setInputPort({kOutput, 0});
  EXPECT_TRUE(wire->complete());
  EXPECT_EQ(wire->endPoint(), relative(out->inputPortPosition(0)));
  wire->updatePath();
  ASSERT_GE(wire->route().size(), 2u);
  EXPECT_FALSE(cellsOf(wire.get()).empty());
  const CircuitWire* gone = wire.get();
  wire.reset();
  EXPECT_TRUE(cellsOf(gone).empty());
}

TEST_F(CircuitWireTest, SavesAndLoadsItsEnds)
{
  frame();
  canvas->createWire({kOutput, 1}, {kInput, 0});
  ASSERT_EQ(canvas->wires().size(), 1u);
  EXPECT_EQ(canvas->wires()[0]->saveToJson(), (json{{"input", {1, 1}}, {"output", {0, 0}}}));

  struct Case {
    json document;
    PortEnd input, output;
  };
  for (const Case& c : std::vector<Case>{{{{"input", {1, 1}}, {"output", {0, 0}}}, {1, 1}, {0, 0}},
                                         {{{"input", {1.9, 1u}}, {"output", {-0.5, 0}}}, {1, 1}, {0, 0}},
                                         {{{"input", {1}}, {"output", {0, 0}}}, {}, {0, 0}},
                                         {{{"output", {0, 1}}}, {}, {0, 1}}}) {
    CircuitWire wire(canvas);
    wire.loadFromJson(c.document);
    EXPECT_EQ(wire.inputPort(), c.input) << c.document.dump();
    EXPECT_EQ(wire.outputPort(), c.output) << c.document.dump();
  }
  CircuitWire wire(canvas);
  EXPECT_THROW(wire.loadFromJson({{"input", {1, "1"}}, {"output", {0, 0}}}), nlohmann::json::type_error);
}

TEST_F(CircuitWireLockTest, TooltipShowsTheOutputAndItsSignalInEverySoundingVoice)
{
  frame();
  canvas->loadFromJson({{"units", {{"2", {{"x", 22}, {"y", 52}}}, {"3", {{"x", 262}, {"y", 52}}}}},
                        {"wires", {{{"input", {kFilter, 0}}, {"output", {kOsc, 0}}}}}});
  ASSERT_EQ(canvas->wires().size(), 1u);
  CircuitWire& wire = *canvas->wires()[0];
  // The connection in every circuit, so that the oscillator runs; voices 1 and 3 sound.
  for (syn::Circuit* circuit : circuits())
    ASSERT_TRUE(circuit->link(kOsc, 0, kFilter, 0));
  const auto setSignal = [this](int32_t voice, double value) {
    syn::OutputPort& port = voiceManager.voiceUnit(kOsc, voice)->outputPort(0);
    ASSERT_FALSE(port.samples.empty());
    port.samples[0] = value;
  };
  EXPECT_EQ(wire.tooltipText(), "Output 0 (out)\n") << "no voice sounds";
  for (const int32_t voice : {1, 3})
    voiceManager.voiceUnit(kOsc, voice)->noteOn(60, 100);
  setSignal(1, 0.5);
  setSignal(3, -0.25);
  EXPECT_EQ(wire.tooltipText(), "Output 0 (out)\nVoice 1: +0.5000\nVoice 3: -0.2500\n");
  setSignal(3, 0.0);
  const std::string last = wire.tooltipText();
  EXPECT_EQ(last, "Output 0 (out)\nVoice 1: +0.5000\nVoice 3: +0.000\n");

  // While the engine holds the lock the tooltip keeps its last text.
  LockHolder audio(pluginLock);
  setSignal(3, 0.125);
  EXPECT_EQ(wire.tooltipText(), last);
  audio.release();
  EXPECT_EQ(wire.tooltipText(), "Output 0 (out)\nVoice 1: +0.5000\nVoice 3: +0.1250\n");
}
