/*
 * Runs the plughost command inside the test process and compares its exit status and both output
 * streams, and also calls the plug-in loader directly to see its exceptions. No working plug-in is
 * involved: the modules are a text file, a path that does not exist and an ordinary shared
 * library, so apart from the help text it is failures that are tested. Each command failure must
 * give one line on the error stream, nothing on the output stream and no WAV file.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/plughost/Cli.h"
#include "tools/plughost/HostError.h"
#include "tools/plughost/PluginInstance.h"

using namespace plughost;

namespace {

// The process id keeps test programs running at the same time apart. Within one process the same
// name gives the same path, so files in use together need different names.
std::string tempPath(const std::string& name)
{
  return ::testing::TempDir() + "plughost-" + std::to_string(getpid()) + "-" + name;
}

// Tests by opening for reading, so a file that cannot be read counts as missing.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

struct CommandRun {
  int status;
  std::string out, err;
};

// The streams are new for each call, so the captured text belongs to this run alone and its
// newlines can be counted.
CommandRun run(const std::vector<std::string>& args)
{
  std::ostringstream out, err;
  int status = runPlughost(args, out, err);
  return {status, out.str(), err.str()};
}

/// A shared object that certainly loads but is no plug-in: the sound-file library we link.
std::string sharedLibraryPath()
{
  // dladdr finds the loaded object that contains the given address, so the path is right wherever
  // the library is installed. If the lookup fails, the zeroed struct leaves a null name, which
  // becomes an empty string.
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&sf_version_string), &info);
  return info.dli_fname ? info.dli_fname : "";
}

} // namespace

TEST(PluginLoading, ModulesThatAreNoPluginsGiveClearErrors)
{
  const std::string text = tempPath("not-a-plugin.so");
  std::ofstream(text) << "just some text\n";
  struct Case {
    std::string path, message;
  };
  // The first two messages stop at the colon because the reason after it comes from the system's
  // loader and varies.
  for (const auto& c :
       std::vector<Case>{{text, "cannot load module '" + text + "': "},
                         {"/nonexistent/synth.so", "cannot load module '/nonexistent/synth.so': "},
                         {sharedLibraryPath(), "is not a VST 2 plug-in: it exports neither VSTPluginMain nor main"}}) {
    try {
      PluginInstance::load(c.path);
      // This records a failure without leaving the test, so the remaining cases run and the
      // temporary file is still removed.
      ADD_FAILURE() << c.path << " loaded";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
  std::remove(text.c_str());
}

TEST(PlughostCommand, FailuresExitNonZeroWithOneLine)
{
  const std::string notPlugin = tempPath("text.so");
  std::ofstream(notPlugin) << "text\n";
  const std::string badMidi = tempPath("bad.mid");
  // The tag is right, but MIDI reads the next four bytes, " but", as the header length: over 500
  // million bytes in a file of 19.
  std::ofstream(badMidi) << "MThd but not really";
  const std::string document = tempPath("patch.json");
  // The leading space, newline and tab mean that JSON must be recognised by its first character
  // that is not white space.
  std::ofstream(document) << " \n\t{\"synth\": {}}\n";
  // The test never creates this file itself, so finding it after a run means that a failed render
  // left it behind.
  const std::string out = tempPath("out.wav");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Most render rows name a module that cannot load and still expect another message, which fixes
  // the order of checks: options, notes or MIDI, output path and state files all come before the
  // module. A row expecting the load error therefore needs everything else to be valid. A
  // malformed value such as --rate 44.1k is a usage error, while a bad note list or unreadable
  // file is a failure.
  std::vector<Case> cases{
      {{}, kExitUsage, "plughost: no command"},
      {{"play"}, kExitUsage, "plughost: unknown command 'play'"},
      {{"scan"}, kExitUsage, "plughost: scan takes one plug-in"},
      {{"render", notPlugin, "--notes", "60:0:1"}, kExitUsage, "plughost: render needs --out FILE.wav"},
      {{"render", notPlugin, "--out", out}, kExitUsage, "plughost: render needs one of --midi FILE or --notes LIST"},
      {{"render", notPlugin, "--notes", "60:0:1", "--midi", badMidi, "--out", out},
       kExitUsage,
       "plughost: --midi and --notes exclude each other"},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out, "--rate", "44.1k"},
       kExitUsage,
       "plughost: --rate takes a whole number from 1000 to 768000, not '44.1k'"},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out, "--block", "0"},
       kExitUsage,
       "plughost: --block takes a whole number from 1 to 65536"},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out, "--seconds", "0"},
       kExitUsage,
       "plughost: --seconds takes a number of seconds above 0"},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out, "--loud"},
       kExitUsage,
       "plughost: unknown option '--loud'"},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out, "--block"},
       kExitUsage,
       "plughost: --block needs a value"},
      {{"scan", notPlugin}, kExitFailure, "plughost: error: cannot load module '" + notPlugin + "': "},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out},
       kExitFailure,
       "plughost: error: cannot load module '" + notPlugin + "': "},
      {{"render", sharedLibraryPath(), "--notes", "60:0:1", "--out", out},
       kExitFailure,
       "plughost: error: module '" + sharedLibraryPath() +
           "' is not a VST 2 plug-in: it exports neither VSTPluginMain nor main"},
      {{"render", notPlugin, "--midi", badMidi, "--out", out},
       kExitFailure,
       "plughost: error: bad MIDI file '" + badMidi + "': header is cut off"},
      {{"render", notPlugin, "--midi", "/nonexistent/x.mid", "--out", out},
       kExitFailure,
       "plughost: error: cannot read MIDI file '/nonexistent/x.mid'"},
      {{"render", notPlugin, "--notes", "60:0", "--out", out},
       kExitFailure,
       "plughost: error: bad note '60:0' in the note list"},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", "/nonexistent/dir/out.wav"},
       kExitFailure,
       "plughost: error: cannot write '/nonexistent/dir/out.wav': "},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out, "--state", "/nonexistent/s.bin"},
       kExitFailure,
       "plughost: error: cannot read state file '/nonexistent/s.bin'"},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out, "--save-state", "/nonexistent/s.bin"},
       kExitFailure,
       "plughost: error: cannot write state file '/nonexistent/s.bin'"},
      {{"render", notPlugin, "--notes", "60:0:1", "--out", out, "--state", document},
       kExitFailure,
       "plughost: error: state file '" + document +
           "' is a state document (JSON), not a chunk: turn it into one with statechunk"},
  };
  for (const auto& c : cases) {
    // Labels the row by its first and last argument; the row without arguments has neither, hence
    // the separate case.
    std::string line = c.args.empty() ? "(none)" : c.args[0] + " ... " + c.args.back();
    CommandRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << line;
    // Position 0 means the error text has to begin with the message; whatever follows, such as a
    // system reason, is left open.
    EXPECT_EQ(r.err.find(c.message), 0u) << line << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << line;
    EXPECT_FALSE(exists(out)) << line << ": a failed render leaves no output behind";
  }
  std::remove(notPlugin.c_str());
  std::remove(badMidi.c_str());
  std::remove(document.c_str());
}

TEST(PlughostCommand, HelpShowsTheUsage)
{
  CommandRun r = run({"--help"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, usageText());
  // Comparing with usageText alone would pass whatever that text said, so one line is also checked
  // literally.
  EXPECT_NE(r.out.find("plughost render PLUGIN.so (--midi FILE.mid | --notes LIST) --out OUT.wav"), std::string::npos);
}
