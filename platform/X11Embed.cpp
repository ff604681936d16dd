#include "platform/X11Embed.h"

#include <mutex>

#include <X11/Xlib.h>

namespace platform {

namespace {

// Xlib's error handler is one per process; trapped sections take turns.
std::mutex g_trapMutex;
Display* g_trapDisplay = nullptr;
int g_trapError = Success;
unsigned char g_trapRequest = 0;
XErrorHandler g_previousHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* event)
{
  if (display != g_trapDisplay)
    return g_previousHandler ? g_previousHandler(display, event) : 0; // another connection's error
  if (g_trapError == Success) {
    g_trapError = event->error_code;
    g_trapRequest = event->request_code;
  }
  return 0;
}

/// Collects the X errors of the calls made while it lives. Errors of requests made before it are
/// flushed to the previous handler first.
class ErrorTrap {
public:
  explicit ErrorTrap(Display* display) : m_lock(g_trapMutex), m_display(display)
  {
    XSync(display, False);
    g_trapDisplay = display;
    g_trapError = Success;
    g_previousHandler = XSetErrorHandler(&trapHandler);
  }
  ~ErrorTrap()
  {
    XSetErrorHandler(g_previousHandler);
    g_previousHandler = nullptr;
    g_trapDisplay = nullptr;
  }

  /// Waits for the server to answer every request so far; false with the error's text when one
  /// failed.
  bool succeeded(const char* what, std::string* error)
  {
    XSync(m_display, False);
    if (g_trapError == Success)
      return true;
    if (error) {
      char text[256] = {};
      XGetErrorText(m_display, g_trapError, text, sizeof text);
      *error = std::string(what) + ": " + text + " (request " + std::to_string(g_trapRequest) + ")";
    }
    return false;
  }

private:
  std::lock_guard<std::mutex> m_lock;
  Display* m_display;
};

bool haveDisplay(Display* display, std::string* error)
{
  if (display)
    return true;
  if (error)
    *error = "no X display";
  return false;
}

} // namespace

bool reparentWindow(XDisplay* display, XWindowId window, XWindowId parent, std::string* error)
{
  if (!haveDisplay(display, error))
    return false;
  ErrorTrap trap(display);
  XReparentWindow(display, window, parent, 0, 0);
  return trap.succeeded("re-parenting the window", error);
}

bool showWindow(XDisplay* display, XWindowId window, std::string* error)
{
  if (!haveDisplay(display, error))
    return false;
  ErrorTrap trap(display);
  XMapRaised(display, window);
  return trap.succeeded("showing the window", error);
}

bool focusWindow(XDisplay* display, XWindowId window, std::string* error)
{
  if (!haveDisplay(display, error))
    return false;
  ErrorTrap trap(display);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  return trap.succeeded("focusing the window", error);
}

bool embedWindow(XDisplay* display, XWindowId window, XWindowId parent, std::string* error)
{
  if (!reparentWindow(display, window, parent, error) || !showWindow(display, window, error))
    return false;
  // Hosts may map their window only after the editor is open; the focus then comes with a click.
  focusWindow(display, window, nullptr);
  return true;
}

bool detachWindow(XDisplay* display, XWindowId window, std::string* error)
{
  if (!haveDisplay(display, error))
    return false;
  ErrorTrap trap(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    trap.succeeded("detaching the window", error);
    return false;
  }
  XUnmapWindow(display, window);
  XReparentWindow(display, window, attributes.root, 0, 0);
  return trap.succeeded("detaching the window", error);
}

bool trapErrors(XDisplay* display, const std::function<void()>& calls, const char* what, std::string* error)
{
  if (!haveDisplay(display, error))
    return false;
  ErrorTrap trap(display);
  calls();
  return trap.succeeded(what, error);
}

} // namespace platform
