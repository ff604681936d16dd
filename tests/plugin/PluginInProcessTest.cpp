// The plug-in object driven in-process, where a test needs to reach its engine directly.
#include <gtest/gtest.h>

#include "plugin/TALVOSynth.h"

TEST(PluginInProcess, ZeroFrameAndZeroBlockCallsStillRunEdits)
{
  TALVOSynth plugin(nullptr);
  AEffect* e = plugin.Effect();
  int runs = 0;
  plugin.voiceManager().postCommand(syn::makeCommand([&] { ++runs; }));
  float left[4] = {}, right[4] = {};
  float* io[2] = {left, right};
  e->processReplacing(e, io, io, 0);
  EXPECT_EQ(runs, 1);

  e->dispatcher(e, effSetBlockSize, 0, 0, nullptr, 0.0f);
  plugin.voiceManager().postCommand(syn::makeCommand([&] { ++runs; }));
  left[0] = 3.0f;
  e->processReplacing(e, io, io, 4); // beyond the (empty) block: silence, no overrun
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(left[0], 0.0f);
}

TEST(PluginInProcess, BlockSizesAreBoundedAndTheMidiQueueToo)
{
  TALVOSynth plugin(nullptr);
  AEffect* e = plugin.Effect();
  e->dispatcher(e, effSetBlockSize, 0, static_cast<VstIntPtr>(1) << 40, nullptr, 0.0f);
  EXPECT_EQ(plugin.BlockSize(), PluginBase::kMaxBlockSize);
  EXPECT_EQ(plugin.Input(0).scratch.size(), static_cast<std::size_t>(PluginBase::kMaxBlockSize));

  // Events with no frames to dispatch them in: the queue stops growing at its bound.
  e->dispatcher(e, effSetBlockSize, 0, 64, nullptr, 0.0f);
  syn::MidiMessage message;
  message.status = 0xB0;
  for (int i = 0; i < 3 * syn::MidiDispatcher::kMaxCapacity; ++i)
    plugin.HandleMidi(message);
  EXPECT_EQ(plugin.midiDispatcher().capacity(), syn::MidiDispatcher::kMaxCapacity);
}
