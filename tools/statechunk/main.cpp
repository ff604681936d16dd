// statechunk: turns a state document (JSON) into the program chunk that the plug-in saves and
// loads, so that patches can be kept as readable text and handed to a host as state.
//   statechunk IN.json OUT.chunk
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {
constexpr uint32_t kMagic = 0x70666674; // 'pfft'
constexpr uint32_t kVersion = 0x10000;

void putInt32(std::ostream& out, uint32_t v)
{
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 24)};
  out.write(bytes, 4);
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::cerr << "usage: statechunk IN.json OUT.chunk\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "statechunk: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text.str());
  } catch (const std::exception& e) {
    std::cerr << "statechunk: " << argv[1] << " is not JSON: " << e.what() << "\n";
    return 1;
  }
  if (!document.is_object() || !document.contains("synth")) {
    std::cerr << "statechunk: " << argv[1] << " has no \"synth\" member\n";
    return 1;
  }
  const std::string compact = document.dump();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  putInt32(out, kMagic);
  putInt32(out, kVersion);
  putInt32(out, static_cast<uint32_t>(compact.size()));
  out.write(compact.data(), static_cast<std::streamsize>(compact.size()));
  if (!out) {
    std::cerr << "statechunk: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
