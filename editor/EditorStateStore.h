#pragma once
// The editor's part of the saved state ("circuit", "settings", "theme") kept as JSON documents,
// for as long as no editor contents read and write it themselves.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/VoiceManager.h"

namespace synui {

/// Keeps the editor's state so that a save after a load loses nothing, and applies the voice count
/// that the settings carry. A load is read and checked whole before any of it is applied.
class EditorStateStore {
public:
  static constexpr int32_t kDefaultGridSpacing = 15;
  static constexpr int32_t kDefaultWidth = 1000;
  static constexpr int32_t kDefaultHeight = 700;
  static constexpr int32_t kMinGridSpacing = 10;
  static constexpr int32_t kMaxGridSpacing = 100;
  static constexpr int32_t kMinWidth = 800;
  static constexpr int32_t kMinHeight = 600;
  static constexpr int32_t kMaxWindowSide = 8192;

  /// A setting's value as the editor takes it: the grid spacing held to 10..100 and the window's sides to
  /// 800..8192 and 600..8192 (a larger spacing overflows the canvas's geometry, a larger window makes
  /// surfaces of gigabytes); the voice count as given, since the engine holds it to its own range.
  static int32_t boundedSetting(const std::string& name, int32_t value);
  /// A checked canvas document (an object) with its "grid_spacing", when it has one, as an integer held
  /// to the spacing's bounds: the canvas applies it after the settings.
  static nlohmann::json boundedCanvasDocument(nlohmann::json document);

  explicit EditorStateStore(syn::VoiceManager& voiceManager);

  /// {"circuit", "settings", "theme"}, with the voice manager's current voice count.
  nlohmann::json saveToJson() const;
  /// Applies a "gui" value; throws the JSON errors of a value that cannot be applied, changing
  /// nothing then.
  void loadFromJson(const nlohmann::json& gui);
  /// Throws what `loadFromJson` would throw, changing nothing.
  void checkJson(const nlohmann::json& gui) const { readGui(gui); }
  /// Forgets the canvas part before a state load.
  void reset();

  int32_t width() const { return m_state["settings"]["window_width"].get<int32_t>(); }
  int32_t height() const { return m_state["settings"]["window_height"].get<int32_t>(); }

private:
  /// What a "gui" value asks for, read whole before any of it is applied.
  struct LoadedGui {
    nlohmann::json theme = nlohmann::json::object();
    std::vector<std::pair<std::string, int32_t>> settings;
    nlohmann::json circuit;
  };

  static nlohmann::json defaultState();
  /// Throws the errors that the load reports: settings that are not an object, a member that is
  /// neither empty nor a number, or a canvas document of the wrong types.
  static LoadedGui readGui(const nlohmann::json& gui);

  syn::VoiceManager& m_voiceManager;
  nlohmann::json m_state;
};

} // namespace synui
