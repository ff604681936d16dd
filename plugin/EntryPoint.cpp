// The module's two exported entry points.
#include <mutex>

#include "plugin/TALVOSynth.h"

namespace {
std::mutex& constructionLock()
{
  static std::mutex lock;
  return lock;
}
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
  std::lock_guard<std::mutex> guard(constructionLock());
  try {
    auto plugin = std::make_unique<TALVOSynth>(host);
    plugin->InitialisePresets();
    plugin->Effect()->numPrograms = std::max(plugin->NumPresets(), 1);
    return plugin.release()->Effect();
  } catch (...) {
    // A plug-in that cannot be built is reported to the host only as a null answer.
    return nullptr;
  }
}

// Older hosts look for "main"; C++ reserves that name, so the symbol is given by an asm label.
// An executable that links the entry point in (the host-call fuzzer) has a main of its own.
#ifndef TALVO_ENTRY_WITHOUT_MAIN
extern "C" __attribute__((visibility("default"))) AEffect* vstMainEntry(audioMasterCallback host) asm("main");
extern "C" AEffect* vstMainEntry(audioMasterCallback host) { return VSTPluginMain(host); }
#endif
