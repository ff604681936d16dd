/*
 * Links the plug-in's editor calls to an embeddable child window. State calls go to m_state under
 * the editor lock, and a load or reset then marks the window dirty. The host's idle calls drive
 * the base window's work and carry a new size to the resize listeners. Drawing clears the frame to
 * the background colour and swaps it in.
 */
#include "plugin/EditorWindow.h"

#include <vector>

#include <epoxy/gl.h>

namespace synui {

EditorWindow::EditorWindow(syn::VoiceManager& voiceManager, platform::TimerTable::Now now)
    : ChildWindow(std::move(now)), m_state(voiceManager)
{
}

// The state is read and written under the plug-in lock (chunks); the editor lock comes after it.
nlohmann::json EditorWindow::saveToJson()
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  return m_state.saveToJson();
}

void EditorWindow::loadFromJson(const nlohmann::json& gui)
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  m_state.loadFromJson(gui);
  markDirty();
}

void EditorWindow::reset()
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  m_state.reset();
  markDirty();
}

void EditorWindow::alert(const std::string& title, const std::string& text)
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  m_state.alert(title, text);
}

void EditorWindow::open(void* parent) { openWindow(reinterpret_cast<uintptr_t>(parent)); }

void EditorWindow::idle()
{
  ChildWindow::idle();
  int32_t width = 0, height = 0;
  if (!takeResize(&width, &height))
    return;
  m_width.store(width);
  m_height.store(height);
  // Copied under the lock but called after it is released, so a listener can take the plug-in lock
  // without this function reversing the lock order.
  std::vector<std::function<void(int32_t, int32_t)>> listeners;
  {
    std::lock_guard<std::recursive_mutex> editor(editorLock());
    for (const auto& entry : m_resizeListeners)
      listeners.push_back(entry.second);
  }
  for (const auto& listener : listeners)
    listener(width, height);
}

void EditorWindow::addResizeListener(std::function<void(int32_t, int32_t)> listener)
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  // Each call gets a fresh key, so a listener added twice runs twice.
  m_resizeListeners[++m_listenerCounter] = std::move(listener);
}

void EditorWindow::renderFrame()
{
  glClearColor(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  swapBuffers();
  ++m_framesDrawn;
}

} // namespace synui
