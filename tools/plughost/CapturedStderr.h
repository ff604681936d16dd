#pragma once
// What a plug-in says on the process's standard error while the host calls it: plug-ins have no
// other way to tell a command-line host why they refused something.
#include <functional>
#include <string>

namespace plughost {

/// Runs `action` with the process's standard error (the file descriptor, so that whatever a
/// plug-in writes there is caught) sent to a temporary file, and answers what was written. Where no
/// temporary file can be made, the output goes to standard error as usual and nothing is answered.
/// Exceptions from `action` pass through, after the stream is put back and what was caught is
/// written to it.
std::string captureStderr(const std::function<void()>& action);

/// Writes captured text back to the process's standard error, where it was going.
void passOnToStderr(const std::string& text);

/// A plug-in's message as one line: its lines joined by spaces, blanks around them dropped.
std::string oneLine(const std::string& text);

} // namespace plughost
