#pragma once
// Program chunks as the plug-in writes them, built byte by byte for tests.
#include <cstdint>
#include <string>
#include <vector>

namespace plugtest {

/// Appends a 32-bit little-endian integer.
inline void appendInt32(std::vector<uint8_t>& b, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/// A program chunk holding the given state text: 'pfft', version 0x10000, length, text. Without
/// the header it is a bare state.
inline std::vector<uint8_t> programChunk(const std::string& text, bool header = true)
{
  std::vector<uint8_t> b;
  if (header) {
    appendInt32(b, 0x70666674);
    appendInt32(b, 0x10000);
  }
  appendInt32(b, static_cast<uint32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

} // namespace plugtest
