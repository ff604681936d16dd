#include "editor/ChildWindow.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "editor/EngineReadLock.h"
#include "platform/GlfwNative.h"
#include "platform/X11Embed.h"

namespace synui {

namespace {

int32_t g_editorWindowCount = 0; // under the GLFW lock

void errorCallback(int code, const char* description)
{
  // Standard error, not standard output: a host's output may be a protocol or a report.
  std::fprintf(stderr, "%s\n", description ? description : "GLFW error");
}

bool hasDisplay()
{
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

/// glfwInit sets LC_CTYPE from the environment; the host's locale is not ours to change.
bool initGlfwKeepingLocale()
{
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current ? current : "C";
  const bool ok = glfwInit() == GLFW_TRUE;
  std::setlocale(LC_CTYPE, saved.c_str());
  return ok;
}

/// Gives back one window's share of GLFW; the last one shuts the library down. GLFW lock held.
void releaseShare()
{
  if (--g_editorWindowCount == 0)
    glfwTerminate();
}

ChildWindow* ownerOf(GLFWwindow* window) { return static_cast<ChildWindow*>(glfwGetWindowUserPointer(window)); }

void reportError(const char* where, const char* what)
{
  std::fprintf(stderr, "TALVOSynth editor: %s: %s\n", where, what);
}

} // namespace

std::recursive_mutex& ChildWindow::glfwLock()
{
  static std::recursive_mutex lock;
  return lock;
}

int32_t ChildWindow::editorWindowCount()
{
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  return g_editorWindowCount;
}

ChildWindow::ChildWindow(platform::TimerTable::Now now) : m_timers(std::move(now))
{
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  glfwSetErrorCallback(&errorCallback);
  // Without a display GLFW would only report that it has none.
  if (g_editorWindowCount == 0 && !hasDisplay())
    throw NoDisplay();
  if (g_editorWindowCount++ == 0 && !initGlfwKeepingLocale()) {
    --g_editorWindowCount;
    throw std::runtime_error("Failed to init GLFW.");
  }
  createWindow();
}

ChildWindow::ChildWindow(Windowless, platform::TimerTable::Now now) : m_timers(std::move(now)) {}

void ChildWindow::createWindow()
{
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_SAMPLES, 4);
  m_window = glfwCreateWindow(kInitialWidth, kInitialHeight, kWindowTitle, nullptr, nullptr);
  if (!m_window) {
    releaseShare();
    throw std::runtime_error("Failed to create GLFW window.");
  }
  glfwSetWindowUserPointer(m_window, this);
  installCallbacks(m_window);
  glfwMakeContextCurrent(m_window);
  glfwSwapInterval(1);
  glfwSwapBuffers(m_window);
  // The host opens and draws the editor from a thread of its choice: the context may not stay
  // current on the one that built the plug-in.
  glfwMakeContextCurrent(nullptr);
}

void ChildWindow::installCallbacks(GLFWwindow* window)
{
  // Input reaches the window only through these callbacks, during a pump. They may run inside
  // another editor's pump, so they take no editor lock.
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { ownerOf(w)->markDirty(); });
  glfwSetWindowSizeCallback(window,
                            [](GLFWwindow* w, int width, int height) { ownerOf(w)->windowResized(width, height); });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int width, int height) {
    ownerOf(w)->queueInput(InputEvent::make(InputEvent::FramebufferSize, 0.0, 0.0, width, height));
  });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    ownerOf(w)->queueInput(InputEvent::make(InputEvent::CursorPos, x, y));
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { ownerOf(w)->markDirty(); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
    ownerOf(w)->queueInput(InputEvent::make(InputEvent::Scroll, x, y));
  });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
    ownerOf(w)->queueInput(InputEvent::make(InputEvent::Key, 0.0, 0.0, key, scancode, action, mods));
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned codepoint) {
    InputEvent event = InputEvent::make(InputEvent::Char);
    event.codepoint = codepoint;
    ownerOf(w)->queueInput(std::move(event));
  });
  glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
    InputEvent event = InputEvent::make(InputEvent::Drop);
    for (int i = 0; i < count; ++i)
      event.paths.emplace_back(paths[i]);
    ownerOf(w)->queueInput(std::move(event));
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
    ownerOf(w)->queueInput(InputEvent::make(InputEvent::MouseButton, 0.0, 0.0, button, action, mods));
    // An embedded window gets the keyboard only when asked: without this, keys would reach the
    // editor only while the pointer is over it.
    if (action == GLFW_PRESS)
      platform::focusWindow(platform::glfwX11Display(), platform::glfwX11Window(w));
  });
}

ChildWindow::~ChildWindow()
{
  std::lock_guard<std::recursive_mutex> editor(m_editorLock);
  // The derived editor is gone already: only the base's hooks run here.
  closeWindow();
  if (m_window) {
    std::lock_guard<std::recursive_mutex> glfw(glfwLock());
    // The host may have destroyed its window, and ours with it, before closing the editor.
    std::string error;
    GLFWwindow* window = m_window;
    if (!platform::trapErrors(
            platform::glfwX11Display(), [window] { glfwDestroyWindow(window); }, "destroying the editor window",
            &error))
      reportError("close", error.c_str());
    m_window = nullptr;
    releaseShare();
  }
  deleteAll(m_deferredQueue);
  deleteAll(m_followUpQueue);
}

bool ChildWindow::openWindow(uintptr_t parent)
{
  std::lock_guard<std::recursive_mutex> editor(m_editorLock);
  if (m_open)
    return true;
  if (!m_window)
    throw std::runtime_error("No editor window to embed.");
  m_open = true;
  m_windowLost = false;
  {
    std::lock_guard<std::recursive_mutex> glfw(glfwLock());
    // Re-parented while still hidden, then shown: mapping first breaks under window managers.
    std::string error;
    if (!platform::embedWindow(platform::glfwX11Display(), platform::glfwX11Window(m_window), parent, &error))
      throw std::runtime_error("Unable to embed the editor window: " + error);
  }
  if (!m_timers.setTimer(m_timerId, std::chrono::milliseconds(kTimerIntervalMs), [this](uintptr_t) { onTimer(); }))
    throw std::runtime_error("Unable to create timer!");
  markDirty();
  onOpen();
  return true;
}

void ChildWindow::closeWindow()
{
  std::lock_guard<std::recursive_mutex> editor(m_editorLock);
  if (!m_open)
    return;
  m_open = false;
  {
    std::lock_guard<std::recursive_mutex> glfw(glfwLock());
    std::string error;
    if (!platform::detachWindow(platform::glfwX11Display(), platform::glfwX11Window(m_window), &error))
      reportError("close", error.c_str());
  }
  m_timers.killTimer(m_timerId);
  {
    std::lock_guard<std::recursive_mutex> glfw(glfwLock());
    glfwHideWindow(m_window);
  }
  onClose();
}

void ChildWindow::windowResized(int width, int height)
{
  m_width.store(width);
  m_height.store(height);
  m_resized.store(true);
  markDirty();
}

bool ChildWindow::takeResize(int32_t* width, int32_t* height)
{
  if (!m_resized.exchange(false))
    return false;
  *width = m_width.load();
  *height = m_height.load();
  return true;
}

bool ChildWindow::isOpen() const
{
  std::lock_guard<std::recursive_mutex> editor(m_editorLock);
  return m_open;
}

size_t ChildWindow::timerCount() const
{
  std::lock_guard<std::recursive_mutex> editor(m_editorLock);
  return m_timers.timerCount();
}

uintptr_t ChildWindow::nativeWindow() const
{
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  return platform::glfwX11Window(m_window);
}

bool ChildWindow::postDeferredCommand(syn::Command* command)
{
  if (!command || !m_deferredQueue.push(command))
    return false;
  markDirty();
  return true;
}

bool ChildWindow::postGuiCommand(syn::Command* command)
{
  if (!command || !m_followUpQueue.push(command))
    return false;
  markDirty();
  return true;
}

int ChildWindow::drain(Queue& queue)
{
  int ran = 0;
  syn::Command* next = nullptr;
  // The read position advances before the command runs, so a command may post onto its own queue.
  while (ran < kMaxCommandsPerTick && queue.pop(next)) {
    std::unique_ptr<syn::Command> command(next);
    ++ran;
    try {
      command->execute();
    } catch (const std::exception& e) {
      reportError("command", e.what());
    } catch (...) {
      reportError("command", "unknown exception");
    }
  }
  return ran;
}

void ChildWindow::deleteAll(Queue& queue)
{
  syn::Command* command = nullptr;
  while (queue.pop(command))
    delete command;
}

void ChildWindow::runGuiCommands()
{
  std::lock_guard<std::recursive_mutex> editor(m_editorLock);
  int ran = drain(m_deferredQueue);
  {
    // Taken after the editor lock, so never waited for: the audio thread may hold it for a block.
    EngineReadLock engine(m_engineLock);
    if (engine)
      ran += drain(m_followUpQueue);
  }
  if (ran > 0)
    markDirty();
}

void ChildWindow::idle()
{
  try {
    std::lock_guard<std::recursive_mutex> editor(m_editorLock);
    if (m_window) {
      std::lock_guard<std::recursive_mutex> glfw(glfwLock());
      // Linux hosts give plug-ins no event loop: input reaches the callbacks only here.
      glfwPollEvents();
    }
    m_timers.pump();
  } catch (const std::exception& e) {
    reportError("idle", e.what());
  } catch (...) {
    reportError("idle", "unknown exception");
  }
}

void ChildWindow::onTimer()
{
  try {
    std::lock_guard<std::recursive_mutex> editor(m_editorLock);
    if (!m_open)
      return;
    runGuiCommands();
    deliverInput();
    if (m_windowLost)
      return;
    // A software-drawn frame costs milliseconds: a tick in which nothing can have changed draws
    // nothing.
    if (m_dirty.exchange(false, std::memory_order_acq_rel))
      drawFrame();
  } catch (const std::exception& e) {
    reportError("tick", e.what());
  } catch (...) {
    reportError("tick", "unknown exception");
  }
}

void ChildWindow::queueInput(InputEvent event)
{
  {
    std::lock_guard<std::mutex> input(m_inputLock);
    if (m_input.size() < kMaxQueuedInput)
      m_input.push_back(std::move(event));
  }
  markDirty();
}

void ChildWindow::deliverInput()
{
  std::vector<InputEvent> events;
  {
    std::lock_guard<std::mutex> input(m_inputLock);
    events.swap(m_input);
  }
  for (const InputEvent& event : events) {
    try {
      handleInput(event);
    } catch (const std::exception& e) {
      reportError("input", e.what());
    }
  }
}

void ChildWindow::drawFrame()
{
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  std::string error;
  const bool drawn = platform::trapErrors(
      platform::glfwX11Display(),
      [this] {
        // A window that cannot be seen (the host's window is still unmapped) is not drawn: a swap
        // there may wait for a refresh that never comes. Its expose event asks for the frame again.
        if (!glfwGetWindowAttrib(m_window, GLFW_VISIBLE)) {
          markDirty();
          return;
        }
        // Current first: another editor of the process may have drawn last on this thread.
        glfwMakeContextCurrent(m_window);
        struct Release {
          ~Release() { glfwMakeContextCurrent(nullptr); }
        } release;
        renderFrame();
      },
      "drawing the editor", &error);
  if (!drawn) {
    // The host destroyed its window with ours in it: nothing more can be drawn until it opens the
    // editor again.
    m_windowLost = true;
    reportError("frame", error.c_str());
  }
}

void ChildWindow::swapBuffers()
{
  std::lock_guard<std::recursive_mutex> glfw(glfwLock());
  glfwSwapBuffers(m_window);
}

} // namespace synui
