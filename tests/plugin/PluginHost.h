/*
 * Loads the built plug-in with dlopen and plays the host's side of the VST 2 contract inside the
 * test process. The callback has no argument for a test's own data, so it finds its HostState
 * through one shared pointer, which Instance sets before it calls an entry point and again in each
 * dispatch. A direct call such as effect->processReplacing leaves that pointer alone, so callbacks
 * made there reach the host used last. Closing dispatches too, so a HostState must outlive the
 * Instances that refer to it.
 */
#pragma once
// A minimal in-process host for driving the built plug-in through its exported entry point only.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Vst2.h"

namespace plugtest {

/// What the host tells the plug-in and what it saw the plug-in send.
struct HostState {
  double tempo = 0.0;
  VstInt32 timeFlags = 0;
  double samplePos = 0.0;
  std::string product = "TestHost";
  VstIntPtr vendorVersion = 10203;
  int productQueries = 0;
  int wantMidiCalls = 0;
  std::vector<std::vector<uint8_t>> echoedMidi;
  VstTimeInfo timeInfo{};
};

inline HostState*& currentHost()
{
  static HostState* host = nullptr;
  return host;
}

inline VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr value, void* ptr, float)
{
  HostState* host = currentHost();
  if (!host)
    return 0;
  switch (opcode) {
  case audioMasterVersion: return 2400;
  case audioMasterWantMidi: ++host->wantMidiCalls; return 1;
  case audioMasterGetTime:
    host->timeInfo = {};
    host->timeInfo.sampleRate = 44100.0;
    host->timeInfo.samplePos = host->samplePos;
    host->timeInfo.tempo = host->tempo;
    host->timeInfo.flags = host->timeFlags;
    // The plug-in gets a pointer into the HostState, and the next time query overwrites what it
    // points to.
    return reinterpret_cast<VstIntPtr>(&host->timeInfo);
  case audioMasterProcessEvents: {
    auto* events = static_cast<VstEvents*>(ptr);
    VstEvent* const* slots = events->events;
    for (int i = 0; i < events->numEvents; ++i) {
      auto* e = reinterpret_cast<VstMidiEvent*>(slots[i]);
      // A record is status, two data bytes and the offset cut to its low 8 bits: offset 17 is
      // stored as 17, but 256 would be stored as 0.
      if (e->type == kVstMidiType && e->byteSize == 32)
        host->echoedMidi.push_back({static_cast<uint8_t>(e->midiData[0]), static_cast<uint8_t>(e->midiData[1]),
                                    static_cast<uint8_t>(e->midiData[2]), static_cast<uint8_t>(e->deltaFrames)});
    }
    return 1;
  }
  case audioMasterGetProductString:
    ++host->productQueries;
    std::strncpy(static_cast<char*>(ptr), host->product.c_str(), 63);
    return 1;
  case audioMasterGetVendorVersion: return host->vendorVersion;
  default: return 0;
  }
}

/// The plug-in module, loaded once per test binary.
class Module {
public:
  static Module& instance()
  {
    static Module module;
    return module;
  }
  using Entry = AEffect* (*)(audioMasterCallback);
  Entry vstPluginMain = nullptr;
  Entry main = nullptr;
  void* handle = nullptr;

private:
  Module()
  {
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a test. On failure the
    // handle and both entry pointers stay null.
    handle = dlopen(TALVO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle) {
      vstPluginMain = reinterpret_cast<Entry>(dlsym(handle, "VSTPluginMain"));
      main = reinterpret_cast<Entry>(dlsym(handle, "main"));
    }
  }
};

/// One plug-in instance, opened the way a DAW opens it.
class Instance {
public:
  explicit Instance(HostState& host, bool viaMain = false) : m_host(host)
  {
    currentHost() = &host;
    Module& m = Module::instance();
    effect = viaMain ? m.main(hostCallback) : m.vstPluginMain(hostCallback);
  }
  /// An instance made by an entry point linked into the test itself, not by the built module.
  Instance(HostState& host, Module::Entry entry) : m_host(host)
  {
    currentHost() = &host;
    effect = entry(hostCallback);
  }
  ~Instance() { close(); }
  void close()
  {
    // Clearing effect afterwards makes a second close harmless, so a test may close early and
    // still let the destructor run.
    if (effect)
      dispatch(effClose);
    effect = nullptr;
  }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
  {
    currentHost() = &m_host;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  void start(float rate = 44100.0f, int block = 256)
  {
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(effSetBlockSize, 0, block);
    dispatch(effMainsChanged, 0, 1);
  }
  void sendMidi(const std::vector<std::vector<uint8_t>>& messages, const std::vector<int>& offsets = {})
  {
    std::vector<VstMidiEvent> events(messages.size());
    // VstEvents already includes two slots, so this reserves more than numEvents pointers and also
    // fits an empty message list.
    std::vector<char> list(sizeof(VstEvents) + sizeof(void*) * messages.size());
    auto* ev = reinterpret_cast<VstEvents*>(list.data());
    ev->numEvents = static_cast<int>(messages.size());
    VstEvent** slots = ev->events; // declared with two entries, holds numEvents
    for (std::size_t i = 0; i < messages.size(); ++i) {
      events[i] = {};
      events[i].type = kVstMidiType;
      events[i].byteSize = sizeof(VstMidiEvent);
      events[i].deltaFrames = i < offsets.size() ? offsets[i] : 0;
      for (std::size_t b = 0; b < messages[i].size() && b < 3; ++b)
        events[i].midiData[b] = static_cast<char>(messages[i][b]);
      // The events vector got its full size up front, so these addresses stay valid through the
      // dispatch below; both vectors are gone once sendMidi returns.
      slots[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    dispatch(effProcessEvents, 0, 0, ev);
  }
  std::vector<uint8_t> getChunk(bool bank)
  {
    void* data = nullptr;
    const auto size = dispatch(effGetChunk, bank ? 0 : 1, 0, &data);
    if (size <= 0 || !data)
      return {};
    // Copying the bytes lets a test compare this state with a later one, whatever the plug-in does
    // with its own buffer.
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  bool setChunk(bool bank, const std::vector<uint8_t>& bytes)
  {
    return dispatch(effSetChunk, bank ? 0 : 1, static_cast<VstIntPtr>(bytes.size()),
                    const_cast<uint8_t*>(bytes.data())) == 1;
  }

  AEffect* effect = nullptr;

private:
  HostState& m_host;
};

} // namespace plugtest
