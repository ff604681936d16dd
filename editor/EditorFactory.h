#pragma once
// How the plug-in gets its editor without seeing the toolkit: the window where there is a display,
// the editor-less stand-in where there is none.
#include <memory>

#include "engine/VoiceManager.h"
#include "plugin/EditorInterface.h"

namespace synui {

/// The editor window, or the stand-in when no window can be made (said once on standard error,
/// except for the plain absence of a display).
std::unique_ptr<EditorInterface> createEditor(syn::VoiceManager& voiceManager);

} // namespace synui
