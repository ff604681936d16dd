/*
 * Keeps the editor's circuit, settings and theme as one JSON document between loads and saves. A
 * load has two stages: readGui checks and bounds the whole input into a LoadedGui, and only then
 * does loadFromJson touch the document, so input that throws leaves it as it was. The voice count
 * travels apart: a load posts it to the voice manager as a command, and a save reads it back from
 * there.
 */
#include "editor/EditorStateStore.h"

#include "editor/CanvasJson.h"
#include "editor/SerializableFormHelper.h"
#include "editor/TALVOTheme.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using nlohmann::json;

namespace synui {

namespace {
constexpr const char* kSettingNames[] = {"grid_spacing", "max_voices", "window_height", "window_width"};

// Null, {} and [] count as not given and are skipped, while 0 or an empty string still goes on to
// the integer conversion.
bool isEmptyValue(const json& v) { return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()); }
} // namespace

EditorStateStore::EditorStateStore(syn::VoiceManager& voiceManager)
    : m_voiceManager(voiceManager), m_state(defaultState())
{
}

int32_t EditorStateStore::boundedSetting(const std::string& name, int32_t value)
{
  if (name == "grid_spacing")
    return std::clamp(value, kMinGridSpacing, kMaxGridSpacing);
  if (name == "window_width")
    return std::clamp(value, kMinWidth, kMaxWindowSide);
  if (name == "window_height")
    return std::clamp(value, kMinHeight, kMaxWindowSide);
  return value;
}

json EditorStateStore::boundedCanvasDocument(json document)
{
  const auto spacing = document.find("grid_spacing");
  if (spacing != document.end())
    *spacing = boundedSetting("grid_spacing", canvasInt(*spacing));
  return document;
}

json EditorStateStore::defaultState()
{
  json state;
  state["circuit"] = {{"grid_spacing", kDefaultGridSpacing}, {"units", nullptr}, {"wires", nullptr}};
  state["settings"] = {{"grid_spacing", kDefaultGridSpacing},
                       {"max_voices", 8},
                       {"window_height", kDefaultHeight},
                       {"window_width", kDefaultWidth}};
  state["theme"] = json::object();
  return state;
}

json EditorStateStore::saveToJson() const
{
  json state = m_state;
  // Loads never write max_voices into m_state, so the copy's value is replaced by the engine's
  // count.
  state["settings"]["max_voices"] = m_voiceManager.voiceCount();
  return state;
}

EditorStateStore::LoadedGui EditorStateStore::readGui(const json& gui)
{
  // The same order and the same errors as the editor: theme, settings, then the canvas.
  LoadedGui loaded;
  if (gui.is_object() && gui.contains("theme") && gui["theme"].is_object()) {
    // Refused as the editor refuses it, so that a state loads alike with and without a display.
    checkThemeDocument(TALVOTheme(), gui["theme"]);
    loaded.theme = gui["theme"];
  }
  if (gui.is_object() && gui.contains("settings")) {
    const json& settings = gui["settings"];
    if (!settings.is_object())
      throw std::domain_error(std::string("cannot use operator[] with ") + settings.type_name());
    // A missing or empty setting is not listed, so the load leaves its earlier value standing.
    for (const char* name : kSettingNames)
      if (settings.contains(name) && !isEmptyValue(settings[name]))
        loaded.settings.emplace_back(name, boundedSetting(name, SerializableFormHelper::intFromJson(settings[name])));
  }
  const json circuit = gui.is_object() && gui.contains("circuit") ? gui["circuit"] : json(nullptr);
  if (circuit.is_object())
    checkCanvasDocument(circuit);
  // A circuit that is missing or not an object gives the default canvas instead of an error.
  loaded.circuit = circuit.is_object() ? boundedCanvasDocument(circuit) : defaultState()["circuit"];
  return loaded;
}

void EditorStateStore::loadFromJson(const json& gui)
{
  LoadedGui loaded = readGui(gui);
  // The theme is the default one with the loaded leaves merged in, so that what a load leaves
  // depends only on the document loaded, not on what was loaded before.
  m_state["theme"] = defaultState()["theme"];
  // By the merge patch rules a null leaf removes its key instead of storing null.
  m_state["theme"].merge_patch(loaded.theme);
  for (const auto& [name, value] : loaded.settings) {
    if (name == "max_voices") {
      // The command captures the manager's address and a plain number, so it keeps no reference to
      // the local loaded.
      syn::VoiceManager* vm = &m_voiceManager;
      const int32_t voices = value;
      syn::Command* command = syn::makeCommand([vm, voices] { vm->setVoiceCount(voices); });
      // A command that was not accepted still belongs to this function and is freed here.
      if (!m_voiceManager.postCommand(command))
        delete command;
    } else {
      m_state["settings"][name] = value;
    }
  }
  m_state["circuit"] = std::move(loaded.circuit);
}

void EditorStateStore::reset() { m_state["circuit"] = defaultState()["circuit"]; }

} // namespace synui
