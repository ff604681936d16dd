#pragma once
// A plug-in that lives in the test process and writes down everything the host does to it: the
// dispatcher calls, the time information and events of every block, the host's answers. Its output
// is a constant 0.5 on the left and -0.25 on the right, so levels can be checked exactly.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Vst2.h"

namespace plughost::test {

struct FakePlugin {
  struct Call {
    VstInt32 opcode, index;
    VstIntPtr value;
    float opt;
  };
  struct SeenEvent {
    VstInt32 type;
    double frame; // the block's sample position plus the event's delta
    VstInt32 deltaFrames;
    std::vector<std::uint8_t> bytes;
  };

  // Set by the test before loading.
  VstInt32 magic = kEffectMagic;
  VstInt32 flags = effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks;
  VstInt32 numOutputs = 2;
  bool refuse = false; // the entry point answers null
  std::string chunkOut = "fake state 1";
  VstIntPtr chunkSize = -1;               // what effGetChunk answers; below 0 the size of chunkOut
  VstIntPtr setChunkAnswer = 1;           // what effSetChunk answers for a chunk it takes
  std::vector<std::uint8_t> refusedChunk; // effSetChunk answers 0 to these bytes...
  std::string refusal;                    // ...after printing this to standard error

  // Written down while the host drives it.
  AEffect effect{};
  audioMasterCallback host = nullptr;
  VstIntPtr versionWhileConstructing = 0, rateWhileConstructing = 0, levelOutsideProcess = 0;
  std::vector<Call> calls;
  std::vector<VstTimeInfo> blockTimes;
  std::vector<VstInt32> blockFrames;
  std::vector<VstIntPtr> levelsInProcess;
  std::vector<SeenEvent> events;
  std::vector<std::uint8_t> chunkIn;
  int doubleBlocks = 0;
  bool closed = false;

  /// The entry point; it serves the FakePlugin made current by the test.
  static AEffect* main(audioMasterCallback host);
  static FakePlugin* current;

  /// Dispatcher calls other than effProcessEvents, in order.
  std::vector<Call> settingsCalls() const;
};

} // namespace plughost::test
