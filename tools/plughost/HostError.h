#pragma once
// The error the test host reports and exits with.
#include <stdexcept>
#include <string>

namespace plughost {

/// A failure that the host reports to its user as one line: a module that does not load, a bad MIDI
/// file, an output that cannot be written.
class HostError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace plughost
