#include "plugin/TALVOSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include "editor/EditorFactory.h"
#include "engine/Circuit.h"
#include "engine/EngineJson.h"
#include "engine/UnitRegistry.h"
#include "engine/units/InstructionSets.h"
#include "engine/units/LookupTables.h"
#include "engine/units/Wavetables.h"

using nlohmann::json;

namespace {

/// The deepest nesting of arrays and objects in a JSON text, counted without parsing it.
int32_t nestingDepth(const std::string& text)
{
  int32_t depth = 0;
  int32_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

} // namespace

TALVOSynth::TALVOSynth(audioMasterCallback hostCallback)
    : PluginVST(hostCallback, kChannelPairs, kEffectName, kProductName, kMakerName, kUniqueId, kMakerId, kVersion)
{
  syn::registerUnitPrototypes();
  m_voiceManager.setVoiceCount(kInitialVoices);
  createEditor();
  // Built (and the vector instruction set chosen) now, once per process, so that no audio block
  // has to build them.
  syn::sineTable();
  syn::pitchTable();
  syn::bandLimitedTriangleTable();
  syn::bandLimitedSawTable();
  syn::bandLimitedSquareTable();
  syn::activeInstructionSet();
}

TALVOSynth::~TALVOSynth() = default;

void TALVOSynth::createEditor()
{
  std::unique_ptr<EditorInterface> editor = synui::createEditor(m_voiceManager, &Lock());
  // Called from the editor's idle with no editor lock held; the edit rectangle belongs to the
  // plug-in lock.
  editor->addResizeListener([this](int32_t, int32_t) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    SyncEditorSize();
  });
  AttachEditor(editor.release());
}

void TALVOSynth::ResetAudio()
{
  m_midiDispatcher.resizeQueue(m_blockSize);
  m_voiceManager.setHostBlockSize(m_blockSize);
  m_voiceManager.setSampleRate(m_sampleRate);
}

void TALVOSynth::RenderDouble(double** inputs, double** outputs, int32_t frames)
{
  for (int32_t i = 0; i < frames; ++i)
    m_midiDispatcher.stepSample();

  const double tempo = HostTempo();
  if (tempo != static_cast<double>(m_cachedTempo)) {
    // The cache holds the whole beats; a host tempo beyond any real one is not converted blindly.
    const double whole = std::trunc(std::min(tempo, static_cast<double>(std::numeric_limits<int32_t>::max())));
    m_cachedTempo = static_cast<int32_t>(whole);
    m_voiceManager.setTempo(tempo);
  }

  m_voiceManager.render(inputs[0], inputs[1], outputs[0], outputs[1], frames);
  m_midiDispatcher.finishBlock(frames);
  ++m_blockCounter;
}

void TALVOSynth::HandleIdle() { m_voiceManager.runPendingCommands(); }

void TALVOSynth::HandleMidi(const syn::MidiMessage& message)
{
  SendMidiToHost(message);
  m_midiDispatcher.enqueue(message);
}

bool TALVOSynth::SaveState(StateChunk& chunk)
{
  json document;
  json circuit;
  document["synth"]["circuit"] = m_voiceManager.prototype()->writeJson(circuit);
  document["gui"] = m_editor->saveToJson();
  // Names with bytes that are not UTF-8 must not make saving fail: they are replaced.
  const std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
  const int32_t before = chunk.size();
  // A save that could not be stored whole is a failure, not an empty success.
  return static_cast<int64_t>(chunk.putString(text)) ==
         static_cast<int64_t>(before) + 4 + static_cast<int64_t>(text.size());
}

int32_t TALVOSynth::LoadState(const StateChunk& chunk, int32_t position)
{
  syn::PrototypeRegistry::instance().resetBuildCounts();
  try {
    std::string text;
    const int32_t next = chunk.getString(position, text);
    if (nestingDepth(text) > kMaxStateNesting)
      throw std::runtime_error("State nested too deeply.");
    const json document = json::parse(text);
    if (!document.is_object())
      (void)document["synth"]; // throws the library's error for indexing a non-object
    const json none;
    const json& synth = document.contains("synth") ? document["synth"] : none;
    const json& gui = document.contains("gui") ? document["gui"] : none;
    if (!synth.is_object())
      (void)synth["circuit"];
    if (!synth.contains("circuit"))
      throw std::runtime_error("Error loading circuit.");
    std::unique_ptr<syn::Unit> unit(syn::unitFromJson(synth["circuit"]));
    auto* circuit = dynamic_cast<syn::Circuit*>(unit.get());
    if (!circuit)
      throw std::runtime_error("Error loading circuit.");

    // The whole document is checked before any of it is applied: a refused state leaves the
    // previous one exactly as it was.
    m_editor->checkJson(gui);
    // Should the editor's part still fail once the circuit is in place, the previous state is
    // kept to be loaded again.
    StateChunk previous;
    const bool kept = SaveState(previous);
    try {
      m_editor->reset();
      m_voiceManager.setPrototype(*circuit);
      unit.reset();
      // The loaded circuit brings the default tempo: let the next block pass the host's tempo again.
      m_cachedTempo = 0;
      ResetAudio();
      m_editor->loadFromJson(gui);
      m_voiceManager.runPendingCommands();
    } catch (const std::exception&) {
      if (kept)
        LoadState(previous, 0);
      throw;
    }
    return next;
  } catch (const std::exception& e) {
    m_editor->alert("Error", std::string("Unable to load preset!\n") + e.what());
    return -1;
  }
}
