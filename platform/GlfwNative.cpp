/*
 * Forwards to GLFW's native X11 getters, answering 0 for a null window without asking GLFW.
 */
#include "platform/GlfwNative.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace platform {

XDisplay* glfwX11Display() { return glfwGetX11Display(); }

XWindowId glfwX11Window(GLFWwindow* window) { return window ? glfwGetX11Window(window) : 0; }

} // namespace platform
