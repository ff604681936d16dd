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
  vst2::VstInt32 timeFlags = 0;
  double samplePos = 0.0;
  std::string product = "TestHost";
  vst2::VstIntPtr vendorVersion = 10203;
  int productQueries = 0;
  int wantMidiCalls = 0;
  std::vector<std::vector<uint8_t>> echoedMidi;
  vst2::VstTimeInfo timeInfo{};
};

inline HostState*& currentHost()
{
  static HostState* host = nullptr;
  return host;
}

inline vst2::VstIntPtr hostCallback(vst2::AEffect*, vst2::VstInt32 opcode, vst2::VstInt32, vst2::VstIntPtr value,
                                    void* ptr, float)
{
  HostState* host = currentHost();
  if (!host)
    return 0;
  switch (opcode) {
  case vst2::audioMasterVersion: return 2400;
  case vst2::audioMasterWantMidi: ++host->wantMidiCalls; return 1;
  case vst2::audioMasterGetTime:
    host->timeInfo = {};
    host->timeInfo.sampleRate = 44100.0;
    host->timeInfo.samplePos = host->samplePos;
    host->timeInfo.tempo = host->tempo;
    host->timeInfo.flags = host->timeFlags;
    return reinterpret_cast<vst2::VstIntPtr>(&host->timeInfo);
  case vst2::audioMasterProcessEvents: {
    auto* events = static_cast<vst2::VstEvents*>(ptr);
    for (int i = 0; i < events->numEvents; ++i) {
      auto* e = reinterpret_cast<vst2::VstMidiEvent*>(events->events[i]);
      if (e->type == vst2::kVstMidiType && e->byteSize == 32)
        host->echoedMidi.push_back({static_cast<uint8_t>(e->midiData[0]), static_cast<uint8_t>(e->midiData[1]),
                                    static_cast<uint8_t>(e->midiData[2]), static_cast<uint8_t>(e->deltaFrames)});
    }
    return 1;
  }
  case vst2::audioMasterGetProductString:
    ++host->productQueries;
    std::strncpy(static_cast<char*>(ptr), host->product.c_str(), 63);
    return 1;
  case vst2::audioMasterGetVendorVersion: return host->vendorVersion;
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
  using Entry = vst2::AEffect* (*)(vst2::audioMasterCallback);
  Entry vstPluginMain = nullptr;
  Entry main = nullptr;
  void* handle = nullptr;

private:
  Module()
  {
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
  ~Instance() { close(); }
  void close()
  {
    if (effect)
      dispatch(vst2::effClose);
    effect = nullptr;
  }
  vst2::VstIntPtr dispatch(vst2::VstInt32 opcode, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                           void* ptr = nullptr, float opt = 0.0f)
  {
    currentHost() = &m_host;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  void start(float rate = 44100.0f, int block = 256)
  {
    dispatch(vst2::effOpen);
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(vst2::effSetBlockSize, 0, block);
    dispatch(vst2::effMainsChanged, 0, 1);
  }
  void sendMidi(const std::vector<std::vector<uint8_t>>& messages, const std::vector<int>& offsets = {})
  {
    std::vector<vst2::VstMidiEvent> events(messages.size());
    std::vector<char> list(sizeof(vst2::VstEvents) + sizeof(void*) * messages.size());
    auto* ev = reinterpret_cast<vst2::VstEvents*>(list.data());
    ev->numEvents = static_cast<int>(messages.size());
    vst2::VstEvent** slots = ev->events; // room for every event was allocated past the two declared
    for (std::size_t i = 0; i < messages.size(); ++i) {
      events[i] = {};
      events[i].type = vst2::kVstMidiType;
      events[i].byteSize = sizeof(vst2::VstMidiEvent);
      events[i].deltaFrames = i < offsets.size() ? offsets[i] : 0;
      for (std::size_t b = 0; b < messages[i].size() && b < 3; ++b)
        events[i].midiData[b] = static_cast<char>(messages[i][b]);
      slots[i] = reinterpret_cast<vst2::VstEvent*>(&events[i]);
    }
    dispatch(vst2::effProcessEvents, 0, 0, ev);
  }
  std::vector<uint8_t> getChunk(bool bank)
  {
    void* data = nullptr;
    const auto size = dispatch(vst2::effGetChunk, bank ? 0 : 1, 0, &data);
    if (size <= 0 || !data)
      return {};
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  bool setChunk(bool bank, const std::vector<uint8_t>& bytes)
  {
    return dispatch(vst2::effSetChunk, bank ? 0 : 1, static_cast<vst2::VstIntPtr>(bytes.size()),
                    const_cast<uint8_t*>(bytes.data())) == 1;
  }

  vst2::AEffect* effect = nullptr;

private:
  HostState& m_host;
};

} // namespace plugtest
