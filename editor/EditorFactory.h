#pragma once
// How the plug-in gets its editor without seeing the toolkit: the main editor where there is a display,
// the editor-less stand-in where there is none.
#include <memory>
#include <mutex>

#include "engine/VoiceManager.h"
#include "plugin/EditorInterface.h"

namespace synui {

/// What createEditor makes where there is no display: the editor-less stand-in (the plug-in's own
/// choice), or the main editor on an image screen (for tests and fuzzers, which then load states through
/// the real editor; it offers the host no window either).
enum class WithoutDisplay { Headless, ImageScreen };
/// Process-wide; Headless until changed. Any thread, before the plug-ins it applies to are built.
void setEditorWithoutDisplay(WithoutDisplay choice);

/// The main editor, or the stand-in when no window can be made (said once on standard error, except for
/// the plain absence of a display). pluginLock: the plug-in's lock, which the editor takes without
/// waiting for its reads of engine data.
std::unique_ptr<EditorInterface> createEditor(syn::VoiceManager& voiceManager, std::recursive_mutex* pluginLock);

} // namespace synui
