/*
 * Drives the plug-in editor's child window against a live X server, with the test standing in for
 * the plug-in host. A probe window is embedded in a host window, commands are posted or changes
 * made, and then the test itself calls idle(), which pumps events and ticks when the interval is
 * due, or onTimer(), which ticks at once. Results are read from counters in the probe, from a
 * string log shared with the commands, and from the X server as window parent, map state and
 * pixels. A log has to be declared before its window, because the window's destructor may still
 * delete commands that write to it.
 */
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "editor/ChildWindow.h"
// After GoogleTest and GLFW: Xlib's macros (None, Bool) collide with their names.
#include "tests/support/X11Host.h"

namespace {

using Clock = platform::TimerTable::Clock;
// One timer interval as a duration: moving a fake clock forward by this much makes the next tick
// due.
constexpr auto kTick = std::chrono::milliseconds(synui::ChildWindow::kTimerIntervalMs);

/// An editor window that counts its hooks and frames and clears to its own colour.
class ProbeWindow : public synui::ChildWindow {
public:
  // With a pointer, the timer reads the caller's variable afresh on every query, so a test moves
  // time by assigning to it; the variable must outlive the window. Without one, the steady real
  // clock is used.
  explicit ProbeWindow(Clock::time_point* now = nullptr)
      : ChildWindow(now ? platform::TimerTable::Now([now] { return *now; }) : platform::TimerTable::Now(&Clock::now))
  {
  }
  int frames = 0;
  int opens = 0;
  int closes = 0;
  bool throwInFrame = false;
  // The default comes back from the screen as 0x0080FF, since 0.5 * 255 = 127.5 is stored as 128
  // (0x80).
  float clear[3] = {0.0f, 0.5f, 1.0f};

protected:
  void renderFrame() override
  {
    // Counted before the possible throw, so a frame that fails still counts as attempted.
    ++frames;
    if (throwInFrame)
      throw std::runtime_error("frame failed");
    glClearColor(clear[0], clear[1], clear[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    swapBuffers();
  }
  void onOpen() override { ++opens; }
  void onClose() override { ++closes; }
  void handleInput(const InputEvent& event) override { inputs.push_back(event.kind); }

public:
  std::vector<int> inputs;
};

/// Records that it ran and that it was deleted; may run an action of its own.
class ProbeCommand : public syn::Command {
public:
  // The log is held by reference and written again in the destructor, so it must outlive the
  // command, including one still waiting in a queue.
  ProbeCommand(std::vector<std::string>& log, std::string name, std::function<void()> action = {})
      : m_log(log), m_name(std::move(name)), m_action(std::move(action))
  {
  }
  // The "~" prefix keeps deletions apart from runs: a command "c" that ran and was deleted leaves
  // "c", "~c".
  ~ProbeCommand() override { m_log.push_back("~" + m_name); }
  void execute() override
  {
    // Logged before the action, so a command whose action throws still shows that it ran.
    m_log.push_back(m_name);
    if (m_action)
      m_action();
  }

private:
  std::vector<std::string>& m_log;
  std::string m_name;
  std::function<void()> m_action;
};

int count(const std::vector<std::string>& log, const std::string& entry)
{
  int n = 0;
  // Whole entries are compared, so counting "c" does not pick up "~c".
  for (const auto& e : log)
    n += e == entry;
  return n;
}

/// A mapped host window on the test's connection to the X server; skipped without a display.
class ChildWindowTest : public testsupport::X11HostTest {
protected:
  void SetUp() override
  {
    X11HostTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the display is used.
    if (IsSkipped() || HasFatalFailure())
      return;
    m_host = makeHost(0, 0, synui::ChildWindow::kInitialWidth, synui::ChildWindow::kInitialHeight);
  }

  /// Ticks until a tick draws nothing: the events of mapping (expose, focus) have asked for
  /// frames. Bounded, so that a window that never settles fails instead of hanging.
  void settle(ProbeWindow& window)
  {
    for (int i = 0; i < 20; ++i) {
      // Read before idle(), because idle() may itself tick and draw when the interval has passed;
      // a frame from either call means another round.
      const int before = window.frames;
      window.idle(); // events
      window.onTimer();
      if (window.frames == before)
        return;
    }
    FAIL() << "the window keeps asking for frames";
  }

  Window m_host = 0;
};

using PostFn = bool (synui::ChildWindow::*)(syn::Command*);
// Both post functions share one signature, so the capacity test can run the same steps on each
// queue through a member pointer.
const std::vector<std::pair<const char*, PostFn>> kQueues{{"deferred", &synui::ChildWindow::postDeferredCommand},
                                                          {"follow-up", &synui::ChildWindow::postGuiCommand}};

} // namespace

TEST_F(ChildWindowTest, EachQueueHoldsSixtyFourCommandsAndRefusesTheNext)
{
  for (const auto& [name, post] : kQueues) {
    SCOPED_TRACE(name);
    std::vector<std::string> log;
    ProbeWindow window;
    window.openWindow(m_host);
    for (int i = 0; i < 64; ++i)
      ASSERT_TRUE((window.*post)(new ProbeCommand(log, "c")));
    // Kept in a unique_ptr because a refused post does not take ownership; the log must stay free
    // of "~refused" until the reset below.
    auto refused = std::make_unique<ProbeCommand>(log, "refused");
    EXPECT_FALSE((window.*post)(refused.get()));
    EXPECT_EQ(count(log, "~refused"), 0) << "a refused command stays with the caller";
    refused.reset();

    // One tick empties the full queue: 64 runs and 64 deletions, after which there is room for
    // "again".
    window.onTimer();
    EXPECT_EQ(count(log, "c"), 64);
    EXPECT_EQ(count(log, "~c"), 64);
    EXPECT_TRUE((window.*post)(new ProbeCommand(log, "again")));
    window.onTimer();
    EXPECT_EQ(count(log, "again"), 1);
  }
}

TEST_F(ChildWindowTest, DeferredRunBeforeFollowUpsAndCommandsPostedDuringTheDrainRunInTheSameTick)
{
  std::vector<std::string> log;
  ProbeWindow window;
  window.openWindow(m_host);
  std::vector<std::string> order;
  auto command = [&](const std::string& name, std::function<void()> action = {}) {
    // The name and action are copied into the command, which runs long after this call has
    // returned; only the order list is shared by reference.
    return new ProbeCommand(log, name, [&order, name, action] {
      order.push_back(name);
      if (action)
        action();
    });
  };
  ASSERT_TRUE(window.postGuiCommand(command("F1", [&] { window.postGuiCommand(command("F2")); })));
  ASSERT_TRUE(window.postDeferredCommand(command("D1", [&] {
    window.postDeferredCommand(command("D2"));
    window.postGuiCommand(command("F3"));
  })));
  // D1 runs first although F1 was posted earlier, and it queues D2 and puts F3 behind F1. D2 then
  // finishes the deferred queue. F1 runs next and puts F2 behind F3, which gives D1, D2, F1, F3,
  // F2.
  window.onTimer();
  EXPECT_EQ(order, (std::vector<std::string>{"D1", "D2", "F1", "F3", "F2"}));
  for (const char* name : {"D1", "D2", "F1", "F2", "F3"})
    EXPECT_EQ(count(log, std::string("~") + name), 1) << name;
}

TEST_F(ChildWindowTest, AClosedEditorRunsNothingAndDrawsNothingAndFollowUpsWaitForTheNextOpening)
{
  std::vector<std::string> log;
  ProbeWindow window;
  // Posting is accepted before the window has ever been opened; the command just waits.
  ASSERT_TRUE(window.postGuiCommand(new ProbeCommand(log, "before open")));
  window.onTimer();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(window.frames, 0);

  window.openWindow(m_host);
  window.onTimer();
  EXPECT_EQ(count(log, "before open"), 1);
  // Nothing called markDirty() here: opening is enough to get a first frame.
  EXPECT_EQ(window.frames, 1);

  window.closeWindow();
  ASSERT_TRUE(window.postGuiCommand(new ProbeCommand(log, "while closed")));
  window.markDirty();
  for (int i = 0; i < 3; ++i)
    window.onTimer();
  EXPECT_EQ(count(log, "while closed"), 0);
  EXPECT_EQ(window.frames, 1);

  window.openWindow(m_host);
  window.onTimer();
  EXPECT_EQ(count(log, "while closed"), 1);
  EXPECT_EQ(window.frames, 2);
}

TEST_F(ChildWindowTest, TheHostsIdleTicksEveryEightMillisecondsAndAnUnchangedTickDrawsNothing)
{
  // Time stands still from here until the test adds to it, so idle() cannot tick by accident on a
  // slow machine.
  Clock::time_point now = Clock::now();
  std::vector<std::string> log;
  ProbeWindow window(&now);
  window.openWindow(m_host);
  window.idle();
  EXPECT_EQ(window.frames, 0) << "no tick before the interval has passed";
  now += kTick;
  window.idle();
  EXPECT_EQ(window.frames, 1);
  // Uses up the frames that mapping asked for; settle() ticks directly, so the clock need not
  // move.
  settle(window);

  const int settled = window.frames;
  for (int i = 0; i < 3; ++i) {
    now += kTick;
    window.idle();
  }
  EXPECT_EQ(window.frames, settled) << "nothing changed, nothing drawn";

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  for (const Change& change : std::vector<Change>{
           {"a command", [&] { window.postDeferredCommand(new ProbeCommand(log, "c")); }},
           {"a follow-up", [&] { window.postGuiCommand(new ProbeCommand(log, "f")); }},
           {"a request", [&] { window.markDirty(); }},
           {"a resize",
            [&] {
              glfwSetWindowSize(window.window(), 900, 650);
              XSync(m_display, False);
            }},
       }) {
    SCOPED_TRACE(change.what);
    const int before = window.frames;
    change.make();
    // The X server answers a resize in its own time: tick until its event has come (bounded).
    for (int i = 0; i < 50 && window.frames == before; ++i) {
      now += kTick;
      window.idle();
    }
    // The loop stops as soon as the count changes, so this also fails if a single idle() draws
    // more than one frame.
    EXPECT_EQ(window.frames, before + 1);
    // Late events of this change must not be counted as frames of the next one.
    settle(window);
  }
}

TEST_F(ChildWindowTest, DestroyingDeletesWaitingCommandsWithoutRunningThem)
{
  std::vector<std::string> log;
  {
    ProbeWindow window;
    ASSERT_TRUE(window.postDeferredCommand(new ProbeCommand(log, "d")));
    ASSERT_TRUE(window.postGuiCommand(new ProbeCommand(log, "f")));
    window.openWindow(m_host); // open at destruction too: it detaches first
  }
  // Only "~" entries, so neither command ran; the deferred queue is emptied before the follow-ups.
  EXPECT_EQ(log, (std::vector<std::string>{"~d", "~f"}));
}

TEST_F(ChildWindowTest, OpeningTwiceEmbedsOnceAndClosingTwiceDetachesOnce)
{
  ProbeWindow window;
  // The native window exists from construction, and its id is read only once: the second round
  // shows that reopening embeds the same window again.
  const Window editor = window.nativeWindow();
  EXPECT_NE(mapState(editor), IsViewable) << "created hidden";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(window.openWindow(m_host));
    EXPECT_TRUE(window.openWindow(m_host));
    EXPECT_TRUE(window.isOpen());
    EXPECT_EQ(window.timerCount(), 1u);
    EXPECT_EQ(parentOf(editor), m_host);
    EXPECT_EQ(mapState(editor), IsViewable);
    EXPECT_EQ(window.opens, round + 1);

    window.closeWindow();
    window.closeWindow();
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(window.timerCount(), 0u);
    // Closing hands the window back to the root and leaves it unmapped, so it neither depends on
    // the host's window nor appears on the desktop.
    EXPECT_EQ(parentOf(editor), DefaultRootWindow(m_display));
    EXPECT_EQ(mapState(editor), IsUnmapped);
    EXPECT_EQ(window.closes, round + 1);
  }
}

TEST_F(ChildWindowTest, AHostWindowThatCannotTakeTheEditorRefusesTheOpeningAndShowsNothing)
{
  for (Window parent : {deadWindow(), Window(0)}) {
    ProbeWindow window;
    EXPECT_THROW(window.openWindow(parent), std::runtime_error);
    // The window counts as open even though openWindow() threw, so a caller still has to call
    // closeWindow() after a failed opening.
    EXPECT_TRUE(window.isOpen()) << "closing undoes what was done";
    EXPECT_NE(mapState(window.nativeWindow()), IsViewable) << "no stray top-level window";
    window.closeWindow();
    EXPECT_FALSE(window.isOpen());
  }
}

TEST_F(ChildWindowTest, NothingThrownByACommandOrAFrameLeavesTheTick)
{
  std::vector<std::string> log;
  ProbeWindow window;
  window.openWindow(m_host);
  window.postDeferredCommand(new ProbeCommand(log, "throws", [] { throw std::runtime_error("command failed"); }));
  window.postDeferredCommand(new ProbeCommand(log, "next"));
  window.throwInFrame = true;
  EXPECT_NO_THROW(window.onTimer());
  // The throwing command is deleted like any other, and the one behind it runs in the same tick.
  EXPECT_EQ(log, (std::vector<std::string>{"throws", "~throws", "next", "~next"}));
  EXPECT_EQ(window.frames, 1);

  window.throwInFrame = false;
  window.markDirty();
  window.onTimer();
  EXPECT_EQ(window.frames, 2) << "the editor goes on drawing";
  EXPECT_EQ(glfwGetCurrentContext(), nullptr) << "the failed frame released its context";
}

TEST_F(ChildWindowTest, EachFrameClearsItsOwnWindow)
{
  // Side by side: a pixel of a covered window cannot be read back.
  XUnmapWindow(m_display, m_host);
  const Window hostA = makeHost(0, 0, 400, 300);
  // Starts at x = 450, past the first host's right edge at 400, so neither covers the other.
  const Window hostB = makeHost(450, 0, 400, 300);
  ProbeWindow a, b;
  a.clear[0] = 1.0f, a.clear[1] = 0.0f, a.clear[2] = 0.0f;
  b.clear[0] = 0.0f, b.clear[1] = 1.0f, b.clear[2] = 0.0f;
  a.openWindow(hostA);
  b.openWindow(hostB);
  // Both drawn on this thread, one after the other: each frame must make its own context current
  // before it clears.
  for (int i = 0; i < 2; ++i) {
    // The second round matters: a draws again after b has, so a context made current only once
    // would put a's red into the wrong window.
    a.markDirty();
    a.onTimer();
    b.markDirty();
    b.onTimer();
  }
  EXPECT_EQ(pixelAt(hostA, 200, 150), 0xFF0000u);
  EXPECT_EQ(pixelAt(hostB, 200, 150), 0x00FF00u);
  EXPECT_EQ(glfwGetCurrentContext(), nullptr) << "no context stays current after a frame";
}

TEST_F(ChildWindowTest, GlfwStartsWithTheFirstWindowAndStopsWithTheLast)
{
  ASSERT_EQ(synui::ChildWindow::editorWindowCount(), 0);
  auto a = std::make_unique<ProbeWindow>();
  auto b = std::make_unique<ProbeWindow>();
  EXPECT_EQ(synui::ChildWindow::editorWindowCount(), 2);
  a.reset();
  EXPECT_EQ(synui::ChildWindow::editorWindowCount(), 1);
  // Called only for its side effect: without a running GLFW it records GLFW_NOT_INITIALIZED, which
  // glfwGetError() then returns and clears.
  glfwGetTime();
  EXPECT_EQ(glfwGetError(nullptr), GLFW_NO_ERROR) << "GLFW still running for the second window";
  b->openWindow(m_host);
  b->onTimer();
  EXPECT_EQ(b->frames, 1);
  EXPECT_EQ(pixelAt(m_host, 10, 10), 0x0080FFu);
  b.reset();
  EXPECT_EQ(synui::ChildWindow::editorWindowCount(), 0);
  glfwGetTime();
  EXPECT_EQ(glfwGetError(nullptr), GLFW_NOT_INITIALIZED) << "GLFW stopped with the last window";
}

TEST_F(ChildWindowTest, StartingGlfwKeepsTheLocale)
{
  ASSERT_EQ(synui::ChildWindow::editorWindowCount(), 0) << "only the first window starts GLFW";
  // GLFW replaces a "C" character type with the environment's.
  setenv("LC_CTYPE", "C.UTF-8", 1);
  // The environment names a different locale than "C" on purpose; if both were "C", a replaced
  // locale would look the same as a kept one.
  std::setlocale(LC_CTYPE, "C");
  {
    ProbeWindow window;
  }
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  unsetenv("LC_CTYPE");
}

TEST_F(ChildWindowTest, InputQueuedByTheCallbacksReachesTheEditorAtTheTick)
{
  ProbeWindow window;
  window.openWindow(m_host);
  settle(window);
  // Drops whatever input mapping the window may have produced, so that the wait below ends on the
  // pointer's events.
  window.inputs.clear();
  // Real X input: the pointer moves over the window and the button goes down and up.
  XWarpPointer(m_display, None, m_host, 0, 0, 0, 0, 100, 100);
  XSync(m_display, False);
  // A second, different point makes sure the pointer really moves, wherever it stood before the
  // test.
  XWarpPointer(m_display, None, m_host, 0, 0, 0, 0, 120, 110);
  XSync(m_display, False);
  for (int i = 0; i < 50 && window.inputs.empty(); ++i) {
    window.idle(); // the pump queues, the tick delivers
    window.onTimer();
  }
  ASSERT_FALSE(window.inputs.empty());
  // Only the last kind is checked, so events of other kinds may come before the cursor position.
  EXPECT_EQ(window.inputs.back(), synui::ChildWindow::InputEvent::CursorPos);
  window.closeWindow();
}
