/*
 * Converts doubles to text with std::to_chars and back with strtod_l under a fixed "C" locale, so
 * the decimal separator is a dot whatever the process locale is.
 */
#include "engine/NumberText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <system_error>

namespace syn {

namespace {

locale_t cLocale()
{
  // Created once on first use and shared by later calls.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

std::string toChars(double value, std::chars_format format, int precision)
{
  // Large enough for any fixed-format double (309 digits) plus a generous precision.
  char buffer[512];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, format, precision);
  if (result.ec != std::errc())
    return std::string();
  return std::string(buffer, result.ptr);
}

} // namespace

std::string formatGeneral(double value) { return toChars(value, std::chars_format::general, 6); }

std::string formatFixed(double value, int precision)
{
  // With 100 decimals, the longest double needs 309 digits, a sign and a dot, 411 characters,
  // which fits the 512-byte buffer.
  if (precision > 100)
    precision = 100;
  return toChars(value, std::chars_format::fixed, precision);
}

bool parseLeadingDouble(const std::string& text, double& value, std::size_t& consumed)
{
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod_l sets errno only on error, so a stale ERANGE must be cleared first.
  errno = 0;
  const double parsed = strtod_l(begin, &end, cLocale());
  if (end == begin) {
    consumed = 0;
    return false;
  }
  // Underflow also reports ERANGE but is accepted; just overflow to infinity throws.
  if (errno == ERANGE && std::isinf(parsed))
    throw std::out_of_range("stod");
  value = parsed;
  consumed = static_cast<std::size_t>(end - begin);
  return true;
}

} // namespace syn
