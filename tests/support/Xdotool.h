#pragma once
// Synthetic X input for GUI tests: the pointer and keys driven through the X server, as a user would.
#include <string>
#include <vector>

namespace testsupport {

/// Runs xdotool with the arguments (an argument vector, no shell); true when it succeeded.
bool xdotool(std::vector<std::string> args);

} // namespace testsupport
