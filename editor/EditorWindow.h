#pragma once
// The plug-in's editor window: a toolkit screen bound to the embedded window, and the editor's
// part of the state.
#include <atomic>
#include <functional>
#include <map>

#include "editor/ChildWindow.h"
#include "editor/EditorStateStore.h"
#include "plugin/EditorInterface.h"
#include "toolkit/Object.h"
#include "toolkit/Screen.h"

namespace synui {

/// The plug-in's editor while the editor has no contents yet: the editor window with an empty
/// toolkit screen bound to it (input reaches the screen, frames draw it), and the editor's part of
/// the state kept exactly as without a display.
class EditorWindow : public ChildWindow, public EditorInterface {
public:
  /// The screen's background.
  static constexpr float kBackground[4] = {0.3f, 0.3f, 0.32f, 1.0f};

  /// Throws the editor window's errors (no display: "Failed to init GLFW.").
  explicit EditorWindow(syn::VoiceManager& voiceManager,
                        platform::TimerTable::Now now = &platform::TimerTable::Clock::now);
  ~EditorWindow() override;

  nlohmann::json saveToJson() override;
  void loadFromJson(const nlohmann::json& gui) override;
  void checkJson(const nlohmann::json& gui) const override { m_state.checkJson(gui); }
  void reset() override;
  void alert(const std::string& title, const std::string& text) override;

  bool hasWindow() const override { return true; }
  bool isOpen() const override { return ChildWindow::isOpen(); }
  /// parent: the host's X window id.
  void open(void* parent) override;
  void close() override { closeWindow(); }
  int32_t width() const override { return m_width.load(); }
  int32_t height() const override { return m_height.load(); }
  /// Pumps the window, then tells the resize listeners about a size change, holding no editor lock
  /// (the plug-in's listener takes the plug-in lock, which comes before the editor lock).
  void idle() override;
  void addResizeListener(std::function<void(int32_t, int32_t)> listener) override;

  gui::Screen* screen() const { return m_screen.get(); }
  /// Frames drawn so far.
  int64_t framesDrawn() const { return m_framesDrawn.load(); }

protected:
  void renderFrame() override;
  void handleInput(const InputEvent& event) override;

private:
  EditorStateStore m_state;
  gui::ObjectRef<gui::Screen> m_screen;
  std::map<int32_t, std::function<void(int32_t, int32_t)>> m_resizeListeners;
  int32_t m_listenerCounter = 0;
  std::atomic<int32_t> m_width{kInitialWidth};
  std::atomic<int32_t> m_height{kInitialHeight};
  std::atomic<int64_t> m_framesDrawn{0};
};

} // namespace synui
