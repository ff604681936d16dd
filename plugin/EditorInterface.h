#pragma once
// The editor as the plug-in shell sees it: its part of the state, its alert and its window.
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

/// The editor as the plug-in sees it: its part of the saved state, its alert, and its window.
class EditorInterface {
public:
  virtual ~EditorInterface() = default;

  /// The editor's part of the state: {"circuit", "settings", "theme"}.
  virtual nlohmann::json saveToJson() = 0;
  /// Applies a loaded "gui" value; JSON errors propagate to the caller.
  virtual void loadFromJson(const nlohmann::json& gui) = 0;
  /// Throws the error that `loadFromJson` would raise for the value, changing nothing: a state
  /// load checks the whole document before it applies any of it.
  virtual void checkJson(const nlohmann::json& gui) const = 0;
  /// Clears the unit editors and the canvas before a state load.
  virtual void reset() = 0;
  /// Shows a failure to the user.
  virtual void alert(const std::string& title, const std::string& text) = 0;

  /// Whether there is a window to embed in the host's editor frame.
  virtual bool hasWindow() const = 0;
  virtual bool isOpen() const = 0;
  /// Embeds the window into the host's window; throws std::runtime_error when it cannot start.
  virtual void open(void* parentWindow) = 0;
  virtual void close() = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  /// Periodic work from the host's idle calls (timers, events, drawing).
  virtual void idle() {}
  virtual void addResizeListener(std::function<void(int32_t, int32_t)> listener) = 0;
};
