#include "editor/EditorWindow.h"

#include <vector>

#include "editor/HeadlessEditor.h"

namespace synui {

EditorWindow::EditorWindow(syn::VoiceManager& voiceManager, platform::TimerTable::Now now)
    : ChildWindow(std::move(now)), m_state(voiceManager), m_screen(new gui::Screen())
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  // Binding makes the window's context current only while it sets the drawing context up.
  m_screen->bindWindow(window());
  m_screen->setBackground(gui::Color(kBackground[0], kBackground[1], kBackground[2], kBackground[3]));
}

EditorWindow::~EditorWindow()
{
  std::lock_guard<std::recursive_mutex> editor(editorLock());
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  // The screen's drawing context goes while its window is still there.
  m_screen->releaseResources();
  m_screen = nullptr;
}

void EditorWindow::handleInput(const InputEvent& event)
{
  switch (event.kind) {
  case InputEvent::CursorPos: m_screen->onCursorMove(event.x, event.y); break;
  case InputEvent::MouseButton: m_screen->onMouseButton(event.a, event.b, event.c); break;
  case InputEvent::Key: m_screen->onKey(event.a, event.b, event.c, event.d); break;
  case InputEvent::Char: m_screen->onChar(event.codepoint); break;
  case InputEvent::Scroll: m_screen->onScroll(event.x, event.y); break;
  case InputEvent::FramebufferSize: m_screen->onResize(event.a, event.b); break;
  case InputEvent::Drop: {
    std::vector<const char*> paths;
    for (const std::string& path : event.paths)
      paths.push_back(path.c_str());
    m_screen->onFileDrop(static_cast<int>(paths.size()), paths.data());
    break;
  }
  }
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
  // Until the editor has a dialog to show it in, the message goes where a windowless one's does.
  printAlert(title, text);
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
  m_resizeListeners[++m_listenerCounter] = std::move(listener);
}

void EditorWindow::renderFrame()
{
  // The screen clears to its background, draws its (so far empty) widget tree and swaps.
  m_screen->renderFrame();
  ++m_framesDrawn;
}

} // namespace synui
