/*
 * Plays the plug-in's side of a VST 2 conversation and records the host's side. The entry point
 * fills an AEffect whose object pointer leads back to the FakePlugin, and the callbacks reach
 * their recorder through it. They append what they receive to its vectors and call the host back
 * for time information and process level. A test has to set current, and the answers it wants,
 * before the entry point runs, because magic, flags and output count are copied into the record
 * there.
 */
#include "tests/plughost/FakePlugin.h"

#include <cstdio>
#include <cstring>

namespace plughost::test {

FakePlugin* FakePlugin::current = nullptr;

namespace {

FakePlugin& self(AEffect* effect) { return *static_cast<FakePlugin*>(effect->object); }

const VstTimeInfo* hostTime(FakePlugin& f)
{
  // The host passes an address back as an integer, and both callers read through it at once, so it
  // must answer non-null whenever events or audio arrive.
  return reinterpret_cast<const VstTimeInfo*>(
      f.host(&f.effect, audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid, nullptr, 0.0f));
}

VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
  FakePlugin& f = self(effect);
  // Recorded before the switch, so opcodes that end in the default branch, such as
  // effSetSampleRate, are kept too.
  f.calls.push_back({opcode, index, value, opt});
  switch (opcode) {
  case effOpen:
    f.levelOutsideProcess = f.host(effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
    return 0;
  case effClose: f.closed = true; return 0;
  case effGetChunk:
    *static_cast<void**>(ptr) = f.chunkOut.data();
    // A chunkSize of 0 or more is reported in place of the real length while the pointer still
    // leads to chunkOut, which lets a test claim 0 bytes or 1 << 40.
    return f.chunkSize >= 0 ? f.chunkSize : static_cast<VstIntPtr>(f.chunkOut.size());
  case effSetChunk: {
    const auto* bytes = static_cast<const std::uint8_t*>(ptr);
    if (!f.refusedChunk.empty() && std::vector<std::uint8_t>(bytes, bytes + value) == f.refusedChunk) {
      std::fputs(f.refusal.c_str(), stderr);
      return 0;
    }
    f.chunkIn.assign(bytes, bytes + value);
    return f.setChunkAnswer;
  }
  case effProcessEvents: {
    const auto* list = static_cast<const VstEvents*>(ptr);
    const double blockStart = hostTime(f)->samplePos;
    // Indexing goes through a plain pointer because VstEvents declares just two slots and a list
    // may be longer.
    VstEvent* const* slots = list->events;
    for (VstInt32 i = 0; i < list->numEvents; ++i) {
      FakePlugin::SeenEvent seen{slots[i]->type, blockStart + slots[i]->deltaFrames, slots[i]->deltaFrames, {}};
      if (slots[i]->type == kVstMidiType) {
        const auto* m = reinterpret_cast<const VstMidiEvent*>(slots[i]);
        seen.bytes.assign(m->midiData, m->midiData + 3);
      } else if (slots[i]->type == kVstSysExType) {
        const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(slots[i]);
        seen.bytes.assign(s->sysexDump, s->sysexDump + s->dumpBytes);
      }
      f.events.push_back(seen);
    }
    f.host(effect, audioMasterProcessEvents, 0, 0, ptr, 0.0f); // echo everything, as a MIDI-through would
    return 1;
  }
  default: return 0;
  }
}

void beginBlock(FakePlugin& f, VstInt32 frames)
{
  // Stored by value, so the entry stays as it was when the host updates its record for the next
  // block.
  f.blockTimes.push_back(*hostTime(f));
  f.blockFrames.push_back(frames);
  f.levelsInProcess.push_back(f.host(&f.effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
  FakePlugin& f = self(effect);
  beginBlock(f, frames);
  for (VstInt32 i = 0; i < frames; ++i) {
    outputs[0][i] = 0.5f;
    if (f.numOutputs > 1)
      outputs[1][i] = -0.25f;
  }
}

void processDoubleReplacing(AEffect* effect, double** inputs, double** outputs, VstInt32 frames)
{
  FakePlugin& f = self(effect);
  beginBlock(f, frames);
  ++f.doubleBlocks;
  for (VstInt32 i = 0; i < frames; ++i) {
    outputs[0][i] = 0.5;
    if (f.numOutputs > 1)
      outputs[1][i] = -0.25;
  }
}

} // namespace

AEffect* FakePlugin::main(audioMasterCallback host)
{
  FakePlugin& f = *current;
  f.host = host;
  // Plug-ins ask before they have a record to ask with.
  f.versionWhileConstructing = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
  f.rateWhileConstructing = host(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
  if (f.refuse)
    return nullptr;
  f.effect = AEffect{};
  f.effect.magic = f.magic;
  f.effect.dispatcher = dispatcher;
  f.effect.processReplacing = processReplacing;
  f.effect.processDoubleReplacing = processDoubleReplacing;
  f.effect.numOutputs = f.numOutputs;
  f.effect.numPrograms = 1;
  f.effect.flags = f.flags;
  f.effect.ioRatio = 1.0f;
  f.effect.object = &f;
  return &f.effect;
}

std::vector<FakePlugin::Call> FakePlugin::settingsCalls() const
{
  std::vector<Call> result;
  for (const auto& c : calls)
    if (c.opcode != effProcessEvents)
      result.push_back(c);
  return result;
}

} // namespace plughost::test
