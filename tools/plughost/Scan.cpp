/*
 * Questions an opened plug-in the way a scanner does and prints the answers as text. scanPlugin
 * fills a ScanReport from the AEffect record and a series of dispatcher calls; printScanReport
 * works from that report alone and needs no plug-in. The helpers turn raw codes, flags and answers
 * into words, keeping the number wherever a word might hide something. Counts reported by the
 * plug-in are kept as given, while the loops that follow them are capped.
 */
#include "tools/plughost/Scan.h"

#include <cstdio>
#include <locale>

#include "tools/plughost/PluginInstance.h"

namespace plughost {

namespace {

// Limits on the loops below, so that an absurd count from a plug-in cannot keep the scan busy or
// fill memory.
static constexpr VstInt32 kMaxListedParams = 65536;
static constexpr VstInt32 kMaxListedPins = 64;

// The cast gives %X the unsigned type it expects: -1 becomes 0xFFFFFFFF. Ten characters and the
// terminator fit easily.
std::string hex32(VstInt32 value)
{
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// The value comes from the plug-in, so both ends are checked before it is used as an index: 2
// gives "synth", while -1 and 12 give "?".
const char* categoryName(VstIntPtr category)
{
  static const char* const kNames[] = {"unknown",     "effect",          "synth",   "analysis",
                                       "mastering",   "spatializer",     "room fx", "surround fx",
                                       "restoration", "offline process", "shell",   "generator"};
  return category >= 0 && category < VstIntPtr(sizeof kNames / sizeof kNames[0]) ? kNames[category] : "?";
}

const char* answerName(VstIntPtr answer)
{
  switch (answer) {
  case 1: return "yes";
  case -1: return "no";
  case 0: return "don't know";
  default: return "unusual answer";
  }
}

// Asks for each pin's properties through `opcode`, for inputs or outputs alike. Pins that are not
// answered stay in the result, so that an entry's index is the pin's number. A zero or negative
// count gives an empty list, and a count of 100 gives the first 64.
std::vector<PinInfo> pins(PluginInstance& plugin, VstInt32 opcode, VstInt32 count)
{
  std::vector<PinInfo> result;
  for (VstInt32 i = 0; i < count && i < kMaxListedPins; ++i) {
    // Zeroed for each pin, so an unanswered query leaves an empty label and no flags instead of
    // the previous pin's.
    VstPinProperties properties{};
    PinInfo pin;
    pin.answered = plugin.dispatch(opcode, i, 0, &properties) != 0;
    // A plug-in may fill the label to its last byte, and the string assignment below needs a
    // terminator.
    properties.label[kVstMaxLabelLen - 1] = '\0';
    pin.label = properties.label;
    pin.flags = properties.flags;
    result.push_back(pin);
  }
  return result;
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<std::string>& scanQuestions()
{
  static const std::vector<std::string> kQuestions = {kCanDoReceiveVstEvents,
                                                      kCanDoReceiveVstMidiEvent,
                                                      kCanDoSendVstEvents,
                                                      kCanDoSendVstMidiEvent,
                                                      kCanDoReceiveVstTimeInfo,
                                                      "receiveVstSysexEvent",
                                                      "midiProgramNames",
                                                      "offline",
                                                      "bypass"};
  return kQuestions;
}

// Takes the characters from the highest byte down: 0x61626364 gives 'abcd' (0x61626364). A single
// byte outside printable ASCII, as in 0, makes the whole code appear in hexadecimal only.
std::string fourCharText(VstInt32 code)
{
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    // Shifts of 24, 16, 8 and 0 bring each byte to the bottom, and the narrowing cast drops those
    // above it.
    unsigned char c = static_cast<unsigned char>(static_cast<std::uint32_t>(code) >> (24 - 8 * i));
    if (c < 0x20 || c > 0x7E)
      return hex32(code);
    text[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  return "'" + text + "' (" + hex32(code) + ")";
}

// Lists the known flags in table order, separated by spaces. Bits outside the table are not lost:
// they follow together as one "other" hexadecimal value.
std::string flagNames(VstInt32 flags)
{
  static const std::pair<VstInt32, const char*> kFlags[] = {{effFlagsHasEditor, "hasEditor"},
                                                            {effFlagsCanMono, "canMono"},
                                                            {effFlagsCanReplacing, "canReplacing"},
                                                            {effFlagsProgramChunks, "programChunks"},
                                                            {effFlagsIsSynth, "isSynth"},
                                                            {effFlagsNoSoundInStop, "noSoundInStop"},
                                                            {effFlagsCanDoubleReplacing, "canDoubleReplacing"}};
  std::string names;
  VstInt32 known = 0;
  for (const auto& f : kFlags) {
    // Collected whether or not the flag is set, so that after the loop ~known masks exactly the
    // bits the table lacks.
    known |= f.first;
    if (flags & f.first)
      names += (names.empty() ? "" : " ") + std::string(f.second);
  }
  if (flags & ~known)
    names += (names.empty() ? "other " : " other ") + hex32(flags & ~known);
  return names.empty() ? "none" : names;
}

// Reads the plug-in without resuming it or processing audio. The record's fields are copied after
// open, so they show any values the plug-in settles while opening, and the pin and parameter loops
// use those copies.
ScanReport scanPlugin(PluginInstance& plugin)
{
  ScanReport r;
  AEffect* e = plugin.effect();
  r.path = plugin.path();
  r.entryName = plugin.entryName();
  plugin.open();
  r.magic = e->magic;
  r.uniqueID = e->uniqueID;
  r.version = e->version;
  r.flags = e->flags;
  r.numInputs = e->numInputs;
  r.numOutputs = e->numOutputs;
  r.numPrograms = e->numPrograms;
  r.numParams = e->numParams;
  r.initialDelay = e->initialDelay;
  r.effectName = plugin.dispatchString(effGetEffectName);
  r.vendor = plugin.dispatchString(effGetVendorString);
  r.product = plugin.dispatchString(effGetProductString);
  r.vendorVersion = plugin.dispatch(effGetVendorVersion);
  r.vstVersion = plugin.dispatch(effGetVstVersion);
  r.category = plugin.dispatch(effGetPlugCategory);
  r.tailSize = plugin.dispatch(effGetTailSize);
  r.currentProgram = plugin.dispatch(effGetProgram);
  r.currentProgramName = plugin.dispatchString(effGetProgramName);
  r.midiInputChannels = plugin.dispatch(effGetNumMidiInputChannels);
  r.midiOutputChannels = plugin.dispatch(effGetNumMidiOutputChannels);
  r.inputs = pins(plugin, effGetInputProperties, r.numInputs);
  r.outputs = pins(plugin, effGetOutputProperties, r.numOutputs);
  // Three queries per parameter, made in the order name, display, label. numParams keeps the full
  // count even when the list stops at the cap.
  for (VstInt32 i = 0; i < r.numParams && i < kMaxListedParams; ++i)
    r.params.push_back({plugin.dispatchString(effGetParamName, i), plugin.dispatchString(effGetParamDisplay, i),
                        plugin.dispatchString(effGetParamLabel, i)});
  for (const auto& q : scanQuestions())
    r.canDo.emplace_back(q, plugin.canDo(q.c_str()));
  return r;
}

// The classic locale keeps the user's digit grouping out of the numbers, so 44100 is not printed
// as 44,100. The stream's own locale is put back at the end.
void printScanReport(const ScanReport& r, std::ostream& out)
{
  std::locale previous = out.imbue(std::locale::classic());
  out << "module:          " << r.path << "\n"
      << "entry point:     " << r.entryName << "\n"
      << "magic:           " << fourCharText(r.magic) << "\n"
      << "unique id:       " << fourCharText(r.uniqueID) << "\n"
      << "version:         " << r.version << "\n"
      << "effect name:     " << r.effectName << "\n"
      << "vendor:          " << r.vendor << "\n"
      << "product:         " << r.product << "\n"
      << "vendor version:  " << r.vendorVersion << "\n"
      << "VST version:     " << r.vstVersion << "\n"
      << "category:        " << r.category << " (" << categoryName(r.category) << ")\n"
      << "flags:           " << hex32(r.flags) << " (" << flagNames(r.flags) << ")\n"
      << "inputs:          " << r.numInputs << "\n";
  // Walks the stored list, which can be shorter than the count printed above it when that count
  // exceeds the cap.
  auto printPins = [&](const char* kind, const std::vector<PinInfo>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      out << "  " << kind << " " << i << ": ";
      if (!list[i].answered) {
        out << "(no properties)\n";
        continue;
      }
      out << "\"" << list[i].label << "\"";
      if (list[i].flags & kVstPinIsActive)
        out << " active";
      if (list[i].flags & kVstPinIsStereo)
        out << " stereo";
      out << "\n";
    }
  };
  printPins("input", r.inputs);
  out << "outputs:         " << r.numOutputs << "\n";
  printPins("output", r.outputs);
  out << "initial delay:   " << r.initialDelay << "\n"
      << "tail size:       " << r.tailSize << "\n"
      << "MIDI channels:   " << r.midiInputChannels << " in, " << r.midiOutputChannels << " out\n"
      << "programs:        " << r.numPrograms << " (current " << r.currentProgram << ": \"" << r.currentProgramName
      << "\")\n"
      << "parameters:      " << r.numParams << "\n";
  for (std::size_t i = 0; i < r.params.size(); ++i) {
    out << "  " << i << ": " << r.params[i].name << " = " << r.params[i].display;
    // Many parameters have no unit, and the test avoids a trailing space for them.
    if (!r.params[i].label.empty())
      out << " " << r.params[i].label;
    out << "\n";
  }
  out << "can do:\n";
  // The number follows the word, since "unusual answer" alone would not tell which value came
  // back.
  for (const auto& q : r.canDo)
    out << "  " << q.first << ": " << answerName(q.second) << " (" << q.second << ")\n";
  out.imbue(previous);
}

} // namespace plughost
