// Chunks from anywhere: each one below is either refused, leaving the next effGetChunk of both
// kinds byte-identical to before and the editor as it was, or loaded within the documented bounds;
// the plug-in keeps playing after every one of them. The plug-in is built in-process through its
// entry point, with its main editor (on an image screen where there is no display), so that every
// chunk goes through the real editor's load.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "editor/EditorFactory.h"
#include "editor/MainGui.h"
#include "editor/UnitEditor.h"
#include "engine/EngineJson.h"
#include "engine/Unit.h"
#include "plugin/TALVOSynth.h"
#include "tests/plugin/ChunkBytes.h"
#include "tests/plugin/PluginHost.h"
#include "tests/plugin/ReferencePatches.h"
#include "toolkit/Label.h"
#include "toolkit/Windows.h"

using namespace plugtest;
using nlohmann::json;

extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

namespace {

constexpr int kBlock = 256;

/// The plug-in as hosts build it, with its main editor also where there is no display.
AEffect* withMainEditor(audioMasterCallback host)
{
  synui::setEditorWithoutDisplay(synui::WithoutDisplay::ImageScreen);
  return VSTPluginMain(host);
}

TALVOSynth& pluginOf(Instance& instance)
{
  return *static_cast<TALVOSynth*>(static_cast<PluginVST*>(instance.effect->object));
}

synui::MainGui* mainEditor(Instance& instance) { return dynamic_cast<synui::MainGui*>(pluginOf(instance).Editor()); }

/// The lead's unit whose page the editor shows while the cases run.
constexpr int32_t kShownUnit = 5;

/// The texts of the alerts that the editor shows, which are then closed.
std::vector<std::string> takeAlerts(synui::MainGui& editor)
{
  std::vector<gui::MessageDialog*> dialogs;
  for (gui::Widget* child : editor.screen()->children())
    if (auto* dialog = dynamic_cast<gui::MessageDialog*>(child))
      dialogs.push_back(dialog);
  std::vector<std::string> texts;
  for (gui::MessageDialog* dialog : dialogs) {
    texts.push_back(dialog->messageLabel()->caption());
    dialog->dispose();
  }
  return texts;
}

json leadDocument()
{
  const auto chunk = referencePatchChunk("lead");
  return json::parse(std::string(chunk.begin() + 12, chunk.end()));
}

/// The lead's document after an edit.
std::vector<uint8_t> editedLead(const std::function<void(json&)>& edit)
{
  json doc = leadDocument();
  edit(doc);
  return programChunk(doc.dump());
}

json unitForm(const char* className, const std::string& name = "u")
{
  return {{"class_id", syn::fnv1a64(className)}, {"name", name}, {"parameters", nullptr}};
}

json circuitForm(json units = json::object())
{
  json c = unitForm("Circuit", "main");
  c["units"] = std::move(units);
  c["connections"] = nullptr;
  return c;
}

/// A state whose circuit is `circuit` (and no editor part).
std::vector<uint8_t> stateWith(const json& circuit)
{
  return programChunk(json{{"synth", {{"circuit", circuit}}}}.dump());
}

/// A circuit form with `count` gain units under the ids from `first` on.
json gainUnits(int first, int count)
{
  json units = json::object();
  for (int id = first; id < first + count; ++id)
    units[std::to_string(id)] = unitForm("GainUnit");
  return units;
}

/// Circuits nested `levels` deep (the outermost counts as one).
json nestedCircuits(int levels)
{
  json c = circuitForm();
  for (int level = 1; level < levels; ++level) {
    json outer = circuitForm();
    outer["units"]["2"] = std::move(c);
    c = std::move(outer);
  }
  return c;
}

/// Text of `depth` nested arrays (or objects) around a number.
std::string nestedText(int depth, bool objects)
{
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += objects ? "{\"a\":" : "[";
  text += "1";
  for (int i = 0; i < depth; ++i)
    text += objects ? "}" : "]";
  return text;
}

/// The lead with one parameter form changed (ladder filter A's cut-off).
std::vector<uint8_t> leadParameter(const std::function<void(json&)>& edit)
{
  return editedLead([&](json& d) { edit(d["synth"]["circuit"]["units"]["5"]["parameters"]["0"]); });
}

enum class Expect { Refused, Loaded };

struct Case {
  std::string label;
  bool bank;
  std::vector<uint8_t> bytes;
  Expect expect;
  /// For a loaded chunk: checks on the document the plug-in saves afterwards.
  std::function<void(const json&)> check = nullptr;
};

json savedDocument(Instance& plugin)
{
  const auto chunk = plugin.getChunk(false);
  return json::parse(std::string(chunk.begin() + 12, chunk.end()));
}

/// Plays a note and answers whether every sample rendered is finite.
bool playsFinite(Instance& plugin)
{
  std::vector<float> inL(kBlock, 0.0f), inR(kBlock, 0.0f), outL(kBlock), outR(kBlock);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  plugin.sendMidi({{0x90, 64, 100}});
  bool finite = true;
  for (int b = 0; b < 3; ++b) {
    plugin.effect->processReplacing(plugin.effect, in, out, kBlock);
    for (float v : outL)
      finite = finite && std::isfinite(v);
    for (float v : outR)
      finite = finite && std::isfinite(v);
  }
  plugin.sendMidi({{0x80, 64, 0}});
  return finite;
}

/// Runs every case against one plug-in that holds the lead and keeps playing throughout; program
/// cases compare the bank chunk too, and play, every `playEvery` cases.
void runCases(const std::vector<Case>& cases, int playEvery = 1)
{
  HostState host;
  Instance plugin(host, &withMainEditor);
  plugin.start(48000.0f, kBlock);
  synui::MainGui* editor = mainEditor(plugin);
  ASSERT_NE(editor, nullptr);
  synui::UnitEditorHost* pages = editor->unitEditorHost();
  // A refused chunk must be refused before the editor is reset: the page shown stays.
  const auto showPage = [&] {
    pages->selectEditor(syn::classIdOf(*pluginOf(plugin).voiceManager().prototype()->unit(kShownUnit)), kShownUnit);
  };
  ASSERT_TRUE(plugin.setChunk(false, referencePatchChunk("lead")));
  showPage();
  int n = 0;
  auto program = plugin.getChunk(false);
  auto bank = plugin.getChunk(true);
  for (const Case& c : cases) {
    const bool accepted = plugin.setChunk(c.bank, c.bytes);
    const std::vector<std::string> alerts = takeAlerts(*editor);
    if (c.expect == Expect::Refused) {
      EXPECT_FALSE(accepted) << c.label;
      // A bank reloads its current preset after a failure; a program is refused before the editor
      // is reset, and a state that was read says why in one alert.
      if (c.bank) {
        showPage();
      } else {
        EXPECT_EQ(pages->currentUnitId(), kShownUnit) << c.label << ": the editor was reset";
        EXPECT_LE(alerts.size(), 1u) << c.label;
        for (const std::string& alert : alerts) {
          EXPECT_EQ(alert.rfind("Unable to load preset!\n", 0), 0u) << alert;
          EXPECT_EQ(alert.find("[json.exception."), std::string::npos) << alert;
        }
      }
      if (!accepted) {
        EXPECT_TRUE(plugin.getChunk(false) == program) << c.label << ": a refused chunk changed the program";
        if (c.bank || n % playEvery == 0) {
          EXPECT_TRUE(plugin.getChunk(true) == bank) << c.label << ": a refused chunk changed the bank";
        }
      }
    } else {
      EXPECT_TRUE(accepted) << c.label;
      if (accepted && c.check)
        c.check(savedDocument(plugin));
    }
    if (n++ % playEvery == 0 || c.expect == Expect::Loaded) {
      ASSERT_TRUE(playsFinite(plugin)) << c.label;
    }
    if (accepted) {
      ASSERT_TRUE(plugin.setChunk(false, referencePatchChunk("lead"))) << c.label;
      showPage();
      program = plugin.getChunk(false);
      bank = plugin.getChunk(true);
    }
  }
}

} // namespace

TEST(HostileChunks, TruncatedAtEveryOffset)
{
  HostState host;
  Instance source(host, &withMainEditor);
  ASSERT_TRUE(source.setChunk(false, referencePatchChunk("lead")));
  const auto program = source.getChunk(false);
  const auto bank = source.getChunk(true);
  source.close();
  std::vector<Case> cases;
  for (std::size_t cut = 0; cut < program.size(); ++cut)
    cases.push_back({"program cut at " + std::to_string(cut), false,
                     std::vector<uint8_t>(program.begin(), program.begin() + static_cast<long>(cut)), Expect::Refused});
  // A bank cut inside its state text fails as the program cuts above do, but reloads the current
  // preset each time: every offset of the bank's own fields, then a sample of the rest.
  constexpr std::size_t kBankFields = 32;
  for (std::size_t cut = 0; cut < bank.size(); cut += cut < kBankFields ? 1 : 37)
    cases.push_back({"bank cut at " + std::to_string(cut), true,
                     std::vector<uint8_t>(bank.begin(), bank.begin() + static_cast<long>(cut)), Expect::Refused});
  runCases(cases, 101);
}

TEST(HostileChunks, HeadersLengthsAndStructure)
{
  const auto lead = referencePatchChunk("lead");
  auto withByte = [&](std::size_t at, uint8_t value) {
    auto b = lead;
    b[at] = value;
    return b;
  };
  auto withLength = [&](uint32_t length) {
    auto b = std::vector<uint8_t>(lead.begin(), lead.begin() + 8);
    appendInt32(b, length);
    b.insert(b.end(), lead.begin() + 12, lead.end());
    return b;
  };
  auto bankWithNameLength = [&](uint32_t length) {
    std::vector<uint8_t> b(lead.begin(), lead.begin() + 8);
    appendInt32(b, length);
    b.insert(b.end(), {'E', 'v', 'i', 'l', 1});
    b.insert(b.end(), lead.begin() + 8, lead.end());
    return b;
  };
  // A window of width x height in the settings, taken as taken.
  const auto windowCase = [](json width, json height, int takenWidth, int takenHeight) {
    return Case{"a window of " + width.dump() + " x " + height.dump(), false, editedLead([&](json& d) {
                  d["gui"]["settings"]["window_width"] = width;
                  d["gui"]["settings"]["window_height"] = height;
                }),
                Expect::Loaded, [=](const json& d) {
                  EXPECT_EQ(d["gui"]["settings"]["window_width"], takenWidth);
                  EXPECT_EQ(d["gui"]["settings"]["window_height"], takenHeight);
                }};
  };
  const auto unitCount = [](std::size_t n) {
    return [n](const json& d) { EXPECT_EQ(d["synth"]["circuit"]["units"].size(), n); };
  };

  std::vector<Case> cases{
      {"empty", false, {}, Expect::Refused},
      {"empty bank", true, {}, Expect::Refused},
      {"one byte", false, {0x7b}, Expect::Refused},
      {"wrong magic", false, withByte(0, 0x75), Expect::Refused},
      {"wrong magic as a bank", true, withByte(3, 0x00), Expect::Refused},
      // A bank older than the bank format is read as a program (the documented fallback).
      {"bank of version 0", true, withByte(6, 0x00), Expect::Loaded},
      {"length 2^31 - 1", false, withLength(0x7FFFFFFF), Expect::Refused},
      {"length -1", false, withLength(0xFFFFFFFF), Expect::Refused},
      {"length one past the end", false, withLength(static_cast<uint32_t>(lead.size() - 12 + 1)), Expect::Refused},
      {"length 0", false, withLength(0), Expect::Refused},
      {"bank name length 2^31 - 1", true, bankWithNameLength(0x7FFFFFFF), Expect::Refused},
      {"bank name length -5", true, bankWithNameLength(0xFFFFFFFB), Expect::Refused},
      {"bank name longer than the chunk", true, bankWithNameLength(100000), Expect::Refused},
      {"bank with a name and nothing else", true,
       [&] {
         std::vector<uint8_t> b(lead.begin(), lead.begin() + 8);
         appendInt32(b, 4);
         b.insert(b.end(), {'E', 'v', 'i', 'l'});
         return b;
       }(),
       Expect::Refused},
      {"bank whose state is not JSON", true, [&] { return bankWithNameLength(4); }(), Expect::Loaded},
      {"not JSON", false, programChunk("{\"synth\": nope"), Expect::Refused},
      {"a NUL inside the text", false,
       [&] {
         auto b = lead;
         b[40] = 0;
         return b;
       }(),
       Expect::Refused},
      {"not UTF-8", false, programChunk("{\"synth\":{\"circuit\":\"\xff\xfe\"}}"), Expect::Refused},
      // Deep nesting.
      {"a document of 100000 nested arrays", false, programChunk(nestedText(100000, false)), Expect::Refused},
      {"100000 nested objects in the theme", false,
       programChunk("{\"gui\":{\"theme\":" + nestedText(100000, true) +
                    "},\"synth\":" + leadDocument()["synth"].dump() + "}"),
       Expect::Refused},
      {"100000 nested arrays in the canvas", false,
       programChunk("{\"gui\":{\"circuit\":{\"x\":" + nestedText(100000, false) +
                    "}},\"synth\":" + leadDocument()["synth"].dump() + "}"),
       Expect::Refused},
      {"100000 nested arrays as a parameter value", false,
       [&] {
         // Spliced in as text: the JSON library writes values recursively.
         json doc = leadDocument();
         doc["synth"]["circuit"]["units"]["5"]["parameters"]["0"]["value"] = "@deep@";
         std::string text = doc.dump();
         text.replace(text.find("\"@deep@\""), 8, nestedText(100000, false));
         return programChunk(text);
       }(),
       Expect::Refused},
      {"circuits nested as deep as allowed", false, stateWith(nestedCircuits(syn::kMaxCircuitNesting)), Expect::Loaded},
      {"circuits nested one level too deep", false, stateWith(nestedCircuits(syn::kMaxCircuitNesting + 1)),
       Expect::Refused},
      // Full circuits.
      {"126 units besides the input and output units", false, stateWith(circuitForm(gainUnits(2, 126))), Expect::Loaded,
       unitCount(128)},
      {"128 units keyed 0 to 127", false, stateWith(circuitForm(gainUnits(0, 128))), Expect::Loaded, unitCount(128)},
      {"a unit keyed 128", false, stateWith(circuitForm(gainUnits(2, 127))), Expect::Refused},
      {"a unit keyed -1", false, stateWith(circuitForm(gainUnits(-1, 1))), Expect::Refused},
      {"a unit keyed 99999999999", false, stateWith(circuitForm(json{{"99999999999", unitForm("GainUnit")}})),
       Expect::Refused},
      {"two keys for one id", false,
       stateWith(circuitForm(json{{"2", unitForm("GainUnit")}, {"02", unitForm("GainUnit")}})), Expect::Refused},
      {"full circuits on two levels", false,
       [&] {
         json inner = circuitForm(gainUnits(2, 126));
         json outer = circuitForm(gainUnits(3, 125));
         outer["units"]["2"] = inner;
         return stateWith(outer);
       }(),
       Expect::Refused},
      {"more units over all levels than a document may build", false,
       [&] {
         json c = circuitForm(gainUnits(3, 10));
         for (int level = 1; level < syn::kMaxCircuitNesting; ++level) {
           json outer = circuitForm(gainUnits(3, 10));
           outer["units"]["2"] = std::move(c);
           c = std::move(outer);
         }
         return stateWith(c);
       }(),
       Expect::Refused},
      {"as many units as a document may build", false,
       [&] {
         json inner = circuitForm(gainUnits(2, 60));
         json outer = circuitForm(gainUnits(3, syn::kMaxUnitsPerDocument - 63));
         outer["units"]["2"] = inner;
         return stateWith(outer);
       }(),
       Expect::Loaded},
      // Unknown classes.
      {"unknown class id", false, stateWith(circuitForm(json{{"2", unitForm("NoSuchUnit")}})), Expect::Refused},
      {"a top level that is no circuit", false, stateWith(unitForm("GainUnit")), Expect::Refused},
      {"class id as a huge float", false,
       editedLead([](json& d) { d["synth"]["circuit"]["units"]["2"]["class_id"] = 1e300; }), Expect::Refused},
      {"class id negative", false, editedLead([](json& d) { d["synth"]["circuit"]["units"]["2"]["class_id"] = -3; }),
       Expect::Refused},
      // Non-finite and out-of-range numbers.
      {"a value text beyond a double", false, leadParameter([](json& p) { p["value"] = "1e999"; }), Expect::Refused},
      {"a number beyond a double", false, programChunk("{\"synth\":{\"circuit\":1e999}}"), Expect::Refused},
      // Values that are no number or beyond the parameter's range are held at its bounds.
      {"a value text \"nan\"", false, leadParameter([](json& p) { p["value"] = "nan"; }), Expect::Loaded,
       [](const json& d) { EXPECT_EQ(d["synth"]["circuit"]["units"]["5"]["parameters"]["0"]["value"], "0.01"); }},
      {"a value text \"inf\"", false, leadParameter([](json& p) { p["value"] = "inf"; }), Expect::Loaded,
       [](const json& d) { EXPECT_EQ(d["synth"]["circuit"]["units"]["5"]["parameters"]["0"]["value"], "20000"); }},
      {"a value text \"-1e308\"", false, leadParameter([](json& p) { p["value"] = "-1e308"; }), Expect::Loaded,
       [](const json& d) { EXPECT_EQ(d["synth"]["circuit"]["units"]["5"]["parameters"]["0"]["value"], "0.01"); }},
      {"bounds of +-1e308", false, leadParameter([](json& p) {
         p["min"] = -1e308;
         p["max"] = 1e308;
         p["value"] = "1e300";
       }),
       Expect::Loaded},
      {"a null bound", false, leadParameter([](json& p) { p["max"] = nullptr; }), Expect::Refused},
      {"a connection port of 1e300", false,
       editedLead([](json& d) { d["synth"]["circuit"]["connections"][0]["to"][1] = 1e300; }), Expect::Refused},
      {"max_voices of 1e300", false, editedLead([](json& d) { d["gui"]["settings"]["max_voices"] = 1e300; }),
       Expect::Loaded, [](const json& d) { EXPECT_EQ(d["gui"]["settings"]["max_voices"], 16); }},
      {"max_voices of -7", false, editedLead([](json& d) { d["gui"]["settings"]["max_voices"] = -7; }), Expect::Loaded,
       [](const json& d) { EXPECT_EQ(d["gui"]["settings"]["max_voices"], 1); }},
      // A spacing that would overflow the canvas's geometry, windows of gigabytes.
      {"grid spacings of 1e9", false, editedLead([](json& d) {
         d["gui"]["settings"]["grid_spacing"] = 1e9;
         d["gui"]["circuit"]["grid_spacing"] = 1000000000;
       }),
       Expect::Loaded,
       [](const json& d) {
         EXPECT_EQ(d["gui"]["settings"]["grid_spacing"], 100);
         EXPECT_EQ(d["gui"]["circuit"]["grid_spacing"], 100);
       }},
      {"grid spacings of -5", false, editedLead([](json& d) {
         d["gui"]["settings"]["grid_spacing"] = -5;
         d["gui"]["circuit"]["grid_spacing"] = -5;
       }),
       Expect::Loaded, [](const json& d) { EXPECT_EQ(d["gui"]["circuit"]["grid_spacing"], 10); }},
      windowCase(1e9, 2147483647, 8192, 8192),
      windowCase(-1, 0, 800, 600),
      // Wrong JSON types.
      {"synth is an array", false, programChunk("{\"synth\":[]}"), Expect::Refused},
      {"circuit is a string", false, programChunk("{\"synth\":{\"circuit\":\"x\"}}"), Expect::Refused},
      {"units is a number", false, editedLead([](json& d) { d["synth"]["circuit"]["units"] = 5; }), Expect::Refused},
      {"connections is a string", false, editedLead([](json& d) { d["synth"]["circuit"]["connections"] = "x"; }),
       Expect::Refused},
      {"a connection end is an object", false,
       editedLead([](json& d) { d["synth"]["circuit"]["connections"][0]["from"] = json::object(); }), Expect::Refused},
      {"a connection end with one element", false,
       editedLead([](json& d) { d["synth"]["circuit"]["connections"][0]["from"] = {2}; }), Expect::Refused},
      {"parameters is an array of numbers", false, editedLead([](json& d) {
         d["synth"]["circuit"]["units"]["5"]["parameters"] = {1, 2};
       }),
       Expect::Refused},
      {"a value that is a number", false, leadParameter([](json& p) { p["value"] = 5; }), Expect::Refused},
      {"a name that is a number", false, editedLead([](json& d) { d["synth"]["circuit"]["units"]["5"]["name"] = 7; }),
       Expect::Refused},
      {"display texts that are numbers", false, leadParameter([](json& p) {
         p["display_texts"] = {1, 2};
       }),
       Expect::Refused},
      {"a missing member", false, leadParameter([](json& p) { p.erase("min"); }), Expect::Refused},
      // The editor's part fails only after the circuit has been taken: still nothing may change.
      {"settings is an array", false, editedLead([](json& d) { d["gui"]["settings"] = json::array({1}); }),
       Expect::Refused},
      {"a setting that is a string", false, editedLead([](json& d) { d["gui"]["settings"]["window_width"] = "wide"; }),
       Expect::Refused},
      {"max_voices a string after a new voice count", false, editedLead([](json& d) {
         d["gui"]["settings"]["max_voices"] = 3;
         d["gui"]["settings"]["window_height"] = "tall";
       }),
       Expect::Refused},
      {"a new theme member beside a spacing that is a string", false, editedLead([](json& d) {
         d["gui"]["theme"] = {{"k", 1}};
         d["gui"]["settings"]["grid_spacing"] = "wide";
       }),
       Expect::Refused},
      {"gui is a number", false, editedLead([](json& d) { d["gui"] = 5; }), Expect::Loaded},
      // The canvas document is checked with the rest, not only once its widgets are being built.
      {"a canvas spacing that is a string", false,
       editedLead([](json& d) { d["gui"]["circuit"]["grid_spacing"] = "wide"; }), Expect::Refused},
      {"a unit position that is a string", false,
       editedLead([](json& d) { d["gui"]["circuit"]["units"]["5"]["x"] = "left"; }), Expect::Refused},
      {"a unit name that is a number", false,
       editedLead([](json& d) { d["gui"]["circuit"]["units"]["5"]["name"] = 7; }), Expect::Refused},
      {"a unit key that is no number", false,
       editedLead([](json& d) { d["gui"]["circuit"]["units"]["five"] = json::object(); }), Expect::Refused},
      {"canvas units that are a number", false, editedLead([](json& d) { d["gui"]["circuit"]["units"] = 5; }),
       Expect::Refused},
      {"a wire that is a number", false, editedLead([](json& d) { d["gui"]["circuit"]["wires"].push_back(5); }),
       Expect::Refused},
      {"a wire end that is an object", false,
       editedLead([](json& d) { d["gui"]["circuit"]["wires"][0]["input"] = json::object(); }), Expect::Refused},
  };
  runCases(cases);
}

TEST(HostileChunks, WhatALoadLeavesDependsOnlyOnTheDocument)
{
  // A preset must come back the same in a fresh instance and in one that loaded others before.
  const auto themed = editedLead([](json& d) { d["gui"]["theme"] = {{"k", 1}, {"text-color", {1, 0, 0, 1}}}; });
  const auto plain = referencePatchChunk("lead");
  HostState host;
  Instance fresh(host, &withMainEditor);
  ASSERT_TRUE(fresh.setChunk(false, plain));
  const auto expected = fresh.getChunk(false);
  Instance used(host, &withMainEditor);
  for (const bool bank : {false, true}) {
    ASSERT_TRUE(used.setChunk(false, themed));
    EXPECT_EQ(savedDocument(used)["gui"]["theme"]["k"], 1);
    if (bank) {
      // The same through a bank that holds the plain state as its current preset.
      ASSERT_TRUE(used.setChunk(true, fresh.getChunk(true)));
    } else {
      ASSERT_TRUE(used.setChunk(false, plain));
    }
    EXPECT_TRUE(used.getChunk(false) == expected) << (bank ? "bank" : "program");
  }
}

TEST(HostileChunks, ASettingOfTheWrongTypeIsRefusedWithTheLibrarysMessage)
{
  HostState host;
  Instance plugin(host, &withMainEditor);
  synui::MainGui* editor = mainEditor(plugin);
  ASSERT_NE(editor, nullptr);
  const auto program = plugin.getChunk(false);
  const auto bank = plugin.getChunk(true);
  json doc = savedDocument(plugin);
  doc["gui"]["settings"] = {{"max_voices", "8"}};
  EXPECT_FALSE(plugin.setChunk(false, programChunk(doc.dump())));
  EXPECT_EQ(takeAlerts(*editor),
            std::vector<std::string>{"Unable to load preset!\ntype must be number, but is string"});
  EXPECT_TRUE(plugin.getChunk(false) == program);
  EXPECT_TRUE(plugin.getChunk(true) == bank);
}
