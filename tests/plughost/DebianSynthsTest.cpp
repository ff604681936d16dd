// The host against VST 2 synths that Debian ships and nobody here wrote: if they load, answer the
// scanner and play audibly through our records, the records have the layout real plug-ins expect.
// Each synth is skipped where its package is not installed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/plughost/Cli.h"
#include "tools/plughost/MidiSequence.h"
#include "tools/plughost/PluginInstance.h"
#include "tools/plughost/Render.h"
#include "tools/plughost/Scan.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__, so
// both are asked.
#define PLUGHOST_TESTS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLUGHOST_TESTS_UNDER_ASAN 1
#endif

#ifdef PLUGHOST_TESTS_UNDER_ASAN
// The Debian synths leave allocations behind when they are closed (ZynAddSubFX, the DPF plug-ins):
// theirs, not the host's. LeakSanitizer can only tell whose they are while the module is mapped, so
// under the sanitizer the tests keep each module loaded once more (see keepMapped).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
  // The pattern matches any leak whose stack passes through a module under this directory, which
  // is where every path in kSynths lies.
  return "leak:/usr/lib/vst/\n";
}
#endif

using namespace plughost;

namespace {

void keepMapped(const char* path)
{
#ifdef PLUGHOST_TESTS_UNDER_ASAN
  static std::set<std::string> kept;
  // insert reports true only for a path not seen before, so each module gets one extra load. The
  // handle is not kept and RTLD_NODELETE rules out unmapping, so the code stays mapped until the
  // process ends.
  if (kept.insert(path).second)
    dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#else
  (void)path;
#endif
}

struct DebianSynth {
  // Serves twice: as the effect name the scan must report and as the test's name suffix, so it
  // must be unique and made of characters GoogleTest allows there.
  const char* name;
  const char* path;
  const char* package;
};

// The order matters: the state test takes entry 0 as amsynth, and the MIDI file test uses the
// first entry that is installed.
const DebianSynth kSynths[] = {
    {"amsynth", "/usr/lib/vst/amsynth_vst.so", "amsynth"},
    {"ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so", "zynaddsubfx-vst"},
    {"Kars", "/usr/lib/vst/Kars-vst.so", "dpf-plugins-vst"},
    {"Nekobi", "/usr/lib/vst/Nekobi-vst.so", "dpf-plugins-vst"},
};

bool installed(const char* path)
{
  if (!std::ifstream(path).good())
    return false;
  // Under the sanitizer this maps the module, so the check has to come before the test loads the
  // plug-in.
  keepMapped(path);
  return true;
}

std::string tempPath(const std::string& name)
{
  return ::testing::TempDir() + "plughost-" + std::to_string(getpid()) + "-" + name;
}

// All three notes start and stop within the one-second render, so it sends six events: three on
// and three off.
static constexpr const char* kChord = "60:0:0.6,64:0.2:0.6,67:0.4:0.5";
static constexpr double kAudibleRms = 1e-3; // -60 dBFS

class DebianSynths : public ::testing::TestWithParam<DebianSynth> {
protected:
  void SetUp() override
  {
    // A skip in SetUp keeps the test body from running, so the bodies load the path without
    // checking again.
    if (!installed(GetParam().path))
      GTEST_SKIP() << GetParam().path << " is not installed (Debian package " << GetParam().package << ")";
  }
};

} // namespace

TEST_P(DebianSynths, ScansAsAnInstrument)
{
  auto plugin = PluginInstance::load(GetParam().path);
  ScanReport r = scanPlugin(*plugin);
  plugin->close();
  EXPECT_EQ(r.magic, kEffectMagic);
  EXPECT_EQ(r.effectName, GetParam().name);
  EXPECT_EQ(r.vstVersion, kVstVersion);
  EXPECT_EQ(r.category, kPlugCategSynth);
  EXPECT_TRUE(r.flags & effFlagsIsSynth);
  EXPECT_TRUE(r.flags & effFlagsCanReplacing);
  EXPECT_EQ(r.numInputs, 0);
  EXPECT_GE(r.numOutputs, 1);
  EXPECT_GT(r.numParams, 0);
  ASSERT_EQ(r.params.size(), static_cast<std::size_t>(r.numParams));
  EXPECT_FALSE(r.params[0].name.empty());
  for (const auto& q : r.canDo)
    if (q.first == "receiveVstMidiEvent") {
      // In VST 2 an answer of 1 means yes, 0 means don't know and -1 means no.
      EXPECT_EQ(q.second, 1);
    }
}

TEST_P(DebianSynths, PlaysOneSecondOfNotesAudibly)
{
  auto plugin = PluginInstance::load(GetParam().path, 44100.0, 256);
  RenderSettings s;
  s.sampleRate = 44100.0;
  s.blockSize = 256;
  s.seconds = 1.0;
  bool finite = true;
  RenderResult r = renderPlugin(*plugin, parseNoteList(kChord), s, [&](const float* l, const float* rr, VstInt32 n) {
    for (VstInt32 i = 0; i < n; ++i)
      finite = finite && std::isfinite(l[i]) && std::isfinite(rr[i]);
  });
  plugin->close();
  // 44100 frames are 172 blocks of 256 plus 68 frames, so the count must not be rounded up to 173
  // blocks, which would be 44288.
  EXPECT_EQ(r.frames, 44100);
  EXPECT_EQ(r.eventsSent, 6);
  EXPECT_TRUE(finite);
  EXPECT_GT(r.rms[0], kAudibleRms);
  EXPECT_GT(r.rms[1], kAudibleRms);
}

INSTANTIATE_TEST_SUITE_P(Debian, DebianSynths, ::testing::ValuesIn(kSynths),
                         [](const ::testing::TestParamInfo<DebianSynth>& info) {
                           // Names each case after its synth instead of its index, as in
                           // Debian/DebianSynths.ScansAsAnInstrument/amsynth.
                           return std::string(info.param.name);
                         });

TEST(DebianSynthState, AmsynthTakesAndGivesItsStateChunk)
{
  const DebianSynth& amsynth = kSynths[0];
  if (!installed(amsynth.path))
    GTEST_SKIP() << amsynth.path << " is not installed";
  RenderSettings s;
  s.seconds = 0.5;
  std::vector<std::uint8_t> saved;
  // The settings hold only a pointer, so the vector must outlive the renders. The second render
  // writes here too, after text has taken its copy of the first chunk.
  s.savedState = &saved;
  auto plugin = PluginInstance::load(amsynth.path);
  RenderResult loud = renderPlugin(*plugin, parseNoteList("60:0:0.4"), s, [](const float*, const float*, VstInt32) {});
  plugin->close();
  // Sound in the first run shows that the later silence comes from the edited chunk and not from a
  // synth that never plays.
  ASSERT_GT(loud.rms[0], kAudibleRms);

  // Its chunk is a text preset: turned down to silence, it must play silence and give the same back.
  std::string text(saved.begin(), saved.end());
  auto at = text.find("master_vol ");
  ASSERT_NE(at, std::string::npos) << text;
  auto end = text.find('\n', at);
  // Replaces the key and its value up to the line end, leaving the newline and the rest of the
  // preset as they were.
  text.replace(at, end - at, "master_vol 0");
  std::vector<std::uint8_t> quiet(text.begin(), text.end());
  s.state = &quiet;
  // A new instance starts without the first run's settings, so the volume can only come from the
  // chunk.
  plugin = PluginInstance::load(amsynth.path);
  RenderResult silent =
      renderPlugin(*plugin, parseNoteList("60:0:0.4"), s, [](const float*, const float*, VstInt32) {});
  plugin->close();
  EXPECT_EQ(silent.peak, 0.0);
  std::string again(saved.begin(), saved.end());
  // The newline in the search text rules out values such as 0.5, which also begin with 0.
  EXPECT_NE(again.find("master_vol 0\n"), std::string::npos) << again;
}

TEST(DebianSynthCommand, RendersAMidiFileToAFloatWav)
{
  const DebianSynth* synth = nullptr;
  for (const auto& s : kSynths)
    if (!synth && installed(s.path))
      synth = &s;
  if (!synth)
    GTEST_SKIP() << "no Debian VST 2 synth is installed";
  // Format 0, 96 ticks per quarter, 240 BPM: a note from 0.25 s to 0.5 s.
  const std::string midi = tempPath("note.mid");
  // The tempo bytes 03 D0 90 are 250000 microseconds per quarter, so the delta of 96 ticks before
  // each note event is 0.25 s. The 19 in the track header counts the bytes that follow it and must
  // change with the events.
  const unsigned char file[] = {'M',  'T', 'h',  'd', 0,   0,  0,    6,  0, 0,    0,    1,    0,    96,
                                'M',  'T', 'r',  'k', 0,   0,  0,    19, 0, 0xFF, 0x51, 3,    0x03, 0xD0,
                                0x90, 96,  0x90, 60,  100, 96, 0x80, 60, 0, 0,    0xFF, 0x2F, 0};
  std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);
  const std::string wav = tempPath("note.wav");
  std::ostringstream out, err;
  int status = runPlughost(
      {"render", synth->path, "--midi", midi, "--out", wav, "--rate", "48000", "--block", "100", "--seconds", "0.75"},
      out, err);
  ASSERT_EQ(status, kExitOk) << err.str();
  EXPECT_EQ(out.str().find("wrote " + wav + ": 0.750 s (36000 frames at 48000 Hz, single precision)"), 0u) << out.str();

  // libsndfile expects the format field to be zero when it opens an ordinary file for reading,
  // hence the zeroed struct.
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.frames, 36000);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * 2);
  EXPECT_EQ(sf_readf_float(f, samples.data(), info.frames), info.frames);
  sf_close(f);
  // Silent until the note starts at 0.25 s, sounding after.
  double before = 0.0, after = 0.0;
  // The samples are interleaved stereo, so 0.25 s at 48000 Hz is 12000 frames or 24000 values. The
  // other 24000 frames go into the second sum, which is why it is divided by 2 * 24000 below.
  for (std::size_t i = 0; i < samples.size(); ++i)
    (i < 2 * 12000 ? before : after) += samples[i] * samples[i];
  EXPECT_EQ(before, 0.0) << synth->name;
  EXPECT_GT(std::sqrt(after / (2 * 24000)), kAudibleRms) << synth->name;
  std::remove(midi.c_str());
  std::remove(wav.c_str());
}
