// Two host threads at once, as real hosts use a plug-in: an audio thread renders blocks through the
// process entries (with the MIDI it delivers), while a user-interface thread edits the circuit the
// way the editor does (posting commands on the engine's ring without the plug-in lock, as its only
// producer), loads and saves chunks and changes the sample rate and block size through the
// dispatcher. Built with ThreadSanitizer in CI; any race, a deadlock (the test's timeout), a lost
// command or a state whose voices disagree with the prototype fails it.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Circuit.h"
#include "engine/Command.h"
#include "engine/UnitRegistry.h"
#include "engine/VoiceManager.h"
#include "plugin/TALVOSynth.h"
#include "tests/plugin/ReferencePatches.h"

using nlohmann::json;

namespace {

constexpr auto kRunTime = std::chrono::seconds(2);
constexpr int kFrames = 256;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
  // Each thread asks for the time from its own record: the host's answer is not shared.
  thread_local VstTimeInfo time{};
  switch (opcode) {
  case audioMasterVersion: return 2400;
  case audioMasterWantMidi: return 1;
  case audioMasterGetTime:
    time = {};
    time.sampleRate = 48000.0;
    time.tempo = 128.0;
    time.flags = kVstTempoValid;
    return reinterpret_cast<VstIntPtr>(&time);
  case audioMasterProcessEvents: return 1;
  case audioMasterGetProductString: std::strcpy(static_cast<char*>(ptr), "ConcurrencyHost"); return 1;
  default: return 0;
  }
}

/// Whether every voice holds the prototype's units (same ids, same classes) and connections.
bool voicesMatchPrototype(syn::VoiceManager& vm)
{
  const syn::Circuit& proto = *vm.prototype();
  for (int32_t v = 0; v < vm.voiceCount(); ++v) {
    const syn::Circuit& voice = *vm.voiceCircuit(v);
    if (voice.units().size() != proto.units().size() || !(voice.connections() == proto.connections()))
      return false;
    for (int32_t k = 0; k < proto.units().size(); ++k) {
      const int32_t id = proto.units().idAt(k);
      if (!voice.unit(id) || voice.unit(id)->className() != proto.unit(id)->className())
        return false;
    }
  }
  return true;
}

/// The editor's side of the command ring: builds commands like the canvas does and counts what
/// the ring accepts, what runs and what the running found.
class Editor {
public:
  explicit Editor(syn::VoiceManager& vm) : m_vm(vm) {}

  /// AddUnitCommand: a fresh unit made here; copies into every voice, then the prototype takes it.
  void addUnit(const char* group, const char* name)
  {
    auto& registry = syn::PrototypeRegistry::instance();
    auto unit = std::make_shared<std::unique_ptr<syn::Unit>>(registry.instantiate(registry.classIdFor(group, name)));
    post([this, unit] {
      syn::Circuit* proto = m_vm.prototype();
      if (proto->units().isFull())
        return;
      for (int32_t v = 0; v < m_vm.voiceCount(); ++v)
        m_vm.voiceCircuit(v)->insertUnit((*unit)->duplicate());
      m_lastAdded.store(proto->insertUnit(unit->release()), std::memory_order_relaxed);
    });
  }

  /// ConnectCommand (linked = true) or DisconnectCommand: every voice, then the prototype.
  void wire(bool linked, int32_t fromUnit, int32_t fromPort, int32_t toUnit, int32_t toPort)
  {
    post([=] {
      auto apply = [&](syn::Circuit* c) {
        if (linked)
          c->link(fromUnit, fromPort, toUnit, toPort);
        else
          c->unlink(fromUnit, fromPort, toUnit, toPort);
      };
      for (int32_t v = 0; v < m_vm.voiceCount(); ++v)
        apply(m_vm.voiceCircuit(v));
      apply(m_vm.prototype());
    });
  }

  /// RemoveUnitCommand.
  void removeUnit(int32_t id)
  {
    post([=] {
      for (int32_t v = 0; v < m_vm.voiceCount(); ++v)
        m_vm.voiceCircuit(v)->deleteUnit(id);
      m_vm.prototype()->deleteUnit(id);
    });
  }

  /// A command that only looks: run between blocks like every other, it checks the invariant.
  void checkVoices()
  {
    post([this] {
      if (!voicesMatchPrototype(m_vm))
        m_inconsistent.fetch_add(1, std::memory_order_relaxed);
    });
  }

  int32_t lastAdded() const { return m_lastAdded.load(std::memory_order_relaxed); }
  int64_t accepted() const { return m_accepted; }
  int64_t refused() const { return m_refused; }
  int64_t executed() const { return m_executed.load(); }
  int64_t inconsistent() const { return m_inconsistent.load(); }

private:
  template <typename F>
  void post(F action)
  {
    syn::Command* command = syn::makeCommand([this, action] {
      action();
      m_executed.fetch_add(1, std::memory_order_relaxed);
    });
    if (m_vm.postCommand(command)) {
      ++m_accepted;
    } else {
      ++m_refused; // a full ring: the editor drops the edit
      delete command;
    }
  }

  syn::VoiceManager& m_vm;
  int64_t m_accepted = 0;
  int64_t m_refused = 0;
  std::atomic<int64_t> m_executed{0};
  std::atomic<int64_t> m_inconsistent{0};
  std::atomic<int32_t> m_lastAdded{-1};
};

/// Checks a saved program chunk: its header, its length, and a circuit whose connections name
/// units it holds.
bool savedStateIsWhole(const uint8_t* data, VstIntPtr size)
{
  if (size < 12 || std::memcmp(data, "tffp", 4) != 0)
    return false;
  const uint32_t n = data[8] | data[9] << 8 | data[10] << 16 | static_cast<uint32_t>(data[11]) << 24;
  if (n != static_cast<uint64_t>(size) - 12)
    return false;
  const json doc = json::parse(data + 12, data + size, nullptr, false);
  if (doc.is_discarded() || !doc.contains("synth"))
    return false;
  const json& circuit = doc["synth"]["circuit"];
  const json& connections = circuit["connections"];
  if (connections.is_array())
    for (const json& c : connections)
      for (const char* end : {"from", "to"})
        if (!circuit["units"].contains(std::to_string(c[end][0].get<int>())))
          return false;
  const int voices = doc["gui"]["settings"]["max_voices"].get<int>();
  return voices >= 1 && voices <= 16;
}

} // namespace

TEST(Concurrency, AudioAndEditorThreadsShareThePluginSafely)
{
  auto* plugin = new TALVOSynth(&hostCallback);
  plugin->InitialisePresets();
  AEffect* effect = plugin->Effect();
  auto dispatch = [effect](VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                           float opt = 0.0f) { return effect->dispatcher(effect, opcode, index, value, ptr, opt); };
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  dispatch(effSetBlockSize, 0, kFrames);
  dispatch(effMainsChanged, 0, 1);
  std::vector<std::vector<uint8_t>> patches;
  for (const std::string& name : plugtest::referencePatchNames())
    patches.push_back(plugtest::referencePatchChunk(name));
  ASSERT_EQ(dispatch(effSetChunk, 1, static_cast<VstIntPtr>(patches[0].size()), patches[0].data()), 1);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::atomic<int64_t> nonFinite{0};

  std::thread audio([&] {
    std::vector<float> inL(kFrames, 0.0f), inR(kFrames, 0.0f), outL(kFrames), outR(kFrames);
    std::vector<double> dinL(kFrames, 0.0), dinR(kFrames, 0.0), doutL(kFrames), doutR(kFrames);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    double* din[2] = {dinL.data(), dinR.data()};
    double* dout[2] = {doutL.data(), doutR.data()};
    VstMidiEvent events[2]{};
    struct {
      VstInt32 numEvents;
      VstIntPtr reserved;
      VstEvent* events[2];
    } list{};
    for (int64_t b = 0; !stop.load(); ++b) {
      for (int i = 0; i < 2; ++i) {
        events[i] = {};
        events[i].type = kVstMidiType;
        events[i].byteSize = sizeof(VstMidiEvent);
        events[i].deltaFrames = 40 * i;
        events[i].midiData[0] = static_cast<char>(i == 0 ? 0x90 : 0x80);
        events[i].midiData[1] = static_cast<char>(40 + (b * 5 + i * 17) % 40);
        events[i].midiData[2] = 100;
        list.events[i] = reinterpret_cast<VstEvent*>(&events[i]);
      }
      list.numEvents = 2;
      dispatch(effProcessEvents, 0, 0, &list);
      if (b % 2 == 0) {
        effect->processReplacing(effect, in, out, kFrames);
        for (float v : outL)
          nonFinite += std::isfinite(v) ? 0 : 1;
      } else {
        effect->processDoubleReplacing(effect, din, dout, kFrames);
        for (double v : doutL)
          nonFinite += std::isfinite(v) ? 0 : 1;
      }
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });

  // The user-interface thread: this one.
  syn::VoiceManager& vm = plugin->voiceManager();
  Editor editor(vm);
  int64_t loads = 0, saves = 0, brokenSaves = 0, refusedLoads = 0, settings = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int step = 0; std::chrono::steady_clock::now() - start < kRunTime; ++step) {
    switch (step % 12) {
    case 0: editor.addUnit("Math", "gain"); break;
    case 1: editor.addUnit("Filters", "ldrA"); break;
    case 2: editor.wire(true, 2, 0, editor.lastAdded(), 0); break;        // pitch into the new unit
    case 3: editor.wire(true, editor.lastAdded(), 0, 1, step % 2); break; // the new unit into an output
    case 4: editor.checkVoices(); break;
    case 5: editor.wire(false, 2, 0, editor.lastAdded(), 0); break;
    case 6: editor.removeUnit(editor.lastAdded()); break;
    case 7: {
      void* data = nullptr;
      const VstIntPtr size = dispatch(effGetChunk, step % 24 == 7 ? 0 : 1, 0, &data);
      ++saves;
      if (step % 24 != 7 && !savedStateIsWhole(static_cast<const uint8_t*>(data), size))
        ++brokenSaves;
      break;
    }
    case 8:
      if (step % 36 == 8) {
        const auto& patch = patches[static_cast<std::size_t>(step / 36) % patches.size()];
        ++loads;
        if (dispatch(effSetChunk, 1, static_cast<VstIntPtr>(patch.size()), const_cast<uint8_t*>(patch.data())) != 1)
          ++refusedLoads;
      }
      break;
    case 9:
      if (step % 48 == 9) {
        ++settings;
        dispatch(effMainsChanged, 0, 0);
        dispatch(effSetSampleRate, 0, 0, nullptr, step % 96 == 9 ? 44100.0f : 96000.0f);
        dispatch(effSetBlockSize, 0, step % 144 == 9 ? 64 : 512);
        dispatch(effMainsChanged, 0, 1);
      }
      break;
    case 10: editor.checkVoices(); break;
    case 11:
      if (step % 60 == 11)
        dispatch(effIdle); // the idle call drains the ring on this thread
      break;
    }
  }
  stop = true;
  audio.join();
  dispatch(effIdle); // whatever the audio thread left in the ring runs now

  EXPECT_GT(blocks.load(), 0);
  EXPECT_GT(loads, 0);
  EXPECT_EQ(refusedLoads, 0);
  EXPECT_GT(saves, 0);
  EXPECT_EQ(brokenSaves, 0);
  EXPECT_GT(settings, 0);
  EXPECT_GT(editor.accepted(), 0);
  EXPECT_EQ(editor.executed(), editor.accepted()) << "every command the ring took ran exactly once";
  EXPECT_EQ(editor.inconsistent(), 0);
  EXPECT_EQ(nonFinite.load(), 0);
  {
    std::lock_guard<std::recursive_mutex> guard(plugin->Lock());
    EXPECT_TRUE(voicesMatchPrototype(vm));
  }
  void* data = nullptr;
  const VstIntPtr size = dispatch(effGetChunk, 1, 0, &data);
  EXPECT_TRUE(savedStateIsWhole(static_cast<const uint8_t*>(data), size));
  std::printf(
      "%lld blocks, %lld commands (%lld refused by a full ring), %lld loads, %lld saves, %lld rate and block changes\n",
      static_cast<long long>(blocks.load()), static_cast<long long>(editor.accepted()),
      static_cast<long long>(editor.refused()), static_cast<long long>(loads), static_cast<long long>(saves),
      static_cast<long long>(settings));
  dispatch(effClose);
}
