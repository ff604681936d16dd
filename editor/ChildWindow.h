#pragma once
// The editor's window: a GLFW window embedded in the host's, its timer and its two command queues.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>

#include "engine/Command.h"
#include "platform/Timers.h"

struct GLFWwindow;

namespace synui {

/// Thrown where there is no display to put a window on (a render farm, a headless host): the
/// plug-in then plays without an editor, which is not a failure worth a message.
class NoDisplay : public std::runtime_error {
public:
  NoDisplay() : std::runtime_error("No display.") {}
};

/// The base of the editor: one GLFW window with an OpenGL context, created hidden with the plug-in
/// and embedded into the host's editor window while the host has the editor open; an 8 ms timer
/// that runs the commands waiting for the editor and draws a frame; and the two queues through
/// which work reaches the editor.
///
/// Threads. Hosts open, idle and close the editor from a thread of their choice (often not the one
/// that built the plug-in), so every editor object, GLFW call and GL use is made by one thread at a
/// time under the editor lock; a frame makes the context current on the thread that draws it and
/// releases it at its end. GLFW itself is process-wide: its calls are also made under the GLFW
/// lock, taken after the editor lock (order: plug-in lock, editor lock, GLFW lock). GLFW callbacks
/// run inside the event pump of whichever editor pumps, so they touch only atomic flags and X calls
/// made under the GLFW lock, never an editor lock.
class ChildWindow {
public:
  /// One input event of the window, as its callback received it. Callbacks queue them (they may
  /// run inside another editor's pump); the tick hands them to the editor under its lock.
  struct InputEvent {
    enum Kind { CursorPos, MouseButton, Key, Char, Drop, Scroll, FramebufferSize } kind;
    double x = 0.0, y = 0.0;        // cursor position, scroll offsets
    int a = 0, b = 0, c = 0, d = 0; // button/action/mods; key/scancode/action/mods; size
    unsigned int codepoint = 0;
    std::vector<std::string> paths;
    static InputEvent make(Kind kind, double x = 0.0, double y = 0.0, int a = 0, int b = 0, int c = 0, int d = 0)
    {
      InputEvent event;
      event.kind = kind;
      event.x = x;
      event.y = y;
      event.a = a;
      event.b = b;
      event.c = c;
      event.d = d;
      return event;
    }
  };
  /// Events beyond this many between two ticks are dropped (a stuck editor thread must not let a
  /// pump grow the queue without end).
  static constexpr std::size_t kMaxQueuedInput = 4096;

  static constexpr uintptr_t kTimerId = 1;
  static constexpr int kTimerIntervalMs = 8;
  static constexpr int kInitialWidth = 1000;
  static constexpr int kInitialHeight = 700;
  static constexpr std::size_t kQueueCapacity = 64; // 65 slots, 64 usable
  /// A command that keeps posting commands onto the queue being drained is stopped after this many
  /// in one tick; the rest wait for the next tick, so the host's thread always gets control back.
  static constexpr int kMaxCommandsPerTick = 4096;
  static constexpr const char* kWindowTitle = "TALVOSynth";

  /// Takes the process's share of GLFW and creates the hidden window. Throws std::runtime_error
  /// "Failed to init GLFW." or "Failed to create GLFW window."; nothing is left behind then. The
  /// clock drives the timer (tests pass their own).
  explicit ChildWindow(platform::TimerTable::Now now = &platform::TimerTable::Clock::now);
  /// Marks the base that has no window at all and takes no share of GLFW: the editor then draws into an
  /// image, where tests and fuzzers load states through it without a display. It cannot be opened.
  struct Windowless {};
  explicit ChildWindow(Windowless, platform::TimerTable::Now now = &platform::TimerTable::Clock::now);
  virtual ~ChildWindow();
  ChildWindow(const ChildWindow&) = delete;
  ChildWindow& operator=(const ChildWindow&) = delete;

  /// Embeds the window into the host's window (an X window id) and starts the timer; does nothing
  /// when already open. Returns true. Throws std::runtime_error "Unable to create timer!" when the
  /// timer cannot start, or when the host's window cannot take ours; the window then stays marked
  /// open, so that closeWindow undoes what was done. Without a window it throws and stays closed.
  bool openWindow(uintptr_t parent);
  /// Detaches and hides the window and stops the timer; does nothing when not open.
  void closeWindow();
  bool isOpen() const;

  /// Editor thread only: work the editor defers to its next tick. False when 64 commands wait;
  /// the command then stays with the caller.
  bool postDeferredCommand(syn::Command* command);
  /// Only the drain of the engine's command ring (always under the plug-in lock, so one producer
  /// at a time): editor work that follows an engine edit. Lock-free, never allocates, never takes
  /// the editor lock. False when 64 commands wait; the command then stays with the caller.
  bool postGuiCommand(syn::Command* command);
  /// Runs and deletes every waiting command, the deferred queue first, then the follow-up queue;
  /// commands posted meanwhile run too. The follow-ups read engine data: they run only when the
  /// engine lock can be taken without waiting, else they wait for the next tick. A command that throws is reported on
  /// standard error and deleted; the others still run.
  void runGuiCommands();

  /// The host's idle call: pumps GLFW's events, then the timer table (which ticks when due).
  void idle();
  /// One timer tick: when open, the waiting commands, then a frame if anything can have changed.
  /// Never throws: errors are reported on standard error and the editor goes on.
  void onTimer();

  /// Asks for a frame at the next tick (input, a command, a resize, an animation). Any thread.
  void markDirty() { m_dirty.store(true, std::memory_order_release); }
  bool isDirty() const { return m_dirty.load(std::memory_order_acquire); }

  GLFWwindow* window() const { return m_window; }
  /// The X window id behind the GLFW window.
  uintptr_t nativeWindow() const;
  /// The plug-in's lock, taken without waiting around the follow-ups (null: none needed).
  void setEngineLock(std::recursive_mutex* lock) { m_engineLock = lock; }
  /// The editor lock.
  std::recursive_mutex& editorLock() const { return m_editorLock; }
  size_t timerCount() const;

  /// The process-wide GLFW lock, taken after any editor lock.
  static std::recursive_mutex& glfwLock();
  /// The editor windows that exist in the process.
  static int32_t editorWindowCount();

protected:
  /// Draws one frame with the window's context current on this thread, holding the editor lock
  /// and the GLFW lock; ends with swapBuffers.
  virtual void renderFrame() = 0;
  virtual void onOpen() {}
  virtual void onClose() {}
  /// One queued input event, at the tick, under the editor lock (before the frame).
  virtual void handleInput(const InputEvent& event) {}
  void swapBuffers();
  /// Whether the window's size changed since the last call; the new size in *width and *height.
  bool takeResize(int32_t* width, int32_t* height);

private:
  using Queue = boost::lockfree::spsc_queue<syn::Command*, boost::lockfree::capacity<kQueueCapacity>>;

  void createWindow();
  void drawFrame();
  static int drain(Queue& queue);
  static void deleteAll(Queue& queue);
  static void installCallbacks(GLFWwindow* window);
  void windowResized(int width, int height);
  void queueInput(InputEvent event);
  void deliverInput();

  mutable std::recursive_mutex m_editorLock;
  std::recursive_mutex* m_engineLock = nullptr;
  uintptr_t m_timerId = kTimerId;
  GLFWwindow* m_window = nullptr;
  bool m_open = false;
  Queue m_deferredQueue;
  Queue m_followUpQueue;
  platform::TimerTable m_timers;
  std::atomic<bool> m_dirty{true};
  // Written by GLFW's size callback, which may run inside another editor's pump.
  std::atomic<bool> m_resized{false};
  std::atomic<int32_t> m_width{kInitialWidth};
  std::atomic<int32_t> m_height{kInitialHeight};
  bool m_windowLost = false;
  // A leaf lock: held only to move events in or out, never while taking another lock.
  std::mutex m_inputLock;
  std::vector<InputEvent> m_input;
};

} // namespace synui
