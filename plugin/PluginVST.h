#pragma once
#include "platform/Vst2.h"
#include "plugin/PluginBase.h"

/// The VST 2 adapter: the effect record handed to the host, the dispatcher and process entries,
/// and the services asked of the host through its callback.
class PluginVST : public PluginBase {
public:
  PluginVST(vst2::audioMasterCallback hostCallback, const char* channelPairs, const char* effectName,
            const char* productName, const char* makerName, int32_t uniqueId, int32_t makerId, int32_t version);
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

  vst2::AEffect* Effect() { return &m_effect; }
  const vst2::ERect& EditRect() const { return m_editRect; }

  static vst2::VstIntPtr VSTDispatcher(vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                                       vst2::VstIntPtr value, void* ptr, float opt);
  static void VSTSetParameter(vst2::AEffect* effect, vst2::VstInt32 index, float value);
  static float VSTGetParameter(vst2::AEffect* effect, vst2::VstInt32 index);
  static void HostProcessFloat(vst2::AEffect* effect, float** inputs, float** outputs, vst2::VstInt32 frames);
  static void HostProcessDouble(vst2::AEffect* effect, double** inputs, double** outputs, vst2::VstInt32 frames);
  static void HostProcessAccumulate(vst2::AEffect* effect, float** inputs, float** outputs, vst2::VstInt32 frames);

protected:
  virtual void HandleOpen();
  int32_t IdentifyHost();

private:
  vst2::VstIntPtr Dispatch(vst2::VstInt32 opcode, vst2::VstInt32 index, vst2::VstIntPtr value, void* ptr, float opt);
  vst2::VstIntPtr CallHost(vst2::VstInt32 opcode, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
  const vst2::VstTimeInfo* HostTime(vst2::VstInt32 filter);
  vst2::VstIntPtr GetChunk(vst2::VstInt32 index, void* ptr);
  vst2::VstIntPtr SetChunk(vst2::VstInt32 index, vst2::VstIntPtr size, const void* ptr);
  vst2::VstIntPtr ProcessEvents(const vst2::VstEvents* events);
  vst2::VstIntPtr PinProperties(bool input, vst2::VstInt32 index, vst2::VstPinProperties* properties);
  vst2::VstIntPtr CanDo(const char* question);
  vst2::VstIntPtr EditOpen(void* parent);
  void SetSpeakerArrangement(const vst2::VstSpeakerArrangement* inputs, const vst2::VstSpeakerArrangement* outputs);

  enum class Precision { Single, Double, Accumulate };
  template <typename Sample>
  void Process(Sample** inputs, Sample** outputs, int32_t frames, Precision precision);

  vst2::ERect m_editRect{};
  vst2::audioMasterCallback m_hostCallback;
  vst2::VstSpeakerArrangement m_inputArrangement{};
  vst2::VstSpeakerArrangement m_outputArrangement{};
  bool m_opened = false;
  int32_t m_hostExtensions = 0;
  StateChunk m_programChunk;
  StateChunk m_bankChunk;
  vst2::AEffect m_effect{};
};
