#pragma once
// A hidden GLFW window with a GL context, for the tests that draw or bind a screen to real windows.
#include <initializer_list>
#include <utility>

struct GLFWwindow;

namespace testsupport {

/// Starts GLFW once for the process, printing its errors; false where there is no display. The
/// library stays up to the end of the process: terminating it unloads the GL driver, whose own
/// small leaks the leak checker then cannot attribute.
bool startGlfw();

/// A hidden window with a GL 3.3 context, with the window hints given (hint, value) on top of
/// GLFW's defaults; null where there is none. The caller destroys it, or keeps it to the end.
GLFWwindow* makeHiddenWindow(int width, int height, std::initializer_list<std::pair<int, int>> hints = {});

} // namespace testsupport
