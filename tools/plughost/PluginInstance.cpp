/*
 * Loads a VST 2 plug-in, drives its life cycle through its dispatcher and answers the calls it
 * makes back to the host. Both ways of creating an instance meet in create(), which runs the entry
 * point, checks the returned record and stores the address of the host state in it. The static
 * callback uses that address to find its instance; while the entry point runs, a thread-local
 * pointer stands in. Small flags keep the state changes from being sent twice, and close() undoes
 * them in order before unloading the module.
 */
#include "tools/plughost/PluginInstance.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "tools/plughost/HostError.h"
#include "tools/plughost/MidiSequence.h"

namespace plughost {

namespace {

// The instance whose entry point is running on this thread: plug-ins call back (audioMasterVersion,
// audioMasterGetSampleRate, ...) before they have handed us the record that would find it.
thread_local HostState* t_constructing = nullptr;

// Prefers the record's own link and falls back to the instance under construction on this thread.
// The result is null when neither exists, so callers must check it.
HostState* stateFor(AEffect* effect)
{
  if (effect && effect->user)
    return static_cast<HostState*>(effect->user);
  return t_constructing;
}

// `limit` is the full buffer size including the terminator. strncpy leaves out the terminator when
// the text fills the space, hence the explicit zero at the end.
VstIntPtr copyString(void* ptr, const char* text, std::size_t limit)
{
  if (!ptr)
    return 0;
  auto* out = static_cast<char*>(ptr);
  std::strncpy(out, text, limit - 1);
  out[limit - 1] = '\0';
  return 1;
}

void countEvents(HostState& host, const VstEvents* list)
{
  // The count comes from the plug-in, so an implausible one drops the whole list instead of
  // walking past its end.
  if (!list || list->numEvents <= 0 || list->numEvents > kMaxPlausibleEvents)
    return;
  VstEvent* const* slots = list->events; // the sender allocated numEvents slots
  for (VstInt32 i = 0; i < list->numEvents; ++i) {
    if (!slots[i])
      continue;
    if (slots[i]->type == kVstMidiType)
      ++host.echoedMidiEvents;
    else if (slots[i]->type == kVstSysExType)
      ++host.echoedSysexEvents;
  }
}

// dlerror() may return null and its text may span lines, while a HostError is reported as one
// line.
std::string oneLine(const char* text)
{
  std::string s = text ? text : "unknown error";
  for (char& c : s)
    if (c == '\n' || c == '\r')
      c = ' ';
  return s;
}

// Restores the previous pointer rather than clearing it, so constructions may nest, and does so
// even when the entry point throws.
struct ConstructionScope {
  explicit ConstructionScope(HostState* host) : previous(t_constructing) { t_constructing = host; }
  ~ConstructionScope() { t_constructing = previous; }
  HostState* previous;
};

} // namespace

// Puts the transport back to position zero at the default tempo in 4/4. The flags tell the plug-in
// which fields it may read, so they must match what is kept filled in.
void HostState::resetTimeInfo()
{
  timeInfo = VstTimeInfo{};
  timeInfo.sampleRate = sampleRate;
  timeInfo.tempo = kDefaultTempo;
  timeInfo.timeSigNumerator = 4;
  timeInfo.timeSigDenominator = 4;
  timeInfo.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
}

// The match is exact and case-sensitive; an unknown question gets 0.
VstIntPtr hostCanDo(const char* question)
{
  if (!question)
    return 0;
  for (const char* yes : {kCanDoSendVstEvents, kCanDoSendVstMidiEvent, kCanDoSendVstTimeInfo, kCanDoReceiveVstEvents,
                          kCanDoReceiveVstMidiEvent, kCanDoStartStopProcess})
    if (std::strcmp(question, yes) == 0)
      return 1;
  return 0;
}

// Static entry for calls from the plug-in. It may run before create() has linked the record, so
// each case that uses the host state has to cope with a null one.
VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
  HostState* host = stateFor(effect);
  switch (opcode) {
  case audioMasterVersion: return kVstVersion; // also asked with no record at all, before construction
  case audioMasterCurrentId: return 0;         // only shell plug-ins ask; this host loads none
  case audioMasterWantMidi:
    if (host)
      ++host->wantMidiRequests;
    return 1;
  case audioMasterGetTime:
    if (!host)
      return 0;
    ++host->timeRequests;
    // This is the address of the instance's own record, not a copy, so the plug-in sees later
    // updates through it.
    return reinterpret_cast<VstIntPtr>(&host->timeInfo); // every field we keep, whatever `value` asks for
  case audioMasterProcessEvents:
    if (host)
      countEvents(*host, static_cast<const VstEvents*>(ptr));
    return 1;
  // The result is an integer, so a fractional rate loses its fraction here.
  case audioMasterGetSampleRate: return host ? static_cast<VstIntPtr>(host->sampleRate) : 0;
  case audioMasterGetBlockSize: return host ? host->blockSize : 0;
  case audioMasterGetCurrentProcessLevel:
    return host && host->inProcess ? kVstProcessLevelRealtime : kVstProcessLevelUser;
  case audioMasterGetVendorString: return copyString(ptr, kHostVendorString, kVstMaxVendorStrLen);
  case audioMasterGetProductString: return copyString(ptr, kHostProductString, kVstMaxProductStrLen);
  case audioMasterGetVendorVersion: return kHostVendorVersion;
  case audioMasterCanDo: return hostCanDo(static_cast<const char*>(ptr));
  case audioMasterGetLanguage: return kVstLangEnglish;
  default: return 0; // automation, idle, window and file requests: nothing to do in a command-line host
  }
}

PluginInstance::PluginInstance(std::string path, double sampleRate, VstInt32 blockSize) : m_path(std::move(path))
{
  m_host.sampleRate = sampleRate;
  m_host.blockSize = blockSize;
  // Must follow the sample rate, which it copies. All of this is set before the entry point runs,
  // since a plug-in may ask for these values from inside it.
  m_host.resetTimeInfo();
}

PluginInstance::~PluginInstance() { close(); }

// When a step throws, the unique_ptr destroys the half-built instance, and close() unloads the
// module if it was opened.
std::unique_ptr<PluginInstance> PluginInstance::load(const std::string& path, double sampleRate, VstInt32 blockSize)
{
  std::unique_ptr<PluginInstance> instance(new PluginInstance(path, sampleRate, blockSize));
  // dlopen searches the library path for a bare name; a user naming a file means that file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // Clears any older error so that the message below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here rather than in the middle of processing;
  // RTLD_LOCAL keeps the plug-in's symbols from resolving those of modules loaded later.
  instance->m_module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!instance->m_module)
    throw HostError("cannot load module '" + path + "': " + oneLine(dlerror()));
  void* symbol = nullptr;
  // Order matters: "main" is only the fallback for modules without VSTPluginMain.
  for (const char* name : {"VSTPluginMain", "main"}) {
    symbol = dlsym(instance->m_module, name);
    if (symbol) {
      instance->m_entryName = name;
      break;
    }
  }
  if (!symbol)
    throw HostError("module '" + path + "' is not a VST 2 plug-in: it exports neither VSTPluginMain nor main");
  instance->create(reinterpret_cast<VstPluginMainProc>(symbol));
  return instance;
}

// Runs an entry point already present in the process, so no module is opened; `name` takes the
// place of the path in messages.
std::unique_ptr<PluginInstance> PluginInstance::fromEntry(VstPluginMainProc entry, const std::string& name,
                                                          double sampleRate, VstInt32 blockSize)
{
  std::unique_ptr<PluginInstance> instance(new PluginInstance(name, sampleRate, blockSize));
  instance->m_entryName = "VSTPluginMain";
  instance->create(entry);
  return instance;
}

void PluginInstance::create(VstPluginMainProc entry)
{
  AEffect* effect = nullptr;
  {
    // The inner block ends the scope as soon as the entry point returns, so later callbacks cannot
    // pick up this instance by way of the thread.
    ConstructionScope scope(&m_host);
    effect = entry(&hostCallback);
  }
  if (!effect)
    throw HostError("plug-in '" + m_path + "' refused to start: " + m_entryName + " returned no AEffect");
  if (effect->magic != kEffectMagic) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(effect->magic));
    // Nothing in a record with a wrong magic can be trusted, not even its dispatcher.
    throw HostError("plug-in '" + m_path + "' returned a record with bad magic " + hex + " (expected 'VstP')");
  }
  if (!effect->dispatcher)
    throw HostError("plug-in '" + m_path + "' returned a record without a dispatcher");
  // Assigned only after every check has passed. Until then close() sees no effect and never calls
  // into a rejected record.
  m_effect = effect;
  // From here on stateFor() finds the host from any thread, not just the constructing one.
  m_effect->user = &m_host;
}

// Throws instead of calling through a null record, so use after close() gives an error rather than
// a crash.
VstIntPtr PluginInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
  if (!m_effect)
    throw HostError("plug-in '" + m_path + "' is closed");
  return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
}

std::string PluginInstance::dispatchString(VstInt32 opcode, VstInt32 index)
{
  // Zeroed first, so a plug-in that writes nothing yields an empty string; the last byte is forced
  // to zero afterwards in case it filled the buffer.
  char text[kPluginStringBytes] = {};
  dispatch(opcode, index, 0, text);
  text[kPluginStringBytes - 1] = '\0';
  return text;
}

VstIntPtr PluginInstance::canDo(const char* question) { return dispatch(effCanDo, 0, 0, const_cast<char*>(question)); }

void PluginInstance::open()
{
  if (m_opened)
    return;
  // The flag is set after the call, so a dispatch that throws leaves the instance unopened. The
  // other state changes below follow the same pattern.
  dispatch(effOpen);
  m_opened = true;
}

void PluginInstance::setSampleRate(double rate)
{
  // The host's values change before the plug-in is told, because it may call back for the rate
  // while handling the opcode. setBlockSize() keeps the same order.
  m_host.sampleRate = rate;
  m_host.timeInfo.sampleRate = rate;
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void PluginInstance::setBlockSize(VstInt32 frames)
{
  m_host.blockSize = frames;
  dispatch(effSetBlockSize, 0, frames);
}

void PluginInstance::resume()
{
  if (m_resumed)
    return;
  // The same opcode serves both directions: value 1 switches the plug-in on, and 0 in suspend()
  // switches it off.
  dispatch(effMainsChanged, 0, 1);
  m_resumed = true;
}

void PluginInstance::startProcess()
{
  if (m_processing)
    return;
  dispatch(effStartProcess);
  m_processing = true;
}

void PluginInstance::stopProcess()
{
  if (!m_processing)
    return;
  dispatch(effStopProcess);
  m_processing = false;
}

void PluginInstance::suspend()
{
  if (!m_resumed)
    return;
  dispatch(effMainsChanged, 0, 0);
  m_resumed = false;
}

// Can be called again without effect, which matters because the destructor calls it too.
void PluginInstance::close()
{
  if (m_effect) {
    // Processing stops before the mains go off, the reverse of starting up. Both calls go through
    // dispatch(), so they must come before m_effect is cleared.
    stopProcess();
    suspend();
    m_effect->dispatcher(m_effect, effClose, 0, 0, nullptr, 0.0f);
    m_effect = nullptr; // the plug-in has freed its record
  }
  if (m_module) {
    // Comes last because the dispatcher's code lives in the module and effClose still has to run
    // there.
    dlclose(m_module);
    m_module = nullptr;
  }
}

} // namespace plughost
