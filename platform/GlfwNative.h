#pragma once
// The X11 display and window behind a GLFW window, for embedding it into a host's window.
#include "platform/X11Embed.h"

// GLFW's native X11 access without GLFW's native header (which pulls in Xlib) above the platform
// layer.
struct GLFWwindow;

namespace platform {

/// The X connection that GLFW opened (null before glfwInit or after glfwTerminate).
XDisplay* glfwX11Display();
/// The X window behind a GLFW window.
XWindowId glfwX11Window(GLFWwindow* window);

} // namespace platform
