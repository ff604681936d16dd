#pragma once
// The editor where there is none to show: no display, a render farm, a headless host.
#include <string>
#include <utility>
#include <vector>

#include "editor/EditorStateStore.h"
#include "plugin/EditorInterface.h"

namespace synui {

/// Writes an alert to standard error, where a host without a window keeps its messages.
void printAlert(const std::string& title, const std::string& text);
/// The text an alert shows: every "[json.exception.<kind>.<id>] " marker that the JSON library puts
/// before its messages is taken out, so that they read as the plain sentences users are shown.
std::string alertText(const std::string& text);

/// Has no window; keeps the editor's part of the state (so that a round trip loses nothing) and
/// prints its alerts (as alertText gives them).
class HeadlessEditor : public EditorInterface {
public:
  explicit HeadlessEditor(syn::VoiceManager& voiceManager) : m_state(voiceManager) {}

  nlohmann::json saveToJson() override { return m_state.saveToJson(); }
  void loadFromJson(const nlohmann::json& gui) override { m_state.loadFromJson(gui); }
  void checkJson(const nlohmann::json& gui) const override { m_state.checkJson(gui); }
  void reset() override { m_state.reset(); }
  void alert(const std::string& title, const std::string& text) override;
  bool hasWindow() const override { return false; }
  bool isOpen() const override { return false; }
  void open(void*) override {}
  void close() override {}
  int32_t width() const override { return m_state.width(); }
  int32_t height() const override { return m_state.height(); }
  void addResizeListener(std::function<void(int32_t, int32_t)>) override {}

  /// The alerts shown so far (title, text), newest last.
  const std::vector<std::pair<std::string, std::string>>& alerts() const { return m_alerts; }

private:
  EditorStateStore m_state;
  std::vector<std::pair<std::string, std::string>> m_alerts;
};

} // namespace synui
