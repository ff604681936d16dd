// A screen bound to real GLFW windows, driven by synthetic X input (xdotool) and read back with
// glReadPixels. Runs under a virtual X server; skips itself where there is no display.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <thread>

#include "tests/support/HiddenWindow.h"
#include "tests/support/Xdotool.h"
#include "tests/toolkit/WidgetTestUtil.h"

using namespace widgettest;
using gui::ObjectRef;
using gui::Screen;
using testsupport::xdotool;

namespace {

/// Forwards a window's callbacks to the screen in its user pointer, as the editor window does.
void installCallbacks(GLFWwindow* window, Screen* screen)
{
  glfwSetWindowUserPointer(window, screen);
  auto of = [](GLFWwindow* w) { return static_cast<Screen*>(glfwGetWindowUserPointer(w)); };
  static decltype(of) screenOf = of;
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) { screenOf(w)->onCursorMove(x, y); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
    screenOf(w)->onMouseButton(button, action, mods);
  });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
    screenOf(w)->onKey(key, scancode, action, mods);
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int codepoint) { screenOf(w)->onChar(codepoint); });
  glfwSetDropCallback(window,
                      [](GLFWwindow* w, int count, const char** paths) { screenOf(w)->onFileDrop(count, paths); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) { screenOf(w)->onScroll(x, y); });
  glfwSetFramebufferSizeCallback(window,
                                 [](GLFWwindow* w, int width, int height) { screenOf(w)->onResize(width, height); });
}

class ScreenGLFW : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!testsupport::startGlfw())
      GTEST_SKIP() << "no display";
  }

  void TearDown() override
  {
    // Screens go before the windows they are bound to.
    m_screens.clear();
    for (GLFWwindow* w : m_windows)
      glfwDestroyWindow(w);
  }

  /// A hidden, undecorated window with a GL 3.3 context and 4 samples, as the editor window makes,
  /// placed at (x, y) on the X screen.
  GLFWwindow* makeWindow(int x, int y, int width, int height)
  {
    GLFWwindow* window = testsupport::makeHiddenWindow(
        width, height, {{GLFW_RESIZABLE, GLFW_TRUE}, {GLFW_DECORATED, GLFW_FALSE}, {GLFW_SAMPLES, 4}});
    if (window) {
      glfwSetWindowPos(window, x, y);
      m_windows.push_back(window);
    }
    return window;
  }

  Screen* makeScreen(GLFWwindow* window)
  {
    auto* screen = new Screen(window);
    // Binding counts as a first click; a clock one second ahead puts the binding well behind.
    screen->setClock([] { return glfwGetTime() + 1.0; });
    m_screens.emplace_back(screen);
    installCallbacks(window, screen);
    return screen;
  }

  /// Pumps the window events until the condition holds (or a generous deadline passes).
  static bool pumpUntil(const std::function<bool()>& condition)
  {
    const double deadline = glfwGetTime() + 10;
    while (!condition()) {
      if (glfwGetTime() > deadline)
        return false;
      glfwWaitEventsTimeout(0.05);
    }
    return true;
  }

  /// Pumps until the X server has answered a round trip after everything sent so far.
  static void settle()
  {
    // A window property change is a round trip whose arrival we can wait for.
    glfwPollEvents();
    glfwWaitEventsTimeout(0.05);
    glfwPollEvents();
  }

  /// Moves the X pointer so that the screen sees the logical point (x, y) (the screen's pointer
  /// mapping subtracts (1, 2) from window coordinates).
  static bool pointTo(GLFWwindow* window, Screen* screen, int x, int y)
  {
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    if (!xdotool({"mousemove", std::to_string(wx + x + 1), std::to_string(wy + y + 2)}))
      return false;
    return pumpUntil([&] { return screen->mousePosition() == Vector2i(x, y); });
  }

  /// A pixel of the frame last drawn, y counted from the top. Mesa's software driver keeps the
  /// swapped frame in the back buffer (its front buffer is the X window, which GL cannot read).
  static Pixel framePixel(GLFWwindow* window, int x, int y)
  {
    glfwMakeContextCurrent(window);
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glReadBuffer(GL_BACK);
    unsigned char p[4] = {};
    glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], 255};
  }

  std::vector<GLFWwindow*> m_windows;
  std::vector<ObjectRef<Screen>> m_screens;
  Journal journal;
};

/// GL converts the clear colour to bytes by its own rounding: allow one step.
::testing::AssertionResult near(const Pixel& actual, const Pixel& expected)
{
  for (auto [a, e] : {std::pair{actual.r, expected.r}, {actual.g, expected.g}, {actual.b, expected.b}})
    if (std::abs(a - e) > 1)
      return ::testing::AssertionFailure() << actual << " is not " << expected;
  return ::testing::AssertionSuccess();
}

bool has(const Journal& journal, const std::string& line)
{
  return std::find(journal.begin(), journal.end(), line) != journal.end();
}

} // namespace

TEST_F(ScreenGLFW, BindsToTheHostsWindowAndDrawsFrames)
{
  GLFWwindow* window = makeWindow(10, 10, 160, 120);
  ASSERT_NE(window, nullptr);
  Screen* screen = makeScreen(window);
  EXPECT_EQ(screen->size(), Vector2i(160, 120));
  EXPECT_EQ(screen->framebufferSize(), Vector2i(160, 120));
  EXPECT_EQ(screen->pixelRatio(), 1.0f);
  EXPECT_NE(screen->drawingContext(), nullptr);
  EXPECT_NE(screen->theme(), nullptr);
  EXPECT_FALSE(screen->visible()) << "the window was hidden";

  screen->setWindowShown(true);
  EXPECT_TRUE(glfwGetWindowAttrib(window, GLFW_VISIBLE));
  auto* panel = new Probe(screen, "panel", nullptr, {20, 20}, {40, 30});
  panel->fill = nvgRGBA(0, 255, 0, 255);
  panel->overdraw = 10;
  screen->renderFrame();
  EXPECT_EQ(framePixel(window, 30, 30), (Pixel{0, 255, 0, 255}));
  EXPECT_TRUE(near(framePixel(window, 15, 30), {77, 77, 82, 255})) << "clipped to the panel; background around";
  EXPECT_TRUE(near(framePixel(window, 150, 110), {77, 77, 82, 255}));

  // Rebinding replaces the drawing context, theme and cursors; the tree stays.
  gui::Theme* first = screen->theme();
  screen->bindWindow(window);
  EXPECT_NE(screen->theme(), first);
  EXPECT_EQ(panel->theme(), screen->theme());
  panel->fill = nvgRGBA(255, 0, 0, 255);
  screen->renderFrame();
  EXPECT_EQ(framePixel(window, 30, 30), (Pixel{255, 0, 0, 255}));
}

TEST_F(ScreenGLFW, EachFrameClearsItsOwnWindowWhateverContextIsCurrent)
{
  GLFWwindow* wa = makeWindow(0, 0, 64, 64);
  GLFWwindow* wb = makeWindow(100, 0, 64, 64);
  ASSERT_TRUE(wa && wb);
  Screen* a = makeScreen(wa);
  Screen* b = makeScreen(wb);
  a->setWindowShown(true);
  b->setWindowShown(true);
  a->setBackground({1.0f, 0.0f, 0.0f, 1.0f});
  b->setBackground({0.0f, 0.0f, 1.0f, 1.0f});

  glfwMakeContextCurrent(wa);
  b->renderFrame();
  EXPECT_EQ(glfwGetCurrentContext(), wa) << "the frame gives the thread its context back";
  glfwMakeContextCurrent(wb);
  a->renderFrame();
  EXPECT_EQ(framePixel(wb, 5, 5), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(framePixel(wa, 5, 5), (Pixel{255, 0, 0, 255}));

  // Bound on one thread, drawn on another (hosts open and idle editors on a thread of their own).
  glfwMakeContextCurrent(nullptr);
  b->setBackground({0.0f, 1.0f, 0.0f, 1.0f});
  std::thread([&] {
    b->renderFrame();
    EXPECT_EQ(glfwGetCurrentContext(), nullptr);
  }).join();
  EXPECT_EQ(framePixel(wb, 5, 5), (Pixel{0, 255, 0, 255}));
}

TEST_F(ScreenGLFW, SyntheticInputBecomesWidgetEvents)
{
  GLFWwindow* window = makeWindow(0, 0, 200, 150);
  ASSERT_NE(window, nullptr);
  Screen* screen = makeScreen(window);
  screen->setWindowShown(true);
  auto* win = new TestWindow(screen, "W", &journal, {10, 10}, {180, 130});
  auto* source = new Probe(win, "source", &journal, {10, 10}, {40, 40});
  auto* target = new Probe(win, "target", &journal, {100, 10}, {40, 40});
  source->takeButtons = source->takeDrags = target->takeButtons = source->takeKeys = true;
  target->setCursor(gui::Cursor::Hand);
  screen->renderFrame();
  settle();

  // Hover: entering the window and the source, with widget-relative points.
  ASSERT_TRUE(pointTo(window, screen, 30, 30));
  EXPECT_TRUE(has(journal, "source enter 10,10")) << ::testing::PrintToString(journal);
  EXPECT_EQ(screen->hoverPath().front(), source);

  // A press, drag and release over the target.
  journal.clear();
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(pumpUntil([&] { return screen->dragging(); }));
  EXPECT_EQ(screen->dragTarget(), source);
  ASSERT_TRUE(pointTo(window, screen, 125, 30));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(pumpUntil([&] { return !screen->dragging(); }));
  EXPECT_TRUE(has(journal, "source drag 115,20 rel 95,0 buttons 1")) << ::testing::PrintToString(journal);
  EXPECT_TRUE(has(journal, "source button 115,20 b0 up m0")) << ::testing::PrintToString(journal);
  EXPECT_TRUE(has(journal, "target button 115,20 b0 up m0")) << ::testing::PrintToString(journal);
  EXPECT_EQ(screen->currentCursor(), 3) << "the window's cursor became the target's";

  // A double click on the source: the second press carries bit 8 and starts no drag.
  ASSERT_TRUE(pointTo(window, screen, 30, 30));
  journal.clear();
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "40", "1"}));
  ASSERT_TRUE(pumpUntil([&] { return has(journal, "source button 20,20 b0 down m8"); }))
      << ::testing::PrintToString(journal);
  EXPECT_FALSE(screen->dragging());

  // Keys reach the focused path.
  screen->moveFocusTo(source);
  journal.clear();
  ASSERT_TRUE(xdotool({"key", "a"}));
  ASSERT_TRUE(pumpUntil([&] { return has(journal, "source char 97"); })) << ::testing::PrintToString(journal);
  EXPECT_TRUE(has(journal, "source key 65 a1"));

  // A modal dialog at the focus path's head drops a press outside it.
  auto* dialog = new TestWindow(screen, "dialog", &journal, {60, 70}, {50, 40});
  dialog->setModal(true);
  screen->moveFocusTo(dialog);
  screen->renderFrame();
  ASSERT_TRUE(pointTo(window, screen, 30, 30));
  journal.clear();
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(pointTo(window, screen, 80, 90));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(pumpUntil([&] { return has(journal, "dialog button 80,90 b0 up m0"); }))
      << ::testing::PrintToString(journal);
  for (const auto& line : journal)
    EXPECT_EQ(line.find("source button"), std::string::npos) << line;
}
