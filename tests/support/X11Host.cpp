/*
 * Runs the fixture's X calls over one connection, opened on first use and shared by the tests of a
 * run. SetUp borrows that connection, makeHost records the windows it creates, and TearDown
 * destroys the recorded ones. A skipped test leaves m_display null, which is why TearDown checks
 * it before any X call.
 */
#include "tests/support/X11Host.h"

#include <cstdlib>

#include <X11/Xutil.h>

namespace testsupport {

namespace {

// Xlib's default handler ends the process on an error such as BadWindow; this one lets the run go
// on.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

Display* testDisplay()
{
  static Display* const display = XOpenDisplay(nullptr);
  return display;
}

void X11HostTest::SetUp()
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no X display";
  m_display = testDisplay();
  ASSERT_NE(m_display, nullptr) << "cannot open the display " << std::getenv("DISPLAY");
}

void X11HostTest::TearDown()
{
  if (!m_display)
    return;
  // A test may have destroyed a window, or a parent with it: such windows are gone already.
  XSync(m_display, False);
  // Swapped in only after the sync above, so errors from the test's own requests still reach the
  // handler that was in force.
  const auto previous = XSetErrorHandler(&ignoreErrors);
  for (auto w = m_hosts.rbegin(); w != m_hosts.rend(); ++w)
    XDestroyWindow(m_display, *w);
  // Errors arrive asynchronously: this collects those of the destroy calls before the old handler
  // returns.
  XSync(m_display, False);
  XSetErrorHandler(previous);
  m_hosts.clear();
}

Window X11HostTest::makeHost(int x, int y, unsigned width, unsigned height, bool mapped)
{
  const Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, width, height, 0, 0,
                                       WhitePixel(m_display, DefaultScreen(m_display)));
  if (mapped)
    XMapWindow(m_display, w);
  XSync(m_display, False);
  m_hosts.push_back(w);
  return w;
}

Window X11HostTest::parentOf(Window window) const
{
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  XQueryTree(m_display, window, &root, &parent, &children, &n);
  if (children)
    XFree(children);
  return parent;
}

std::vector<Window> X11HostTest::childrenOf(Window window) const
{
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  XQueryTree(m_display, window, &root, &parent, &children, &n);
  // For a window without children, n is 0 and the pointer null, which gives an empty list.
  std::vector<Window> list(children, children + n);
  if (children)
    XFree(children);
  return list;
}

int X11HostTest::mapState(Window window) const
{
  XWindowAttributes attributes;
  XGetWindowAttributes(m_display, window, &attributes);
  return attributes.map_state;
}

unsigned long X11HostTest::pixelAt(Window window, int x, int y) const
{
  XImage* image = XGetImage(m_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return ~0ul;
  // Keeping 24 bits means that no pixel read can equal the ~0 returned on failure.
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

Window X11HostTest::deadWindow() const
{
  const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(m_display, window);
  // The server has handled both requests before the caller uses the id.
  XSync(m_display, False);
  return window;
}

} // namespace testsupport
