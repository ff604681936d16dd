// One instance driven from three threads at once, as Linux hosts do: the audio thread processes,
// the main thread saves and loads state and changes settings, and an editor thread opens, idles and
// closes the editor. Built with ThreadSanitizer in CI: no race and no deadlock may show.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/plugin/PluginHost.h"
// After GoogleTest: Xlib's macros (None, Bool) collide with its names.
#include "tests/support/X11Host.h"

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 128;
constexpr int kEditorRounds = 6;
constexpr int kStateRounds = 30;
// Long enough for the editor's 8 ms timer to tick and draw a few frames in each round.
constexpr auto kOpenFor = std::chrono::milliseconds(40);

/// A host callback that keeps no state, so that the three threads share nothing in the host.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
  return opcode == audioMasterVersion ? 2400 : 0;
}

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
{
  return e->dispatcher(e, opcode, index, value, ptr, opt);
}

std::vector<uint8_t> withVoices(const std::vector<uint8_t>& chunk, int voices)
{
  json doc = json::parse(std::string(chunk.begin() + 12, chunk.end()));
  doc["gui"]["settings"]["max_voices"] = voices;
  doc["synth"]["circuit"]["connections"] = json::array({{{"from", {0, 0}}, {"to", {1, 0}}}});
  const std::string text = doc.dump();
  std::vector<uint8_t> out(chunk.begin(), chunk.begin() + 8);
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

} // namespace

using EditorThreads = testsupport::X11HostTest;

TEST_F(EditorThreads, ProcessStateAndEditorFromThreeThreadsAtOnce)
{
  const Window host = makeHost(0, 0, 1000, 700);

  AEffect* e = plugtest::Module::instance().vstPluginMain(&quietHost);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->flags & effFlagsHasEditor);
  dispatch(e, effOpen);
  dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  dispatch(e, effSetBlockSize, 0, kBlock);
  dispatch(e, effMainsChanged, 0, 1);

  std::atomic<int> running{3};
  std::atomic<bool> othersDone{false};
  auto startTogether = [&running] {
    running.fetch_sub(1);
    while (running.load() > 0)
      std::this_thread::yield();
  };

  long blocks = 0;
  double longestBlockMs = 0.0;
  std::thread audio([&] {
    startTogether();
    std::vector<float> inL(kBlock, 0.25f), inR(kBlock), outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(VstMidiEvent);
    VstIntPtr storage[4] = {};
    auto* list = reinterpret_cast<VstEvents*>(storage);
    list->numEvents = 1;
    list->events[0] = reinterpret_cast<VstEvent*>(&note);
    while (!othersDone.load() || blocks < 100) {
      if (blocks % 16 == 0) {
        note.midiData[0] = static_cast<char>(blocks % 32 == 0 ? 0x90 : 0x80);
        note.midiData[1] = 60;
        note.midiData[2] = 100;
        dispatch(e, effProcessEvents, 0, 0, list);
      }
      const auto t0 = Clock::now();
      e->processReplacing(e, in, out, kBlock);
      longestBlockMs = std::max(longestBlockMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      ++blocks;
    }
  });

  int loadsRefused = 0;
  std::thread state([&] {
    startTogether();
    for (int i = 0; i < kStateRounds; ++i) {
      void* data = nullptr;
      const VstIntPtr size = dispatch(e, effGetChunk, 1, 0, &data);
      ASSERT_GT(size, 0);
      const std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      std::vector<uint8_t> next = withVoices(saved, i % 2 ? 4 : 8);
      loadsRefused += dispatch(e, effSetChunk, 1, static_cast<VstIntPtr>(next.size()), next.data()) != 1;
      char name[] = "threads";
      dispatch(e, effSetProgramName, 0, 0, name);
      dispatch(e, effSetSampleRate, 0, 0, nullptr, i % 2 ? 48000.0f : 44100.0f);
      dispatch(e, effGetChunk, 0, 0, &data);
    }
  });

  int opensRefused = 0;
  std::thread editor([&] {
    startTogether();
    for (int round = 0; round < kEditorRounds; ++round) {
      opensRefused += dispatch(e, effEditOpen, 0, reinterpret_cast<VstIntPtr>(m_display),
                               reinterpret_cast<void*>(static_cast<uintptr_t>(host))) != 1;
      ERect* rect = nullptr;
      dispatch(e, effEditGetRect, 0, 0, &rect);
      // Idles as fast as a host could, so that ticks and frames overlap the other threads' calls.
      const auto until = Clock::now() + kOpenFor;
      while (Clock::now() < until)
        dispatch(e, effEditIdle);
      dispatch(e, effEditClose);
    }
  });

  editor.join();
  state.join();
  othersDone = true;
  audio.join();
  EXPECT_EQ(opensRefused, 0);
  EXPECT_EQ(loadsRefused, 0);
  // Reported, not asserted: machines differ. It stays far below a block's 2.9 ms when frames are
  // drawn outside the plug-in lock.
  std::cout << blocks << " blocks; the longest process call took " << longestBlockMs << " ms" << std::endl;
  RecordProperty("longest_block_ms", std::to_string(longestBlockMs));

  dispatch(e, effMainsChanged, 0, 0);
  dispatch(e, effClose);
}
