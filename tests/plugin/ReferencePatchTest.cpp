// The reference patches load through effSetChunk as a host would hand them over, and play.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Unit.h"
#include "tests/plugin/PluginHost.h"
#include "tests/plugin/ReferencePatches.h"

using namespace plugtest;
using nlohmann::json;

namespace {

/// The class names of a circuit document's units, input and output units left out.
std::multiset<std::string> unitClasses(const json& circuit)
{
  // Documents store a unit's class as a number, the FNV-1a hash of its name, so hashing the known
  // names gives a table for turning ids back into names. A class missing from this list comes out
  // as "?" and makes the comparison fail.
  std::map<uint64_t, std::string> names;
  for (const char* name : {"BasicOscillatorUnit", "LFOOscillatorUnit", "LadderFilterA", "ADSREnvelope", "GainUnit",
                           "MidiNoteUnit", "FormantOscillator", "StateVariableFilter", "SummerUnit",
                           "VariableMemoryUnit", "DCRemoverUnit", "InputUnit", "OutputUnit"})
    names[syn::fnv1a64(name)] = name;
  std::multiset<std::string> classes;
  for (const auto& unit : circuit["units"].items()) {
    const uint64_t id = unit.value()["class_id"].get<uint64_t>();
    const std::string name = names.count(id) ? names[id] : "?";
    if (name != "InputUnit" && name != "OutputUnit")
      classes.insert(name);
  }
  return classes;
}

// Needs at least one sample, since an empty vector would give 0/0. The squares are summed in
// double, where even the smallest float does not underflow, so the result is 0.0 only when every
// sample is exactly zero.
double rms(const std::vector<float>& samples)
{
  double sum = 0.0;
  for (float v : samples)
    sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace

TEST(ReferencePatches, HoldTheUnitsTheyAreNamedFor)
{
  // Multisets keep duplicates: the pad must hold two BasicOscillatorUnit entries, which a plain
  // set would not tell from one.
  const std::map<std::string, std::multiset<std::string>> expected{
      {"lead",
       {"MidiNoteUnit", "BasicOscillatorUnit", "LFOOscillatorUnit", "LadderFilterA", "ADSREnvelope", "GainUnit"}},
      {"pad",
       {"MidiNoteUnit", "BasicOscillatorUnit", "BasicOscillatorUnit", "FormantOscillator", "SummerUnit",
        "StateVariableFilter", "ADSREnvelope", "GainUnit"}},
      {"fx",
       {"MidiNoteUnit", "BasicOscillatorUnit", "LFOOscillatorUnit", "LadderFilterA", "ADSREnvelope", "GainUnit",
        "VariableMemoryUnit", "DCRemoverUnit"}}};
  // A name added to referencePatchNames() needs a row above, otherwise expected.at() throws.
  for (const std::string& name : referencePatchNames()) {
    std::ifstream in(std::string(TALVO_PATCH_SOURCE_DIR) + "/" + name + ".json");
    // An unopened file reads as empty input, on which parse throws, so a missing patch fails the
    // test.
    const json document = json::parse(in);
    EXPECT_EQ(unitClasses(document["synth"]["circuit"]), expected.at(name)) << name;
    // Every connection of the circuit is drawn as a wire in the editor's canvas document.
    EXPECT_EQ(document["gui"]["circuit"]["wires"].size(), document["synth"]["circuit"]["connections"].size()) << name;
  }
}

TEST(ReferencePatches, LoadAsProgramChunksAndPlay)
{
  constexpr int kBlock = 512;
  constexpr int kRate = 48000;
  for (const std::string& name : referencePatchNames()) {
    const auto chunk = referencePatchChunk(name);
    // An unreadable chunk file comes back empty and stops here. The JSON text begins at byte 12,
    // so a usable chunk must be longer than that.
    ASSERT_GT(chunk.size(), 12u) << name;
    HostState host;
    host.tempo = 120.0;
    host.timeFlags = kVstTempoValid;
    Instance plugin(host);
    plugin.start(static_cast<float>(kRate), kBlock);
    ASSERT_TRUE(plugin.setChunk(false, chunk)) << name;
    // The shipped document is exactly what the plug-in saves of it: nothing in it is ignored.
    EXPECT_EQ(plugin.getChunk(false), chunk) << name;

    // The inputs stay silent, so whatever is heard comes from the notes.
    std::vector<float> inL(kBlock, 0.0f), inR(kBlock, 0.0f), outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    auto renderSeconds = [&](double seconds) {
      std::vector<float> left;
      // Rounds up to whole blocks: 1.0 s is 48000 samples, which takes 94 blocks and returns 48128
      // samples.
      for (int done = 0; done < seconds * kRate; done += kBlock) {
        plugin.effect->processReplacing(plugin.effect, in, out, kBlock);
        left.insert(left.end(), outL.begin(), outL.end());
        EXPECT_EQ(outL, outR) << name << ": both outputs carry the voice";
      }
      return left;
    };

    // Three note-ons, held until the matching 0x80 note-offs below.
    plugin.sendMidi({{0x90, 48, 100}, {0x90, 55, 90}, {0x90, 60, 80}});
    const auto held = renderSeconds(1.0);
    // Compares by magnitude but yields the signed sample, hence the fabs when it is checked.
    const float peak =
        *std::max_element(held.begin(), held.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_GT(rms(held), 0.01) << name;
    EXPECT_LT(std::fabs(peak), 1.0f) << name;
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](float v) { return std::isfinite(v); })) << name;

    plugin.sendMidi({{0x80, 48, 0}, {0x80, 55, 0}, {0x80, 60, 0}});
    // The result is dropped: these two seconds only let the releases run out before the silence is
    // measured.
    renderSeconds(2.0);
    const auto after = renderSeconds(0.1);
    EXPECT_EQ(rms(after), 0.0) << name << ": released voices fall silent";
  }
}
