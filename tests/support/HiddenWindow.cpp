/*
 * Brings GLFW up at most once per process, on first demand, and creates the invisible windows for
 * the tests. A failed start is remembered as well, so each later request for a window returns null
 * at once.
 */
#include "tests/support/HiddenWindow.h"

#include <cstdio>
#include <cstdlib>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace testsupport {

bool startGlfw()
{
  static const bool started = [] {
    if (!std::getenv("DISPLAY"))
      return false;
    glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "GLFW %d: %s\n", code, text); });
    return glfwInit() == GLFW_TRUE;
  }();
  return started;
}

GLFWwindow* makeHiddenWindow(int width, int height, std::initializer_list<std::pair<int, int>> hints)
{
  if (!startGlfw())
    return nullptr;
  // GLFW keeps hints from one window to the next; the reset stops an earlier test's extra hints
  // from reaching this one.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  for (const auto& [hint, value] : hints)
    glfwWindowHint(hint, value);
  return glfwCreateWindow(width, height, "test", nullptr, nullptr);
}

} // namespace testsupport
