// The state tools on the real plug-in: statechunk checks a document by loading it into the
// plug-in and writes the chunk the plug-in gives; plughost refuses a state the plug-in refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/plugin/ChunkBytes.h"
#include "tools/plughost/Cli.h"

// Runs the two command-line front ends against the real plug-in and checks their exit status,
// messages and the files they leave. statechunk starts as a separate process from its built path,
// while plughost runs inside the test through runPlughost, with string streams in place of its
// console. The chunks written by the first tool are compared byte by byte and then handed to the
// second, so the format between them is covered too. A refused document or state must leave no
// output file.
extern char** environ;

using namespace plughost;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string tempPath(const std::string& name)
{
  // The process id keeps test processes that run side by side apart; within one process the same
  // name gives the same path again.
  return ::testing::TempDir() + "statetools-" + std::to_string(getpid()) + "-" + name;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

std::string readText(const std::string& path)
{
  // A file that cannot be opened reads as an empty string, since the iterator is then at its end
  // from the start.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes readBytes(const std::string& path)
{
  const std::string text = readText(path);
  return Bytes(text.begin(), text.end());
}

int32_t int32At(const Bytes& b, std::size_t at)
{
  // Bytes 74 66 66 70 give 0x70666674. The top byte is made unsigned before its shift so that it
  // cannot overflow a signed int. The caller must ensure that four bytes exist from the offset on.
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

struct ToolRun {
  // The exit code, or -1 when the tool could not be started or did not exit normally.
  int status;
  std::string err;
};

/// Runs the built statechunk with the arguments, its standard output and error caught together.
ToolRun statechunk(std::vector<std::string> args)
{
  const std::string log = tempPath("statechunk.log");
  // The program path goes in before the pointers below are taken, because an insertion may move
  // the strings and leave those pointers dangling.
  args.insert(args.begin(), TALVO_STATECHUNK_PATH);
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error is duplicated only after standard output points at the log. In the reverse
  // order it would follow the test's own output instead, and the messages would be missing from
  // the log.
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int status = -1;
  // The exit status is decoded only once the child has been reaped, so the log is complete when it
  // is read below.
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid)
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&files);
  ToolRun run{status, readText(log)};
  std::remove(log.c_str());
  return run;
}

struct CommandRun {
  int status;
  std::string out, err;
};

CommandRun plughostRender(const std::vector<std::string>& options, const std::string& wav)
{
  std::vector<std::string> args{"render", TALVO_PLUGIN_PATH, "--notes", "57:0:0.5", "--seconds", "1", "--out", wav};
  args.insert(args.end(), options.begin(), options.end());
  std::ostringstream out, err;
  const int status = runPlughost(args, out, err);
  return {status, out.str(), err.str()};
}

} // namespace

TEST(StateChunkTool, RefusesWhatThePluginRefusesWithItsReason)
{
  const std::string in = tempPath("in.json"), out = tempPath("out.chunk");
  struct Case {
    const char* document; // null: no input file
    std::vector<std::string> args;
    int status;
    std::string message, reason; // reason: part of the same line, when the plug-in gives one
  };
  const std::vector<Case> cases{
      {"{\"synth\": {}}",
       {in, out},
       1,
       "statechunk: the plug-in refused the state in " + in + ": ",
       "Error loading circuit."},
      {"{\"synth\": 3}",
       {in, out},
       1,
       "statechunk: the plug-in refused the state in " + in + ": ",
       "cannot use operator[] with a string argument with number"},
      {"{\"synth\": {\"circuit\": {\"class_id\": 12345, \"name\": \"main\", \"parameters\": null}}}",
       {in, out},
       1,
       "statechunk: the plug-in refused the state in " + in + ": ",
       "Error loading circuit."},
      {"{\"synth\": ", {in, out}, 1, "statechunk: " + in + " is not JSON: ", ""},
      {"[1, 2]", {in, out}, 1, "statechunk: " + in + " has no \"synth\" member", ""},
      {nullptr, {in, out}, 1, "statechunk: cannot read " + in, ""},
      {"{}", {"--bank", in}, 2, "usage: statechunk [--bank] IN.json OUT.chunk", ""},
      {"{}", {in, out, "more"}, 2, "usage: statechunk [--bank] IN.json OUT.chunk", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document ? c.document : "(no file)");
    // Drops the document of the previous case, so that the case without one really finds no file.
    std::remove(in.c_str());
    if (c.document)
      std::ofstream(in) << c.document;
    const ToolRun r = statechunk(c.args);
    EXPECT_EQ(r.status, c.status);
    // Position 0, not just anywhere: output of any kind ahead of the message, on either stream,
    // fails the case.
    EXPECT_EQ(r.err.find(c.message), 0u) << r.err;
    // An empty reason is found at position 0, so cases without one pass here.
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    if (c.status == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line, nothing else: " << r.err;
    }
    EXPECT_FALSE(exists(out)) << "a refused document leaves no chunk";
  }
  // The document is a good one here, so only the missing directory can make the run fail, and the
  // whole output is compared.
  EXPECT_EQ(statechunk({TALVO_EXAMPLE_PATH, "/nonexistent/dir/out.chunk"}).err,
            "statechunk: cannot write /nonexistent/dir/out.chunk\n");
  std::remove(in.c_str());
}

TEST(StateChunkTool, WritesTheProgramLayoutOrTheBankLayoutThatHostsKeep)
{
  const std::string program = tempPath("program.chunk"), bank = tempPath("bank.chunk");
  ASSERT_EQ(statechunk({TALVO_EXAMPLE_PATH, program}).status, 0);
  ASSERT_EQ(statechunk({"--bank", TALVO_EXAMPLE_PATH, bank}).status, 0);
  const Bytes p = readBytes(program), b = readBytes(bank);

  // Program: 'pfft', version 0x10000, then the state (its length and the document as the plug-in
  // writes it, which holds the example's circuit).
  ASSERT_GE(p.size(), 12u);
  EXPECT_EQ(int32At(p, 0), 0x70666674);
  EXPECT_EQ(int32At(p, 4), 0x10000);
  const std::string state(p.begin() + 12, p.end());
  // The length field must count exactly the bytes after offset 12, which rules out a terminator or
  // padding at the end.
  ASSERT_EQ(int32At(p, 8), static_cast<int32_t>(state.size()));
  const auto example = nlohmann::json::parse(readText(TALVO_EXAMPLE_PATH));
  const auto written = nlohmann::json::parse(state);
  // Compared as parsed values, so key order and spacing may differ between the two documents.
  EXPECT_EQ(written["synth"], example["synth"]);
  EXPECT_TRUE(written["gui"].is_object());

  // Bank: the same header, then the one preset: its name "Empty", initialised, the same state.
  Bytes wanted(p.begin(), p.begin() + 8);
  // The length of "Empty", followed by its five letters and the byte 1. These 4 + 5 + 1 = 10 bytes
  // are all that the bank adds: the state's length field moves from offset 8 to 18.
  plugtest::appendInt32(wanted, 5);
  wanted.insert(wanted.end(), {'E', 'm', 'p', 't', 'y', 1});
  wanted.insert(wanted.end(), p.begin() + 8, p.end());
  EXPECT_EQ(b, wanted);

  // plughost plays the program layout, and refuses the bank layout in its place.
  const std::string wav = tempPath("example.wav");
  const CommandRun played = plughostRender({"--state", program}, wav);
  EXPECT_EQ(played.status, kExitOk) << played.err;
  // A sounding render shows that the state took effect, as an instance without one reports a
  // silent peak.
  EXPECT_EQ(played.out.find("peak silent"), std::string::npos) << played.out;
  const CommandRun refused = plughostRender({"--state", bank}, wav);
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_EQ(refused.err.find("plughost: error: the plug-in refused the state chunk: "), 0u) << refused.err;
  // The successful render was given this same path and nothing here deleted its file, so a WAV
  // left from that run would fail the check as well.
  EXPECT_FALSE(exists(wav));
  std::remove(program.c_str());
  std::remove(bank.c_str());
}

TEST(PlughostState, AFreshInstanceIsSilentAndARefusedStateWritesNoWav)
{
  const std::string wav = tempPath("out.wav"), chunk = tempPath("refused.chunk");
  // A new instance holds the empty program: nothing connects to the outputs.
  const CommandRun empty = plughostRender({}, wav);
  EXPECT_EQ(empty.status, kExitOk) << empty.err;
  EXPECT_NE(empty.out.find("peak silent"), std::string::npos) << empty.out;
  // Clears this render's output, so that the last existence check speaks only of the refused run.
  std::remove(wav.c_str());

  // Header and length are well formed, so the refusal has to come from the state text itself.
  const Bytes refused = plugtest::programChunk("{\"synth\":{}}");
  std::ofstream(chunk, std::ios::binary)
      .write(reinterpret_cast<const char*>(refused.data()), static_cast<std::streamsize>(refused.size()));
  const CommandRun r = plughostRender({"--state", chunk}, wav);
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.err.find("plughost: error: the plug-in refused the state chunk: "), 0u) << r.err;
  EXPECT_NE(r.err.find("Error loading circuit."), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // The refusal goes to the error stream alone.
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(exists(wav));
  std::remove(chunk.c_str());
}
