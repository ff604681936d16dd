/*
 * Drives the built plug-in through its VST calls and checks its identity, state chunks, MIDI echo
 * and audio; a few tests call PluginBase and StateChunk directly instead. The audio tests mostly
 * follow one path: start an instance, load a circuit that copies input to output, hold a key, then
 * compare the output buffers with the input. That makes wrong routing, stale scratch data or a
 * lost note visible as plain numbers. State tests rely on the program chunk layout: 8 header
 * bytes, a 4-byte little-endian length, then JSON text from byte 12.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugin/PluginBase.h"
#include "plugin/StateChunk.h"
#include "tests/plugin/ChunkBytes.h"
#include "tests/plugin/PluginHost.h"

using namespace plugtest;

using nlohmann::json;

namespace {

/// Takes the display away from the plug-ins built while it lives.
class NoDisplayHere {
public:
  NoDisplayHere()
  {
    // The value is copied before unsetenv, because the pointer from getenv may not survive a
    // change to the environment.
    if (const char* display = std::getenv("DISPLAY"))
      m_saved = display;
    unsetenv("DISPLAY");
  }
  ~NoDisplayHere()
  {
    // A variable that was missing or empty at the start stays unset.
    if (!m_saved.empty())
      setenv("DISPLAY", m_saved.c_str(), 1);
  }

private:
  std::string m_saved;
};

json chunkDocument(Instance& plugin)
{
  const auto chunk = plugin.getChunk(false);
  // Skips the 8 header bytes and the 4-byte length in front of the JSON text.
  return json::parse(std::string(chunk.begin() + 12, chunk.end()));
}

} // namespace

// Run with and without a display: the settings behave alike in both.
TEST(Plugin, SettingsAreSavedCheckedAndRestoredInAFreshInstance)
{
  HostState host;
  Instance plugin(host);
  json doc = chunkDocument(plugin);
  EXPECT_EQ(doc["gui"]["settings"],
            (json{{"grid_spacing", 15}, {"max_voices", 8}, {"window_height", 700}, {"window_width", 1000}}));

  struct Case {
    json settings;
    bool loads;
    int32_t voices;
  };
  // The cases share one instance, so the expected voices carry over from case to case. 4.7 is cut
  // to 4; the text "8" is refused and leaves 4; null loads but changes nothing; an array is
  // refused; 20 is limited to 16, and the unknown key beside it does no harm.
  for (const Case& c : std::vector<Case>{{{{"max_voices", 4.7}}, true, 4},
                                         {{{"max_voices", "8"}}, false, 4},
                                         {{{"max_voices", nullptr}}, true, 4},
                                         {json::array(), false, 4},
                                         {{{"max_voices", 20}, {"unknown", "x"}}, true, 16}}) {
    SCOPED_TRACE(c.settings.dump());
    const json before = chunkDocument(plugin);
    json loaded = before;
    // Replaces the whole settings object, so the accepted cases also show that a state may leave
    // out the other settings.
    loaded["gui"]["settings"] = c.settings;
    EXPECT_EQ(plugin.setChunk(false, programChunk(loaded.dump())), c.loads);
    const json after = chunkDocument(plugin);
    EXPECT_EQ(after["gui"]["settings"]["max_voices"], c.voices);
    if (!c.loads) {
      EXPECT_EQ(after, before) << "a refused state changes nothing";
    }
  }

  // The saved settings come back in a fresh instance.
  json saved = chunkDocument(plugin);
  // Differs from the default in each of the four settings, so a value that was not restored cannot
  // pass by chance.
  saved["gui"]["settings"] = {{"grid_spacing", 20}, {"max_voices", 3}, {"window_height", 720}, {"window_width", 1100}};
  saved["gui"]["circuit"]["grid_spacing"] = 20;
  ASSERT_TRUE(plugin.setChunk(false, programChunk(saved.dump())));
  HostState freshHost;
  Instance fresh(freshHost);
  // Loads what the first instance wrote, not the edited document, so both saving and loading are
  // covered.
  ASSERT_TRUE(fresh.setChunk(false, plugin.getChunk(false)));
  EXPECT_EQ(chunkDocument(fresh)["gui"]["settings"], saved["gui"]["settings"]);
}

namespace {

// Reads four bytes, lowest first: 05 00 00 00 gives 5 and FF FF FF FF gives -1. The top byte is
// made unsigned before the shift, since a value of 0x80 or more would not fit a signed int there.
// The caller makes sure that at + 3 is inside the vector.
int32_t int32At(const std::vector<uint8_t>& b, std::size_t at)
{
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

/// The document of a state whose circuit passes its inputs to its outputs while a key is held.
std::string passThroughState(Instance& plugin)
{
  const auto chunk = plugin.getChunk(false);
  json doc = json::parse(std::string(chunk.begin() + 12, chunk.end()));
  // Each end is a pair of unit and port. Unit 0 supplies the plug-in's inputs and unit 1 takes its
  // outputs, so port 0 carries left to left and port 1 right to right. Any connections already in
  // the state are replaced.
  doc["synth"]["circuit"]["connections"] =
      json::array({{{"from", {0, 0}}, {"to", {1, 0}}}, {{"from", {0, 1}}, {"to", {1, 1}}}});
  return doc.dump();
}

// Stereo input and output of exactly the given length, with the pointer arrays the process calls
// expect. The vectors are declared before in and out because the pointers are taken from them
// during construction. Pass it by reference: the pointers of a copy would still lead to the
// original's samples.
struct Buffers {
  explicit Buffers(int frames)
      : inL(frames), inR(frames), outL(frames), outR(frames), in{inL.data(), inR.data()}, out{outL.data(), outR.data()}
  {
  }
  std::vector<float> inL, inR, outL, outR;
  float* in[2];
  float* out[2];
};

} // namespace

TEST(Plugin, ModuleExportsBothEntryPoints)
{
  Module& m = Module::instance();
  ASSERT_NE(m.handle, nullptr) << dlerror();
  ASSERT_NE(m.vstPluginMain, nullptr);
  ASSERT_NE(m.main, nullptr);
  // This is the mangled name of the TALVOSynth constructor that takes the host callback, which
  // must stay hidden inside the module. If the constructor's signature changes, the name has to
  // change with it, or the lookup finds nothing for the wrong reason.
  EXPECT_EQ(dlsym(m.handle, "_ZN10TALVOSynthC1EPFlP7AEffectiilPvfE"), nullptr);
}

TEST(Plugin, IdentityAndDispatcherAnswers)
{
  // Both exported names must give the same plug-in, so the full list of checks runs once for each.
  for (bool viaMain : {false, true}) {
    HostState host;
    Instance plugin(host, viaMain);
    AEffect* e = plugin.effect;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->uniqueID, vstFourCharCode("Ipef"));
    EXPECT_EQ(e->version, 10000);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 0);
    // With a display the plug-in has an editor and says so; without one it plays all the same.
    const bool hasEditor = (e->flags & effFlagsHasEditor) != 0;
    // The editor bit depends on the display, so it is masked out and the remaining flags are
    // compared as a whole.
    EXPECT_EQ(e->flags & ~effFlagsHasEditor, 0x1138);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);

    char text[256];
    struct Case {
      VstInt32 opcode;
      const char* text;
    };
    for (auto c : std::vector<Case>{
             {effGetEffectName, "TALVOProject"}, {effGetVendorString, "Merrow"}, {effGetProductString, ""}}) {
      // Filling the buffer with 'x' exposes a missing terminator, above all for the empty product
      // string, which a zeroed buffer would let through.
      std::memset(text, 'x', sizeof(text));
      EXPECT_EQ(plugin.dispatch(c.opcode, 0, 0, text), 1);
      EXPECT_STREQ(text, c.text);
      // Without a buffer the text queries must answer 0 and write nothing.
      EXPECT_EQ(plugin.dispatch(c.opcode, 0, 0, nullptr), 0);
    }
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 10000);
    EXPECT_EQ(plugin.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(plugin.dispatch(effGetPlugCategory), 2);
    EXPECT_EQ(plugin.dispatch(effIdentify), vstFourCharCode("NvEf"));
    EXPECT_EQ(plugin.dispatch(effCanBeAutomated), 1);
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, 7, 123, text, 4.0f), 0xBEEF);
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, 7, 0, nullptr), 0);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 0, 0, text), 1);
    EXPECT_STREQ(text, "Empty");
    // There is one program, so index 1 is out of range. The call must also clear the text, which
    // still holds "Empty" from the query before.
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 1, 0, text), 0);
    EXPECT_STREQ(text, "");
    // The editor calls agree with the flag: a rectangle of the editor's size, or no editor at all.
    ERect* rect = nullptr;
    EXPECT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), hasEditor ? 1 : 0);
    if (hasEditor) {
      ASSERT_NE(rect, nullptr);
      EXPECT_EQ(rect->right - rect->left, 1000);
      EXPECT_EQ(rect->bottom - rect->top, 700);
    } else {
      EXPECT_EQ(rect, nullptr);
      EXPECT_EQ(plugin.dispatch(effEditOpen, 0, 0, nullptr), 0);
    }
    // Closing answers by the flag even though no editor was opened here.
    EXPECT_EQ(plugin.dispatch(effEditClose), hasEditor ? 1 : 0);
    EXPECT_EQ(plugin.dispatch(1234), 0);
  }
}

TEST(Plugin, CapabilityAnswers)
{
  HostState host;
  Instance plugin(host);
  struct Case {
    const char* question;
    VstIntPtr answer;
  };
  // Questions must match in full: "receiveVstMidiEvents" differs from a supported one by a single
  // letter and gets 0. The answer 0xBEEF0000 is the positive number 3203334144 in a 64-bit
  // VstIntPtr; passing it through a signed 32-bit int would turn it negative and fail the
  // comparison.
  for (auto c : std::vector<Case>{{"receiveVstTimeInfo", 1},
                                  {"sendVstEvents", 1},
                                  {"sendVstMidiEvent", 1},
                                  {"receiveVstEvents", 1},
                                  {"receiveVstMidiEvent", 1},
                                  {"hasCockosExtensions", 0xBEEF0000},
                                  {"hasCockosViewAsConfig", 0xBEEF0000},
                                  {"receiveVstMidiEvents", 0},
                                  {"bypass", 0},
                                  {"", 0}})
    EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, const_cast<char*>(c.question)), c.answer) << c.question;
  EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST(Plugin, PinPropertiesAndSpeakerArrangements)
{
  HostState host;
  Instance plugin(host);
  struct Case {
    VstInt32 opcode;
    int index;
    VstIntPtr answer;
    int flags;
    const char* label;
  };
  // The last two cases lie just past either end of the valid indexes 0 and 1. Both must answer 0
  // and leave the pin as it was.
  for (auto c : std::vector<Case>{{effGetInputProperties, 0, 1, 3, "Input 1"},
                                  {effGetInputProperties, 1, 1, 1, "Input 2"},
                                  {effGetOutputProperties, 0, 1, 3, "Output 1"},
                                  {effGetOutputProperties, 1, 1, 1, "Output 2"},
                                  {effGetOutputProperties, 2, 0, 0, ""},
                                  {effGetInputProperties, -1, 0, 0, ""}}) {
    // Zeroed for each case, so a refused index cannot pass or fail on what the case before it
    // wrote.
    VstPinProperties pin{};
    EXPECT_EQ(plugin.dispatch(c.opcode, c.index, 0, &pin), c.answer);
    EXPECT_EQ(pin.flags, c.flags);
    EXPECT_STREQ(pin.label, c.label);
  }
  VstSpeakerArrangement* in = nullptr;
  VstSpeakerArrangement* out = nullptr;
  // The plug-in hands out two pointers here: value carries the address of the input pointer and
  // ptr the address of the output one.
  EXPECT_EQ(plugin.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(in->type, kSpeakerArrStereo);
  EXPECT_EQ(in->numChannels, 2);
  EXPECT_EQ(out->numChannels, 2);
}

TEST(Plugin, OpenIdentifiesTheHostOnce)
{
  HostState host;
  Instance plugin(host);
  plugin.dispatch(effOpen);
  plugin.dispatch(effOpen);
  // The second effOpen must not ask for the product again.
  EXPECT_EQ(host.productQueries, 1);
}

TEST(Plugin, HostIdsAndVersions)
{
  struct Case {
    const char* product;
    int32_t id;
  };
  // An empty product and an unknown one both give 0, so 0 stands for a host that was not
  // identified.
  for (auto c : std::vector<Case>{{"REAPER", 1},
                                  {"Steinberg Nuendo Cubase", 3},
                                  {"Ableton Live", 9},
                                  {"", 0},
                                  {"Ardour", 28},
                                  {"Unknown DAW", 0},
                                  {"FL Fruity", 7},
                                  {"standalone", 24}})
    EXPECT_EQ(PluginBase::HostIdFromProduct(c.product), c.id) << c.product;
  // Turns the packed form 5.2.3, with the major number above bit 16 and the minor above bit 8,
  // into decimal digits: 5 * 10000 + 2 * 100 + 3 = 50203.
  EXPECT_EQ(PluginBase::VersionDecimal((5 << 16) + (2 << 8) + 3), 50203);
}

TEST(Plugin, SilentCircuitRendersZerosInEveryEntry)
{
  HostState host;
  Instance plugin(host);
  plugin.start(44100.0f, 64);
  Buffers b(64);
  // Nonzero input and an output prefilled with 7 tell real silence apart from input leaking
  // through and from a buffer that was never written.
  std::fill(b.inL.begin(), b.inL.end(), 0.5f);
  std::fill(b.outL.begin(), b.outL.end(), 7.0f);
  plugin.effect->processReplacing(plugin.effect, b.in, b.out, 64);
  EXPECT_EQ(b.outL, std::vector<float>(64, 0.0f));
  EXPECT_GE(host.wantMidiCalls, 1);
}

TEST(Plugin, VoicesPlayTheirInputsWhileKeysAreHeld)
{
  HostState host;
  Instance plugin(host);
  plugin.start(48000.0f, 32);
  ASSERT_TRUE(plugin.setChunk(false, programChunk(passThroughState(plugin))));

  Buffers b(32);
  for (int i = 0; i < 32; ++i) {
    // The values 0, 0.25, 0.5 and 0.75 are exact in binary, as are their sums below, so the
    // comparisons need no tolerance.
    b.inL[static_cast<std::size_t>(i)] = 0.25f * (i % 4);
    b.inR[static_cast<std::size_t>(i)] = -0.5f;
  }
  // A note at offset 20 sounds from the first sample of its block.
  plugin.sendMidi({{0x90, 60, 100}}, {20});
  plugin.effect->processReplacing(plugin.effect, b.in, b.out, 32);
  EXPECT_EQ(b.outL, b.inL);
  EXPECT_EQ(b.outR, b.inR);

  // Two voices sum; the accumulating entry adds to what the host buffers hold.
  plugin.sendMidi({{0x90, 64, 100}});
  std::fill(b.outL.begin(), b.outL.end(), 1.0f);
  plugin.effect->process(plugin.effect, b.in, b.out, 32);
  // Keys 60 and 64 are both held, so the input arrives twice on top of the 1 already in the
  // buffer: an input of 0.75 gives 2.5.
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(b.outL[static_cast<std::size_t>(i)], 1.0f + 2 * b.inL[static_cast<std::size_t>(i)]);

  // The double entry uses the host's buffers directly.
  std::vector<double> dl(32, 0.125), dr(32, 0.0), ol(32, 9.0), orr(32, 9.0);
  double* din[2] = {dl.data(), dr.data()};
  double* dout[2] = {ol.data(), orr.data()};
  plugin.effect->processDoubleReplacing(plugin.effect, din, dout, 32);
  // Two voices of 0.125 give 0.25, and nothing of the prefilled 9 may remain.
  EXPECT_EQ(ol, std::vector<double>(32, 0.25));

  // Releasing both keys silences the voices.
  plugin.sendMidi({{0x80, 60, 0}, {0x90, 64, 0}});
  // The two releases use both MIDI forms: status 0x80, and status 0x90 with velocity 0, which also
  // means note off.
  plugin.effect->processReplacing(plugin.effect, b.in, b.out, 32);
  EXPECT_EQ(b.outL, std::vector<float>(32, 0.0f));
}

TEST(Plugin, EveryMidiEventIsEchoedOnce)
{
  HostState host;
  Instance plugin(host);
  plugin.start();
  plugin.sendMidi({{0x90, 60, 100}, {0xC0, 5, 0}, {0xD0, 40, 0}, {0xB0, 1, 64}}, {17, 0, 3, 4});
  // No audio call has been made yet, so the echo has to happen while the events are being
  // delivered.
  ASSERT_EQ(host.echoedMidi.size(), 4u);
  EXPECT_EQ(host.echoedMidi[0], (std::vector<uint8_t>{0x90, 60, 100, 17}));
  // The last byte of a record is the frame offset, here 0. The events come back in the order they
  // were sent, not sorted by offset: the first one has offset 17.
  EXPECT_EQ(host.echoedMidi[1], (std::vector<uint8_t>{0xC0, 5, 0, 0}));
}

TEST(Plugin, BlockSizeChangesAndOversizedCalls)
{
  HostState host;
  Instance plugin(host);
  plugin.start(44100.0f, 64);
  ASSERT_TRUE(plugin.setChunk(false, programChunk(passThroughState(plugin))));
  plugin.sendMidi({{0x90, 60, 100}});
  // The key pressed above is never sent again, so the voice has to survive each change of block
  // size and sample rate. The sizes go down as well as up, to catch buffers that are resized in
  // one direction only.
  for (int block : {16, 100, 1, 512}) {
    plugin.dispatch(effSetBlockSize, 0, block);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    // A host that breaks the contract and passes more frames than the block size still gets
    // every frame rendered, without any buffer overrun.
    for (int frames : {block, block / 2 + 1, 3 * block + 5}) {
      // Block 16 is tried with 16, 9 and 53 frames, block 1 with 1, 1 and 8. The buffers hold
      // exactly that many, so a write of whole blocks would run past their end.
      Buffers b(frames);
      std::fill(b.inL.begin(), b.inL.end(), 0.75f);
      plugin.effect->processReplacing(plugin.effect, b.in, b.out, frames);
      EXPECT_EQ(b.outL, std::vector<float>(static_cast<std::size_t>(frames), 0.75f)) << block << " " << frames;
    }
  }
  Buffers none(4);
  plugin.effect->processReplacing(plugin.effect, none.in, none.out, 0);
}

TEST(Plugin, ProgramChunkFormatAndRoundTrip)
{
  HostState host;
  Instance plugin(host);
  const auto chunk = plugin.getChunk(false);
  ASSERT_GT(chunk.size(), 12u);
  // These are two little-endian integers, 0x70666674 and 0x10000, the same pair that opens a bank
  // chunk.
  EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 8),
            (std::vector<uint8_t>{0x74, 0x66, 0x66, 0x70, 0x00, 0x00, 0x01, 0x00}));
  const int32_t n = int32At(chunk, 8);
  // The length counts the JSON text alone, without the 12 bytes in front of it.
  ASSERT_EQ(static_cast<std::size_t>(n), chunk.size() - 12);
  const std::string text(chunk.begin() + 12, chunk.end());
  // A rfind limited to position 0 tests whether the text starts with this key.
  EXPECT_EQ(text.rfind("{\"gui\":", 0), 0u);
  const json doc = json::parse(text);
  EXPECT_EQ(doc["synth"]["circuit"]["name"], "main");
  EXPECT_EQ(doc["gui"]["settings"],
            (json{{"grid_spacing", 15}, {"max_voices", 8}, {"window_height", 700}, {"window_width", 1000}}));
  // Parsing and dumping again must give the same text, so the plug-in writes compact JSON with the
  // keys in the library's order. The byte comparisons between chunks in these tests depend on such
  // stable text.
  EXPECT_EQ(text, doc.dump());

  ASSERT_TRUE(plugin.setChunk(false, chunk));
  // Loading a state and saving it again must not change a single byte.
  EXPECT_EQ(plugin.getChunk(false), chunk);

  // A state without header loads as a program, also through the bank index.
  EXPECT_TRUE(plugin.setChunk(true, programChunk(text, false)));
  EXPECT_EQ(plugin.getChunk(false), chunk);
}

TEST(Plugin, EditorStateSurvivesARoundTripWithoutAnEditor)
{
  // No display: the plug-in has no editor (the canvas keeps only units the circuit holds).
  const NoDisplayHere noDisplay;
  // Declared after noDisplay, so the instance is closed before the display variable comes back.
  HostState host;
  Instance plugin(host);
  const auto chunk = plugin.getChunk(false);
  json doc = json::parse(std::string(chunk.begin() + 12, chunk.end()));
  // Describes a unit 2 that the circuit under synth was never given. Without a canvas to drop it,
  // the entry must come back as it went in.
  doc["gui"]["circuit"] = {
      {"grid_spacing", 20}, {"units", {{"2", {{"x", 3}, {"y", 4}, {"name", "osc"}}}}}, {"wires", nullptr}};
  doc["gui"]["theme"] = {{"window", {{"header", {{"height", 30}}}}}};
  doc["gui"]["settings"]["max_voices"] = 4;
  ASSERT_TRUE(plugin.setChunk(false, programChunk(doc.dump())));
  const auto saved = plugin.getChunk(false);
  const json back = json::parse(std::string(saved.begin() + 12, saved.end()));
  // Compares parsed JSON, so the order of keys in the text does not matter here.
  EXPECT_EQ(back["gui"]["circuit"], doc["gui"]["circuit"]);
  EXPECT_EQ(back["gui"]["theme"], doc["gui"]["theme"]);
  EXPECT_EQ(back["gui"]["settings"]["max_voices"], 4);
}

TEST(Plugin, BankChunkFormatAndRoundTrip)
{
  HostState host;
  Instance plugin(host);
  const auto bank = plugin.getChunk(true);
  const auto program = plugin.getChunk(false);
  ASSERT_GT(bank.size(), 18u);
  EXPECT_EQ(int32At(bank, 0), 0x70666674);
  EXPECT_EQ(int32At(bank, 4), 0x10000);
  // After the 8 header bytes a bank stores the program name: its length 5 at byte 8, the letters
  // at bytes 12 to 16 and one more byte of value 1 at 17.
  EXPECT_EQ(int32At(bank, 8), 5);
  EXPECT_EQ(std::string(bank.begin() + 12, bank.begin() + 17), "Empty");
  EXPECT_EQ(bank[17], 1);
  // From byte 18 on, a bank repeats the program chunk from byte 8 on, that is the length and the
  // JSON without a second header.
  EXPECT_EQ(std::vector<uint8_t>(bank.begin() + 18, bank.end()),
            std::vector<uint8_t>(program.begin() + 8, program.end()));

  ASSERT_TRUE(plugin.setChunk(true, bank));
  EXPECT_EQ(plugin.getChunk(true), bank);

  // A newer bank version still reads as a bank; a nameless preset becomes "".
  auto renamed = std::vector<uint8_t>(bank.begin(), bank.begin() + 8);
  // Bytes 4 to 7 hold the version, lowest first, so changing byte 6 from 1 to 2 turns 0x10000 into
  // 0x20000.
  renamed[6] = 0x02;
  appendInt32(renamed, 0);
  // The new length 0 replaces the old length and the five letters; copying resumes at byte 17,
  // right after the name.
  renamed.insert(renamed.end(), bank.begin() + 17, bank.end());
  ASSERT_TRUE(plugin.setChunk(true, renamed));
  char name[64];
  plugin.dispatch(effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "");
}

TEST(Plugin, RefusedChunksKeepTheStateAndTheSound)
{
  HostState host;
  Instance plugin(host);
  plugin.start(44100.0f, 16);
  ASSERT_TRUE(plugin.setChunk(false, programChunk(passThroughState(plugin))));
  const auto before = plugin.getChunk(false);
  const auto bankBefore = plugin.getChunk(true);

  // The entries fail at different depths: no data, a header cut short, a length of 0x7FFFFFFF with
  // nothing behind it, text that is not JSON, JSON that is not an object, and documents without a
  // usable circuit.
  std::vector<std::vector<uint8_t>> bad{
      {},
      {0x74, 0x66, 0x66, 0x70},
      {0x74, 0x66, 0x66, 0x70, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F},
      programChunk("not json"),
      programChunk("[1,2]"),
      programChunk(R"({"gui":null})"),
      programChunk(R"({"synth":{"circuit":{"class_id":1,"name":"x","parameters":null}}})"),
      programChunk(R"({"synth":{"circuit":{"class_id":14058363853530558993,"name":"x","parameters":null}}})"),
      programChunk(R"({"synth":{}})"),
  };
  // Adds prefixes of a valid chunk, starting with a single byte and growing by a seventh of its
  // size. The early ones end in the header or soon after, the later ones inside the JSON.
  for (std::size_t cut = 1; cut < before.size(); cut += before.size() / 7)
    bad.emplace_back(before.begin(), before.begin() + static_cast<long>(cut));
  for (const auto& chunk : bad) {
    EXPECT_FALSE(plugin.setChunk(false, chunk)) << chunk.size();
    // Checked after each chunk, so a half-applied load is reported next to the input that caused
    // it.
    EXPECT_EQ(plugin.getChunk(false), before);
  }
  // A negative size must be refused before the pointer is used, and a null pointer even when the
  // size looks valid.
  EXPECT_EQ(plugin.dispatch(effSetChunk, 1, -5, const_cast<uint8_t*>(before.data())), 0);
  EXPECT_EQ(plugin.dispatch(effSetChunk, 1, 10, nullptr), 0);
  EXPECT_EQ(plugin.getChunk(true), bankBefore);

  plugin.sendMidi({{0x90, 60, 100}});
  Buffers b(16);
  std::fill(b.inL.begin(), b.inL.end(), 0.5f);
  plugin.effect->processReplacing(plugin.effect, b.in, b.out, 16);
  // The saved text could be intact while the engine had lost its circuit, so a new note must still
  // carry the input through.
  EXPECT_EQ(b.outL, std::vector<float>(16, 0.5f));
}

TEST(Plugin, TwoInstancesLiveAndCloseIndependently)
{
  HostState host;
  // Held by pointer so that the two lifetimes can end in any order.
  auto a = std::make_unique<Instance>(host);
  auto b = std::make_unique<Instance>(host);
  a->start();
  b->start();
  ASSERT_TRUE(a->setChunk(false, programChunk(passThroughState(*a))));
  // Closed while b is still running: anything the two shared and a released would fail in the
  // calls to b that follow.
  a->close();
  Buffers buf(256);
  b->sendMidi({{0x90, 60, 100}});
  std::fill(buf.inL.begin(), buf.inL.end(), 0.5f);
  b->effect->processReplacing(b->effect, buf.in, buf.out, 256);
  // Only a was given the pass-through circuit, so 0.5 at this output would mean that the load had
  // reached b as well.
  EXPECT_EQ(buf.outL, std::vector<float>(256, 0.0f)) << "the second instance keeps its own empty circuit";
  b->close();
}

TEST(StateChunk, GrowsInPagesAndShrinksBelowHalf)
{
  StateChunk chunk;
  chunk.resize(5000);
  EXPECT_EQ(chunk.allocated(), 8096);
  const uint8_t* storage = chunk.data();
  chunk.resize(8096);
  // 8096 is exactly what the first resize allocated, so the storage must neither move nor grow.
  EXPECT_EQ(chunk.data(), storage);
  EXPECT_EQ(chunk.allocated(), 8096);
  chunk.resize(0);
  EXPECT_EQ(chunk.allocated(), 0);
  StateChunk text(128);
  text.resize(11);
  // With a page size of 128, a length of 11 allocates 139 bytes.
  EXPECT_EQ(text.allocated(), 11 + 128);

  StateChunk s;
  s.putString("abc");
  s.putInt32(-1);
  std::string out;
  // The string takes 4 length bytes and 3 letters, so the next position is 7. The -1 fills bytes 7
  // to 10, which makes 11 bytes in total.
  EXPECT_EQ(s.getString(0, out), 7);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(s.getString(7, out), -1); // a negative length
  // Only bytes 9 and 10 are left, too few for a 4-byte length. The next call covers a position
  // before the start.
  EXPECT_EQ(s.getString(9, out), -1);
  EXPECT_EQ(s.getString(-3, out), -1);
  int32_t position = 0;
  // The chunk starts with the length 3 instead of a header, so the answer is 0 and the position
  // stays where it was, which lets a caller read on from the same place.
  EXPECT_EQ(ReadChunkHeader(s, position), 0);
  EXPECT_EQ(position, 0);
}

TEST(Plugin, AliasedBuffersStillFeedTheVoices)
{
  HostState host;
  Instance plugin(host);
  plugin.start(44100.0f, 32);
  ASSERT_TRUE(plugin.setChunk(false, programChunk(passThroughState(plugin))));
  plugin.sendMidi({{0x90, 60, 100}});
  std::vector<double> left(32, 0.5), right(32, -0.25);
  double* io[2] = {left.data(), right.data()};
  // Input and output are the same memory. If the outputs were cleared before the inputs had been
  // read, the voices would see zeros.
  plugin.effect->processDoubleReplacing(plugin.effect, io, io, 32);
  EXPECT_EQ(left, std::vector<double>(32, 0.5));
  EXPECT_EQ(right, std::vector<double>(32, -0.25));

  std::vector<float> fl(32, 0.5f), fr(32, 0.0f);
  float* fio[2] = {fl.data(), fr.data()};
  // The float entry gets its own aliased pair, since the double entry may take another route to
  // the host's buffers.
  plugin.effect->processReplacing(plugin.effect, fio, fio, 32);
  EXPECT_EQ(fl, std::vector<float>(32, 0.5f));
}

TEST(Plugin, SelectingTheCurrentProgramAfterALoadKeepsTheLoadedState)
{
  HostState host;
  Instance plugin(host);
  plugin.start();
  ASSERT_TRUE(plugin.setChunk(false, programChunk(passThroughState(plugin))));
  const auto loaded = plugin.getChunk(false);
  // Hosts may select the current program right after a load, and that must not put the program's
  // initial state back over the loaded one.
  plugin.dispatch(effSetProgram, 0, 0);
  EXPECT_EQ(plugin.getChunk(false), loaded);
  plugin.dispatch(effSetProgram, 0, 5); // no such program
  EXPECT_EQ(plugin.getChunk(false), loaded);
  EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
}

TEST(Plugin, AnyBlockSizeAndProcessingBeforeResume)
{
  HostState host;
  Instance plugin(host);
  // Processing before the host resumes the plug-in: the defaults hold (1024 frames).
  {
    Buffers b(1024);
    // start() has not been called yet, so the plug-in has no sample rate or block size from the
    // host at this point.
    plugin.effect->processReplacing(plugin.effect, b.in, b.out, 1024);
    EXPECT_EQ(b.outL, std::vector<float>(1024, 0.0f));
  }
  plugin.start(44100.0f, 64);
  ASSERT_TRUE(plugin.setChunk(false, programChunk(passThroughState(plugin))));
  plugin.sendMidi({{0x90, 60, 100}});
  // The range runs from a single frame to four times the default 1024, with odd sizes that are no
  // multiple of a power of two.
  for (int block : {1, 63, 157, 512, 4096}) {
    // Follows the host's usual order: suspend, change the block size, resume.
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effSetBlockSize, 0, block);
    plugin.dispatch(effMainsChanged, 0, 1);
    Buffers b(block);
    for (int i = 0; i < block; ++i)
      b.inL[static_cast<std::size_t>(i)] = (i % 2) ? 1e-40f : 0.5f; // subnormal input must not survive to the output
    plugin.effect->processReplacing(plugin.effect, b.in, b.out, block);
    plugin.effect->processReplacing(plugin.effect, b.in, b.out, 0);
    // The input 1e-40 lies below the smallest normal float, about 1.2e-38. The loop rejects
    // subnormal, infinite and NaN output but does not ask for a certain level, so it says nothing
    // about whether the note still sounds.
    for (float v : b.outL)
      ASSERT_TRUE(std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL) << block;
  }
}

TEST(Plugin, AMonoArrangementConsumesOneHostPointerAndSilencesInputTwo)
{
  HostState host;
  Instance plugin(host);
  plugin.start(44100.0f, 16);
  ASSERT_TRUE(plugin.setChunk(false, programChunk(passThroughState(plugin))));
  plugin.sendMidi({{0x90, 60, 100}});
  // A stereo block first, so that input 2's scratch has held real input.
  Buffers stereo(16);
  std::fill(stereo.inL.begin(), stereo.inL.end(), 0.25f);
  std::fill(stereo.inR.begin(), stereo.inR.end(), 0.5f);
  plugin.effect->processReplacing(plugin.effect, stereo.in, stereo.out, 16);
  ASSERT_EQ(stereo.outR, std::vector<float>(16, 0.5f));

  VstSpeakerArrangement mono{};
  mono.type = kSpeakerArrMono;
  mono.numChannels = 1;
  VstSpeakerArrangement stereoOut{};
  stereoOut.type = kSpeakerArrStereo;
  stereoOut.numChannels = 2;
  // The input arrangement travels in value and the output arrangement in ptr.
  EXPECT_EQ(plugin.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&mono), &stereoOut), 1);
  // Exactly one input pointer, on the heap so that reading a second one is caught.
  auto inputs = std::make_unique<float*[]>(1);
  std::vector<float> only(16, 0.75f), outL(16), outR(16);
  inputs[0] = only.data();
  float* outputs[2] = {outL.data(), outR.data()};
  plugin.effect->processReplacing(plugin.effect, inputs.get(), outputs, 16);
  EXPECT_EQ(outL, std::vector<float>(16, 0.75f));
  // The circuit still reads input 2, so a 0.5 here would be what the stereo block left in its
  // scratch.
  EXPECT_EQ(outR, std::vector<float>(16, 0.0f));
  std::vector<double> dIn(16, 0.125), dL(16), dR(16);
  auto dInputs = std::make_unique<double*[]>(1);
  dInputs[0] = dIn.data();
  double* dOutputs[2] = {dL.data(), dR.data()};
  // The double entry must also stop after the single input pointer, so it is given its own
  // one-element array.
  plugin.effect->processDoubleReplacing(plugin.effect, dInputs.get(), dOutputs, 16);
  EXPECT_EQ(dL, std::vector<double>(16, 0.125));
  EXPECT_EQ(dR, std::vector<double>(16, 0.0));
}

TEST(Plugin, HostsAnsweringOddVendorVersionsAreIdentified)
{
  // Negative numbers must not be shifted, huge ones must not overflow the packing (UBSan checks
  // this build).
  for (const VstIntPtr version : {VstIntPtr(-50203), std::numeric_limits<VstIntPtr>::max(),
                                  std::numeric_limits<VstIntPtr>::min(), VstIntPtr(327679999)}) {
    // In the decimal form of 50203 for 5.2.3, the value 327679999 reads as 32767.99.99, and 32767
    // is the largest major number that fits above bit 16 of a signed 32-bit integer.
    HostState host;
    host.vendorVersion = version;
    Instance plugin(host);
    plugin.dispatch(effOpen);
    // An odd version must not stop the identification before the product has been asked for.
    EXPECT_EQ(host.productQueries, 1) << version;
  }
}

TEST(Plugin, OutputsThatNoConnectedChannelFillsAreSilenced)
{
  // The host still passes one buffer per reported output after an arrangement with fewer output
  // channels: what it left there must not be played.
  for (const VstInt32 channels : {0, 1, -3}) {
    HostState host;
    Instance plugin(host);
    plugin.start(44100.0f, 16);
    ASSERT_TRUE(plugin.setChunk(false, programChunk(passThroughState(plugin))));
    plugin.sendMidi({{0x90, 60, 100}});
    VstSpeakerArrangement stereoIn{};
    stereoIn.type = kSpeakerArrStereo;
    stereoIn.numChannels = 2;
    VstSpeakerArrangement fewer{};
    fewer.numChannels = channels;
    EXPECT_EQ(plugin.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&stereoIn), &fewer), 1);
    // The reported count stays at 2 whatever the arrangement says, which is why the host keeps
    // passing two buffers.
    ASSERT_EQ(plugin.effect->numOutputs, 2);
    // A negative channel count is expected to act like 0.
    const std::size_t connected = static_cast<std::size_t>(std::max(channels, 0));

    Buffers b(16);
    std::fill(b.inL.begin(), b.inL.end(), 0.25f);
    std::fill(b.inR.begin(), b.inR.end(), 0.5f);
    // The 9 stands for whatever the host left in its buffers; any of it in the result would be
    // heard.
    std::fill(b.outL.begin(), b.outL.end(), 9.0f);
    std::fill(b.outR.begin(), b.outR.end(), 9.0f);
    plugin.effect->processReplacing(plugin.effect, b.in, b.out, 16);
    EXPECT_EQ(b.outR, std::vector<float>(16, 0.0f)) << channels;
    // With one channel the left input 0.25 still comes through; with 0 or -3 the left output is
    // silent too.
    EXPECT_EQ(b.outL, std::vector<float>(16, connected == 1 ? 0.25f : 0.0f)) << channels;

    std::vector<double> dInL(16, 0.25), dInR(16, 0.5), dL(16, 9.0), dR(16, 9.0);
    double* dIn[2] = {dInL.data(), dInR.data()};
    double* dOut[2] = {dL.data(), dR.data()};
    plugin.effect->processDoubleReplacing(plugin.effect, dIn, dOut, 16);
    EXPECT_EQ(dR, std::vector<double>(16, 0.0)) << channels;
    EXPECT_EQ(dL, std::vector<double>(16, connected == 1 ? 0.25 : 0.0)) << channels;

    // The accumulating entry adds nothing where no channel is connected.
    std::fill(b.outR.begin(), b.outR.end(), 9.0f);
    plugin.effect->process(plugin.effect, b.in, b.out, 16);
    // Accumulating means adding to the host's content, so an unconnected output keeps its 9 here,
    // where the replacing entries above had to write zeros.
    EXPECT_EQ(b.outR, std::vector<float>(16, 9.0f)) << channels;
  }
}
