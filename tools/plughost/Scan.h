#pragma once
// What a DAW's plug-in scanner learns about a module: identity, flags, pins, programs, parameters
// and capability answers.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Vst2.h"

namespace plughost {

class PluginInstance;

struct PinInfo {
  bool answered = false; // the plug-in answered the pin query
  std::string label;
  VstInt32 flags = 0;
};

struct ParameterInfo {
  std::string name, display, label;
};

struct ScanReport {
  std::string path, entryName;
  VstInt32 magic = 0, uniqueID = 0, version = 0, flags = 0;
  VstInt32 numInputs = 0, numOutputs = 0, numPrograms = 0, numParams = 0, initialDelay = 0;
  std::string effectName, vendor, product;
  VstIntPtr vendorVersion = 0, vstVersion = 0, category = 0, tailSize = 0;
  VstIntPtr currentProgram = 0;
  std::string currentProgramName;
  VstIntPtr midiInputChannels = 0, midiOutputChannels = 0;
  std::vector<PinInfo> inputs, outputs;
  std::vector<ParameterInfo> params;
  std::vector<std::pair<std::string, VstIntPtr>> canDo; // question, answer
};

/// The capability questions a scanner asks.
const std::vector<std::string>& scanQuestions();

/// Opens the plug-in (effOpen) and asks what a scanner asks; closing is the caller's.
ScanReport scanPlugin(PluginInstance& plugin);
void printScanReport(const ScanReport& report, std::ostream& out);

/// 'abcd' when all four characters are printable, else the hexadecimal value alone.
std::string fourCharText(VstInt32 code);
std::string flagNames(VstInt32 flags);

} // namespace plughost
