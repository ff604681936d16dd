#pragma once
// How the plug-in gets its editor without seeing the toolkit: the main editor where there is a display,
// the editor-less stand-in where there is none.
#include <memory>
#include <mutex>

#include "engine/VoiceManager.h"
#include "plugin/EditorInterface.h"

namespace synui {

/// The main editor, or the stand-in when no window can be made (said once on standard error, except for
/// the plain absence of a display). pluginLock: the plug-in's lock, which the editor takes without
/// waiting for its reads of engine data.
std::unique_ptr<EditorInterface> createEditor(syn::VoiceManager& voiceManager, std::recursive_mutex* pluginLock);

} // namespace synui
