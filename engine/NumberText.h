#pragma once
// Number <-> text conversions that never depend on the process locale.
// Hosts run in any locale, and the windowing library changes LC_CTYPE.
#include <cstddef>
#include <string>

namespace syn {

/// printf "%g" of the value, as in the "C" locale.
std::string formatGeneral(double value);
/// printf "%.*f" of the value, as in the "C" locale.
std::string formatFixed(double value, int precision);

/// Reads a decimal floating-point number from the start of the text (leading white space
/// allowed, trailing characters ignored), as strtod does in the "C" locale.
/// Returns false when no number starts the text; `consumed` counts the characters read.
/// Throws std::out_of_range when the number lies beyond the range of a double.
bool parseLeadingDouble(const std::string& text, double& value, std::size_t& consumed);

} // namespace syn
