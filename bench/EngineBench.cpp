// The engine under load: each reference patch with 1, 8 and 16 voices all sounding, at 48 kHz in
// host blocks of 512, rendered in sub-blocks of 1 (the default) and 64, through the plug-in's
// process entry. Counters: the real-time factor (seconds of audio per second of one core) and the
// nanoseconds of one core per voice-sample.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchHost.h"
#include "plugin/TALVOSynth.h"

namespace {

constexpr int kBlock = 512;
constexpr float kRate = 48000.0f;

void renderPatch(benchmark::State& state, const std::string& patch, int voices, int subBlock)
{
  auto chunk = benchhost::readPatchChunk(patch);
  auto* plugin = new TALVOSynth(&benchhost::hostCallback<static_cast<int>(kRate)>);
  plugin->InitialisePresets();
  AEffect* e = plugin->Effect();
  auto dispatch = [e](VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
  };
  dispatch(effOpen, 0, 0, nullptr, 0.0f);
  dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
  dispatch(effSetBlockSize, 0, kBlock, nullptr, 0.0f);
  dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
  if (chunk.empty() || dispatch(effSetChunk, 1, static_cast<VstIntPtr>(chunk.size()), chunk.data(), 0.0f) != 1) {
    state.SkipWithError(("cannot load " + patch).c_str());
    return;
  }
  // What the settings form's commands do: the voice count and the internal buffer size.
  plugin->voiceManager().setVoiceCount(voices);
  plugin->voiceManager().chooseChunkSize(subBlock);

  std::vector<VstMidiEvent> events(static_cast<std::size_t>(voices));
  std::vector<char> listBytes(sizeof(VstEvents) + sizeof(void*) * events.size());
  auto* list = reinterpret_cast<VstEvents*>(listBytes.data());
  VstEvent** slots = list->events;
  list->numEvents = voices;
  for (int v = 0; v < voices; ++v) {
    VstMidiEvent& m = events[static_cast<std::size_t>(v)];
    m.type = kVstMidiType;
    m.byteSize = sizeof(VstMidiEvent);
    m.midiData[0] = static_cast<char>(0x90);
    m.midiData[1] = static_cast<char>(40 + 3 * v);
    m.midiData[2] = 100;
    slots[v] = reinterpret_cast<VstEvent*>(&m);
  }
  dispatch(effProcessEvents, 0, 0, list, 0.0f);

  std::vector<float> inL(kBlock, 0.0f), inR(kBlock, 0.0f), outL(kBlock), outR(kBlock);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  // Past the attacks: every voice sounds from here on.
  for (int b = 0; b < 20; ++b)
    e->processReplacing(e, in, out, kBlock);
  if (static_cast<int>(plugin->voiceManager().activeVoices().size()) != voices) {
    state.SkipWithError("not every voice sounds");
    return;
  }

  for (auto _ : state) {
    e->processReplacing(e, in, out, kBlock);
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  const double samples = kBlock;
  state.counters["rt_factor"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ns_per_voice_sample"] = benchmark::Counter(
      samples * voices * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  dispatch(effClose, 0, 0, nullptr, 0.0f);
}

} // namespace

int main(int argc, char** argv)
{
  for (const char* patch : {"lead", "pad", "fx"})
    for (int subBlock : {1, 64})
      for (int voices : {1, 8, 16}) {
        const std::string name =
            std::string(patch) + "/voices:" + std::to_string(voices) + "/sub_block:" + std::to_string(subBlock);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
          renderPatch(s, patch, voices, subBlock);
        })->Unit(benchmark::kMillisecond);
      }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
