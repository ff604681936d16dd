#pragma once
// What the benchmark programs share as a host of the plug-in built in-process: the host callback and
// the program chunks of the patches the build makes (TALVO_PATCH_CHUNK_DIR).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Vst2.h"

namespace benchhost {

/// A host that gives its version and a steady 120 BPM at the sample rate. One time record per thread:
/// the audio thread asks for it while another thread may be calling in.
template <int kRate>
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
  thread_local VstTimeInfo time{};
  switch (opcode) {
  case audioMasterVersion: return 2400;
  case audioMasterGetTime:
    time = {};
    time.sampleRate = kRate;
    time.tempo = 120.0;
    time.flags = kVstTempoValid;
    return reinterpret_cast<VstIntPtr>(&time);
  default: return 0;
  }
}

/// The bytes of <name>.chunk; empty when the file cannot be read.
inline std::vector<uint8_t> readPatchChunk(const std::string& name)
{
  std::ifstream in(std::string(TALVO_PATCH_CHUNK_DIR) + "/" + name + ".chunk", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace benchhost
