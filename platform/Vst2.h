#pragma once
// The VST 2 binary interface: the records, opcodes and flags that a host and a plug-in exchange.
// Our own header, written from the published layouts for 64-bit targets (LP64 and LLP64): default C
// alignment, no packing, every size and the offsets that hosts rely on checked below. The names are
// the published ones, in the global namespace, so that code reads like every other VST 2 host and
// plug-in.
#include <cstddef>
#include <cstdint>

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t; // pointer-sized signed integer

/// A four-character code as the interface stores it: the first character in the high byte.
constexpr VstInt32 vstFourCharCode(const char (&code)[5])
{
  return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                               (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                               (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

static constexpr VstInt32 kEffectMagic = vstFourCharCode("VstP");
static_assert(kEffectMagic == 0x56737450, "'VstP' keeps its first character in the high byte");
/// The interface version that hosts and plug-ins of this generation report.
static constexpr VstInt32 kVstVersion = 2400;

struct AEffect;

// Calling shapes. The host callback and the dispatcher share one shape.
using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                          float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);
/// The exported entry points `VSTPluginMain` and `main` both have this shape.
using VstPluginMainProc = AEffect* (*)(audioMasterCallback host);

/// The record a plug-in hands to its host (192 bytes).
struct AEffect {
  VstInt32 magic; // kEffectMagic
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process; // accumulating: adds its output to what the buffers hold
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 numInputs;
  VstInt32 numOutputs;
  VstInt32 flags; // VstAEffectFlags
  VstIntPtr reserved1;
  VstIntPtr reserved2;
  VstInt32 initialDelay; // latency in samples
  VstInt32 realQualities;
  VstInt32 offQualities;
  float ioRatio;
  void* object; // the plug-in's own object
  void* user;   // the host's
  VstInt32 uniqueID;
  VstInt32 version;
  AEffectProcessProc processReplacing;
  AEffectProcessDoubleProc processDoubleReplacing;
  char future[56];
};
static_assert(sizeof(AEffect) == 192, "AEffect is 192 bytes");
static_assert(offsetof(AEffect, dispatcher) == 8, "AEffect layout");
static_assert(offsetof(AEffect, numPrograms) == 40, "AEffect layout");
static_assert(offsetof(AEffect, flags) == 56, "AEffect layout");
static_assert(offsetof(AEffect, reserved1) == 64, "AEffect layout");
static_assert(offsetof(AEffect, initialDelay) == 80, "AEffect layout");
static_assert(offsetof(AEffect, ioRatio) == 92, "AEffect layout");
static_assert(offsetof(AEffect, object) == 96, "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == 112, "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 120, "AEffect layout");
static_assert(offsetof(AEffect, processDoubleReplacing) == 128, "AEffect layout");
static_assert(offsetof(AEffect, future) == 136, "AEffect layout");

/// AEffect::flags bits.
enum VstAEffectFlags : VstInt32 {
  effFlagsHasEditor = 1 << 0,
  effFlagsCanMono = 1 << 3, // one of the plug-in's channel layouts has exactly one input
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5, // state travels as opaque chunks (effGetChunk / effSetChunk)
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

/// Opcodes the host sends to the plug-in's dispatcher.
enum AEffectOpcodes : VstInt32 {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effGetVu = 9,
  effSetSampleRate = 10, // opt carries the rate
  effSetBlockSize = 11,  // value carries the largest frame count of a process call
  effMainsChanged = 12,  // value 1 resumes, 0 suspends
  effEditGetRect = 13,   // ptr is an ERect** that the plug-in fills
  effEditOpen = 14,      // ptr carries the parent window (an X11 Window id on Linux)
  effEditClose = 15,
  effEditDraw = 16,
  effEditMouse = 17,
  effEditKey = 18,
  effEditIdle = 19,
  effEditTop = 20,
  effEditSleep = 21,
  effIdentify = 22,
  effGetChunk = 23,      // index 0: bank, 1: program; ptr is a void** that the plug-in fills; answers the size
  effSetChunk = 24,      // index 0: bank, 1: program; value is the byte size, ptr the bytes
  effProcessEvents = 25, // ptr is a VstEvents*
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetNumProgramCategories = 28,
  effGetProgramNameIndexed = 29,
  effCopyProgram = 30,
  effConnectInput = 31,
  effConnectOutput = 32,
  effGetInputProperties = 33,  // ptr is a VstPinProperties*
  effGetOutputProperties = 34, // ptr is a VstPinProperties*
  effGetPlugCategory = 35,
  effGetCurrentPosition = 36,
  effGetDestinationBuffer = 37,
  effOfflineNotify = 38,
  effOfflinePrepare = 39,
  effOfflineRun = 40,
  effProcessVarIo = 41,
  effSetSpeakerArrangement = 42, // value: input VstSpeakerArrangement*, ptr: output one
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetErrorText = 46,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51, // ptr is the question; answers 1 yes, -1 no, 0 don't know
  effGetTailSize = 52,
  effIdle = 53,
  effGetIcon = 54,
  effSetViewPosition = 55,
  effGetParameterProperties = 56,
  effKeysRequired = 57,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnobMode = 61,
  effGetMidiProgramName = 62,
  effGetCurrentMidiProgram = 63,
  effGetMidiProgramCategory = 64,
  effHasMidiProgramsChanged = 65,
  effGetMidiKeyName = 66, // ptr is a MidiKeyName*
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement = 69, // value and ptr are VstSpeakerArrangement** that the plug-in fills
  effShellGetNextPlugin = 70,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetTotalSampleToProcess = 73,
  effSetPanLaw = 74,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  effSetProcessPrecision = 77, // value is a VstProcessPrecision
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

/// Opcodes the plug-in sends to the host callback.
enum AudioMasterOpcodes : VstInt32 {
  audioMasterAutomate = 0, // index: parameter, opt: its new value
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterPinConnected = 4,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,       // value: the VstTimeInfo flags wanted; answers a VstTimeInfo* or 0
  audioMasterProcessEvents = 8, // ptr is a VstEvents* sent by the plug-in
  audioMasterSetTime = 9,
  audioMasterTempoAt = 10,
  audioMasterGetNumAutomatableParameters = 11,
  audioMasterGetParameterQuantization = 12,
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetInputLatency = 18,
  audioMasterGetOutputLatency = 19,
  audioMasterGetPreviousPlug = 20,
  audioMasterGetNextPlug = 21,
  audioMasterWillReplaceOrAccumulate = 22,
  audioMasterGetCurrentProcessLevel = 23, // answers a VstProcessLevels value
  audioMasterGetAutomationState = 24,
  audioMasterOfflineStart = 25,
  audioMasterOfflineRead = 26,
  audioMasterOfflineWrite = 27,
  audioMasterOfflineGetCurrentPass = 28,
  audioMasterOfflineGetCurrentMetaPass = 29,
  audioMasterSetOutputSampleRate = 30,
  audioMasterGetOutputSpeakerArrangement = 31,
  audioMasterGetVendorString = 32,  // ptr: room for kVstMaxVendorStrLen characters
  audioMasterGetProductString = 33, // ptr: room for kVstMaxProductStrLen characters
  audioMasterGetVendorVersion = 34,
  audioMasterVendorSpecific = 35,
  audioMasterSetIcon = 36,
  audioMasterCanDo = 37, // ptr is the question
  audioMasterGetLanguage = 38,
  audioMasterOpenWindow = 39,
  audioMasterCloseWindow = 40,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
  audioMasterOpenFileSelector = 45,
  audioMasterCloseFileSelector = 46,
  audioMasterEditFile = 47,
  audioMasterGetChunkFile = 48,
  audioMasterGetInputSpeakerArrangement = 49,
};

// String limits that hosts assume: the plug-in truncates to these and always terminates.
static constexpr int kVstMaxProgNameLen = 24;
static constexpr int kVstMaxParamStrLen = 8;
static constexpr int kVstMaxVendorStrLen = 64;
static constexpr int kVstMaxProductStrLen = 64;
static constexpr int kVstMaxEffectNameLen = 32;
static constexpr int kVstMaxLabelLen = 64;
static constexpr int kVstMaxShortLabelLen = 8;

// Events.
enum VstEventTypes : VstInt32 {
  kVstMidiType = 1,
  kVstSysExType = 6,
};

/// The generic event header followed by its type's data (32 bytes).
struct VstEvent {
  VstInt32 type;
  VstInt32 byteSize;    // size of the whole event
  VstInt32 deltaFrames; // offset into the current block
  VstInt32 flags;
  char data[16];
};
static_assert(sizeof(VstEvent) == 32, "VstEvent is 32 bytes");

/// The event list. The sender allocates room for numEvents pointers: the array is declared with 2 and
/// indexed past it.
struct VstEvents {
  VstInt32 numEvents;
  VstIntPtr reserved;
  VstEvent* events[2];
};
static_assert(sizeof(VstEvents) == 32, "VstEvents is 32 bytes with its two declared pointers");
static_assert(offsetof(VstEvents, events) == 16, "VstEvents layout");

enum VstMidiEventFlags : VstInt32 {
  kVstMidiEventIsRealtime = 1 << 0,
};

/// A MIDI channel message (type kVstMidiType, 32 bytes).
struct VstMidiEvent {
  VstInt32 type;
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags; // VstMidiEventFlags
  VstInt32 noteLength;
  VstInt32 noteOffset;
  char midiData[4]; // status, data 1, data 2, 0
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent is 32 bytes");
static_assert(offsetof(VstMidiEvent, midiData) == 24, "VstMidiEvent layout");

/// A system-exclusive message (type kVstSysExType, 48 bytes).
struct VstMidiSysexEvent {
  VstInt32 type;
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags;
  VstInt32 dumpBytes;
  VstIntPtr reserved1;
  char* sysexDump;
  VstIntPtr reserved2;
};
static_assert(sizeof(VstMidiSysexEvent) == 48, "VstMidiSysexEvent is 48 bytes");
static_assert(offsetof(VstMidiSysexEvent, reserved1) == 24, "VstMidiSysexEvent layout");
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32, "VstMidiSysexEvent layout");

// Time information: the host answers audioMasterGetTime with the address of its record.
enum VstTimeInfoFlags : VstInt32 {
  kVstTransportChanged = 1 << 0,
  kVstTransportPlaying = 1 << 1,
  kVstTransportCycleActive = 1 << 2,
  kVstTransportRecording = 1 << 3,
  kVstNanosValid = 1 << 8,
  kVstPpqPosValid = 1 << 9,
  kVstTempoValid = 1 << 10,
  kVstBarsValid = 1 << 11,
  kVstCyclePosValid = 1 << 12,
  kVstTimeSigValid = 1 << 13,
  kVstSmpteValid = 1 << 14,
  kVstClockValid = 1 << 15,
};

/// The host's transport (88 bytes).
struct VstTimeInfo {
  double samplePos; // of the first sample of the current block
  double sampleRate;
  double nanoSeconds;
  double ppqPos;      // in quarter notes
  double tempo;       // beats per minute
  double barStartPos; // quarter-note position of the current bar's start
  double cycleStartPos;
  double cycleEndPos;
  VstInt32 timeSigNumerator;
  VstInt32 timeSigDenominator;
  VstInt32 smpteOffset;
  VstInt32 smpteFrameRate;
  VstInt32 samplesToNextClock;
  VstInt32 flags; // VstTimeInfoFlags
};
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo is 88 bytes");
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo layout");

/// The editor's rectangle (effEditGetRect stores a pointer to it at *ptr).
struct ERect {
  VstInt16 top;
  VstInt16 left;
  VstInt16 bottom;
  VstInt16 right;
};
static_assert(sizeof(ERect) == 8, "ERect is 8 bytes");

enum VstPinPropertiesFlags : VstInt32 {
  kVstPinIsActive = 1 << 0,
  kVstPinIsStereo = 1 << 1, // first channel of a stereo pair
};

/// One input or output pin (effGetInputProperties / effGetOutputProperties, 128 bytes).
struct VstPinProperties {
  char label[kVstMaxLabelLen];
  VstInt32 flags; // VstPinPropertiesFlags
  VstInt32 arrangementType;
  char shortLabel[kVstMaxShortLabelLen];
  char future[48];
};
static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties is 128 bytes");

/// One speaker of an arrangement (112 bytes).
struct VstSpeakerProperties {
  float azimuth;
  float elevation;
  float radius;
  float reserved;
  char name[64];
  VstInt32 type;
  char future[28];
};
static_assert(sizeof(VstSpeakerProperties) == 112, "VstSpeakerProperties is 112 bytes");

enum VstSpeakerArrangementType : VstInt32 {
  kSpeakerArrUserDefined = -2,
  kSpeakerArrEmpty = -1,
  kSpeakerArrMono = 0,
  kSpeakerArrStereo = 1,
};

/// A channel layout (904 bytes). Hosts may pass records with more than eight speakers: read
/// numChannels entries only as far as the sender promised them.
struct VstSpeakerArrangement {
  VstInt32 type; // VstSpeakerArrangementType
  VstInt32 numChannels;
  VstSpeakerProperties speakers[8];
};
static_assert(sizeof(VstSpeakerArrangement) == 904, "VstSpeakerArrangement is 904 bytes");

/// The name of one MIDI key of one program (effGetMidiKeyName, 80 bytes).
struct MidiKeyName {
  VstInt32 thisProgramIndex;
  VstInt32 thisKeyNumber;
  char keyName[kVstMaxLabelLen];
  VstInt32 reserved;
  VstInt32 flags;
};
static_assert(sizeof(MidiKeyName) == 80, "MidiKeyName is 80 bytes");

/// effGetPlugCategory answers.
enum VstPlugCategory : VstInt32 {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
  kPlugCategSynth = 2,
  kPlugCategAnalysis = 3,
  kPlugCategMastering = 4,
  kPlugCategSpacializer = 5,
  kPlugCategRoomFx = 6,
  kPlugSurroundFx = 7,
  kPlugCategRestoration = 8,
  kPlugCategOfflineProcess = 9,
  kPlugCategShell = 10,
  kPlugCategGenerator = 11,
};

/// effSetProcessPrecision values.
enum VstProcessPrecision : VstInt32 {
  kVstProcessPrecision32 = 0,
  kVstProcessPrecision64 = 1,
};

/// audioMasterGetCurrentProcessLevel answers.
enum VstProcessLevels : VstInt32 {
  kVstProcessLevelUnknown = 0,
  kVstProcessLevelUser = 1,     // a user-interface thread
  kVstProcessLevelRealtime = 2, // the audio thread
  kVstProcessLevelPrefetch = 3,
  kVstProcessLevelOffline = 4,
};

/// audioMasterGetLanguage answers (the first of them).
enum VstHostLanguage : VstInt32 {
  kVstLangEnglish = 1,
};

/// effGetChunk / effSetChunk index: which state the chunk holds.
static constexpr VstInt32 kVstChunkIsBank = 0;
static constexpr VstInt32 kVstChunkIsProgram = 1;

/// effIdentify's traditional answer.
static constexpr VstInt32 kVstIdentifyAnswer = vstFourCharCode("NvEf");

// Capability questions (effCanDo asks the plug-in, audioMasterCanDo the host).
static constexpr const char* kCanDoSendVstEvents = "sendVstEvents";
static constexpr const char* kCanDoSendVstMidiEvent = "sendVstMidiEvent";
static constexpr const char* kCanDoReceiveVstEvents = "receiveVstEvents";
static constexpr const char* kCanDoReceiveVstMidiEvent = "receiveVstMidiEvent";
static constexpr const char* kCanDoReceiveVstTimeInfo = "receiveVstTimeInfo";
static constexpr const char* kCanDoSendVstTimeInfo = "sendVstTimeInfo";
static constexpr const char* kCanDoStartStopProcess = "startStopProcess";
