// The audio path under a watch: process calls and the MIDI that hosts deliver with them allocate
// nothing and lock nothing but the plug-in lock once warmed up, flush denormals for their own
// duration only, and never hand subnormal samples to the host.
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Circuit.h"
#include "engine/VoiceManager.h"
#include "engine/units/MidiUnits.h"
#include "engine/units/OnePoleFilters.h"
#include "engine/units/Oscillators.h"
#include "engine/units/OscilloscopeUnit.h"
#include "plugin/TALVOSynth.h"
#include "tests/plugin/ChunkBytes.h"
#include "tests/plugin/ReferencePatches.h"
#include "tests/realtime/AudioPathWatch.h"

using nlohmann::json;

namespace {

constexpr int kBlock = 512;
constexpr float kRate = 48000.0f;
constexpr unsigned kFlushBits = 0x8040;    // FTZ and DAZ
constexpr unsigned kRoundingBits = 0x6000; // rounding control
constexpr unsigned kDefaultMode = 0x1F80;

// ---- The host: answers from fixed storage, so that it never allocates inside a watched call ----

struct Host {
  double tempo = 120.0;
  VstInt32 timeFlags = kVstTempoValid;
  double samplePos = 0.0;
  VstTimeInfo timeInfo{};
  bool inProcess = false;
  unsigned expectedRounding = 0;
  int modeChecks = 0;
  int modeFailures = 0;
};
Host g_host;

void checkModeInsideProcess()
{
  if (!g_host.inProcess)
    return;
  const unsigned mode = _mm_getcsr();
  ++g_host.modeChecks;
  if ((mode & kFlushBits) != kFlushBits || (mode & kRoundingBits) != g_host.expectedRounding)
    ++g_host.modeFailures;
}

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
  switch (opcode) {
  case audioMasterVersion: return 2400;
  case audioMasterWantMidi: checkModeInsideProcess(); return 1;
  case audioMasterGetTime:
    checkModeInsideProcess();
    g_host.timeInfo = {};
    g_host.timeInfo.sampleRate = kRate;
    g_host.timeInfo.samplePos = g_host.samplePos;
    g_host.timeInfo.tempo = g_host.tempo;
    g_host.timeInfo.flags = g_host.timeFlags;
    return reinterpret_cast<VstIntPtr>(&g_host.timeInfo);
  case audioMasterProcessEvents: return 1;
  case audioMasterGetProductString: std::strcpy(static_cast<char*>(ptr), "RealtimeHost"); return 1;
  default: return 0;
  }
}

enum class Entry { Float, Double, Accumulate };

/// One plug-in instance with every buffer a host would hold, allocated up front.
class Session {
public:
  struct Midi {
    uint8_t status, data1, data2;
    int offset;
  };

  explicit Session(const std::vector<uint8_t>& chunk)
  {
    auto* plugin = new TALVOSynth(&hostCallback);
    plugin->InitialisePresets();
    m_plugin = plugin;
    m_effect = plugin->Effect();
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
    dispatch(effSetBlockSize, 0, kBlock);
    dispatch(effMainsChanged, 0, 1);
    loaded = chunk.empty() ||
             dispatch(effSetChunk, 1, static_cast<VstIntPtr>(chunk.size()), const_cast<uint8_t*>(chunk.data())) == 1;
    for (auto* channels : {&m_floatIn, &m_floatOut})
      for (auto& channel : *channels)
        channel.assign(kBlock, 0.0f);
    for (auto* channels : {&m_doubleIn, &m_doubleOut})
      for (auto& channel : *channels)
        channel.assign(kBlock, 0.0);
  }
  ~Session() { dispatch(effClose); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
  {
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
  }

  template <std::size_t N>
  void send(const std::array<Midi, N>& messages, std::size_t count = N)
  {
    count = std::min({count, N, kMaxEvents});
    for (std::size_t i = 0; i < count; ++i) {
      VstMidiEvent& e = m_events[i];
      e = {};
      e.type = kVstMidiType;
      e.byteSize = sizeof(VstMidiEvent);
      e.deltaFrames = messages[i].offset;
      e.midiData[0] = static_cast<char>(messages[i].status);
      e.midiData[1] = static_cast<char>(messages[i].data1);
      e.midiData[2] = static_cast<char>(messages[i].data2);
      m_list.events[i] = reinterpret_cast<VstEvent*>(&e);
    }
    m_list.numEvents = static_cast<VstInt32>(count);
    dispatch(effProcessEvents, 0, 0, &m_list);
  }

  /// One process call through the given entry, as the host's audio thread makes it.
  void process(Entry entry, int frames = kBlock)
  {
    g_host.inProcess = true;
    if (entry == Entry::Double) {
      double* in[2] = {m_doubleIn[0].data(), m_doubleIn[1].data()};
      double* out[2] = {m_doubleOut[0].data(), m_doubleOut[1].data()};
      m_effect->processDoubleReplacing(m_effect, in, out, frames);
    } else {
      float* in[2] = {m_floatIn[0].data(), m_floatIn[1].data()};
      float* out[2] = {m_floatOut[0].data(), m_floatOut[1].data()};
      if (entry == Entry::Float)
        m_effect->processReplacing(m_effect, in, out, frames);
      else
        m_effect->process(m_effect, in, out, frames);
    }
    g_host.inProcess = false;
    g_host.samplePos += frames;
  }

  const pthread_mutex_t* pluginLock() { return m_plugin->Lock().native_handle(); }
  const std::array<std::vector<float>, 2>& floatOut() const { return m_floatOut; }
  const std::array<std::vector<double>, 2>& doubleOut() const { return m_doubleOut; }
  std::array<std::vector<float>, 2>& floatOut() { return m_floatOut; }

  bool loaded = false;

private:
  static constexpr std::size_t kMaxEvents = 32;
  // Laid out as a VstEvents record with room for kMaxEvents pointers.
  struct EventList {
    VstInt32 numEvents = 0;
    VstIntPtr reserved = 0;
    VstEvent* events[kMaxEvents] = {};
  };
  static_assert(offsetof(EventList, events) == offsetof(VstEvents, events), "an event list's layout");

  TALVOSynth* m_plugin = nullptr;
  AEffect* m_effect = nullptr;
  std::array<VstMidiEvent, kMaxEvents> m_events{};
  EventList m_list;
  std::array<std::vector<float>, 2> m_floatIn, m_floatOut;
  std::array<std::vector<double>, 2> m_doubleIn, m_doubleOut;
};

/// What a musician does in `blocks` blocks: chords that outnumber the voices (stealing), releases,
/// controllers, pitch bends, and a host whose tempo moves (sometimes with no tempo at all); every
/// process entry in turn.
void play(Session& session, int blocks, bool tempoMoves)
{
  static constexpr std::array<double, 9> kTempos{120.0, 121.5, 60.0, 45.25, 200.0, 33.0, 90.0, 20.0, 300.0};
  static constexpr std::array<Entry, 3> kEntries{Entry::Float, Entry::Double, Entry::Accumulate};
  for (int b = 0; b < blocks; ++b) {
    if (tempoMoves) {
      g_host.tempo = kTempos[static_cast<std::size_t>(b) % kTempos.size()];
      g_host.timeFlags = b % 11 == 10 ? 0 : kVstTempoValid;
    }
    const auto note = [b](int k) { return static_cast<uint8_t>(36 + (b * 7 + k * 5) % 48); };
    const auto bend = static_cast<uint16_t>((b * 1531) % 16384);
    std::array<Session::Midi, 9> messages{{
        {0x90, note(0), 100, 0},
        {0x90, note(1), 80, 17},
        {0x90, note(2), 64, 200},
        {0xB0, 1, static_cast<uint8_t>(b % 128), 3},
        {0xB0, 74, static_cast<uint8_t>((b * 13) % 128), 300},
        {0xE0, static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7), 111},
        {0x80, note(-3), 0, 400},
        {0x90, note(-4), 0, 401}, // a note-on with velocity 0 releases
        {0xC0, 5, 0, 0},          // ignored by the engine, echoed to the host
    }};
    session.send(messages, b % 4 == 3 ? 6 : messages.size());
    session.process(kEntries[static_cast<std::size_t>(b) % kEntries.size()]);
  }
}

/// The lead patch with its circuit changed by `edit`.
std::vector<uint8_t> editedLead(const std::function<void(json& circuit)>& edit)
{
  const auto lead = plugtest::referencePatchChunk("lead");
  json doc = json::parse(std::string(lead.begin() + 12, lead.end()));
  edit(doc["synth"]["circuit"]);
  return plugtest::programChunk(doc.dump());
}

/// The lead with a controller on its resonance (learning the next controller it hears) and the
/// pitch bend on its LFO's rate.
std::vector<uint8_t> leadWithControls()
{
  return editedLead([](json& circuit) {
    syn::MidiCCUnit cc("CC");
    cc.param(syn::MidiCCUnit::kParamLearn).setValue(1.0);
    json ccForm;
    circuit["units"]["8"] = cc.writeJson(ccForm);
    circuit["connections"].push_back({{"from", {8, 0}}, {"to", {5, 3}}});
    circuit["connections"].push_back({{"from", {2, syn::MidiNoteUnit::kOutBend}}, {"to", {4, 3}}});
  });
}

/// The lead watched by an oscilloscope synchronised to its oscillator's phase, so that every
/// period ends a group and refits the buffer while the voices play.
std::vector<uint8_t> leadWithScope()
{
  return editedLead([](json& circuit) {
    synui::OscilloscopeUnit scope("scope");
    json scopeForm;
    circuit["units"]["8"] = scope.writeJson(scopeForm);
    circuit["connections"].push_back({{"from", {3, syn::OscillatorUnit::kOutOut}}, {"to", {8, 0}}});
    circuit["connections"].push_back({{"from", {5, 0}}, {"to", {8, 1}}});
    circuit["connections"].push_back({{"from", {3, syn::OscillatorUnit::kOutPhase}}, {"to", {8, 2}}});
  });
}

bool isSubnormal(double v) { return std::fpclassify(v) == FP_SUBNORMAL; }
bool isSubnormal(float v) { return std::fpclassify(v) == FP_SUBNORMAL; }

} // namespace

TEST(AudioPath, AllocatesAndLocksNothingButThePluginLockAfterWarmUp)
{
  struct Case {
    std::string name;
    std::vector<uint8_t> chunk;
  };
  std::vector<Case> cases;
  for (const std::string& name : plugtest::referencePatchNames())
    cases.push_back({name, plugtest::referencePatchChunk(name)});
  cases.push_back({"lead with controls", leadWithControls()});
  cases.push_back({"lead with a scope", leadWithScope()});
  for (const Case& c : cases) {
    ASSERT_GT(c.chunk.size(), 12u) << c.name;
    g_host = Host{};
    Session session(c.chunk);
    ASSERT_TRUE(session.loaded) << c.name;
    // Warm-up: the first notes at a steady tempo reach every unit once.
    play(session, 6, false);

    rtwatch::begin(session.pluginLock());
    play(session, 90, true);
    const rtwatch::Counts counts = rtwatch::end();
    EXPECT_EQ(counts.allocations, 0) << c.name << "\n" << rtwatch::firstOffender();
    EXPECT_EQ(counts.deallocations, 0) << c.name << "\n" << rtwatch::firstOffender();
    EXPECT_EQ(counts.foreignLocks, 0) << c.name << "\n" << rtwatch::firstOffender();
    const auto& out = session.floatOut()[0];
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) << c.name;
  }
}

TEST(AudioPath, TheWatchSeesAllocationsAndForeignLocks)
{
  // The watch itself must not be blind: an allocation and a lock of another mutex are counted.
  std::mutex other;
  rtwatch::begin(nullptr);
  void* volatile object = ::operator new(16);
  ::operator delete(object);
  void* volatile block = std::malloc(16);
  std::free(block);
  {
    std::lock_guard<std::mutex> guard(other);
  }
  const rtwatch::Counts counts = rtwatch::end();
  EXPECT_EQ(counts.allocations, 2);
  EXPECT_EQ(counts.deallocations, 2);
  EXPECT_EQ(counts.foreignLocks, 1);
  EXPECT_NE(rtwatch::firstOffender(), "");
}

TEST(AudioPath, FlushesDenormalsInsideEveryProcessCallAndRestoresTheCallersMode)
{
  g_host = Host{};
  Session session(plugtest::referencePatchChunk("lead"));
  ASSERT_TRUE(session.loaded);
  std::array<Session::Midi, 1> note{{{0x90, 60, 100, 0}}};
  session.send(note);
  // Default mode, flushing already on, and two other rounding modes (kept inside the call).
  for (unsigned caller : {kDefaultMode, kDefaultMode | kFlushBits, kDefaultMode | 0x6000u, kDefaultMode | 0x2000u})
    for (Entry entry : {Entry::Float, Entry::Double, Entry::Accumulate})
      for (int frames : {kBlock, 0, 7}) {
        g_host.modeChecks = 0;
        g_host.modeFailures = 0;
        g_host.expectedRounding = caller & kRoundingBits;
        _mm_setcsr(caller);
        session.process(entry, frames);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(kDefaultMode);
        EXPECT_EQ(after, caller) << std::hex << caller << " frames " << std::dec << frames;
        EXPECT_GE(g_host.modeChecks, frames > 0 ? 2 : 1) << "the host callback runs inside the call";
        EXPECT_EQ(g_host.modeFailures, 0) << std::hex << caller << " frames " << std::dec << frames;
      }
}

TEST(AudioPath, ADecayToSilenceNeverReachesTheHostAsSubnormals)
{
  // A key that stays down and an impulse through a one-pole low-pass: the tail shrinks by a
  // constant factor per sample, through the subnormal range and (unflushed) never to zero.
  syn::Circuit circuit("main");
  const int gate = circuit.insertUnit(new syn::GateUnit("gate"));
  const int lowPass = circuit.insertUnit(new syn::OnePoleLPUnit("1P"));
  circuit.unit(lowPass)->param(syn::OnePoleLPUnit::kParamFc).setValue(2000.0);
  ASSERT_TRUE(circuit.link(gate, syn::GateUnit::kOutTrig, lowPass, syn::OnePoleLPUnit::kInIn));
  for (int side : {0, 1})
    ASSERT_TRUE(circuit.link(lowPass, syn::OnePoleLPUnit::kOutLP, circuit.outputUnitId(), side));
  constexpr int kBlocks = 12;

  {
    // Control: the same circuit without flushing does produce subnormal samples.
    _mm_setcsr(kDefaultMode);
    syn::VoiceManager voices;
    voices.setHostBlockSize(kBlock);
    voices.setSampleRate(kRate);
    voices.setPrototype(circuit);
    voices.startNote(60, 100);
    std::vector<double> in(kBlock, 0.0), left(kBlock), right(kBlock);
    int subnormals = 0;
    for (int b = 0; b < kBlocks; ++b) {
      voices.render(in.data(), in.data(), left.data(), right.data(), kBlock);
      subnormals += static_cast<int>(std::count_if(left.begin(), left.end(), [](double v) { return isSubnormal(v); }));
    }
    ASSERT_GT(subnormals, 0) << "the control must decay through the subnormal range";
  }

  json document;
  json form;
  document["synth"]["circuit"] = circuit.writeJson(form);
  const std::vector<uint8_t> chunk = plugtest::programChunk(document.dump());

  for (Entry entry : {Entry::Float, Entry::Double}) {
    g_host = Host{};
    Session session(chunk);
    ASSERT_TRUE(session.loaded);
    std::array<Session::Midi, 1> note{{{0x90, 60, 100, 0}}};
    session.send(note);
    int subnormals = 0;
    double peak = 0.0;
    for (int b = 0; b < kBlocks; ++b) {
      session.process(entry);
      for (std::size_t side : {0u, 1u})
        for (std::size_t i = 0; i < kBlock; ++i) {
          const float f = session.floatOut()[side][i];
          const double d = session.doubleOut()[side][i];
          const bool sub = entry == Entry::Double ? isSubnormal(d) : isSubnormal(f);
          subnormals += sub ? 1 : 0;
          peak = std::max(peak, entry == Entry::Double ? std::fabs(d) : std::fabs(static_cast<double>(f)));
        }
    }
    EXPECT_GT(peak, 0.1) << "the impulse was heard";
    EXPECT_EQ(subnormals, 0) << (entry == Entry::Double ? "double" : "float");
    if (entry == Entry::Float) {
      const auto& tail = session.floatOut()[0];
      EXPECT_EQ(*std::max_element(tail.begin(), tail.end()), 0.0f) << "the tail ends in exact silence";
    }
  }
}
