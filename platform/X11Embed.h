#pragma once
// X11 window embedding (re-parenting, focus, destruction), every call under an X error trap.
#include <functional>
#include <string>

// Xlib's types without Xlib's macros: this header is included above the platform layer.
struct _XDisplay;

namespace platform {

using XDisplay = ::_XDisplay;
/// An X window id (Xlib's `Window`).
using XWindowId = unsigned long;

/// Embedding a window into a host's window on X11. Each operation runs its X calls under a
/// temporary error handler and waits for the server's answer, so that a bad window id (a host that
/// passes garbage, or destroys its window before ours) is a false result with the X error text in
/// *error, never the default handler's process exit. They use only the display they are given and
/// may run on any thread that owns it at the time.

/// Re-parents window into parent at (0, 0).
bool reparentWindow(XDisplay* display, XWindowId window, XWindowId parent, std::string* error = nullptr);
/// Maps window and raises it to the top of its siblings.
bool showWindow(XDisplay* display, XWindowId window, std::string* error = nullptr);
/// Gives window the keyboard focus (the window must be viewable).
bool focusWindow(XDisplay* display, XWindowId window, std::string* error = nullptr);
/// Re-parents, shows and focuses window in parent. A window that cannot take the focus yet (the
/// host's window is still unmapped) is embedded all the same.
bool embedWindow(XDisplay* display, XWindowId window, XWindowId parent, std::string* error = nullptr);
/// Unmaps window and re-parents it back to the root window of its screen.
bool detachWindow(XDisplay* display, XWindowId window, std::string* error = nullptr);
/// Runs calls that use display (a library's own X requests: destroying a window whose parent the
/// host may have destroyed already, a buffer swap) under the same trap; false with the text of the
/// first X error in *error when one failed. The calls must not start another trapped section.
bool trapErrors(XDisplay* display, const std::function<void()>& calls, const char* what, std::string* error = nullptr);

} // namespace platform
