// The editor's cost and the audio thread's lock waits, in the plug-in as a host runs it: the
// instrument built in-process, its editor opened at 1000 x 700 in a host window, the 30-unit patch
// (editor30) loaded through the plug-in's state load, 44.1 kHz in blocks of 512.
//   FullFrame       everything redrawn (a tick with the frame asked for)
//   UnchangedTick   a tick with nothing to redraw: frames counts what it drew (0 is the aim)
//   HostIdleSecond  one second of host idle calls with nothing changing: the frames drawn in it
//   ScopeFrame      a frame with the Visualizers window open on the patch's scope while notes play,
//                   a block processed between frames
//   ScopeIdleSecond one second of host idle calls while notes play into the open scope, a block
//                   every 11.6 ms: the frames the editor drew without being asked
//   AudioLockWaits  the audio thread (at a real-time priority, a block every 11.6 ms or twice as
//                   often) processing while the editor thread idles, draws every tick and edits
//                   (moves, adds and removes units, edits a parameter through its page): the audio
//                   thread's waits for the plug-in lock and its process time
// Needs an X server (bench/editor_figures.sh runs it under xvfb-run); without one it says so and
// measures nothing. --lock-seconds=N sets how long each lock run lasts (10 s by default).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "bench/BenchHost.h"
#include "editor/CircuitWidget.h"
#include "editor/EditorWindows.h"
#include "editor/InteractionStates.h"
#include "editor/MainGui.h"
#include "editor/OscilloscopeWidget.h"
#include "editor/UnitEditor.h"
#include "editor/UnitWidget.h"
#include "engine/UnitRegistry.h"
#include "plugin/TALVOSynth.h"
#include "toolkit/Buttons.h"
#include "toolkit/Screen.h"
// Last: Xlib's macros (None, Bool) collide with the engine's names.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using synui::CircuitWidget;
using synui::MainGui;

constexpr int kBlock = 512;
constexpr float kRate = 44100.0f;
constexpr auto kBlockDuration = std::chrono::duration<double>(kBlock / static_cast<double>(kRate));
constexpr int kWidth = synui::ChildWindow::kInitialWidth;
constexpr int kHeight = synui::ChildWindow::kInitialHeight;
constexpr int kPatchUnits = 32; // 30 and the circuit's input and output
constexpr int kPatchWires = 44;
// The patch's unit ids (editor_patch: ids follow its unit list from 2).
constexpr int32_t kConstUnit = 7;
constexpr int32_t kSvfUnit = 18;
// Where the edits move the constant to and back (its own place and a free one), and where they add a
// gain (30 x 30), in canvas pixels: see editor_patch.
constexpr gui::Vector2i kMoveSlots[2] = {{127, 157}, {652, 247}};
constexpr gui::Vector2i kAddSlot{652, 412};
constexpr int kHeldNotes[] = {48, 55, 60, 64};
// How the host paces the editor thread, and how often that thread edits.
constexpr auto kHostIdlePeriod = std::chrono::milliseconds(4);
constexpr int kIdlesPerEdit = 4;
constexpr int kParameterEditsPerDrag = 8;
// Hosts run their audio threads at a real-time priority, above the editor thread and the rest of the
// machine: what the audio thread then waits for is the lock's holder, not the scheduler.
constexpr int kAudioThreadPriority = 50;

int g_lockSeconds = 10;

template <typename T>
T* findWidget(gui::Widget* widget)
{
  if (auto* found = dynamic_cast<T*>(widget))
    return found;
  for (gui::Widget* child : widget->children())
    if (T* found = findWidget<T>(child))
      return found;
  return nullptr;
}

bool overlaps(const gui::Widget* a, const gui::Widget* b)
{
  return a->position().x < b->position().x + b->width() && b->position().x < a->position().x + a->width() &&
         a->position().y < b->position().y + b->height() && b->position().y < a->position().y + a->height();
}

/// The plug-in with its editor open in a mapped host window and the patch loaded, for the whole run.
class Session {
public:
  /// False with the reason in *error when something is missing (no display: the caller skips).
  bool start(std::string* error)
  {
    if (!(m_display = XOpenDisplay(nullptr))) {
      *error = "no X display";
      return false;
    }
    m_host = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(m_display, m_host);
    XSync(m_display, False);

    m_plugin = new TALVOSynth(&benchhost::hostCallback<static_cast<int>(kRate)>);
    m_plugin->InitialisePresets();
    m_effect = m_plugin->Effect();
    m_gui = dynamic_cast<MainGui*>(m_plugin->Editor());
    if (!m_gui) {
      *error = "the plug-in has no editor window";
      return false;
    }
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
    dispatch(effSetBlockSize, 0, kBlock);
    dispatch(effMainsChanged, 0, 1);
    std::vector<uint8_t> chunk = benchhost::readPatchChunk("editor30");
    if (chunk.empty() || dispatch(effSetChunk, 1, static_cast<VstIntPtr>(chunk.size()), chunk.data()) != 1) {
      *error = "cannot load the editor30 patch";
      return false;
    }
    if (dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(m_host))) != 1) {
      *error = "cannot open the editor";
      return false;
    }
    settle();
    if (m_gui->screen()->width() != kWidth || m_gui->screen()->height() != kHeight) {
      *error = "the editor is not 1000 x 700";
      return false;
    }
    const auto& widgets = canvas()->unitWidgets();
    if (static_cast<int>(widgets.size()) != kPatchUnits) {
      *error = "the canvas shows " + std::to_string(widgets.size()) + " units, not " + std::to_string(kPatchUnits);
      return false;
    }
    if (static_cast<int>(canvas()->wires().size()) != kPatchWires) {
      *error =
          "the canvas shows " + std::to_string(canvas()->wires().size()) + " wires, not " + std::to_string(kPatchWires);
      return false;
    }
    for (auto a = widgets.begin(); a != widgets.end(); ++a)
      for (auto b = std::next(a); b != widgets.end(); ++b)
        if (overlaps(a->second, b->second)) {
          *error = "units " + std::to_string(a->first) + " and " + std::to_string(b->first) + " overlap";
          return false;
        }
    for (const auto& entry : widgets)
      m_patchUnits.insert(entry.first);
    return true;
  }

  void stop()
  {
    if (m_effect) {
      dispatch(effEditClose);
      dispatch(effClose);
    }
    m_effect = nullptr;
    if (m_display)
      XCloseDisplay(m_display);
    m_display = nullptr;
  }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
  {
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
  }

  /// The host's idle calls until the editor has nothing left to draw (the mapping's events, follow-ups).
  void settle()
  {
    for (int i = 0; i < 50; ++i) {
      dispatch(effEditIdle);
      m_gui->onTimer();
    }
  }

  /// One block, as a host's audio thread runs it: the notes' events first when asked, then the
  /// process call.
  void process()
  {
    if (m_pendingNotes != 0)
      sendNotes(m_pendingNotes > 0);
    m_effect->processReplacing(m_effect, m_in, m_out, kBlock);
    benchmark::DoNotOptimize(m_outL.data());
  }
  /// The held notes start (or end) with the next block.
  void holdNotes(bool on) { m_pendingNotes = on ? 1 : -1; }

  MainGui* gui() const { return m_gui; }
  CircuitWidget* canvas() const { return m_gui->canvas(); }
  std::recursive_mutex& pluginLock() { return m_plugin->Lock(); }
  const std::set<int32_t>& patchUnits() const { return m_patchUnits; }

  /// A press and release at a point of the screen, as the window's callbacks hand them to the
  /// screen (whose pointer mapping takes (1, 2) off window coordinates). Editor lock held.
  void click(gui::Vector2i at)
  {
    gui::Screen* screen = m_gui->screen();
    screen->onCursorMove(at.x + 1, at.y + 2);
    screen->onMouseButton(0, 1, 0);
    screen->onMouseButton(0, 0, 0);
  }

  /// Opens or closes the Visualizers window with its toolbar button, as a user does.
  bool showVisualizers(bool show)
  {
    std::lock_guard<std::recursive_mutex> editor(m_gui->editorLock());
    synui::EnhancedWindow* window = m_gui->visualizersWindow();
    if (window->visible() != show) {
      gui::Button* button = findWidget<gui::Button>(m_gui->toolbar()); // the first tool window's
      if (!button)
        return false;
      click(button->screenPosition() + gui::Vector2i{button->width() / 2, button->height() / 2});
      m_gui->markDirty();
    }
    return window->visible() == show;
  }

  /// The GL implementation that the editor's context draws with.
  std::string glRenderer() const
  {
    std::lock_guard<std::recursive_mutex> editor(m_gui->editorLock());
    std::lock_guard<std::recursive_mutex> glfw(synui::ChildWindow::glfwLock());
    glfwMakeContextCurrent(m_gui->window());
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer = name ? name : "unknown";
    glfwMakeContextCurrent(nullptr);
    return renderer;
  }

  synui::OscilloscopeWidget* scope() const { return findWidget<synui::OscilloscopeWidget>(m_gui->visualizersWindow()); }

private:
  void sendNotes(bool on)
  {
    constexpr int count = static_cast<int>(std::size(kHeldNotes));
    VstMidiEvent events[count] = {};
    std::vector<char> listBytes(sizeof(VstEvents) + sizeof(void*) * count);
    auto* list = reinterpret_cast<VstEvents*>(listBytes.data());
    VstEvent** slots = list->events; // declared with two entries, holds numEvents
    list->numEvents = count;
    for (int i = 0; i < count; ++i) {
      events[i].type = kVstMidiType;
      events[i].byteSize = sizeof(VstMidiEvent);
      events[i].midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
      events[i].midiData[1] = static_cast<char>(kHeldNotes[i]);
      events[i].midiData[2] = 100;
      slots[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    dispatch(effProcessEvents, 0, 0, list);
    m_pendingNotes = 0;
  }

  Display* m_display = nullptr;
  Window m_host = 0;
  TALVOSynth* m_plugin = nullptr; // deleted by effClose
  AEffect* m_effect = nullptr;
  MainGui* m_gui = nullptr;
  std::set<int32_t> m_patchUnits;
  int m_pendingNotes = 0;
  std::vector<float> m_inL = std::vector<float>(kBlock), m_inR = std::vector<float>(kBlock);
  std::vector<float> m_outL = std::vector<float>(kBlock), m_outR = std::vector<float>(kBlock);
  float* m_in[2] = {m_inL.data(), m_inR.data()};
  float* m_out[2] = {m_outL.data(), m_outR.data()};
};

Session g_session;

void BM_FullFrame(benchmark::State& state)
{
  MainGui* gui = g_session.gui();
  if (!g_session.showVisualizers(false))
    return state.SkipWithError("cannot close the Visualizers window");
  g_session.settle();
  const int64_t before = gui->framesDrawn();
  for (auto _ : state) {
    gui->markDirty();
    gui->onTimer();
  }
  state.counters["frames"] = static_cast<double>(gui->framesDrawn() - before);
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_UnchangedTick(benchmark::State& state)
{
  MainGui* gui = g_session.gui();
  g_session.settle();
  const int64_t before = gui->framesDrawn();
  for (auto _ : state)
    gui->onTimer();
  state.counters["frames"] = static_cast<double>(gui->framesDrawn() - before);
}
BENCHMARK(BM_UnchangedTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// The host's idle calls for one second, paced as a busy host paces them; what the editor drew in it.
void idleSecond(benchmark::State& state, bool playing)
{
  MainGui* gui = g_session.gui();
  if (!g_session.showVisualizers(playing))
    return state.SkipWithError("cannot show the Visualizers window");
  g_session.holdNotes(playing);
  g_session.process();
  g_session.settle();
  int64_t frames = 0, idles = 0;
  for (auto _ : state) {
    const int64_t before = gui->framesDrawn();
    const Clock::time_point start = Clock::now();
    Clock::time_point nextBlock = start;
    while (Clock::now() - start < std::chrono::seconds(1)) {
      if (playing && Clock::now() >= nextBlock) {
        g_session.process();
        nextBlock += std::chrono::duration_cast<Clock::duration>(kBlockDuration);
      }
      g_session.dispatch(effEditIdle);
      ++idles;
      std::this_thread::sleep_for(kHostIdlePeriod);
    }
    frames += gui->framesDrawn() - before;
  }
  g_session.holdNotes(false);
  g_session.process();
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["idle_calls"] = benchmark::Counter(static_cast<double>(idles), benchmark::Counter::kAvgIterations);
}

void BM_HostIdleSecond(benchmark::State& state) { idleSecond(state, false); }
BENCHMARK(BM_HostIdleSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ScopeFrame(benchmark::State& state)
{
  MainGui* gui = g_session.gui();
  if (!g_session.showVisualizers(true))
    return state.SkipWithError("cannot show the Visualizers window");
  synui::OscilloscopeWidget* scope = g_session.scope();
  if (!scope)
    return state.SkipWithError("the Visualizers window shows no scope");
  g_session.holdNotes(true);
  for (int i = 0; i < 20; ++i) // past the attacks
    g_session.process();
  g_session.settle();
  const int64_t before = gui->framesDrawn();
  for (auto _ : state) {
    state.PauseTiming();
    g_session.process();
    state.ResumeTiming();
    gui->markDirty();
    gui->onTimer();
  }
  state.counters["frames"] = static_cast<double>(gui->framesDrawn() - before);
  // The trace is drawn from the ring of a playing voice: its points, or 0 when it has nothing to show.
  state.counters["trace_points"] =
      static_cast<double>(scope->snapshot().picked.empty() ? 0 : scope->snapshot().picked.front().size());
  g_session.holdNotes(false);
  g_session.process();
}
BENCHMARK(BM_ScopeFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ScopeIdleSecond(benchmark::State& state) { idleSecond(state, true); }
BENCHMARK(BM_ScopeIdleSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- Lock waits ----------------------------------------------------------------------------------

/// The editor thread's edits, one step at a time, as the canvas's input and the unit page's controls
/// make them. Editor lock held.
class EditScript {
public:
  explicit EditScript(Session& session) : m_session(session) {}

  void step()
  {
    CircuitWidget* canvas = m_session.canvas();
    switch (m_step++ % 5) {
    case 0: { // a unit dragged to another slot and dropped
      if (synui::UnitWidget* widget = canvas->unitWidget(kConstUnit)) {
        m_moveSlot ^= 1;
        canvas->moveUnitWidget(widget, kMoveSlots[m_moveSlot], false);
        ++moves;
      }
      break;
    }
    case 1: // a unit type chosen on the Build tab: the engine adds it, then the canvas places it
      if (canvas->addUnit(syn::PrototypeRegistry::instance().classIdFor("Math", "gain")))
        ++adds;
      break;
    case 2: // the click that puts it down, once the follow-up has put the canvas into placing it
      if (dynamic_cast<synui::cwstate::CreatingUnitState*>(canvas->state())) {
        m_session.click(canvas->screenPosition() + kAddSlot + gui::Vector2i{15, 15});
        ++placements;
      }
      break;
    case 3: // a slider dragged on the filter's page
      if (synui::UnitEditor* page = m_session.gui()->unitEditorHost()->editorFor(kSvfUnit))
        for (int i = 0; i < kParameterEditsPerDrag; ++i) {
          m_sweep = m_sweep >= 1.0 ? 0.0 : m_sweep + 0.01;
          parameterEdits += page->setParameterNormalized(0, m_sweep) ? 1 : 0;
        }
      break;
    case 4: // the added unit deleted again
      for (const auto& entry : canvas->unitWidgets())
        if (!m_session.patchUnits().count(entry.first)) {
          removes += canvas->removeUnit(entry.first) ? 1 : 0;
          break;
        }
      break;
    }
  }

  int64_t moves = 0, adds = 0, placements = 0, parameterEdits = 0, removes = 0;

private:
  Session& m_session;
  int64_t m_step = 0;
  int m_moveSlot = 0;
  double m_sweep = 0.0;
};

/// The CPU time this thread has used, in milliseconds.
double threadCpuMs()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> values, double p)
{
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(k, values.size() - 1)];
}

void BM_AudioLockWaits(benchmark::State& state)
{
  const auto speed = static_cast<double>(state.range(0));
  const bool editing = state.range(1) == 1;
  MainGui* gui = g_session.gui();
  if (!g_session.showVisualizers(true))
    return state.SkipWithError("cannot show the Visualizers window");
  synui::UnitEditorHost* pages = gui->unitEditorHost();
  {
    std::lock_guard<std::recursive_mutex> editor(gui->editorLock());
    pages->selectEditor(syn::PrototypeRegistry::instance().classIdFor("Filters", "SVF"), kSvfUnit);
  }
  g_session.holdNotes(true);
  g_session.settle();

  std::vector<double> waits, processing, processingCpu;
  const auto runFor = std::chrono::seconds(g_lockSeconds);
  waits.reserve(static_cast<std::size_t>(runFor / kBlockDuration * speed) + 1);
  processing.reserve(waits.capacity());
  processingCpu.reserve(waits.capacity());
  EditScript edits(g_session);
  const int64_t framesBefore = gui->framesDrawn();
  int64_t late = 0;
  bool realTimePriority = false;

  for (auto _ : state) {
    std::atomic<bool> audioDone{false};
    std::thread editorThread([&] {
      for (int idle = 1; !audioDone.load(); ++idle) {
        gui->markDirty(); // a frame at every tick: the editor draws all the time
        g_session.dispatch(effEditIdle);
        if (editing && idle % kIdlesPerEdit == 0) {
          std::lock_guard<std::recursive_mutex> editor(gui->editorLock());
          edits.step();
        }
        std::this_thread::sleep_for(kHostIdlePeriod);
      }
    });
    sched_param priority{};
    priority.sched_priority = kAudioThreadPriority;
    realTimePriority = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    // The audio thread: this one. The plug-in lock is taken here first, so that the wait for it is
    // measured alone; the process call takes it again (it is re-entrant) without waiting.
    const Clock::time_point start = Clock::now();
    for (int64_t block = 0; Clock::now() - start < runFor; ++block) {
      std::this_thread::sleep_until(start +
                                    std::chrono::duration_cast<Clock::duration>(block * kBlockDuration / speed));
      const Clock::time_point asked = Clock::now();
      std::unique_lock<std::recursive_mutex> lock(g_session.pluginLock());
      const Clock::time_point got = Clock::now();
      const double cpuBefore = threadCpuMs();
      g_session.process();
      const Clock::time_point done = Clock::now();
      processingCpu.push_back(threadCpuMs() - cpuBefore);
      lock.unlock();
      const std::chrono::duration<double> wait = got - asked, work = done - got;
      waits.push_back(wait.count() * 1e3);
      processing.push_back(work.count() * 1e3);
      late += wait + work > kBlockDuration ? 1 : 0;
    }
    priority.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &priority);
    audioDone.store(true);
    editorThread.join();
  }
  g_session.holdNotes(false);
  g_session.process();
  g_session.settle();

  state.counters["blocks"] = static_cast<double>(waits.size());
  state.counters["wait_max_ms"] = percentile(waits, 1.0);
  state.counters["wait_p999_ms"] = percentile(waits, 0.999);
  state.counters["proc_median_ms"] = percentile(processing, 0.5);
  state.counters["proc_p999_ms"] = percentile(processing, 0.999);
  state.counters["proc_max_ms"] = percentile(processing, 1.0);
  state.counters["proc_cpu_max_ms"] = percentile(processingCpu, 1.0);
  state.counters["over_block"] = static_cast<double>(late);
  state.counters["rt_priority"] = realTimePriority ? 1.0 : 0.0;
  state.counters["frames"] = static_cast<double>(gui->framesDrawn() - framesBefore);
  state.counters["moves"] = static_cast<double>(edits.moves);
  state.counters["adds"] = static_cast<double>(edits.adds);
  state.counters["placed"] = static_cast<double>(edits.placements);
  state.counters["param_edits"] = static_cast<double>(edits.parameterEdits);
  state.counters["removes"] = static_cast<double>(edits.removes);
}
// speed: blocks in real time (1: one every 11.6 ms) or faster; edits: whether the editor edits as well
// as draws. Back to back the audio thread would take the lock again the moment it let it go, and the
// editor thread's idle call, which waits for the lock to run the edits, would hardly ever get it.
BENCHMARK(BM_AudioLockWaits)
    ->ArgNames({"speed", "edits"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    constexpr const char* kLockSeconds = "--lock-seconds=";
    if (std::strncmp(argv[i], kLockSeconds, std::strlen(kLockSeconds)) == 0)
      g_lockSeconds = std::max(1, std::atoi(argv[i] + std::strlen(kLockSeconds)));
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data()))
    return 1;
  std::string error;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::printf("editor_bench: skipped, no X display (run it under xvfb-run -a)\n");
    return 0;
  }
  if (!g_session.start(&error)) {
    std::fprintf(stderr, "editor_bench: %s\n", error.c_str());
    g_session.stop();
    return error == "no X display" ? 0 : 1;
  }
  benchmark::AddCustomContext("gl_renderer", g_session.glRenderer());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_session.stop();
  return 0;
}
