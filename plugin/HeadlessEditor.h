#pragma once
#include <string>
#include <vector>

#include "engine/VoiceManager.h"
#include "plugin/EditorInterface.h"

/// The editor where there is none to show (no display, a render farm, a headless host): it keeps
/// the editor's part of the state so that a save after a load loses nothing, applies the voice
/// count that the settings carry, and has no window.
class HeadlessEditor : public EditorInterface {
public:
  static constexpr int32_t kDefaultGridSpacing = 15;
  static constexpr int32_t kDefaultWidth = 1000;
  static constexpr int32_t kDefaultHeight = 700;

  explicit HeadlessEditor(syn::VoiceManager& voiceManager);

  nlohmann::json saveToJson() override;
  void loadFromJson(const nlohmann::json& gui) override;
  void checkJson(const nlohmann::json& gui) const override { readGui(gui); }
  void reset() override;
  void alert(const std::string& title, const std::string& text) override;
  bool hasWindow() const override { return false; }
  bool isOpen() const override { return false; }
  void open(void*) override {}
  void close() override {}
  int32_t width() const override { return m_state["settings"]["window_width"].get<int32_t>(); }
  int32_t height() const override { return m_state["settings"]["window_height"].get<int32_t>(); }
  void addResizeListener(std::function<void(int32_t, int32_t)>) override {}

  /// The alerts shown so far (title, text), newest last.
  const std::vector<std::pair<std::string, std::string>>& alerts() const { return m_alerts; }

private:
  /// What a "gui" value asks for, read whole before any of it is applied.
  struct LoadedGui {
    nlohmann::json theme = nlohmann::json::object();
    std::vector<std::pair<std::string, int32_t>> settings;
    nlohmann::json circuit;
  };

  static nlohmann::json defaultState();
  /// Throws the errors that the load reports: settings that are not an object, or a member that
  /// is neither empty nor a number.
  static LoadedGui readGui(const nlohmann::json& gui);

  syn::VoiceManager& m_voiceManager;
  nlohmann::json m_state;
  std::vector<std::pair<std::string, std::string>> m_alerts;
};
