// statechunk: turns a state document (JSON) into a chunk that the plug-in loads, so that patches
// can be kept as readable text and handed to a host as state. The document goes through the
// plug-in itself: one that it refuses is refused here, with its reason, and the chunk written is
// the one the plug-in gives after loading the document.
//   statechunk [--bank] IN.json OUT.chunk
// The program layout (the default) is what `plughost render --state` loads; the bank layout is
// what hosts such as Ardour keep in their projects.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/StateChunk.h"
#include "plugin/TALVOSynth.h"
#include "tools/plughost/CapturedStderr.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// A program chunk holding the document: the header, then the text with its length.
std::vector<std::uint8_t> programChunk(const std::string& text)
{
  StateChunk chunk;
  WriteChunkHeader(chunk);
  chunk.putString(text);
  return std::vector<std::uint8_t>(chunk.data(), chunk.data() + chunk.size());
}

} // namespace

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool bank = !args.empty() && args[0] == "--bank";
  if (bank)
    args.erase(args.begin());
  if (args.size() != 2) {
    std::cerr << "usage: statechunk [--bank] IN.json OUT.chunk\n"
                 "  writes the program chunk that plughost render --state loads, or with --bank the bank\n"
                 "  chunk that hosts such as Ardour keep in their projects\n";
    return kExitUsage;
  }
  const std::string& inPath = args[0];
  const std::string& outPath = args[1];
  std::ifstream in(inPath, std::ios::binary);
  if (!in) {
    std::cerr << "statechunk: cannot read " << inPath << "\n";
    return kExitFailure;
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text.str());
  } catch (const std::exception& e) {
    std::cerr << "statechunk: " << inPath << " is not JSON: " << e.what() << "\n";
    return kExitFailure;
  }
  if (!document.is_object() || !document.contains("synth")) {
    std::cerr << "statechunk: " << inPath << " has no \"synth\" member\n";
    return kExitFailure;
  }

  // The chunk needs no editor window: with the display hidden the plug-in keeps the editor's part
  // of the state just as an editor would, and opens no connection to an X server. What it says
  // about having no window is expected here and dropped.
  unsetenv("DISPLAY");
  std::unique_ptr<TALVOSynth> plugin;
  plughost::captureStderr([&] {
    plugin = std::make_unique<TALVOSynth>(nullptr);
    plugin->InitialisePresets(); // as the entry point does: the bank holds its one preset
  });
  AEffect* effect = plugin->Effect();
  effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);

  std::vector<std::uint8_t> chunk = programChunk(document.dump());
  VstIntPtr taken = 0;
  const std::string said = plughost::captureStderr([&] {
    taken = effect->dispatcher(effect, effSetChunk, kVstChunkIsProgram, static_cast<VstIntPtr>(chunk.size()),
                               chunk.data(), 0.0f);
  });
  if (taken == 0) {
    const std::string reason = plughost::oneLine(said);
    std::cerr << "statechunk: the plug-in refused the state in " << inPath
              << (reason.empty() ? " and gave no reason" : ": " + reason) << "\n";
    return kExitFailure;
  }
  plughost::passOnToStderr(said);

  void* data = nullptr;
  const VstIntPtr size =
      effect->dispatcher(effect, effGetChunk, bank ? kVstChunkIsBank : kVstChunkIsProgram, 0, &data, 0.0f);
  if (size <= 0 || !data) {
    std::cerr << "statechunk: the plug-in gave no chunk for " << inPath << "\n";
    return kExitFailure;
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::cerr << "statechunk: cannot write " << outPath << "\n";
    return kExitFailure;
  }
  return 0;
}
