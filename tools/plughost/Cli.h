#pragma once
// The test host's command line: parsing and running its commands.
#include <ostream>
#include <string>
#include <vector>

namespace plughost {

static constexpr int kExitOk = 0;
static constexpr int kExitFailure = 1; // the module, the MIDI input, the plug-in or the output failed
static constexpr int kExitUsage = 2;

/// The command line: `scan PLUGIN` or `render PLUGIN ...` (see usageText). Reports go to `out`;
/// progress, warnings and errors (one line each) go to `err`.
int runPlughost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string usageText();

} // namespace plughost
