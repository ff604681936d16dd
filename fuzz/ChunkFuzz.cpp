// Feeds arbitrary bytes to effSetChunk (as a program or a bank chunk) and checks that a refused
// chunk leaves the saved state exactly as it was. The plug-in has its main editor (on an image screen
// where there is no display), so that the editor's part of every state goes through the real load.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/EditorFactory.h"
#include "editor/MainGui.h"
#include "plugin/TALVOSynth.h"
#include "toolkit/Windows.h"

namespace {

std::vector<uint8_t> saveChunk(AEffect* e, int index)
{
  void* data = nullptr;
  const auto size = e->dispatcher(e, effGetChunk, index, 0, &data, 0.0f);
  return size > 0 ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size)
                  : std::vector<uint8_t>();
}

TALVOSynth& plugin()
{
  static TALVOSynth* instance = [] {
    synui::setEditorWithoutDisplay(synui::WithoutDisplay::ImageScreen);
    auto* p = new TALVOSynth(nullptr);
    if (!dynamic_cast<synui::MainGui*>(p->Editor())) {
      std::fprintf(stderr, "no main editor to load states through\n");
      std::abort();
    }
    p->InitialisePresets();
    AEffect* e = p->Effect();
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, effSetBlockSize, 0, 64, nullptr, 0.0f);
    return p;
  }();
  return *instance;
}

/// Closes the alerts of refused chunks, which would otherwise pile up on the screen input after input.
void closeAlerts(TALVOSynth& p)
{
  gui::Screen* screen = static_cast<synui::MainGui*>(p.Editor())->screen();
  std::vector<gui::MessageDialog*> dialogs;
  for (gui::Widget* child : screen->children())
    if (auto* dialog = dynamic_cast<gui::MessageDialog*>(child))
      dialogs.push_back(dialog);
  for (gui::MessageDialog* dialog : dialogs)
    dialog->dispose();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  AEffect* e = plugin().Effect();
  const int index = data[0] & 1 ? 0 : 1; // bank or program
  // What the instance saves changes only when a chunk is accepted: kept from one input to the
  // next instead of being written again before every load.
  static std::vector<uint8_t> saved[2];
  if (saved[index].empty())
    saved[index] = saveChunk(e, index);
  std::vector<uint8_t> bytes(data + 1, data + size);
  const auto accepted = e->dispatcher(e, effSetChunk, index, static_cast<VstIntPtr>(bytes.size()),
                                      bytes.empty() ? nullptr : bytes.data(), 0.0f);
  if (!accepted && saveChunk(e, index) != saved[index]) {
    std::fprintf(stderr, "a refused chunk changed the saved state\n");
    std::abort();
  }
  // Whatever was loaded must render.
  float left[64] = {}, right[64] = {}, outL[64], outR[64];
  float* in[2] = {left, right};
  float* out[2] = {outL, outR};
  e->processReplacing(e, in, out, 64);
  closeAlerts(plugin());
  if (accepted) {
    saved[0].clear();
    saved[1].clear();
  }
  return 0;
}
