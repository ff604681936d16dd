/*
 * Turns an argument list into one of three runs: scanning a plug-in, rendering MIDI through it to
 * a WAV file, or showing its editor while audio plays. runPlughost picks the run by the first
 * argument and is the one place where exceptions become a message and an exit code. Each run
 * checks its arguments and reads its inputs before it loads the plug-in. Output files are held by
 * guards that delete them unless the run gets far enough to call keep(), so the order of writing,
 * closing and keeping matters.
 */
#include "tools/plughost/Cli.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <locale>
#include <optional>
#include <signal.h>
#include <sstream>

#include "tools/plughost/EditorSession.h"
#include "tools/plughost/HostError.h"
#include "tools/plughost/MidiSequence.h"
#include "tools/plughost/PluginInstance.h"
#include "tools/plughost/Render.h"
#include "tools/plughost/Scan.h"
#include "tools/plughost/WavWriter.h"

namespace plughost {

namespace {

// Limits checked while parsing, so the code behind the options sees values in range; the summary
// in runRender divides by the sample rate, for one.
static constexpr int kMinSampleRate = 1000;
static constexpr int kMaxSampleRate = 768000;
static constexpr int kMaxBlockSize = 65536;
static constexpr double kMaxRenderSeconds = 86400.0;
static constexpr const char* kNoNotes = "none"; // an editor session that plays nothing

// Marks a mistake in the arguments, as opposed to a failed run. It derives from
// std::runtime_error, so runPlughost has to catch it ahead of std::exception to answer kExitUsage.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What the render command was asked for. An empty path means the option was not given.
struct RenderOptions {
  std::string plugin, midiFile, out, stateFile, saveStateFile;
  // Optional rather than empty when absent, so that an empty list given with --notes still counts
  // as given.
  std::optional<std::string> notes;
  int sampleRate = 44100;
  int blockSize = 512;
  // Negative means no length was given; parseSecondsOption lets no such value through, so the two
  // cannot be confused.
  double seconds = -1.0;
  bool useDouble = false;
};

std::string formatFixed(double value, int decimals)
{
  std::ostringstream s;
  // The classic locale keeps the decimal separator a point whatever the process's global locale
  // is.
  s.imbue(std::locale::classic());
  s << std::fixed << std::setprecision(decimals) << value;
  return s.str();
}

// Full scale is an amplitude of 1.0: that gives "0.0 dBFS", and 0.5 gives 20 * log10(0.5), printed
// as "-6.0 dBFS". Zero has no finite logarithm and is named instead.
std::string decibels(double amplitude)
{
  return amplitude > 0.0 ? formatFixed(20.0 * std::log10(amplitude), 1) + " dBFS" : "silent";
}

int parseIntOption(const std::string& name, const std::string& text, int low, int high)
{
  int value = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "512x" stops before the end, an empty text or "+5" does not
  // parse, and a value too big for int sets the error code. The range check comes on top of that.
  if (r.ec != std::errc() || r.ptr != end || value < low || value > high)
    throw UsageError(name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + text + "'");
  return value;
}

double parseSecondsOption(const std::string& text)
{
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, value);
  // Written as !(value > 0.0) so that "nan", which from_chars accepts, is refused along with zero
  // and negatives. "inf" fails the upper limit.
  if (r.ec != std::errc() || r.ptr != end || !(value > 0.0) || value > kMaxRenderSeconds)
    throw UsageError("--seconds takes a number of seconds above 0, at most " + std::to_string(int(kMaxRenderSeconds)) +
                     ", not '" + text + "'");
  return value;
}

// Expects the command in args[0] and the plug-in in args[1]; options may follow in any order, and
// the last one wins when an option is repeated. The checks across options wait until the loop has
// seen them all.
RenderOptions parseRenderOptions(const std::vector<std::string>& args)
{
  if (args.size() < 2)
    throw UsageError("render needs a plug-in");
  RenderOptions o;
  o.plugin = args[1];
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and moves i onto it, so the loop's own increment then
    // steps past the value. The reference a still names the option afterwards, which the error
    // messages rely on.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size())
        throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--midi")
      o.midiFile = value();
    else if (a == "--notes")
      o.notes = value();
    else if (a == "--out")
      o.out = value();
    else if (a == "--rate")
      o.sampleRate = parseIntOption(a, value(), kMinSampleRate, kMaxSampleRate);
    else if (a == "--block")
      o.blockSize = parseIntOption(a, value(), 1, kMaxBlockSize);
    else if (a == "--seconds")
      o.seconds = parseSecondsOption(value());
    else if (a == "--state")
      o.stateFile = value();
    else if (a == "--save-state")
      o.saveStateFile = value();
    else if (a == "--double")
      o.useDouble = true;
    else
      throw UsageError("unknown option '" + a + "'");
  }
  if (!o.midiFile.empty() && o.notes)
    throw UsageError("--midi and --notes exclude each other: render plays either a MIDI file or a note list");
  if (o.midiFile.empty() && !o.notes)
    throw UsageError("render needs one of --midi FILE or --notes LIST");
  if (o.out.empty())
    throw UsageError("render needs --out FILE.wav");
  return o;
}

// Reads a program chunk and refuses files that cannot be one. An empty file is an error, so a
// caller can take an empty vector to mean that no state was asked for.
std::vector<std::uint8_t> readStateFile(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw HostError("cannot read state file '" + path + "'");
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  // The last read usually comes up short and sets the fail bit, but gcount() still tells how many
  // bytes arrived, so they are appended before the loop ends.
  while (file) {
    file.read(buffer, sizeof buffer);
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    // Checked after each block, so an oversized file is given up at most one buffer past the limit
    // rather than read to its end.
    if (bytes.size() > kMaxStateBytes)
      throw HostError("state file '" + path + "' is larger than " + std::to_string(kMaxStateBytes >> 20) + " MiB");
  }
  // Reaching the end of the file sets the end and fail bits only; the bad bit tells a real read
  // error from that.
  if (file.bad())
    throw HostError("cannot read state file '" + path + "'");
  if (bytes.empty())
    throw HostError("state file '" + path + "' is empty");
  // A chunk starts with binary bytes (a header or a length); a state document, kept as text, starts
  // with its opening brace.
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return !std::isspace(b); });
  if (first != bytes.end() && *first == '{')
    throw HostError("state file '" + path +
                    "' is a state document (JSON), not a chunk: turn it into one with statechunk");
  return bytes;
}

/// Removes a file this run created when the run fails, so no half-written output is left behind.
class RemoveOnFailure {
public:
  // Create the guard only after the file has been opened: a path that could not be opened is then
  // left alone.
  explicit RemoveOnFailure(std::string path) : m_path(std::move(path)) {}
  ~RemoveOnFailure()
  {
    if (!m_kept)
      std::remove(m_path.c_str());
  }
  // Call this last, once the file is written and closed without error.
  void keep() { m_kept = true; }

private:
  std::string m_path;
  bool m_kept = false;
};

int runScan(const std::vector<std::string>& args, std::ostream& out)
{
  if (args.size() != 2)
    throw UsageError("scan takes one plug-in");
  auto plugin = PluginInstance::load(args[1]);
  // The report is complete before anything is printed, so a scan that throws leaves nothing in
  // out.
  ScanReport report = scanPlugin(*plugin);
  plugin->close();
  printScanReport(report, out);
  return kExitOk;
}

int runRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
  RenderOptions o = parseRenderOptions(args);
  // parseRenderOptions has made sure that exactly one source is set. Reading notes and state here
  // means that bad input is found before an output file is created.
  MidiSequence sequence = o.notes ? parseNoteList(*o.notes) : readMidiFile(o.midiFile);
  std::vector<std::uint8_t> state;
  if (!o.stateFile.empty())
    state = readStateFile(o.stateFile);

  // Outputs are opened before the plug-in loads, so that a wrong path fails at once.
  WavWriter wav(o.out, o.sampleRate);
  RemoveOnFailure wavGuard(o.out);
  std::ofstream stateOut;
  std::optional<RemoveOnFailure> stateGuard;
  if (!o.saveStateFile.empty()) {
    stateOut.open(o.saveStateFile, std::ios::binary | std::ios::trunc);
    if (!stateOut)
      throw HostError("cannot write state file '" + o.saveStateFile + "'");
    stateGuard.emplace(o.saveStateFile);
  }

  auto plugin = PluginInstance::load(o.plugin, o.sampleRate, o.blockSize);
  std::vector<std::uint8_t> savedState;
  RenderSettings settings;
  settings.sampleRate = o.sampleRate;
  settings.blockSize = o.blockSize;
  settings.seconds = o.seconds;
  settings.useDouble = o.useDouble;
  // Null tells the renderer that no state is to be loaded, or below, that none is to be saved.
  // Both vectors live in this function and must outlast the renderPlugin call.
  settings.state = o.stateFile.empty() ? nullptr : &state;
  settings.savedState = o.saveStateFile.empty() ? nullptr : &savedState;
  settings.progress = [&](double done, double total) {
    err << "plughost: rendered " << formatFixed(done, 1) << " of " << formatFixed(total, 1) << " s" << std::endl;
  };
  settings.warning = [&](const std::string& message) { err << "plughost: warning: " << message << std::endl; };
  RenderResult result = renderPlugin(*plugin, sequence, settings,
                                     [&](const float* l, const float* r, VstInt32 n) { wav.write(l, r, n); });
  plugin->close();
  wav.close();
  if (stateGuard) {
    stateOut.write(reinterpret_cast<const char*>(savedState.data()), static_cast<std::streamsize>(savedState.size()));
    // Closing flushes what is still buffered, so testing the stream afterwards catches a failed
    // flush, such as on a full disk, as well as a failed write.
    stateOut.close();
    if (!stateOut)
      throw HostError("cannot write state file '" + o.saveStateFile + "'");
    stateGuard->keep();
  }
  // Kept last, so that a failure in writing the state removes the WAV file too: a render leaves
  // both outputs or neither.
  wavGuard.keep();

  // The cast keeps the division out of integers: 66150 frames at 44100 Hz print as 1.500 s.
  out << "wrote " << o.out << ": " << formatFixed(static_cast<double>(result.frames) / o.sampleRate, 3) << " s ("
      << result.frames << " frames at " << o.sampleRate << " Hz, " << (result.usedDouble ? "double" : "single")
      << " precision), rms " << decibels(result.rms[0]) << " / " << decibels(result.rms[1]) << ", peak "
      << decibels(result.peak) << "; " << result.eventsSent << " MIDI events sent, " << result.echoedMidiEvents
      << " echoed by the plug-in";
  if (!o.saveStateFile.empty())
    out << "; state saved to " << o.saveStateFile << " (" << savedState.size() << " bytes)";
  out << "\n";
  return kExitOk;
}

// Global because a signal handler receives nothing but the signal number. The editor thread polls
// it through EditorSettings::closeRequested.
std::atomic<bool> g_editorCloseRequested{false};

// Does no more than store to the atomic, since little else is allowed inside a signal handler; the
// closing itself happens in the editor loop.
extern "C" void requestEditorClose(int) { g_editorCloseRequested = true; }

/// While alive, SIGTERM and SIGINT close the editor at its next tick instead of killing the host, so
/// that a script driving the editor can end the session and still get its screenshot and state.
class CloseOnSignal {
public:
  CloseOnSignal()
  {
    // Cleared before the handlers go in: a request left from an earlier session must not end this
    // one, and a signal arriving right after installation must not be wiped out.
    g_editorCloseRequested = false;
    // Zeroed, so SA_RESTART is not set and a system call cut short by the signal can fail with
    // EINTR; ControlFifo::lines retries its read for that reason.
    struct sigaction action {};
    action.sa_handler = requestEditorClose;
    sigemptyset(&action.sa_mask);
    // The previous dispositions are stored in the members for the destructor to put back.
    sigaction(SIGTERM, &action, &m_term);
    sigaction(SIGINT, &action, &m_int);
  }
  ~CloseOnSignal()
  {
    sigaction(SIGTERM, &m_term, nullptr);
    sigaction(SIGINT, &m_int, nullptr);
  }
  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

private:
  struct sigaction m_term {
  }, m_int{};
};

// Runs an editor session: parses, opens the outputs, prepares the plug-in, hands over to
// showEditor, then finishes the files. The settings hold pointers to locals of this function,
// which therefore have to live until showEditor returns.
int runEditor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
  if (args.size() < 2)
    throw UsageError("editor needs a plug-in");
  EditorSettings settings;
  std::string saveStateFile, stateFile, outFile;
  std::optional<std::string> notes;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every editor option takes a value, so names are checked first and an unknown last option is
    // reported as unknown, not as lacking a value. A name added here needs its own branch below,
    // because the final else takes whatever is left as the control FIFO.
    const bool known = a == "--seconds" || a == "--screenshot" || a == "--save-state" || a == "--state" ||
                       a == "--notes" || a == "--out" || a == "--control";
    if (!known)
      throw UsageError("unknown option '" + a + "'");
    if (i + 1 >= args.size())
      throw UsageError(a + " needs a value");
    const std::string& value = args[++i];
    if (a == "--seconds")
      settings.seconds = parseSecondsOption(value);
    else if (a == "--screenshot")
      settings.screenshot = value;
    else if (a == "--save-state")
      saveStateFile = value;
    else if (a == "--state")
      stateFile = value;
    else if (a == "--notes")
      notes = value;
    else if (a == "--out")
      outFile = value;
    else
      settings.controlFifo = value;
  }
  MidiSequence sequence; // "none" plays nothing
  if (notes && *notes != kNoNotes)
    sequence = parseNoteList(*notes);
  // Three cases reach the audio thread: no --notes leaves the pointer unset and a held note plays,
  // "none" passes an empty sequence and nothing plays, and a list passes its notes.
  if (notes)
    settings.notes = &sequence;
  std::vector<std::uint8_t> state;
  if (!stateFile.empty())
    state = readStateFile(stateFile);
  // The outputs are opened before the plug-in loads, so that a wrong path fails at once.
  std::ofstream stateOut;
  std::optional<RemoveOnFailure> stateGuard;
  std::vector<std::uint8_t> savedState;
  if (!saveStateFile.empty()) {
    stateOut.open(saveStateFile, std::ios::binary | std::ios::trunc);
    if (!stateOut)
      throw HostError("cannot write state file '" + saveStateFile + "'");
    stateGuard.emplace(saveStateFile);
    settings.savedState = &savedState;
  }
  auto plugin = PluginInstance::load(args[1]);
  std::optional<WavWriter> wav;
  std::optional<RemoveOnFailure> wavGuard;
  if (!outFile.empty()) {
    // The WAV header needs the host's sample rate, which comes with the loaded instance, so this
    // file is opened after loading, unlike the state file.
    wav.emplace(outFile, static_cast<int>(plugin->host().sampleRate));
    wavGuard.emplace(outFile);
    // Called on the audio thread for each block. showEditor joins that thread before it returns or
    // throws, so the writer is not touched from two threads when it is closed below.
    settings.audioOut = [&wav](const float* l, const float* r, int n) { wav->write(l, r, n); };
  }
  // Loading and saving state both go through program chunks, so a plug-in without them is refused
  // before it is opened. The guards already exist and remove the output files on this throw.
  if ((settings.savedState || !state.empty()) && !(plugin->effect()->flags & effFlagsProgramChunks))
    throw HostError("plug-in '" + plugin->path() + "' does not keep its state in chunks");
  plugin->open();
  // Rate, block size and state are set before resume() and before the audio thread exists, so the
  // first block already runs with all of them.
  plugin->setSampleRate(plugin->host().sampleRate);
  plugin->setBlockSize(plugin->host().blockSize);
  if (!state.empty())
    loadProgramChunk(*plugin, state,
                     [&](const std::string& message) { err << "plughost: warning: " << message << std::endl; });
  plugin->resume();
  plugin->startProcess();
  EditorResult result;
  {
    // The inner scope limits the handlers to the session. Once the editor has closed, the signals
    // act as they did before, even while the files are still being written.
    CloseOnSignal closeOnSignal;
    settings.closeRequested = &g_editorCloseRequested;
    result = showEditor(*plugin, settings);
  }
  plugin->close();
  if (wav) {
    // The WAV file is complete and kept from here on, so a failure in writing the state afterwards
    // removes only the state file.
    wav->close();
    wavGuard->keep();
  }
  if (stateGuard) {
    stateOut.write(reinterpret_cast<const char*>(savedState.data()), static_cast<std::streamsize>(savedState.size()));
    stateOut.close();
    if (!stateOut)
      throw HostError("cannot write state file '" + saveStateFile + "'");
    stateGuard->keep();
  }
  // Says "at most" because a signal can end the session before the requested time is up.
  out << "editor " << result.width << "x" << result.height << " open for at most " << formatFixed(settings.seconds, 3)
      << " s: " << result.idleCalls << " idle calls, " << result.audioBlocks << " audio blocks processed meanwhile";
  if (!settings.screenshot.empty())
    out << "; screenshot saved to " << settings.screenshot;
  if (!saveStateFile.empty())
    out << "; state saved to " << saveStateFile << " (" << savedState.size() << " bytes)";
  if (!outFile.empty())
    out << "; audio written to " << outFile;
  out << "\n";
  return kExitOk;
}

} // namespace

// The defaults for --rate and --block are spelled out here and set in RenderOptions, so they have
// to be changed together.
std::string usageText()
{
  return "usage: plughost scan PLUGIN.so\n"
         "       plughost render PLUGIN.so (--midi FILE.mid | --notes LIST) --out OUT.wav\n"
         "                [--rate R] [--block N] [--seconds S] [--state STATE] [--save-state OUT] [--double]\n"
         "       plughost editor PLUGIN.so [--seconds S] [--screenshot OUT.png] [--save-state OUT]\n"
         "                [--state STATE] [--notes LIST] [--out OUT.wav] [--control FIFO]\n"
         "\n"
         "scan     loads the plug-in as a DAW's scanner does and prints what it reports.\n"
         "render   plays MIDI through the plug-in and writes its first two outputs as a float WAV file.\n"
         "  --midi FILE      a Standard MIDI File (format 0 or 1; its tempo map is honoured)\n"
         "  --notes LIST     notes as note:start:duration[:velocity],... in seconds, e.g. 60:0:1,64:0.5:1\n"
         "  --rate R         sample rate in Hz (default 44100)\n"
         "  --block N        frames per process call (default 512)\n"
         "  --seconds S      length of the render (default: the last event plus 2 s)\n"
         "  --state STATE    a program chunk loaded before playing (statechunk makes one from a state\n"
         "                   document); a chunk the plug-in refuses is an error\n"
         "  --save-state OUT program chunk bytes saved after playing\n"
         "  --double         process in double precision when the plug-in can\n"
         "editor   opens the plug-in's editor in an X11 window, idles it every 8 ms from an editor thread\n"
         "         while another thread processes audio in real time, then closes it. The window follows\n"
         "         the editor's size. SIGTERM or SIGINT closes it early, as the end of --seconds does.\n"
         "  --seconds S      how long the editor stays open at most (default 2)\n"
         "  --screenshot OUT a PNG of the window, taken just before the editor closes\n"
         "  --save-state OUT program chunk bytes saved just before the editor closes\n"
         "  --state STATE    a program chunk loaded before the editor opens\n"
         "  --notes LIST     notes played from the start, as for render; a note longer than the session\n"
         "                   is held until it ends; \"none\" plays nothing (default: note 60 held)\n"
         "  --out OUT.wav    what the audio thread played (first two outputs), as a float WAV file\n"
         "  --control FIFO   an existing FIFO read between idles, one command a line:\n"
         "                     screenshot PATH    a PNG of the window now\n"
         "                     save-state PATH    the program chunk now\n"
         "                   each file appears whole (written as PATH.part, then renamed)\n";
}

// Takes the arguments without the program name: args[0] is the command, which is why an empty list
// is refused before anything looks at it.
int runPlughost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
  try {
    if (args.empty())
      throw UsageError("no command");
    // Help that was asked for is a result: it goes to out with kExitOk. A usage mistake prints one
    // line to err that points to this command instead.
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
      out << usageText();
      return kExitOk;
    }
    if (args[0] == "scan")
      return runScan(args, out);
    if (args[0] == "render")
      return runRender(args, out, err);
    if (args[0] == "editor")
      return runEditor(args, out, err);
    throw UsageError("unknown command '" + args[0] + "'");
  } catch (const UsageError& e) {
    err << "plughost: " << e.what() << " (plughost --help shows the usage)" << std::endl;
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "plughost: error: " << e.what() << std::endl;
    return kExitFailure;
  }
}

} // namespace plughost
