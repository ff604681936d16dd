// Turns a state document (JSON text, any layout) into a ready program chunk: the 'pfft' header,
// version 0x10000, the int32 length and the compact JSON text that the plug-in itself writes.
// Usage: make_chunk STATE.json OUT.chunk
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/StateChunk.h"

namespace {
void putInt32(std::string& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(v >> (8 * i)));
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::cerr << "usage: make_chunk STATE.json OUT.chunk\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nlohmann::json document = nlohmann::json::parse(source, nullptr, false);
  if (!in || document.is_discarded() || !document.is_object()) {
    std::cerr << "make_chunk: " << argv[1] << " is not a state document\n";
    return 1;
  }
  const std::string text = document.dump();
  std::string chunk;
  putInt32(chunk, static_cast<uint32_t>(StateChunk::kMagic));
  putInt32(chunk, static_cast<uint32_t>(StateChunk::kVersion));
  putInt32(chunk, static_cast<uint32_t>(text.size()));
  chunk += text;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  if (!out) {
    std::cerr << "make_chunk: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
