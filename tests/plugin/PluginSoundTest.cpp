// End-to-end checks that need real unit types: tempo reaching the voices, and a saved state that
// reproduces the sound in a fresh instance.
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Circuit.h"
#include "engine/UnitRegistry.h"
#include "engine/units/BasicOscillators.h"
#include "tests/plugin/ChunkBytes.h"
#include "tests/plugin/PluginHost.h"

using namespace plugtest;
using nlohmann::json;

namespace {

// Puts the circuit where a saved state keeps it, under synth, and leaves the gui part null, so
// these states carry no settings of their own.
std::vector<uint8_t> chunkOf(const json& circuit)
{
  json doc;
  doc["synth"]["circuit"] = circuit;
  doc["gui"] = nullptr;
  return programChunk(doc.dump());
}

/// A circuit built from registered types: (group, name, parameter texts) per unit, then links.
struct Link {
  int fromUnit;
  std::string output;
  int toUnit;
  std::string input;
};

// Links name units by id. The first listed unit gets id 2, the next 3 and so on, while id 1 is the
// circuit's own output unit with "left out" and "right out". Reordering the list therefore changes
// what the links mean.
json circuitOf(const std::vector<std::tuple<std::string, std::string, std::map<int, std::string>>>& units,
               const std::vector<Link>& links)
{
  syn::registerUnitPrototypes();
  auto& registry = syn::PrototypeRegistry::instance();
  syn::Circuit c("main");
  for (const auto& [group, name, params] : units) {
    syn::Unit* u = registry.instantiate(registry.classIdFor(group, name));
    for (const auto& [id, text] : params)
      u->param(id).parseValueText(text);
    c.insertUnit(u);
  }
  for (const auto& l : links) {
    // Ports are looked up by name, so a misspelt one shows up as a failed link in the expectation
    // below.
    const bool linked = c.link(l.fromUnit, c.unit(l.fromUnit)->outputs().indexOf(l.output), l.toUnit,
                               c.unit(l.toUnit)->inputs().indexOf(l.input));
    EXPECT_TRUE(linked) << l.output << " -> " << l.input;
  }
  json j;
  return c.writeJson(j);
}

// Feeds silence and returns the blocks one after another, each as its left samples followed by its
// right samples. With 10 blocks of 480 frames that is 9600 values, and the last one is the final
// sample of the right channel.
std::vector<float> render(Instance& plugin, int blocks, int frames)
{
  std::vector<float> inL(static_cast<std::size_t>(frames)), inR(inL), outL(inL), outR(inL), all;
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  for (int b = 0; b < blocks; ++b) {
    plugin.effect->processReplacing(plugin.effect, in, out, frames);
    all.insert(all.end(), outL.begin(), outL.end());
    all.insert(all.end(), outR.begin(), outR.end());
  }
  return all;
}

} // namespace

TEST(PluginSound, HostTempoReachesTheVoices)
{
  using syn::LFOOscillatorUnit;
  // A tempo-synced LFO, one cycle per beat, into the left output; its phase output into the right.
  const json circuit = circuitOf(
      {{"Modulators", "LFO", {{LFOOscillatorUnit::kParamTempoSync, "On"}, {LFOOscillatorUnit::kParamRate, "1"}}}},
      {{2, "out", 1, "left out"}, {2, "ph", 1, "right out"}});
  // Starts from a new host and instance each time, so no phase carries over between tempos. The
  // note is needed because units run inside voices, and 10 * 480 frames at 48000 Hz make the 0.1
  // s.
  auto phaseAfter = [&](double tempo, VstInt32 flags) {
    HostState host;
    host.tempo = tempo;
    host.timeFlags = flags;
    Instance plugin(host);
    plugin.start(48000.0f, 480);
    EXPECT_TRUE(plugin.setChunk(false, chunkOf(circuit)));
    plugin.sendMidi({{0x90, 60, 100}});
    const auto out = render(plugin, 10, 480);        // 0.1 s
    return static_cast<double>(out[out.size() - 1]); // last phase sample of the right channel
  };
  const double at120 = phaseAfter(120.0, kVstTempoValid);
  const double at60 = phaseAfter(60.0, kVstTempoValid);
  const double noTempo = phaseAfter(60.0, 0); // tempo not flagged valid: the units keep 120
  // One frame moves the phase by 2 / 48000, about 0.00004, so the tolerance absorbs an offset of a
  // few frames but not a wrong tempo.
  EXPECT_NEAR(at120, 0.2, 1e-3);              // two beats a second for 0.1 s
  EXPECT_NEAR(at60, 0.1, 1e-3);
  EXPECT_NEAR(noTempo, at120, 1e-6);
}

TEST(PluginSound, ASavedStateReproducesTheSoundInAFreshInstance)
{
  const json circuit = circuitOf({{"MIDI", "pitch", {}},
                                  {"Oscillators", "basic", {}},
                                  {"Modulators", "ADSR", {}},
                                  {"Math", "gain", {}},
                                  {"Filters", "ldrA", {}}},
                                 {{2, "pitch", 3, "pitch"},
                                  {3, "out", 6, "in"},
                                  {6, "out", 5, "0"},
                                  {4, "out", 5, "1"},
                                  {5, "out", 1, "left out"},
                                  {5, "out", 1, "right out"}});
  HostState host;
  std::vector<uint8_t> saved;
  std::vector<float> first;
  {
    Instance plugin(host);
    plugin.start(44100.0f, 256);
    ASSERT_TRUE(plugin.setChunk(false, chunkOf(circuit)));
    // Saved before any note is played, so the state describes the circuit alone and the fresh
    // instance starts from the same point.
    saved = plugin.getChunk(false);
    plugin.sendMidi({{0x90, 57, 100}, {0x90, 64, 90}});
    first = render(plugin, 20, 256);
  }
  double energy = 0.0;
  for (float v : first) {
    ASSERT_TRUE(std::isfinite(v));
    energy += static_cast<double>(v) * v;
  }
  // Guards against comparing silence with silence. The 20 blocks hold 10240 samples, so a mean
  // square of about 0.0001 is enough to pass.
  EXPECT_GT(energy, 1.0);

  Instance fresh(host);
  fresh.start(44100.0f, 256);
  ASSERT_TRUE(fresh.setChunk(false, saved));
  EXPECT_EQ(fresh.getChunk(false), saved);
  fresh.sendMidi({{0x90, 57, 100}, {0x90, 64, 90}});
  // Compares floats exactly: both runs use the same rate, block size and notes, so anything in a
  // voice that starts from a random or leftover value would break this.
  EXPECT_EQ(render(fresh, 20, 256), first);
}
