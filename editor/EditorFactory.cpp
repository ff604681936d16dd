/*
 * Tries the full editor first and falls back from there: a NoDisplay error consults the
 * process-wide choice, other runtime errors are printed, and the editor without a window is the
 * last resort.
 */
#include "editor/EditorFactory.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "editor/HeadlessEditor.h"
#include "editor/MainGui.h"

namespace synui {

namespace {
std::atomic<WithoutDisplay> g_withoutDisplay{WithoutDisplay::Headless};
} // namespace

void setEditorWithoutDisplay(WithoutDisplay choice) { g_withoutDisplay.store(choice); }

std::unique_ptr<EditorInterface> createEditor(syn::VoiceManager& voiceManager, std::recursive_mutex* pluginLock)
{
  try {
    return std::make_unique<MainGui>(voiceManager, pluginLock);
  } catch (const NoDisplay&) {
    // A render farm or a headless host: the instrument plays all the same.
    if (g_withoutDisplay.load() == WithoutDisplay::ImageScreen)
      return std::make_unique<MainGui>(voiceManager, pluginLock, MainGui::OnImage{});
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "TALVOSynth: no editor window: %s\n", e.what());
  }
  // Reached after a printed error, or after NoDisplay while the choice is Headless.
  return std::make_unique<HeadlessEditor>(voiceManager);
}

} // namespace synui
