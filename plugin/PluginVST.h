#pragma once
// The VST 2 adapter: the AEffect record, the dispatcher, the process entries and the host callback.
#include "platform/Vst2.h"
#include "plugin/PluginBase.h"

/// The VST 2 adapter: the effect record handed to the host, the dispatcher and process entries,
/// and the services asked of the host through its callback.
class PluginVST : public PluginBase {
public:
  PluginVST(audioMasterCallback hostCallback, const char* channelPairs, const char* effectName, const char* productName,
            const char* makerName, int32_t uniqueId, int32_t makerId, int32_t version);
  ~PluginVST() override;

  void AttachEditor(EditorInterface* editor) override;
  double HostTempo() override;
  bool SendMidiToHost(const syn::MidiMessage& message) override;
  void SyncEditorSize() override;
  bool SendSysExToHost(int32_t offset, int32_t size, const uint8_t* bytes);
  bool IsOfflineRender();
  int32_t HostSamplePosition();
  bool HostTimeInfo(HostTimeRecord& record);
  void ReportLatency(int32_t samples);

  AEffect* Effect() { return &m_effect; }
  const ERect& EditRect() const { return m_editRect; }

  static VstIntPtr VSTDispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);
  static void VSTSetParameter(AEffect* effect, VstInt32 index, float value);
  static float VSTGetParameter(AEffect* effect, VstInt32 index);
  static void HostProcessFloat(AEffect* effect, float** inputs, float** outputs, VstInt32 frames);
  static void HostProcessDouble(AEffect* effect, double** inputs, double** outputs, VstInt32 frames);
  static void HostProcessAccumulate(AEffect* effect, float** inputs, float** outputs, VstInt32 frames);

protected:
  virtual void HandleOpen();
  int32_t IdentifyHost();

private:
  VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  VstIntPtr CallHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
  const VstTimeInfo* HostTime(VstInt32 filter);
  VstIntPtr GetChunk(VstInt32 index, void* ptr);
  VstIntPtr SetChunk(VstInt32 index, VstIntPtr size, const void* ptr);
  VstIntPtr ProcessEvents(const VstEvents* events);
  VstIntPtr PinProperties(bool input, VstInt32 index, VstPinProperties* properties);
  VstIntPtr CanDo(const char* question);
  /// The opcodes that take the plug-in lock only for their engine work, not for the whole call.
  static bool IsEditorOpcode(VstInt32 opcode);
  void EditGetRect(ERect** rect);
  VstIntPtr EditOpen(void* parent);
  void EditClose();
  void EditIdle();
  void SetSpeakerArrangement(const VstSpeakerArrangement* inputs, const VstSpeakerArrangement* outputs);

  enum class Precision { Single, Double, Accumulate };
  template <typename Sample>
  void Process(Sample** inputs, Sample** outputs, int32_t frames, Precision precision);

  ERect m_editRect{};
  audioMasterCallback m_hostCallback;
  VstSpeakerArrangement m_inputArrangement{};
  VstSpeakerArrangement m_outputArrangement{};
  bool m_opened = false;
  int32_t m_hostExtensions = 0;
  StateChunk m_programChunk;
  StateChunk m_bankChunk;
  AEffect m_effect{};
};
