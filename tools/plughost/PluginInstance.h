#pragma once
// One loaded VST 2 plug-in: the module, its AEffect record, the host callback's answers, and the
// open / resume / process / suspend / close sequence that a DAW walks through.
#include <atomic>
#include <memory>
#include <string>

#include "platform/Vst2.h"

namespace plughost {

static constexpr const char* kHostVendorString = "TALVOSynth";
static constexpr const char* kHostProductString = "plughost";
static constexpr VstInt32 kHostVendorVersion = 10000; // 1.0.0 as major * 10000 + minor * 100 + patch
static constexpr VstInt32 kMaxPlausibleChannels = 1024;
static constexpr VstInt32 kMaxPlausibleEvents = 1 << 20; // in one event list a plug-in sends us
static constexpr std::size_t kPluginStringBytes = 256;   // plug-ins overrun the published limits

/// What the host callback answers and what it has seen. One per plug-in instance, found through
/// AEffect::user (and, while the entry point runs, through the loading thread).
struct HostState {
  double sampleRate = 44100.0;
  VstInt32 blockSize = 512;
  VstTimeInfo timeInfo{}; // the transport of the block being processed
  std::atomic<bool> inProcess{false};
  std::atomic<long> echoedMidiEvents{0};
  std::atomic<long> echoedSysexEvents{0};
  std::atomic<long> wantMidiRequests{0};
  std::atomic<long> timeRequests{0};

  /// The stopped transport at the start, as a DAW reports before playing.
  void resetTimeInfo();
};

/// The host callback handed to every plug-in's entry point.
VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
/// The host's audioMasterCanDo answer: 1 for what this host does, 0 otherwise.
VstIntPtr hostCanDo(const char* question);

class PluginInstance {
public:
  /// Loads the module at `path` and calls its entry point (VSTPluginMain, else main). The rate and
  /// block size are what the host callback reports until the render sets its own.
  static std::unique_ptr<PluginInstance> load(const std::string& path, double sampleRate = 44100.0,
                                              VstInt32 blockSize = 512);
  /// A plug-in whose entry point lives in this process (tests).
  static std::unique_ptr<PluginInstance> fromEntry(VstPluginMainProc entry, const std::string& name,
                                                   double sampleRate = 44100.0, VstInt32 blockSize = 512);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  AEffect* effect() const { return m_effect; }
  HostState& host() { return m_host; }
  const std::string& path() const { return m_path; }
  const std::string& entryName() const { return m_entryName; }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
  /// A text answer (names, labels), always terminated, whatever the plug-in wrote.
  std::string dispatchString(VstInt32 opcode, VstInt32 index = 0);
  VstIntPtr canDo(const char* question);

  void open();
  void setSampleRate(double rate);
  void setBlockSize(VstInt32 frames);
  void resume();
  void startProcess();
  void stopProcess();
  void suspend();
  /// Stops and suspends when needed, sends effClose and unloads the module. Idempotent.
  void close();

  bool isResumed() const { return m_resumed; }

private:
  PluginInstance(std::string path, double sampleRate, VstInt32 blockSize);
  void create(VstPluginMainProc entry);

  HostState m_host;
  std::string m_path;
  std::string m_entryName;
  void* m_module = nullptr;
  AEffect* m_effect = nullptr;
  bool m_opened = false;
  bool m_resumed = false;
  bool m_processing = false;
};

} // namespace plughost
