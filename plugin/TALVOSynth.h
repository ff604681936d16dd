#pragma once
// The instrument: the engine and the editor, with audio, MIDI, tempo and state routed between them
// and the host.
#include "engine/MidiDispatcher.h"
#include "engine/VoiceManager.h"
#include "plugin/PluginVST.h"

/// The instrument: owns the engine (voice manager and MIDI dispatcher) and the editor, and routes
/// audio, MIDI, tempo and state between them and the host.
class TALVOSynth : public PluginVST {
public:
  static constexpr const char* kChannelPairs = "1-1 2-2";
  static constexpr const char* kEffectName = "TALVOProject";
  static constexpr const char* kProductName = "";
  static constexpr const char* kMakerName = "Merrow";
  static constexpr int32_t kUniqueId = vstFourCharCode("Ipef");
  static constexpr int32_t kMakerId = vstFourCharCode("Merr");
  static constexpr int32_t kVersion = 0x10000;
  static constexpr int32_t kInitialVoices = 8;
  /// Arrays and objects nest at most this deep in a state document (a full one nests about 40
  /// deep); deeper ones are refused before they are parsed, since copying and writing JSON values
  /// recurses once per level.
  static constexpr int32_t kMaxStateNesting = 64;

  explicit TALVOSynth(audioMasterCallback hostCallback);
  ~TALVOSynth() override;

  void ResetAudio() override;
  void RenderDouble(double** inputs, double** outputs, int32_t frames) override;
  void HandleIdle() override;
  void HandleMidi(const syn::MidiMessage& message) override;
  void HandleSysEx(int32_t offset, int32_t size, const uint8_t* bytes) override {}
  bool SaveState(StateChunk& chunk) override;
  int32_t LoadState(const StateChunk& chunk, int32_t position) override;

  syn::VoiceManager& voiceManager() { return m_voiceManager; }
  syn::MidiDispatcher& midiDispatcher() { return m_midiDispatcher; }

private:
  void createEditor();

  syn::VoiceManager m_voiceManager;
  syn::MidiDispatcher m_midiDispatcher{&m_voiceManager};
  int32_t m_cachedTempo = 0;
  int32_t m_blockCounter = 0;
};
