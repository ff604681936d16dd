#pragma once
// The plug-in framework: identity, channels and scratch buffers, presets, chunks and the plug-in
// lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/MidiDispatcher.h"
#include "plugin/EditorInterface.h"
#include "plugin/StateChunk.h"

/// A host's time information, as far as the host gives it.
struct HostTimeRecord {
  double tempo = 0.0;
  double samplePosition = 0.0;
  double ppqPosition = 0.0;
  double lastBarStart = 0.0;
  double cycleStart = 0.0;
  double cycleEnd = 0.0;
  int32_t numerator = 0;
  int32_t denominator = 0;
  bool playing = false;
  bool cycling = false;
};

/// The plug-in framework: identity, channels and their scratch buffers, presets and chunks, the
/// plug-in lock, and the hooks that the plug-in class overrides.
class PluginBase {
public:
  static constexpr std::size_t kNameLength = 128;
  static constexpr std::size_t kPresetNameLength = 256;
  static constexpr int32_t kMaxBlockSize = 65536;

  struct Preset {
    bool initialised = false;
    char name[kPresetNameLength] = {};
    StateChunk chunk;
    void setName(const std::string& text);
  };

  struct InputChannel {
    bool connected = false;
    std::size_t slot = 0; // index into the input data pointers
    std::vector<double> scratch;
    std::string label;
  };

  struct OutputChannel {
    bool connected = false;
    std::size_t slot = 0;
    float* floatDestination = nullptr;
    std::vector<double> scratch;
    std::string label;
  };

  PluginBase(const char* channelPairs, const char* effectName, const char* productName, const char* makerName,
             int32_t uniqueId, int32_t makerId, int32_t version);
  PluginBase(const PluginBase&) = delete;
  PluginBase& operator=(const PluginBase&) = delete;

  // Hooks, in the order the framework defines them.
  virtual void AttachEditor(EditorInterface* editor);
  virtual ~PluginBase();
  virtual void ResetAudio();
  virtual void RenderDouble(double** inputs, double** outputs, int32_t frames);
  virtual void EditorOpened() {}
  virtual void EditorClosed() {}
  virtual void HandleIdle() {}
  virtual void ActivationChanged(bool active);
  virtual void HandleMidi(const syn::MidiMessage& message) { SendMidiToHost(message); }
  virtual void HandleSysEx(int32_t offset, int32_t size, const uint8_t* bytes) {}
  virtual bool MidiKeyName(int32_t key, char* text) { return false; }
  virtual bool SaveState(StateChunk& chunk) { return false; }
  virtual int32_t LoadState(const StateChunk& chunk, int32_t position) { return position; }
  virtual void EditorResized() {}
  virtual void HostIdentified() {}
  virtual double HostTempo() = 0;
  virtual bool SendMidiToHost(const syn::MidiMessage& message) = 0;
  virtual void SyncEditorSize() = 0;
  virtual void StateRestored() {}
  virtual void ProgramChanged() {}
  virtual void ResizeBlockBuffers(int32_t frames);

  // Presets.
  std::string PresetName(int32_t index) const;
  bool SelectPreset(int32_t index);
  /// False when the current state could not be stored.
  bool ModifyCurrentPreset(const char* name);
  bool SerializePresets(StateChunk& chunk);
  int32_t UnserializePresets(const StateChunk& chunk, int32_t position);
  int32_t NumPresets() const { return static_cast<int32_t>(m_presets.size()); }
  int32_t CurrentPreset() const { return m_currentPreset; }
  /// Names every preset not yet initialised "Empty" and stores the current state in it.
  void InitialisePresets();

  // Channels.
  void SetInputsConnected(int32_t first, int32_t count, bool connected);
  void SetOutputsConnected(int32_t first, int32_t count, bool connected);
  void LimitHostChannels();
  int32_t ConnectedInputs() const;
  int32_t ConnectedOutputs() const;
  int32_t NumInputs() const { return static_cast<int32_t>(m_inputs.size()); }
  int32_t NumOutputs() const { return static_cast<int32_t>(m_outputs.size()); }
  const InputChannel& Input(int32_t i) const { return m_inputs[static_cast<std::size_t>(i)]; }
  const OutputChannel& Output(int32_t i) const { return m_outputs[static_cast<std::size_t>(i)]; }
  const std::vector<std::pair<int32_t, int32_t>>& ChannelPairs() const { return m_channelPairs; }

  // Identity and host.
  static int32_t HostIdFromProduct(const std::string& product);
  static int32_t VersionDecimal(int32_t version);
  void SetHost(const std::string& product, int32_t packedVersion);
  int32_t HostId() const { return m_hostId; }
  int32_t HostVersion() const { return m_hostVersion; }
  const char* EffectName() const { return m_effectName; }
  const char* ProductName() const { return m_productName; }
  const char* MakerName() const { return m_makerName; }
  int32_t UniqueId() const { return m_uniqueId; }
  int32_t Version() const { return m_version; }
  int32_t BlockSize() const { return m_blockSize; }
  double SampleRate() const { return m_sampleRate; }
  EditorInterface* Editor() const { return m_editor.get(); }

  /// The plug-in lock: held for the whole of every dispatcher and process call.
  std::recursive_mutex& Lock() { return m_lock; }

protected:
  // Buffer steps of the process entries.
  void AttachInputBuffers(double** hostInputs);
  void AttachOutputBuffers(double** hostOutputs);
  void ConvertFloatInputs(float** hostInputs, int32_t frames);
  void AttachFloatOutputs(float** hostOutputs);
  void DoubleToFloat(int32_t frames);
  /// Inputs that share memory with an output are copied to their scratch first: the outputs are
  /// cleared before any voice runs, and the voices must still read the input.
  void SeparateAliasedInputs(int32_t frames);
  void RenderAccumulate(int32_t frames);

  std::unique_ptr<EditorInterface> m_editor;
  std::vector<std::pair<int32_t, int32_t>> m_channelPairs;
  std::recursive_mutex m_lock;
  char m_effectName[kNameLength] = {};
  char m_productName[kNameLength] = {};
  char m_makerName[kNameLength] = {};
  int32_t m_uniqueId;
  int32_t m_makerId;
  int32_t m_version;
  int32_t m_hostId = -1;
  int32_t m_hostVersion = 0;
  bool m_usesChunks = true;
  bool m_isInstrument = true;
  bool m_doesMidi = true;
  int32_t m_currentPreset = 0;
  double m_sampleRate = 44100.0;
  int32_t m_blockSize = 0;
  int32_t m_latency = 0;
  int32_t m_tailSize = 0;
  std::vector<Preset> m_presets;
  std::vector<double*> m_inputData;
  std::vector<double*> m_outputData;
  std::vector<InputChannel> m_inputs;
  std::vector<OutputChannel> m_outputs;
};
