#pragma once
// The reference patches that ship under bench/patches/, as the program chunks the build makes of
// them. Binaries that include this define TALVO_PATCH_CHUNK_DIR.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plugtest {

inline const std::vector<std::string>& referencePatchNames()
{
  static const std::vector<std::string> names{"lead", "pad", "fx"};
  return names;
}

/// The bytes of <name>.chunk; empty when the file cannot be read.
inline std::vector<uint8_t> referencePatchChunk(const std::string& name)
{
  std::ifstream in(std::string(TALVO_PATCH_CHUNK_DIR) + "/" + name + ".chunk", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace plugtest
