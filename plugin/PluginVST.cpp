/*
 * Connects the plug-in framework to a VST 2 host. The host sees a struct of function pointers;
 * these static entries find the object through the struct's back pointer and forward to it.
 * Control calls go through one dispatcher into a switch on the opcode, and the three kinds of
 * audio call end in one template that renders in block-sized pieces. The entries share the
 * recursive plug-in lock, which editor calls take just for short stretches. Requests in the other
 * direction, such as time, MIDI output and host identity, use a single callback. Construction
 * fills the struct, and opening then identifies the host and republishes the channel counts.
 */
#include "plugin/PluginVST.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <xmmintrin.h>

namespace {

constexpr VstIntPtr kCockosAnswer = 0xBEEF0000;
constexpr VstIntPtr kVendorSpecificAnswer = 0xBEEF;
constexpr VstInt32 kVendorSpecificIndex = 7;
constexpr VstInt32 kIdentifyAnswer = vstFourCharCode("NvEf");
// Gives the channels buffers at construction, before the host has announced a block size.
constexpr int32_t kInitialBlockSize = 1024;
// Bounds the two pointer arrays that Process keeps on the stack, and so the number of host
// pointers it reads per direction.
constexpr std::size_t kMaxHostChannels = 64;
constexpr std::size_t kProductStringLength = 256;
/// The largest vendor version whose packed form (major << 16, minor << 8, patch) fits 32 bits:
/// major 32767, minor 99, patch 99.
constexpr int64_t kMaxVendorVersion = 32767 * 10000 + 9999;
constexpr unsigned kFlushDenormals = 0x8040; // FTZ (bit 15) and DAZ (bit 6) of MXCSR

/// Flushes denormals for the duration of a process call and restores the caller's mode.
class DenormalGuard {
public:
  // The two bits are added to the saved register, so the caller's rounding mode and exception
  // masks stay in force during the call.
  DenormalGuard() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | kFlushDenormals); }
  // Runs on every way out of the scope, including the early return in Process for a missing block
  // size.
  ~DenormalGuard() { _mm_setcsr(m_saved); }

private:
  unsigned m_saved;
};

/// Copies a text into a host buffer of `capacity` bytes, always terminated.
void copyToHost(void* ptr, const char* text, std::size_t capacity)
{
  // One byte is kept for the terminator: a capacity of 24 copies at most 23 bytes. The capacity
  // must be at least 1, since 0 would wrap around to a huge length.
  const std::size_t length = strnlen(text, capacity - 1);
  std::memcpy(ptr, text, length);
  static_cast<char*>(ptr)[length] = '\0';
}

VstInt32 arrangementType(int32_t channels)
{
  switch (channels) {
  case 0: return kSpeakerArrEmpty;
  case 1: return kSpeakerArrMono;
  case 2: return kSpeakerArrStereo;
  default: return kSpeakerArrUserDefined;
  }
}

// The editor rectangle has 16-bit sides. An unclamped 40000 would wrap to -25536; here it becomes
// 32767, and a negative size becomes 0.
int16_t toRectSide(int32_t v)
{
  return static_cast<int16_t>(std::clamp<int32_t>(v, 0, std::numeric_limits<int16_t>::max()));
}

// Null for a null effect or a cleared back pointer; the entries then do nothing or answer 0.
PluginVST* pluginOf(AEffect* effect) { return effect ? static_cast<PluginVST*>(effect->object) : nullptr; }

} // namespace

PluginVST::PluginVST(audioMasterCallback hostCallback, const char* channelPairs, const char* effectName,
                     const char* productName, const char* makerName, int32_t uniqueId, int32_t makerId, int32_t version)
    : PluginBase(channelPairs, effectName, productName, makerName, uniqueId, makerId, version),
      m_hostCallback(hostCallback)
{
  m_effect.magic = kEffectMagic;
  m_effect.dispatcher = &PluginVST::VSTDispatcher;
  m_effect.process = &PluginVST::HostProcessAccumulate;
  m_effect.setParameter = &PluginVST::VSTSetParameter;
  m_effect.getParameter = &PluginVST::VSTGetParameter;
  // At least one program is reported even with no presets, in line with effGetProgram, which
  // answers the current index regardless.
  m_effect.numPrograms = std::max(NumPresets(), 1);
  m_effect.numParams = 0;
  m_effect.numInputs = NumInputs();
  m_effect.numOutputs = NumOutputs();
  m_effect.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing;
  // One channel pair with a single input is enough to announce mono capability.
  for (const auto& pair : ChannelPairs())
    if (pair.first == 1)
      m_effect.flags |= effFlagsCanMono;
  // Read once, here: a derived constructor that changes m_isInstrument afterwards changes the
  // category answered by the dispatcher but not this flag.
  if (m_isInstrument)
    m_effect.flags |= effFlagsIsSynth;
  m_effect.initialDelay = m_latency;
  m_effect.ioRatio = 1.0f;
  m_effect.object = this;
  m_effect.uniqueID = m_uniqueId;
  m_effect.version = VersionDecimal(m_version);
  m_effect.processReplacing = &PluginVST::HostProcessFloat;
  m_effect.processDoubleReplacing = &PluginVST::HostProcessDouble;

  m_inputArrangement.numChannels = NumInputs();
  m_inputArrangement.type = arrangementType(NumInputs());
  m_outputArrangement.numChannels = NumOutputs();
  m_outputArrangement.type = arrangementType(NumOutputs());
  // Both directions start fully connected and stay so until the host sends a speaker arrangement.
  SetInputsConnected(0, NumInputs(), true);
  SetOutputsConnected(0, NumOutputs(), true);
  // A virtual call during construction does not reach an override in a class derived from this
  // one, so such a class must size its own buffers for these first 1024 frames.
  ResizeBlockBuffers(kInitialBlockSize);
}

PluginVST::~PluginVST() { m_effect.object = nullptr; }

void PluginVST::AttachEditor(EditorInterface* editor)
{
  PluginBase::AttachEditor(editor);
  // The flag is raised only for an editor with a window. Dispatch tests both this flag and the
  // pointer before it serves the rectangle, open and close opcodes.
  if (editor && editor->hasWindow()) {
    m_effect.flags |= effFlagsHasEditor;
    // The rectangle's order is top, left, bottom, right, so height comes before width.
    m_editRect = {0, 0, toRectSide(editor->height()), toRectSide(editor->width())};
  }
}

void PluginVST::SyncEditorSize()
{
  if (!m_editor)
    return;
  // Updated in place, because EditGetRect gives the host the address of this member and not a
  // copy. The hook runs afterwards and so finds the new size.
  m_editRect = {0, 0, toRectSide(m_editor->height()), toRectSide(m_editor->width())};
  EditorResized();
}

// ---- Host services ----

VstIntPtr PluginVST::CallHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
  // Without a callback the answer is 0, which the callers here read as "no information" or "not
  // accepted".
  return m_hostCallback ? m_hostCallback(&m_effect, opcode, index, value, ptr, opt) : 0;
}

const VstTimeInfo* PluginVST::HostTime(VstInt32 filter)
{
  // The answer is a pointer to the host's own record and may be null. The filter merely asks for
  // fields; the flags in the record tell which of them are valid.
  return reinterpret_cast<const VstTimeInfo*>(CallHost(audioMasterGetTime, 0, filter));
}

double PluginVST::HostTempo()
{
  const VstTimeInfo* info = HostTime(kVstTempoValid);
  // A result of 0.0 therefore stands for an unknown tempo as well as a reported zero, and callers
  // must not divide by it unchecked.
  if (info && (info->flags & kVstTempoValid) && info->tempo >= 0.0)
    return info->tempo;
  return 0.0;
}

int32_t PluginVST::HostSamplePosition()
{
  const VstTimeInfo* info = HostTime(0);
  // NaN fails both comparisons and gives 0. The strict upper bound leaves room for rounding:
  // 2147483646.5 plus 0.5 still fits 32 bits, and 100.6 becomes 101.
  if (info && info->samplePos >= 0.0 && info->samplePos < std::numeric_limits<int32_t>::max())
    return static_cast<int32_t>(info->samplePos + 0.5);
  return 0;
}

bool PluginVST::HostTimeInfo(HostTimeRecord& record)
{
  constexpr VstInt32 kWanted = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
  const VstTimeInfo* info = HostTime(kWanted);
  // One valid field of those wanted is enough to go on. On false the record is untouched; on true,
  // fields the host did not validate keep the values the caller put there.
  if (!info || !(info->flags & kWanted))
    return false;
  // The sample position has no validity flag of its own, so it is copied unconditionally.
  record.samplePosition = info->samplePos;
  if ((info->flags & kVstPpqPosValid) && info->ppqPos >= 0.0)
    record.ppqPosition = info->ppqPos;
  if ((info->flags & kVstTempoValid) && info->tempo > 0.0)
    record.tempo = info->tempo;
  if ((info->flags & kVstBarsValid) && info->barStartPos >= 0.0)
    record.lastBarStart = info->barStartPos;
  // Start and end are taken together or not at all, so a record never mixes a new start with an
  // old end. The time signature below follows the same rule.
  if ((info->flags & kVstCyclePosValid) && info->cycleStartPos >= 0.0 && info->cycleEndPos >= 0.0) {
    record.cycleStart = info->cycleStartPos;
    record.cycleEnd = info->cycleEndPos;
  }
  if ((info->flags & kVstTimeSigValid) && info->timeSigNumerator > 0 && info->timeSigDenominator > 0) {
    record.numerator = info->timeSigNumerator;
    record.denominator = info->timeSigDenominator;
  }
  // The transport bits are states rather than validity flags, so they are not part of the wanted
  // mask and are overwritten on each successful call.
  record.playing = (info->flags & kVstTransportPlaying) != 0;
  record.cycling = (info->flags & kVstTransportCycleActive) != 0;
  return true;
}

bool PluginVST::IsOfflineRender() { return CallHost(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline; }

bool PluginVST::SendMidiToHost(const syn::MidiMessage& message)
{
  VstMidiEvent event{};
  event.type = kVstMidiType;
  event.byteSize = sizeof(VstMidiEvent);
  event.deltaFrames = message.offset;
  event.midiData[0] = static_cast<char>(message.status);
  event.midiData[1] = static_cast<char>(message.data1);
  event.midiData[2] = static_cast<char>(message.data2);
  // Both the list and its event live on this stack frame, so they are valid only until the host
  // call returns. Exactly 1 counts as accepted.
  VstEvents list{};
  list.numEvents = 1;
  list.events[0] = reinterpret_cast<VstEvent*>(&event);
  return CallHost(audioMasterProcessEvents, 0, 0, &list) == 1;
}

bool PluginVST::SendSysExToHost(int32_t offset, int32_t size, const uint8_t* bytes)
{
  VstMidiSysexEvent event{};
  event.type = kVstSysExType;
  event.byteSize = sizeof(VstMidiSysexEvent);
  event.deltaFrames = offset;
  event.dumpBytes = size;
  // The bytes are passed by address without a copy and must stay valid during the call. The cast
  // only satisfies the interface's non-const pointer type.
  event.sysexDump = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  VstEvents list{};
  list.numEvents = 1;
  list.events[0] = reinterpret_cast<VstEvent*>(&event);
  return CallHost(audioMasterProcessEvents, 0, 0, &list) == 1;
}

void PluginVST::ReportLatency(int32_t samples)
{
  // Both copies change together: the member and the field the host reads. The host is not notified
  // from here.
  m_latency = samples;
  m_effect.initialDelay = samples;
}

// ---- Opening and host identification ----

int32_t PluginVST::IdentifyHost()
{
  // -1 marks a host not yet identified; once SetHost has stored another id, later calls return it
  // without asking again.
  if (m_hostId == -1) {
    char product[kProductStringLength] = {};
    CallHost(audioMasterGetProductString, 0, 0, product);
    // The buffer starts zeroed, but a host may fill all 256 bytes, so the last one is forced to be
    // a terminator.
    product[kProductStringLength - 1] = '\0';
    int32_t packed = 0;
    if (product[0]) {
      // A host may answer with anything, negative or huge: bounded so that the packed major,
      // minor and patch fit the stored 32 bits. Multiplied rather than shifted for the negatives.
      const int64_t v =
          std::clamp<int64_t>(CallHost(audioMasterGetVendorVersion), -kMaxVendorVersion, kMaxVendorVersion);
      // Decimal digits become bytes: 12345 splits into 1, 23 and 45 and packs to 65536 + 5888 + 45
      // = 71469, or 0x1172D. Division and remainder truncate towards zero, so -12345 gives exactly
      // -71469.
      packed = static_cast<int32_t>((v / 10000) * 65536 + ((v % 10000) / 100) * 256 + v % 100);
    }
    SetHost(product, packed);
  }
  return m_hostId;
}

void PluginVST::HandleOpen()
{
  if (m_opened)
    return;
  // Set before the host is called, so an effOpen sent from inside that callback returns at once
  // instead of repeating the work.
  m_opened = true;
  const int32_t host = IdentifyHost();
  if (host == 15 || host == 17 || host == 18 || host == 20)
    LimitHostChannels();
  // The counts are published after the host-specific limit, so the struct, the arrangements and
  // the framework agree before the hook runs.
  m_effect.numInputs = NumInputs();
  m_effect.numOutputs = NumOutputs();
  m_inputArrangement.numChannels = NumInputs();
  m_outputArrangement.numChannels = NumOutputs();
  HostIdentified();
}

// ---- Dispatcher ----

VstIntPtr PluginVST::VSTDispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
  PluginVST* plugin = pluginOf(effect);
  if (!plugin)
    return 0;
  if (opcode == effClose) {
    // Wait for any call still inside the plug-in, then release the lock before it is destroyed.
    {
      std::lock_guard<std::recursive_mutex> guard(plugin->m_lock);
    }
    delete plugin;
    return 0;
  }
  // The editor opcodes take the lock themselves, only for their engine work: the editor's window
  // work, ticks and drawing hold the editor lock alone, so that no process call waits for a frame.
  std::unique_lock<std::recursive_mutex> guard(plugin->m_lock, std::defer_lock);
  // The lock is recursive, so a host that answers a callback by calling the dispatcher again on
  // the same thread does not deadlock.
  if (!IsEditorOpcode(opcode))
    guard.lock();
  try {
    return plugin->Dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    // Nothing may unwind into the host.
    return 0;
  }
}

VstIntPtr PluginVST::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
  // The flag alone is not enough: it is never lowered here, while the pointer may be empty.
  const bool hasEditor = (m_effect.flags & effFlagsHasEditor) != 0 && m_editor;
  switch (opcode) {
  case effOpen: HandleOpen(); return 0;
  case effSetProgram: SelectPreset(static_cast<int32_t>(value)); return 0;
  case effGetProgram: return m_currentPreset;
  case effSetProgramName:
    if (ptr) {
      char name[kPresetNameLength];
      // The precision stops reading after 255 bytes even if the host's text has no terminator, and
      // leaves room for one in the local buffer.
      std::snprintf(name, sizeof(name), "%.*s", static_cast<int>(kPresetNameLength - 1), static_cast<const char*>(ptr));
      ModifyCurrentPreset(name);
      ProgramChanged();
    }
    return 0;
  case effGetProgramName:
    if (ptr)
      copyToHost(ptr, PresetName(m_currentPreset).c_str(), kVstMaxProgNameLen);
    return 0;
  case effGetParamLabel:
  case effGetParamDisplay:
  case effGetParamName: return 0;
  case effSetSampleRate:
    // A rate that is not a positive number keeps the current one: every unit divides by it.
    if (std::isfinite(opt) && opt > 0.0f)
      m_sampleRate = opt;
    ResetAudio();
    return 0;
  case effSetBlockSize:
    // Larger calls are rendered in pieces of this size, so a host's absurd block size cannot make
    // every channel reserve gigabytes.
    ResizeBlockBuffers(static_cast<int32_t>(std::clamp<VstIntPtr>(value, 0, kMaxBlockSize)));
    ResetAudio();
    return 0;
  case effMainsChanged:
    // The hook hears of the change before the audio state is reset, and the reset follows only
    // when switching off.
    ActivationChanged(value != 0);
    if (value == 0)
      ResetAudio();
    return 0;
  case effEditGetRect:
    if (!hasEditor || !ptr)
      return 0;
    EditGetRect(static_cast<ERect**>(ptr));
    return 1;
  case effEditOpen: return hasEditor ? EditOpen(ptr) : 0;
  case effEditClose:
    if (!hasEditor)
      return 0;
    EditClose();
    return 1;
  case effEditIdle: EditIdle(); return 0;
  case effIdentify: return kIdentifyAnswer;
  case effGetChunk: return GetChunk(index, ptr);
  case effSetChunk: return SetChunk(index, value, ptr);
  case effProcessEvents: return ProcessEvents(static_cast<const VstEvents*>(ptr));
  case effCanBeAutomated: return 1;
  case effString2Parameter: return 0;
  case effGetProgramNameIndexed: {
    if (!ptr)
      return 0;
    // An index without a name still writes an empty string, and the 0 answer tells the host that
    // there is none.
    const std::string name = PresetName(index);
    copyToHost(ptr, name.c_str(), kVstMaxProgNameLen);
    return name.empty() ? 0 : 1;
  }
  case effGetInputProperties: return PinProperties(true, index, static_cast<VstPinProperties*>(ptr));
  case effGetOutputProperties: return PinProperties(false, index, static_cast<VstPinProperties*>(ptr));
  case effGetPlugCategory: return m_isInstrument ? kPlugCategSynth : kPlugCategEffect;
  case effProcessVarIo: return 0;
  case effSetSpeakerArrangement:
    // This opcode carries the input arrangement in the integer argument and the output arrangement
    // in the pointer. The matching query below uses the same split.
    SetSpeakerArrangement(reinterpret_cast<const VstSpeakerArrangement*>(value),
                          static_cast<const VstSpeakerArrangement*>(ptr));
    return 1;
  case effGetEffectName:
    if (!ptr)
      return 0;
    copyToHost(ptr, m_effectName, kVstMaxEffectNameLen);
    return 1;
  case effGetVendorString:
    if (!ptr)
      return 0;
    copyToHost(ptr, m_makerName, kVstMaxVendorStrLen);
    return 1;
  case effGetProductString:
    if (!ptr)
      return 0;
    copyToHost(ptr, m_productName, kVstMaxProductStrLen);
    return 1;
  case effGetVendorVersion: return VersionDecimal(m_version);
  case effVendorSpecific: return index == kVendorSpecificIndex && ptr ? kVendorSpecificAnswer : 0;
  case effCanDo: return CanDo(static_cast<const char*>(ptr));
  case effGetTailSize: return m_tailSize;
  case effIdle: EditIdle(); return 0; // hosts that never send effEditIdle still get the editor's timer
  case effGetVstVersion: return kVstVersion;
  case effGetMidiKeyName: {
    if (!ptr)
      return 0;
    // The global qualifier is needed because the hook of the same name hides the type inside the
    // class. The text is emptied first, so a hook that declines leaves an empty name.
    auto* keyName = static_cast<::MidiKeyName*>(ptr);
    keyName->keyName[0] = '\0';
    return MidiKeyName(keyName->thisKeyNumber, keyName->keyName) ? 1 : 0;
  }
  case effGetSpeakerArrangement:
    if (value)
      *reinterpret_cast<VstSpeakerArrangement**>(value) = &m_inputArrangement;
    if (ptr)
      *static_cast<VstSpeakerArrangement**>(ptr) = &m_outputArrangement;
    return 1;
  default: return 0;
  }
}

VstIntPtr PluginVST::CanDo(const char* question)
{
  if (!question)
    return 0;
  if (!std::strcmp(question, "receiveVstTimeInfo"))
    return 1;
  if (!std::strcmp(question, "sendVstEvents") || !std::strcmp(question, "sendVstMidiEvent") ||
      !std::strcmp(question, "receiveVstEvents") || !std::strcmp(question, "receiveVstMidiEvent"))
    return m_doesMidi ? 1 : 0;
  if (!std::strcmp(question, "hasCockosExtensions")) {
    // Asking the question shows that the host knows the extension, so it is remembered: bit 0
    // here, bit 1 for the next question.
    m_hostExtensions |= 1;
    return kCockosAnswer;
  }
  if (!std::strcmp(question, "hasCockosViewAsConfig")) {
    m_hostExtensions |= 2;
    return kCockosAnswer;
  }
  return 0;
}

// This set must match the handlers that lock for themselves. An opcode added here runs without the
// plug-in lock until its handler takes it.
bool PluginVST::IsEditorOpcode(VstInt32 opcode)
{
  return opcode == effEditGetRect || opcode == effEditOpen || opcode == effEditClose || opcode == effEditIdle ||
         opcode == effIdle;
}

// The host receives the member's address, so later size changes show through the same pointer.
void PluginVST::EditGetRect(ERect** rect)
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  *rect = &m_editRect;
}

VstIntPtr PluginVST::EditOpen(void* parent)
{
  // Window work under the editor lock only.
  if (!m_editor->isOpen()) {
    try {
      // A runtime error is reported and answered with 0 here; other exceptions travel on to the
      // dispatcher, which also answers 0.
      m_editor->open(parent);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "TALVOSynth: %s\n", e.what());
      return 0; // the window stays marked open, so that effEditClose detaches it again
    }
  }
  // Locked only once the window exists. The hook also runs when the window was already open, so it
  // must tolerate repeated calls.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  EditorOpened();
  return 1;
}

void PluginVST::EditClose()
{
  {
    // The reverse of opening: the hook runs under the lock while the window still exists, and the
    // window then closes without it. The caller has already checked that there is an editor.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    EditorClosed();
  }
  m_editor->close();
}

void PluginVST::EditIdle()
{
  {
    // Engine idle work runs even without an editor.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    HandleIdle();
  }
  // The editor's events, timer, commands and frame: under the editor lock only.
  if (m_editor)
    m_editor->idle();
}

VstIntPtr PluginVST::PinProperties(bool input, VstInt32 index, VstPinProperties* properties)
{
  const int32_t n = input ? NumInputs() : NumOutputs();
  if (!properties || index < 0 || index >= n)
    return 0;
  properties->flags = kVstPinIsActive;
  // Pins pair up from even indices, and a last pin without a partner stays mono: with three
  // channels, index 0 is marked stereo and index 2 is not.
  if (index % 2 == 0 && index < n - 1)
    properties->flags |= kVstPinIsStereo;
  const std::string& label = input ? Input(index).label : Output(index).label;
  if (!label.empty())
    copyToHost(properties->label, label.c_str(), kVstMaxLabelLen);
  else
    std::snprintf(properties->label, kVstMaxLabelLen, input ? "Input %d" : "Output %d", index + 1);
  return 1;
}

void PluginVST::SetSpeakerArrangement(const VstSpeakerArrangement* inputs, const VstSpeakerArrangement* outputs)
{
  if (inputs) {
    // With 2 channels asked of 6, channels 0 and 1 are connected and 2 to 5 disconnected. With 8
    // asked of 2, both are connected and the second call gets a count of -6. A null arrangement
    // leaves its direction unchanged.
    const int32_t c = std::max(inputs->numChannels, 0);
    SetInputsConnected(0, std::min(c, NumInputs()), true);
    SetInputsConnected(c, NumInputs() - c, false);
  }
  if (outputs) {
    const int32_t c = std::max(outputs->numChannels, 0);
    SetOutputsConnected(0, std::min(c, NumOutputs()), true);
    SetOutputsConnected(c, NumOutputs() - c, false);
  }
}

VstIntPtr PluginVST::ProcessEvents(const VstEvents* events)
{
  if (!events)
    return 0;
  // The list is declared with two entries and holds numEvents: index it through a pointer.
  VstEvent* const* list = events->events;
  for (VstInt32 i = 0; i < events->numEvents; ++i) {
    const VstEvent* event = list[i];
    if (!event)
      continue;
    if (event->type == kVstMidiType) {
      const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
      syn::MidiMessage message;
      message.offset = midi->deltaFrames;
      // The host's bytes are plain char, which may be signed: status 0x90 could otherwise arrive
      // as -112.
      message.status = static_cast<uint8_t>(midi->midiData[0]);
      message.data1 = static_cast<uint8_t>(midi->midiData[1]);
      message.data2 = static_cast<uint8_t>(midi->midiData[2]);
      HandleMidi(message);
    } else if (event->type == kVstSysExType) {
      const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
      // The handler gets the host's own pointer, so bytes needed after this call must be copied
      // there.
      HandleSysEx(sysex->deltaFrames, sysex->dumpBytes, reinterpret_cast<const uint8_t*>(sysex->sysexDump));
    }
  }
  return 1;
}

// ---- Chunks ----

VstIntPtr PluginVST::GetChunk(VstInt32 index, void* ptr)
{
  if (!ptr)
    return 0;
  // Bank and program have separate buffers, so asking for one does not disturb the bytes last
  // handed out for the other. A returned pointer is good until the next get or set of the same
  // kind.
  StateChunk& chunk = index == 0 ? m_bankChunk : m_programChunk;
  WriteChunkHeader(chunk);
  bool ok;
  if (index == 0) {
    // The live state is stored in the current preset first; otherwise the bank would carry that
    // preset as it was last saved. A failure of either step hands nothing to the host.
    ok = ModifyCurrentPreset(nullptr) && SerializePresets(chunk);
  } else {
    ok = SaveState(chunk);
  }
  if (!ok || chunk.size() == 0)
    return 0;
  *static_cast<void**>(ptr) = chunk.data();
  return chunk.size();
}

VstIntPtr PluginVST::SetChunk(VstInt32 index, VstIntPtr size, const void* ptr)
{
  // A null, empty or oversized chunk is refused before anything is touched.
  if (!ptr || size <= 0 || size > std::numeric_limits<int32_t>::max())
    return 0;
  StateChunk& chunk = index == 0 ? m_bankChunk : m_programChunk;
  chunk.resizeZeroed(static_cast<int32_t>(size));
  if (chunk.size() != size)
    return 0; // no memory for the chunk: refuse it and keep the current state
  std::memcpy(chunk.data(), ptr, static_cast<std::size_t>(size));
  // A bank names its presets before their states are read: a refused bank puts them back, so that
  // the host's next effGetChunk answers exactly what it did before (LoadState does the same for
  // the state itself).
  const std::vector<Preset> presetsBefore = m_presets;
  const int32_t currentBefore = m_currentPreset;
  int32_t position = 0;
  const int32_t version = ReadChunkHeader(chunk, position);
  int32_t result;
  // Only a bank of the current version or later holds a preset list. Program chunks and older
  // banks are read as a single state, which then goes into the current preset.
  if (index == 0 && version >= StateChunk::kVersion) {
    result = UnserializePresets(chunk, position);
  } else {
    result = LoadState(chunk, position);
    ModifyCurrentPreset(nullptr);
  }
  // A negative result means refusal. The presets are restored on both paths, since the
  // single-state path has already written to the current preset by then.
  if (result < 0) {
    m_presets = presetsBefore;
    m_currentPreset = currentBefore;
    return 0;
  }
  StateRestored();
  return 1;
}

// ---- Parameters and processing ----

void PluginVST::VSTSetParameter(AEffect* effect, VstInt32, float)
{
  // The value is ignored, in keeping with a parameter count of 0. The lock is released at once, so
  // the call merely waits for work in progress on another thread.
  if (PluginVST* plugin = pluginOf(effect))
    std::lock_guard<std::recursive_mutex> guard(plugin->m_lock);
}

float PluginVST::VSTGetParameter(AEffect* effect, VstInt32)
{
  if (PluginVST* plugin = pluginOf(effect))
    std::lock_guard<std::recursive_mutex> guard(plugin->m_lock);
  return 0.0f;
}

template <typename Sample>
void PluginVST::Process(Sample** inputs, Sample** outputs, int32_t frames, Precision precision)
{
  // Taken before any member is read, so channel connections and block size cannot change while the
  // pieces are rendered.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  DenormalGuard denormals;
  if (m_doesMidi)
    CallHost(audioMasterWantMidi);
  // A negative count becomes 0 and still makes one pass through the loop below.
  frames = std::max(frames, 0);
  // Connected channels take the host's pointers in order; the host passes one per connected
  // channel, so nothing past that count is read.
  const std::size_t hostIn = std::min<std::size_t>(ConnectedInputs(), kMaxHostChannels);
  const std::size_t hostOut = std::min<std::size_t>(ConnectedOutputs(), kMaxHostChannels);
  // The host passes one output buffer per reported output even when a speaker arrangement
  // connected fewer: the replacing calls fill the rest with silence, or the host would play
  // whatever it left in them.
  const std::size_t reportedOut =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(m_effect.numOutputs, 0)), kMaxHostChannels);
  if (precision != Precision::Accumulate && outputs)
    for (std::size_t i = m_blockSize < 1 ? 0 : hostOut; i < reportedOut; ++i)
      if (outputs[i])
        std::fill_n(outputs[i], frames, Sample(0));
  if (m_blockSize < 1) {
    // No block size (0): no scratch to render into. Edits still run, the outputs are silent.
    RenderDouble(m_inputData.data(), m_outputData.data(), 0);
    return;
  }
  // More frames than the announced block size break the host contract; render them in pieces of
  // the block size so that no buffer is overrun.
  const int32_t piece = m_blockSize;
  // Pointers advanced to the start of the current piece; the host's own arrays are left
  // unmodified. Missing buffers stay null.
  std::array<Sample*, kMaxHostChannels> in{};
  std::array<Sample*, kMaxHostChannels> out{};
  int32_t done = 0;
  // With a block size of 512, 1200 frames render as 512, 512 and 176. Testing at the end lets a
  // call with 0 frames reach RenderDouble once, so that pending edits still run.
  do {
    const int32_t n = std::min(piece, frames - done);
    for (std::size_t i = 0; i < hostIn; ++i)
      in[i] = inputs && inputs[i] ? inputs[i] + done : nullptr;
    for (std::size_t i = 0; i < hostOut; ++i)
      out[i] = outputs && outputs[i] ? outputs[i] + done : nullptr;
    if constexpr (std::is_same_v<Sample, double>) {
      AttachInputBuffers(inputs ? in.data() : nullptr);
      AttachOutputBuffers(outputs ? out.data() : nullptr);
      // Must come after both attachments, which determine the sharing, and before rendering, which
      // clears the outputs.
      SeparateAliasedInputs(n);
      RenderDouble(m_inputData.data(), m_outputData.data(), n);
    } else {
      ConvertFloatInputs(inputs ? in.data() : nullptr, n);
      AttachFloatOutputs(outputs ? out.data() : nullptr);
      RenderDouble(m_inputData.data(), m_outputData.data(), n);
      // Rendering is in double for both float modes; they differ only in this last step. The
      // accumulating call adds to what the host has in its buffers, which is why the silence fill
      // above leaves it out.
      if (precision == Precision::Accumulate)
        RenderAccumulate(n);
      else
        DoubleToFloat(n);
    }
    done += n;
  } while (done < frames);
}

void PluginVST::HostProcessFloat(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
  if (PluginVST* plugin = pluginOf(effect))
    plugin->Process(inputs, outputs, frames, Precision::Single);
}

void PluginVST::HostProcessDouble(AEffect* effect, double** inputs, double** outputs, VstInt32 frames)
{
  if (PluginVST* plugin = pluginOf(effect))
    plugin->Process(inputs, outputs, frames, Precision::Double);
}

void PluginVST::HostProcessAccumulate(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
  if (PluginVST* plugin = pluginOf(effect))
    plugin->Process(inputs, outputs, frames, Precision::Accumulate);
}
