#pragma once
// The plug-in's editor: the sidebar with the "Build" and "Editor" tabs, the toolbar, the circuit canvas
// and the tool windows on one toolkit screen in the editor window, and the editor's part of the state.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/ChildWindow.h"
#include "editor/EditCommands.h"
#include "editor/EditorStateStore.h"
#include "editor/ThemeForm.h"
#include "plugin/EditorInterface.h"
#include "toolkit/Object.h"
#include "toolkit/Screen.h"

namespace gui {
class TabWidget;
class Widget;
} // namespace gui

namespace syn {
class VoiceManager;
}

namespace synui {

class CircuitWidget;
class EnhancedWindow;
class SerializableFormHelper;
class UnitEditorHost;

/// The editor. Everything it does runs on the editor thread under the editor lock; its reads of engine
/// data take the plug-in lock without waiting (the lock comes before the editor lock), and it changes the
/// engine only through commands on the voice manager's ring.
class MainGui : public ChildWindow, public EditorInterface, public GuiCommandPoster {
public:
  static constexpr int32_t kMinWidth = EditorStateStore::kMinWidth;
  static constexpr int32_t kMinHeight = EditorStateStore::kMinHeight;
  static constexpr int32_t kSidebarWidth = 200;
  static constexpr int32_t kSidebarMargin = 5;
  static constexpr int32_t kToolbarMargin = 5;
  static constexpr int32_t kVisualizersMaxHeight = 450;
  static constexpr int32_t kToolWindowMaxHeight = 400;
  static constexpr int32_t kVisualizersIcon = 0x1F4C8;
  static constexpr int32_t kSettingsIcon = 0x2699;
  static constexpr int32_t kThemeIcon = 0x1F3A8;
  static constexpr float kBackground[4] = {0.3f, 0.3f, 0.32f, 1.0f};
  static constexpr const char* kAlertButton = "OK";

  /// pluginLock: the plug-in's lock, taken without waiting for every read of engine data (null: no
  /// plug-in around, as in tests). Throws the editor window's errors (no display: NoDisplay).
  MainGui(syn::VoiceManager& voiceManager, std::recursive_mutex* pluginLock,
          platform::TimerTable::Now now = &platform::TimerTable::Clock::now);
  /// The editor without a window, where there is no display: its screen draws into an image of the
  /// initial size, its window rows resize the screen, and it offers the host no window (hasWindow is
  /// false). Tests and fuzzers load states through it.
  struct OnImage {};
  MainGui(syn::VoiceManager& voiceManager, std::recursive_mutex* pluginLock, OnImage);
  ~MainGui() override;

  // ---- The state (under the plug-in lock when the plug-in calls; the editor lock after it) -----

  /// {"circuit", "settings", "theme"}; "theme" holds the leaves in which the screen's theme differs from
  /// the default editor theme. Reads the voice count as one whole value, without a lock.
  nlohmann::json saveToJson() override;
  /// Theme (the default editor theme with the loaded leaves merged), settings, then the canvas. The caller
  /// holds the plug-in lock: the canvas reads the prototype under it.
  void loadFromJson(const nlohmann::json& gui) override;
  /// Throws what loadFromJson would throw for the theme, the settings and the canvas document, changing
  /// nothing.
  void checkJson(const nlohmann::json& gui) const override;
  /// Edits still on their way are dropped, every unit editor page goes, then the canvas is cleared.
  void reset() override;
  /// A modal warning dialog with one "OK" button on the screen, showing alertText of the text.
  void alert(const std::string& title, const std::string& text) override;

  // ---- The window, for the plug-in ---------------------------------------------------------

  bool hasWindow() const override { return window() != nullptr; }
  bool isOpen() const override { return ChildWindow::isOpen(); }
  /// parent: the host's X window id.
  void open(void* parent) override;
  void close() override { closeWindow(); }
  int32_t width() const override { return m_width.load(); }
  int32_t height() const override { return m_height.load(); }
  /// Pumps the window (ticks, frames), then tells the resize listeners about a new size, holding no
  /// editor lock (the plug-in's listener takes the plug-in lock, which comes before the editor lock).
  void idle() override;
  /// The first listener gets id 1; they are called in id order.
  void addResizeListener(std::function<void(int32_t, int32_t)> listener) override;
  int32_t addResizeListenerWithId(std::function<void(int32_t, int32_t)> listener);

  /// The engine's drain posts the follow-ups of the editor's edits here (lock-free, never blocks).
  bool postGuiCommand(syn::Command* command) override { return ChildWindow::postGuiCommand(command); }

  // ---- Layout --------------------------------------------------------------------------------

  /// The size rule for a framebuffer size: below the minimum, the window is enlarged and nothing else
  /// happens (the resize comes back through the callback); otherwise the screen takes the size and the
  /// editor lays out.
  void onFramebufferSize(int width, int height);
  /// Lays the editor out for the screen's size; the resize listeners hear of it at the next idle.
  void onResize();

  gui::Screen* screen() const { return m_screen.get(); }
  syn::VoiceManager& voiceManager() const { return m_voiceManager; }
  std::recursive_mutex* pluginLock() const { return m_pluginLock; }
  CircuitWidget* canvas() const { return m_canvas; }
  EnhancedWindow* sidebar() const { return m_sidebar; }
  EnhancedWindow* toolbar() const { return m_toolbar; }
  EnhancedWindow* circuitWindow() const { return m_circuitWindow; }
  EnhancedWindow* visualizersWindow() const { return m_visualizersWindow; }
  EnhancedWindow* settingsWindow() const { return m_settingsWindow; }
  EnhancedWindow* themeWindow() const { return m_themeWindow; }
  gui::TabWidget* tabs() const { return m_tabs; }
  gui::Widget* buildTab() const { return m_buildTab; }
  UnitEditorHost* unitEditorHost() const { return m_unitEditorHost; }
  SerializableFormHelper& settingsForm() const { return *m_settingsForm; }
  bool showFrameRate() const { return m_showFrameRate; }
  void setShowFrameRate(bool show) { m_showFrameRate = show; }
  int64_t framesDrawn() const { return m_framesDrawn.load(); }

protected:
  /// The screen's frame; while the Visualizers window shows a scope display, the next tick draws again,
  /// as the traces follow the audio.
  void renderFrame() override;
  void onOpen() override;
  void onClose() override;
  void handleInput(const InputEvent& event) override;

private:
  class SettingsLink;

  /// What both constructors do once the base is built: the screen bound to the window (or, without
  /// one, to an image), the theme, the widgets and the first layout.
  void build();
  void createGui();
  /// The "Settings" rows on the content widget of the window's scroll panel.
  void buildSettingsForm(gui::Widget* content);
  /// Posts an engine change of the settings whose follow-up refreshes the settings rows.
  void postSettingsCommand(std::function<void(syn::VoiceManager&)> change);
  /// Held inside the settings' bounds; without a window, the size rule runs on the screen at once.
  void resizeWindow(int32_t width, int32_t height);
  int32_t windowWidth() const;
  int32_t windowHeight() const;

  syn::VoiceManager& m_voiceManager;
  std::recursive_mutex* m_pluginLock;
  std::map<int32_t, std::function<void(int32_t, int32_t)>> m_resizeListeners;
  int32_t m_listenerCounter = 0;
  int32_t m_minWidth = kMinWidth;
  int32_t m_minHeight = kMinHeight;
  bool m_showFrameRate = false;
  gui::ObjectRef<gui::Screen> m_screen;
  std::unique_ptr<SerializableFormHelper> m_settingsForm;
  std::unique_ptr<ThemeForm> m_themeForm;
  std::shared_ptr<SettingsLink> m_settingsLink;
  EditCommands m_edits;
  EnhancedWindow* m_toolbar = nullptr;
  EnhancedWindow* m_sidebar = nullptr;
  gui::TabWidget* m_tabs = nullptr;
  gui::Widget* m_buildTab = nullptr;
  UnitEditorHost* m_unitEditorHost = nullptr;
  EnhancedWindow* m_circuitWindow = nullptr;
  CircuitWidget* m_canvas = nullptr;
  EnhancedWindow* m_visualizersWindow = nullptr;
  /// The column of scope displays inside the Visualizers window (its first child is the placeholder).
  gui::Widget* m_visualizersContent = nullptr;
  EnhancedWindow* m_settingsWindow = nullptr;
  EnhancedWindow* m_themeWindow = nullptr;
  // The size the plug-in's edit rectangle follows, and whether its listeners still have to hear of it.
  std::atomic<int32_t> m_width{kInitialWidth};
  std::atomic<int32_t> m_height{kInitialHeight};
  std::atomic<bool> m_sizeChanged{false};
  std::atomic<int64_t> m_framesDrawn{0};
  // Set by a new layout size; the frame after it draws once more (see renderFrame).
  bool m_redrawAfterResize = false;
};

} // namespace synui
