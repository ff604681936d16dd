// Drives the plug-in through its exported entry point with sequences of host calls read from the
// input: open, sample rates and block sizes of every kind, process calls of every length and
// precision, MIDI of every byte, parameters, programs, chunks (raw, or real ones mutated),
// speaker arrangements, editor opcodes, the host's own answers, and close. A refused chunk must
// leave the next saved chunks byte-identical; the sanitizers catch everything else.
//
// One instance serves many inputs: each input starts from the state the instance had when it was
// made (its bank chunk, rate, block size and arrangement put back), and only an input that closes
// the instance pays for a new one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/Vst2.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

namespace {

constexpr std::size_t kMaxOperations = 48;
constexpr int32_t kMaxFramesPerCall = 4096;
constexpr int32_t kMaxEvents = 16;
constexpr std::size_t kHostStringRoom = 256;

/// Reads the input front to back; past its end every read answers 0.
class Reader {
public:
  Reader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool done() const { return m_pos >= m_size; }
  uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  template <typename T>
  T raw()
  {
    T value{};
    uint8_t bytes[sizeof(T)] = {};
    for (auto& b : bytes)
      b = byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  /// One of the table's values, or (for the table's size) a raw value.
  template <typename T, std::size_t N>
  T pick(const T (&table)[N])
  {
    const uint8_t i = byte();
    return i % (N + 1) == N ? raw<T>() : table[i % (N + 1)];
  }
  std::vector<uint8_t> bytes(std::size_t n)
  {
    n = std::min(n, m_size - std::min(m_pos, m_size));
    std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + n);
    m_pos += n;
    return out;
  }

private:
  const uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

/// What the host answers the plug-in: fuzzed per input.
struct HostAnswers {
  char product[kHostStringRoom] = "FuzzHost";
  int64_t vendorVersion = 10000;
  VstTimeInfo time{};
  VstIntPtr processLevel = 0;
};

HostAnswers g_host;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
  switch (opcode) {
  case audioMasterVersion: return 2400;
  case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&g_host.time);
  case audioMasterGetCurrentProcessLevel: return g_host.processLevel;
  case audioMasterGetProductString:
    // The plug-in gives room for 64 characters at least.
    if (ptr)
      std::snprintf(static_cast<char*>(ptr), kVstMaxProductStrLen, "%s", g_host.product);
    return 1;
  case audioMasterGetVendorString:
    if (ptr)
      std::snprintf(static_cast<char*>(ptr), kVstMaxVendorStrLen, "%s", "Fuzz");
    return 1;
  case audioMasterGetVendorVersion: return static_cast<VstIntPtr>(g_host.vendorVersion);
  case audioMasterProcessEvents:
  case audioMasterWantMidi:
  case audioMasterIOChanged:
  case audioMasterSizeWindow: return 1;
  default: return 0;
  }
}

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
{
  return e->dispatcher(e, opcode, index, value, ptr, opt);
}

std::vector<uint8_t> getChunk(AEffect* e, bool bank)
{
  void* data = nullptr;
  const auto size = dispatch(e, effGetChunk, bank ? 0 : 1, 0, &data);
  if (size <= 0 || !data)
    return {};
  return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

/// The real chunks of the seed corpus, read once: the mutated-chunk operation starts from them.
const std::vector<std::vector<uint8_t>>& realChunks()
{
  static const std::vector<std::vector<uint8_t>> chunks = [] {
    std::vector<std::vector<uint8_t>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(TALVO_CHUNK_CORPUS, ec)) {
      std::ifstream in(entry.path(), std::ios::binary);
      found.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::sort(found.begin(), found.end());
    return found;
  }();
  return chunks;
}

/// The instance shared by inputs, with what it must be put back to before each one.
struct Shared {
  AEffect* effect = nullptr;
  std::vector<uint8_t> initialBank;
};

Shared g_shared;

/// A new instance from the entry point; set up as a host sets one up when asked, else left for
/// the input's own calls to open.
void openInstance(bool setUp)
{
  g_shared.effect = VSTPluginMain(hostCallback);
  if (!g_shared.effect)
    std::abort();
  if (!setUp)
    return;
  AEffect* e = g_shared.effect;
  dispatch(e, effOpen);
  dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  dispatch(e, effSetBlockSize, 0, 512);
  if (g_shared.initialBank.empty())
    g_shared.initialBank = getChunk(e, true);
}

void closeInstance()
{
  if (g_shared.effect)
    dispatch(g_shared.effect, effClose);
  g_shared.effect = nullptr;
}

/// Puts the shared instance back as it was made (what later inputs see must not depend on the
/// inputs before them more than a host's own history would).
void restoreInstance()
{
  AEffect* e = g_shared.effect;
  dispatch(e, effEditClose);
  dispatch(e, effMainsChanged, 0, 0);
  VstSpeakerArrangement stereo{};
  stereo.type = kSpeakerArrStereo;
  stereo.numChannels = 2;
  VstSpeakerArrangement stereoOut = stereo;
  dispatch(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&stereo), &stereoOut);
  dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  dispatch(e, effSetBlockSize, 0, 512);
  if (dispatch(e, effSetChunk, 0, static_cast<VstIntPtr>(g_shared.initialBank.size()), g_shared.initialBank.data()) !=
      1)
    std::abort();
}

/// A refused chunk must leave both saved chunks exactly as they were.
void setChunkChecked(AEffect* e, bool bank, std::vector<uint8_t> bytes)
{
  const auto program = getChunk(e, false);
  const auto bankBefore = getChunk(e, true);
  const auto accepted = dispatch(e, effSetChunk, bank ? 0 : 1, static_cast<VstIntPtr>(bytes.size()),
                                 bytes.empty() ? nullptr : bytes.data());
  if (!accepted && (getChunk(e, false) != program || getChunk(e, true) != bankBefore)) {
    std::fprintf(stderr, "a refused chunk changed the saved state\n");
    std::abort();
  }
}

/// A real chunk with the input's edits: bytes overwritten, a cut, bytes spliced in.
std::vector<uint8_t> mutatedRealChunk(Reader& in)
{
  const auto& chunks = realChunks();
  if (chunks.empty())
    return in.bytes(in.byte());
  std::vector<uint8_t> chunk = chunks[in.byte() % chunks.size()];
  const int edits = in.byte() % 8;
  for (int i = 0; i < edits && !chunk.empty(); ++i) {
    const std::size_t at = in.raw<uint16_t>() % chunk.size();
    switch (in.byte() % 3) {
    case 0: chunk[at] = in.byte(); break;
    case 1: chunk.resize(at); break;
    default: {
      const auto splice = in.bytes(in.byte() % 32);
      chunk.insert(chunk.begin() + static_cast<long>(at), splice.begin(), splice.end());
    }
    }
  }
  return chunk;
}

template <typename Sample>
void processCall(AEffect* e, Reader& in, int kind)
{
  static const int32_t frameTable[] = {0, 1, 2, 7, 64, 511, 512, 513, 1024, 4096, -1};
  int32_t frames = in.pick(frameTable);
  frames = frames < 0 ? frames : std::min(frames, kMaxFramesPerCall);
  const std::size_t length = static_cast<std::size_t>(std::max(frames, 0));
  // Exactly one buffer per reported channel, each exactly as long as the call, on the heap so
  // that any read or write past them is caught.
  const int32_t ins = std::max(e->numInputs, 0);
  const int32_t outs = std::max(e->numOutputs, 0);
  std::vector<std::unique_ptr<Sample[]>> storage;
  auto inputs = std::make_unique<Sample*[]>(static_cast<std::size_t>(std::max(ins, 1)));
  auto outputs = std::make_unique<Sample*[]>(static_cast<std::size_t>(std::max(outs, 1)));
  const Sample fill = static_cast<Sample>(in.byte() % 2 ? 0.5 : -1e30);
  for (int32_t i = 0; i < ins; ++i) {
    storage.emplace_back(new Sample[std::max<std::size_t>(length, 1)]);
    std::fill_n(storage.back().get(), length, fill);
    inputs[static_cast<std::size_t>(i)] = storage.back().get();
  }
  for (int32_t i = 0; i < outs; ++i) {
    storage.emplace_back(new Sample[std::max<std::size_t>(length, 1)]);
    std::fill_n(storage.back().get(), length, Sample(0));
    outputs[static_cast<std::size_t>(i)] = storage.back().get();
  }
  if constexpr (std::is_same_v<Sample, double>) {
    e->processDoubleReplacing(e, inputs.get(), outputs.get(), frames);
  } else if (kind == 0) {
    e->processReplacing(e, inputs.get(), outputs.get(), frames);
  } else {
    e->process(e, inputs.get(), outputs.get(), frames);
  }
}

void sendEvents(AEffect* e, Reader& in)
{
  const int32_t count = in.byte() % (kMaxEvents + 1);
  std::vector<VstMidiEvent> midi(static_cast<std::size_t>(count));
  std::vector<VstMidiSysexEvent> sysex(static_cast<std::size_t>(count));
  std::vector<std::vector<char>> dumps(static_cast<std::size_t>(count));
  std::vector<char> list(sizeof(VstEvents) + sizeof(VstEvent*) * static_cast<std::size_t>(count));
  auto* events = reinterpret_cast<VstEvents*>(list.data());
  events->numEvents = count;
  VstEvent** slots = events->events;
  static const int32_t offsets[] = {0, 1, 63, 511, 512, -1, 100000};
  for (int32_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    if (in.byte() % 8 == 0) {
      dumps[n] = std::vector<char>(in.byte() % 64);
      sysex[n] = {};
      sysex[n].type = kVstSysExType;
      sysex[n].byteSize = sizeof(VstMidiSysexEvent);
      sysex[n].deltaFrames = in.pick(offsets);
      sysex[n].dumpBytes = static_cast<VstInt32>(dumps[n].size());
      sysex[n].sysexDump = dumps[n].data();
      slots[i] = reinterpret_cast<VstEvent*>(&sysex[n]);
    } else {
      midi[n] = {};
      midi[n].type = kVstMidiType;
      midi[n].byteSize = sizeof(VstMidiEvent);
      midi[n].deltaFrames = in.pick(offsets);
      for (auto& b : midi[n].midiData)
        b = static_cast<char>(in.byte());
      slots[i] = reinterpret_cast<VstEvent*>(&midi[n]);
    }
  }
  dispatch(e, effProcessEvents, 0, 0, events);
}

void setArrangement(AEffect* e, Reader& in)
{
  static const VstInt32 channels[] = {0, 1, 2, 3, 8, -1, std::numeric_limits<VstInt32>::min()};
  VstSpeakerArrangement inputs{};
  VstSpeakerArrangement outputs{};
  inputs.numChannels = in.pick(channels);
  outputs.numChannels = in.pick(channels);
  inputs.type = in.raw<VstInt32>();
  outputs.type = in.raw<VstInt32>();
  const uint8_t which = in.byte();
  dispatch(e, effSetSpeakerArrangement, 0, which & 1 ? reinterpret_cast<VstIntPtr>(&inputs) : 0,
           which & 2 ? &outputs : nullptr);
  VstSpeakerArrangement* inAnswer = nullptr;
  VstSpeakerArrangement* outAnswer = nullptr;
  dispatch(e, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&inAnswer), &outAnswer);
}

/// The opcodes whose pointer, when they take one, points to room for a string or a record; each
/// call gets a zeroed buffer larger than any of them.
void otherOpcode(AEffect* e, Reader& in)
{
  static const VstInt32 opcodes[] = {effSetProgram,
                                     effGetProgram,
                                     effSetProgramName,
                                     effGetProgramName,
                                     effGetParamLabel,
                                     effGetParamDisplay,
                                     effGetParamName,
                                     effGetVu,
                                     effEditGetRect,
                                     effEditIdle,
                                     effEditTop,
                                     effIdentify,
                                     effCanBeAutomated,
                                     effGetProgramNameIndexed,
                                     effGetInputProperties,
                                     effGetOutputProperties,
                                     effGetPlugCategory,
                                     effSetBypass,
                                     effGetEffectName,
                                     effGetVendorString,
                                     effGetProductString,
                                     effGetVendorVersion,
                                     effVendorSpecific,
                                     effCanDo,
                                     effGetTailSize,
                                     effIdle,
                                     effGetParameterProperties,
                                     effGetVstVersion,
                                     effGetMidiKeyName,
                                     effBeginSetProgram,
                                     effEndSetProgram,
                                     effStartProcess,
                                     effStopProcess,
                                     effGetMidiProgramName,
                                     effKeysRequired,
                                     effSetEditKnobMode};
  static const VstInt32 indices[] = {0, 1, 2, 7, 15, 16, -1, 127, 128, std::numeric_limits<VstInt32>::max()};
  static const VstIntPtr values[] = {0, 1, -1, 60, 127, 0xBEEF};
  const VstInt32 opcode = opcodes[in.byte() % std::size(opcodes)];
  const VstInt32 index = in.pick(indices);
  const VstIntPtr value = in.pick(values);
  alignas(16) char room[1024] = {};
  // A name or a question from the host: bytes of the input, zero-terminated within the room.
  const auto text = in.bytes(in.byte() % 40);
  std::copy(text.begin(), text.end(), room);
  const bool nullPointer = in.byte() % 4 == 0;
  ERect* rect = nullptr;
  void* ptr = opcode == effEditGetRect ? static_cast<void*>(&rect) : room;
  dispatch(e, opcode, index, value, nullPointer ? nullptr : ptr, in.raw<float>());
}

void hostAnswers(Reader& in)
{
  static const int64_t versions[] = {
      0, 1, 2400, 70203, -1, -50203, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  static const double tempos[] = {0.0,
                                  120.0,
                                  1e-300,
                                  -120.0,
                                  1e300,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
  g_host.vendorVersion = in.pick(versions);
  const auto name = in.bytes(in.byte() % 24);
  std::memset(g_host.product, 0, sizeof g_host.product);
  std::copy(name.begin(), name.end(), g_host.product);
  g_host.time = VstTimeInfo{};
  g_host.time.tempo = in.pick(tempos);
  g_host.time.sampleRate = 44100.0;
  g_host.time.ppqPos = in.raw<double>();
  g_host.time.barStartPos = in.raw<double>();
  g_host.time.timeSigNumerator = in.raw<int8_t>();
  g_host.time.timeSigDenominator = in.raw<int8_t>();
  g_host.time.flags = in.raw<VstInt32>();
  g_host.processLevel = in.byte() % 6;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // No windows: the plug-in must play without a display, and the fuzzer must not open any.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  realChunks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
  Reader in(data, size);
  g_host = HostAnswers{};
  if (g_shared.effect)
    restoreInstance();
  else
    openInstance(true);
  static const float rates[] = {44100.0f,
                                48000.0f,
                                8000.0f,
                                192000.0f,
                                1.0f,
                                0.0f,
                                -44100.0f,
                                1e30f,
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::denorm_min()};
  static const VstIntPtr blocks[] = {512, 1, 0, -1, 7, 64, 4096, 65536, 65537, std::numeric_limits<VstInt32>::max()};
  for (std::size_t op = 0; op < kMaxOperations && !in.done(); ++op) {
    AEffect* e = g_shared.effect;
    switch (in.byte() % 17) {
    case 0: dispatch(e, effOpen); break;
    case 1: dispatch(e, effSetSampleRate, 0, 0, nullptr, in.pick(rates)); break;
    case 2: dispatch(e, effSetBlockSize, 0, in.pick(blocks)); break;
    case 3: dispatch(e, effMainsChanged, 0, in.byte() % 2); break;
    case 4: processCall<float>(e, in, 0); break;
    case 5: processCall<float>(e, in, 1); break;
    case 6: processCall<double>(e, in, 0); break;
    case 7: sendEvents(e, in); break;
    case 8: {
      const VstInt32 index = in.raw<int8_t>();
      const float value = in.raw<float>();
      e->setParameter(e, index, value);
      (void)e->getParameter(e, index);
      break;
    }
    case 9: {
      const bool bank = in.byte() % 2;
      setChunkChecked(e, bank, in.bytes(in.raw<uint16_t>()));
      break;
    }
    case 10: {
      const bool bank = in.byte() % 2;
      setChunkChecked(e, bank, mutatedRealChunk(in));
      break;
    }
    case 11: getChunk(e, in.byte() % 2); break;
    case 12: setArrangement(e, in); break;
    case 13: {
      // The editor opcodes; with no display the plug-in has no editor and must say so.
      const uint8_t which = in.byte() % 3;
      if (which == 0)
        dispatch(e, effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(in.raw<uint32_t>())));
      else
        dispatch(e, which == 1 ? effEditIdle : effEditClose);
      break;
    }
    case 14: otherOpcode(e, in); break;
    case 15: hostAnswers(in); break;
    default:
      // Close, as a host does when a track is removed; the next operation gets a new instance.
      closeInstance();
      openInstance(false);
      break;
    }
  }
  return 0;
}
