/*
 * Turns a caller's list of file types into the platform dialog's form and hands back its answer,
 * and separately encodes one code point as UTF-8 bytes.
 */
#include "toolkit/FileChooser.h"

#include "platform/FileDialog.h"

namespace gui {

std::string chooseFile(const std::vector<std::pair<std::string, std::string>>& fileTypes, bool save)
{
  std::vector<platform::FileType> types;
  types.reserve(fileTypes.size());
  for (const auto& [extension, description] : fileTypes)
    types.push_back({extension, description});
  return platform::chooseFile(types, save);
}

std::array<char, 8> encodeUtf8(int32_t codepoint)
{
  std::array<char, 8> bytes{};
  const auto c = static_cast<uint32_t>(codepoint);
  // The signed test also catches negative values, so the code below sees at most 31 bits, which
  // six bytes can hold.
  if (codepoint < 0x80) {
    bytes[0] = static_cast<char>(c);
    return bytes;
  }
  int n = 6;
  if (c < 0x800)
    n = 2;
  else if (c <= 0xFFFF)
    n = 3;
  else if (c <= 0x1FFFFF)
    n = 4;
  else if (c < (1u << 26))
    n = 5;
  // The lead byte carries n high one bits, a zero, and whatever bits the continuation bytes left.
  static constexpr uint8_t kLeadMarker[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // Filled from the last byte backwards, six bits each: 0x20AC gives 0xAC, then 0x82, and the
  // remaining 2 makes the lead 0xE2.
  uint32_t rest = c;
  for (int i = n - 1; i > 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(0x80 | (rest & 0x3F));
    rest >>= 6;
  }
  bytes[0] = static_cast<char>(kLeadMarker[n] | rest);
  return bytes;
}

} // namespace gui
