#include "editor/EditorFactory.h"

#include <cstdio>
#include <stdexcept>

#include "editor/HeadlessEditor.h"
#include "editor/MainGui.h"

namespace synui {

std::unique_ptr<EditorInterface> createEditor(syn::VoiceManager& voiceManager, std::recursive_mutex* pluginLock)
{
  try {
    return std::make_unique<MainGui>(voiceManager, pluginLock);
  } catch (const NoDisplay&) {
    // A render farm or a headless host: the instrument plays all the same.
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "TALVOSynth: no editor window: %s\n", e.what());
  }
  return std::make_unique<HeadlessEditor>(voiceManager);
}

} // namespace synui
