// The settings changed in the open editor of a plug-in built through its entry point: the saved ones
// come back in a fresh instance, the others stay where they were. Skipped without a display.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "editor/CircuitWidget.h"
#include "editor/EditorFactory.h"
#include "editor/MainGui.h"
#include "editor/SerializableFormHelper.h"
#include "plugin/TALVOSynth.h"
#include "tests/editor/SettingsFormUtil.h"
#include "tests/plugin/PluginHost.h"
#include "toolkit/ComboBox.h"
#include "toolkit/NumberBoxes.h"
// After GoogleTest: Xlib's macros (None, Bool) collide with its names.
#include "tests/support/X11Host.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

using namespace plugtest;
using nlohmann::json;

namespace {

TALVOSynth& pluginOf(Instance& instance)
{
  return *static_cast<TALVOSynth*>(static_cast<PluginVST*>(instance.effect->object));
}

json settingsOf(Instance& instance)
{
  const auto chunk = instance.getChunk(false);
  return json::parse(std::string(chunk.begin() + 12, chunk.end()))["gui"]["settings"];
}

class EditorSettings : public testsupport::X11HostTest {};

} // namespace

TEST_F(EditorSettings, ChangedInTheOpenEditorTheSavedOnesComeBackInAFreshInstance)
{
  HostState host;
  Instance plugin(host, &VSTPluginMain);
  plugin.start(44100.0f, 256);
  auto* editor = dynamic_cast<synui::MainGui*>(pluginOf(plugin).Editor());
  ASSERT_NE(editor, nullptr);
  const Window parent = makeHost(0, 0, 1000, 700);
  ASSERT_EQ(plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
  plugin.dispatch(effEditIdle);

  const auto type = [&](const char* row, const char* text) {
    auto* box = dynamic_cast<gui::IntBox<int>*>(settingstest::settingsField(*editor, row));
    ASSERT_NE(box, nullptr) << row;
    box->textHandler()(text);
  };
  type("Max voices", "5");
  type("Internal buffer size", "32");
  type("Grid spacing", "25");
  type("Window width", "1100");
  type("Window height", "750");
  auto* stealing = dynamic_cast<gui::ComboBox*>(settingstest::settingsField(*editor, "Voice Stealing"));
  ASSERT_NE(stealing, nullptr);
  stealing->selectionHandler()(2);
  // The engine rows' commands run at the host's next idle call.
  plugin.dispatch(effEditIdle);
  syn::VoiceManager& engine = pluginOf(plugin).voiceManager();
  EXPECT_EQ(engine.voiceCount(), 5);
  EXPECT_EQ(engine.subBlockSize(), 32);
  EXPECT_EQ(engine.stealPolicy(), 2);
  EXPECT_EQ(editor->canvas()->gridSpacing(), 25);
  const json saved{{"grid_spacing", 25}, {"max_voices", 5}, {"window_height", 750}, {"window_width", 1100}};
  EXPECT_EQ(settingsOf(plugin), saved);
  EXPECT_EQ(plugin.dispatch(effEditClose), 1);

  HostState freshHost;
  Instance fresh(freshHost, &VSTPluginMain);
  fresh.start(44100.0f, 256);
  syn::VoiceManager& freshEngine = pluginOf(fresh).voiceManager();
  const int32_t defaultSubBlock = freshEngine.subBlockSize();
  const int32_t defaultPolicy = freshEngine.stealPolicy();
  ASSERT_TRUE(fresh.setChunk(false, plugin.getChunk(false)));
  EXPECT_EQ(settingsOf(fresh), saved);
  EXPECT_EQ(freshEngine.voiceCount(), 5);
  auto* freshEditor = dynamic_cast<synui::MainGui*>(pluginOf(fresh).Editor());
  ASSERT_NE(freshEditor, nullptr);
  EXPECT_EQ(freshEditor->canvas()->gridSpacing(), 25);
  // Neither the sub-block length nor the steal policy is part of a state.
  EXPECT_EQ(freshEngine.subBlockSize(), defaultSubBlock);
  EXPECT_EQ(freshEngine.stealPolicy(), defaultPolicy);
}
