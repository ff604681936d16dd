// The editor's cost per timer tick: a full frame (commands, context, clear, swap), a tick in which
// nothing changed (which draws nothing), and the host's idle call between ticks. Needs an X server
// (run under xvfb-run).
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "editor/MainGui.h"
#include "engine/VoiceManager.h"
// Last: Xlib's macros (None, Bool) collide with the engine's names.
#include <X11/Xlib.h>

namespace {

/// A mapped host window with the editor open in it, for the whole run.
struct OpenEditor {
  OpenEditor()
  {
    if (!std::getenv("DISPLAY") || !(display = XOpenDisplay(nullptr)))
      return;
    host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, synui::ChildWindow::kInitialWidth,
                               synui::ChildWindow::kInitialHeight, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    editor = std::make_unique<synui::MainGui>(voices, nullptr);
    editor->openWindow(host);
    for (int i = 0; i < 10; ++i) { // the events of mapping ask for frames: let them pass
      editor->idle();
      editor->onTimer();
    }
  }
  ~OpenEditor()
  {
    editor.reset();
    if (display)
      XCloseDisplay(display);
  }
  Display* display = nullptr;
  Window host = 0;
  syn::VoiceManager voices;
  std::unique_ptr<synui::MainGui> editor;
};

OpenEditor& openEditor()
{
  static OpenEditor editor;
  return editor;
}

void BM_FullFrame(benchmark::State& state)
{
  OpenEditor& e = openEditor();
  if (!e.editor) {
    state.SkipWithError("no X display");
    return;
  }
  const int64_t before = e.editor->framesDrawn();
  for (auto _ : state) {
    e.editor->markDirty();
    e.editor->onTimer();
  }
  state.counters["frames"] = static_cast<double>(e.editor->framesDrawn() - before);
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);

void BM_UnchangedTick(benchmark::State& state)
{
  OpenEditor& e = openEditor();
  if (!e.editor) {
    state.SkipWithError("no X display");
    return;
  }
  e.editor->onTimer(); // draws what is pending, if anything
  const int64_t before = e.editor->framesDrawn();
  for (auto _ : state)
    e.editor->onTimer();
  state.counters["frames"] = static_cast<double>(e.editor->framesDrawn() - before); // 0: nothing drawn
}
BENCHMARK(BM_UnchangedTick)->Unit(benchmark::kMicrosecond);

void BM_HostIdleCall(benchmark::State& state)
{
  OpenEditor& e = openEditor();
  if (!e.editor) {
    state.SkipWithError("no X display");
    return;
  }
  for (auto _ : state)
    e.editor->idle(); // the events, then the timer table; ticks when 8 ms have passed
}
BENCHMARK(BM_HostIdleCall)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
