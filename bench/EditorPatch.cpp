// editor_patch: writes the state document of the editor benchmark's patch, a busy canvas of 30 units
// besides the circuit's own input and output (MIDI sources, two LFOs, a constant, five oscillators,
// two mixers, three envelopes, six filters, five gains, a shaper, a panner and a scope fed by the
// first oscillator and synchronised to its phase), wired from the MIDI sources to the outputs and
// placed without overlap on the canvas of the 1000 x 700 editor. The build turns the document into a program
// chunk through the plug-in's own state load (statechunk).
//   editor_patch OUT.json
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Circuit.h"
#include "engine/UnitRegistry.h"

using nlohmann::json;

namespace {

constexpr int kGridSpacing = 15;
// Columns 7 cells apart, units stacked in them with 2 free cells between: room for the wires.
constexpr int kOrigin = 22;
constexpr int kColumnWidth = 7 * kGridSpacing;

struct UnitSpec {
  const char* group;
  const char* name;
  int column;
  int y; // canvas pixels
};

struct WireSpec {
  int fromUnit; // index into the unit list
  const char* output;
  int toUnit; // index into the unit list, or kOutputs: the circuit's output unit
  const char* input;
};

constexpr int kOutputs = -1;

// clang-format off
// Columns run from the sources at the left to the outputs at the right (column 6, at the top); the
// rest of column 6 stays free for the units that the benchmark's edits move and add.
const std::vector<UnitSpec> kUnits{
    {"MIDI", "pitch", 0, 112},        {"MIDI", "gate", 0, 217},         {"MIDI", "vel", 0, 307},          // 0-2
    {"Modulators", "LFO", 0, 382},    {"Modulators", "LFO", 1, 22},     {"Math", "const", 1, 157},        // 3-5
    {"Oscillators", "basic", 1, 232}, {"Oscillators", "basic", 1, 352}, {"Oscillators", "basic", 1, 472}, // 6-8
    {"Oscillators", "talvo", 2, 22},  {"Oscillators", "fmt", 2, 187},   {"Math", "sum", 2, 367},          // 9-11
    {"Math", "sum", 2, 427},          {"Modulators", "ADSR", 3, 22},    {"Modulators", "ADSR", 3, 97},    // 12-14
    {"Modulators", "ADSR", 3, 172},   {"Filters", "SVF", 3, 247},       {"Filters", "ldrA", 3, 382},      // 15-17
    {"Filters", "ldrB", 4, 22},       {"Filters", "TSVF", 4, 157},      {"Filters", "1P", 4, 292},        // 18-20
    {"Filters", "DC", 4, 412},        {"Math", "gain", 3, 517},         {"Math", "gain", 4, 487},         // 21-23
    {"Math", "gain", 5, 22},          {"Math", "gain", 5, 82},          {"Math", "gain", 5, 337},         // 24-26
    {"Processors", "tanh", 5, 142},   {"Math", "pan", 5, 217},          {"Visualizers", "scope", 2, 487}, // 27-29
};

// By stage: pitch, the LFOs, the mixers, the gates, the cutoffs' modulation, the filter chains, the
// amplitude, velocity and shaper, the panner, the outputs, the scope.
const std::vector<WireSpec> kWires{
    {0, "pitch", 6, "pitch"}, {0, "pitch", 7, "pitch"}, {0, "pitch", 8, "pitch"}, {0, "pitch", 9, "pitch"},
    {0, "pitch", 10, "pitch"},
    {5, "out", 3, "freq"}, {5, "out", 4, "freq"}, {3, "out", 10, "fmt"}, {4, "out", 9, "fp"},
    {6, "out", 11, "0"}, {7, "out", 11, "1"}, {8, "out", 11, "2"}, {9, "out", 12, "0"}, {10, "out", 12, "1"},
    {1, "gate", 13, "gate"}, {1, "gate", 14, "gate"}, {1, "gate", 15, "gate"},
    {14, "out", 22, "0"}, {2, "out", 22, "1"}, {22, "out", 16, "fc[x]"}, {22, "out", 17, "fc[x]"},
    {15, "out", 18, "fc[x]"}, {15, "out", 19, "fc[x]"},
    {11, "out", 16, "in"}, {12, "out", 17, "in"}, {16, "LP", 18, "in"}, {17, "out", 19, "in"},
    {18, "out", 20, "in"}, {19, "LP", 21, "in"},
    {20, "LP", 23, "0"}, {13, "out", 23, "1"}, {21, "out", 24, "0"}, {13, "out", 24, "1"},
    {23, "out", 25, "0"}, {2, "out", 25, "1"}, {25, "out", 27, "in"},
    {27, "out", 28, "in1"}, {24, "out", 28, "in2"}, {28, "out1", 26, "0"},
    {28, "out2", kOutputs, "right out"}, {26, "out", kOutputs, "left out"},
    {6, "out", 29, "in1"}, {23, "out", 29, "in2"}, {6, "ph", 29, "sync"},
};
// clang-format on

json place(int column, int y, const std::string& name)
{
  return {{"name", name}, {"x", kOrigin + kColumnWidth * column}, {"y", y}};
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::cerr << "usage: editor_patch OUT.json\n";
    return 2;
  }
  syn::registerUnitPrototypes();
  syn::PrototypeRegistry& registry = syn::PrototypeRegistry::instance();
  syn::Circuit circuit("circuit");
  json canvasUnits;
  canvasUnits[std::to_string(circuit.inputUnitId())] = place(0, kOrigin, "inputs");
  canvasUnits[std::to_string(circuit.outputUnitId())] = place(6, kOrigin, "outputs");
  std::vector<int32_t> ids;
  for (const UnitSpec& spec : kUnits) {
    syn::Unit* unit = registry.instantiate(registry.classIdFor(spec.group, spec.name));
    if (!unit) {
      std::cerr << "editor_patch: no unit type " << spec.group << "/" << spec.name << "\n";
      return 1;
    }
    const int32_t id = circuit.insertUnit(unit);
    ids.push_back(id);
    canvasUnits[std::to_string(id)] = place(spec.column, spec.y, unit->name());
  }

  json wires = json::array();
  for (const WireSpec& w : kWires) {
    const int32_t from = ids.at(static_cast<std::size_t>(w.fromUnit));
    const int32_t to = w.toUnit == kOutputs ? circuit.outputUnitId() : ids.at(static_cast<std::size_t>(w.toUnit));
    const int32_t output = circuit.unit(from)->outputs().indexOf(w.output);
    const int32_t input = circuit.unit(to)->inputs().indexOf(w.input);
    if (output < 0 || input < 0 || !circuit.link(from, output, to, input)) {
      std::cerr << "editor_patch: cannot wire " << from << "." << w.output << " to " << to << "." << w.input << "\n";
      return 1;
    }
    wires.push_back({{"input", {to, input}}, {"output", {from, output}}});
  }

  json synthCircuit;
  json document;
  document["synth"]["circuit"] = circuit.writeJson(synthCircuit);
  document["gui"]["circuit"] = {{"grid_spacing", kGridSpacing}, {"units", canvasUnits}, {"wires", wires}};
  document["gui"]["settings"] = {
      {"grid_spacing", kGridSpacing}, {"max_voices", 8}, {"window_width", 1000}, {"window_height", 700}};
  document["gui"]["theme"] = json::object();
  std::ofstream out(argv[1]);
  out << document.dump(2) << "\n";
  if (!out) {
    std::cerr << "editor_patch: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
