// The oscilloscope in the built plug-in's Visualizers window, as a user sees it: a patch handed over as a
// state chunk, the editor open in a host window under X, the toolbar's button clicked through the X
// server, notes held while the host processes audio, and the window's pixels read back. Skipped without
// a display.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Circuit.h"
#include "engine/units/BasicOscillators.h"
#include "engine/units/MidiUnits.h"
#include "engine/units/OscilloscopeUnit.h"
#include "tests/plugin/ChunkBytes.h"
#include "tests/plugin/PluginHost.h"
#include "tests/support/Xdotool.h"
// After GoogleTest: Xlib's macros (None, Bool) collide with its names.
#include "tests/support/X11Host.h"
#include <X11/Xutil.h>

using namespace plugtest;
using nlohmann::json;
using synui::OscilloscopeUnit;
using testsupport::xdotool;

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
constexpr int kBlock = 256;
constexpr double kSampleRate = 44100.0;
// The editor's timer: a due tick runs at the next idle call and may draw a frame.
constexpr int kTickMs = 8;
// The toolbar spans the editor's width right of the sidebar; its 20-pixel buttons sit at the right end
// inside a margin of 5, the Visualizers button first of the three.
constexpr int kVisualizersButtonX = kWidth - 5 - 3 * 20 + 10;
constexpr int kVisualizersButtonY = 15;
// The scope widget's margins around its trace view.
constexpr int kSideMargin = 50;
constexpr int kTopMargin = 20;
constexpr int kBottomMargin = 40;
// Held notes: the first starts a voice at 220 Hz, the most recent one plays 440 Hz, which the scope
// shows. Its sync is an LFO at 55 Hz, so that one sync period holds eight periods of the note.
constexpr int kFirstNote = 57;
constexpr int kShownNote = 69;
constexpr double kShownFrequency = 440.0;
constexpr double kSyncFrequency = 55.0;
constexpr double kPeriodsInView = kShownFrequency / kSyncFrequency;

struct Rgb {
  int r, g, b;
};

/// The opaque colours the patch gives the scope, so that every pixel tells what lies there.
constexpr Rgb kBackground{0, 64, 64};
const json kScopeTheme = json::parse(R"({"OscilloscopeWidget": {
  "bg-color": [0.0, 0.25098039215686274, 0.25098039215686274, 1.0], "fg-color": [1.0, 0.0, 0.0, 1.0],
  "text-color": [0.0, 1.0, 0.0, 1.0], "tick-color": [0.0, 0.0, 1.0, 1.0], "tick-label-color": [1.0, 1.0, 0.0, 1.0]}})");

bool near(const Rgb& p, const Rgb& q, int tolerance = 3)
{
  return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
}
bool isTrace(const Rgb& p) { return p.r > 150 && p.g < 80 && p.b < 80; }
bool isText(const Rgb& p) { return p.g > 150 && p.r < 100 && p.b < 100; }
bool isTickLabel(const Rgb& p) { return p.r > 150 && p.g > 150 && p.b < 100; }

/// A picture of a window, read from the X server: what the editor's last swapped frame put there.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  int count(int x0, int y0, int x1, int y1, const std::function<bool(const Rgb&)>& is) const
  {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
        n += is(at(x, y)) ? 1 : 0;
    return n;
  }
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

/// The patch: a note's pitch into a sine oscillator on the scope's "in1", an LFO square at a fixed
/// frequency on its "sync"; every unit placed on the canvas, every connection drawn as a wire.
std::vector<uint8_t> scopePatch(const std::vector<uint8_t>& defaultChunk)
{
  json state = json::parse(std::string(defaultChunk.begin() + 12, defaultChunk.end()));
  syn::Circuit circuit("main");
  const int32_t note = circuit.insertUnit(new syn::MidiNoteUnit("pitch"));
  auto* sine = new syn::BasicOscillatorUnit("sine");
  sine->param(syn::BasicOscillatorUnit::kParamWaveform).setValue(1);
  const int32_t osc = circuit.insertUnit(sine);
  auto* lfo = new syn::LFOOscillatorUnit("sync");
  lfo->param(syn::LFOOscillatorUnit::kParamWaveform).setValue(3);
  lfo->param(syn::LFOOscillatorUnit::kParamFreq).setValue(kSyncFrequency);
  const int32_t sync = circuit.insertUnit(lfo);
  const int32_t scope = circuit.insertUnit(new OscilloscopeUnit("scope"));
  struct Link {
    int32_t from, output, to, input;
  };
  const std::vector<Link> links{{note, syn::MidiNoteUnit::kOutPitch, osc, syn::TunedOscillatorUnit::kInPitch},
                                {osc, syn::OscillatorUnit::kOutOut, scope, OscilloscopeUnit::kInIn1},
                                {sync, syn::OscillatorUnit::kOutOut, scope, OscilloscopeUnit::kInSync}};
  json wires = json::array();
  for (const Link& l : links) {
    EXPECT_TRUE(circuit.link(l.from, l.output, l.to, l.input));
    wires.push_back({{"input", {l.to, l.input}}, {"output", {l.from, l.output}}});
  }
  json synth;
  circuit.writeJson(synth);
  state["synth"]["circuit"] = synth;
  json units;
  for (const auto& [id, x, y] : {std::tuple{note, 60, 100}, {osc, 200, 100}, {sync, 200, 300}, {scope, 400, 200}})
    units[std::to_string(id)] = {{"name", circuit.unit(id)->name()}, {"x", x}, {"y", y}};
  state["gui"]["circuit"]["units"] = units;
  state["gui"]["circuit"]["wires"] = wires;
  state["gui"]["theme"] = kScopeTheme;
  return programChunk(state.dump());
}

class EditorScope : public testsupport::X11HostTest {
protected:
  void SetUp() override
  {
    X11HostTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    plugin = std::make_unique<Instance>(hostState);
    ASSERT_NE(plugin->effect, nullptr);
    if (!(plugin->effect->flags & effFlagsHasEditor))
      GTEST_SKIP() << "the plug-in found no display for its editor";
    plugin->start(static_cast<float>(kSampleRate), kBlock);
    host = makeHost(0, 0, kWidth, kHeight);
  }
  void TearDown() override
  {
    if (plugin && plugin->effect)
      plugin->dispatch(effEditClose);
    plugin.reset();
    X11HostTest::TearDown();
  }

  /// Opens the editor in the host's window and idles it until its first frame shows the canvas.
  void openEditor()
  {
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, reinterpret_cast<VstIntPtr>(m_display),
                               reinterpret_cast<void*>(static_cast<uintptr_t>(host))),
              1);
    const auto children = childrenOf(host);
    ASSERT_EQ(children.size(), 1u);
    editorWindow = children[0];
    const Rgb circuitBackground{30, 30, 30};
    ASSERT_TRUE(idleUntil([&] { return near(picture().at(kWidth - 10, kHeight - 10), circuitBackground); }))
        << "the editor never drew its canvas";
  }

  /// The host's idle calls, as a host makes them between its other work, until done holds (false when it
  /// never does within a generous time).
  bool idleUntil(const std::function<bool()>& done)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      plugin->dispatch(effEditIdle);
      if (done())
        return true;
    }
    return false;
  }
  /// Idle calls for as long as a few of the editor's timer ticks take, each of which may draw a frame.
  void idleForTicks(int ticks)
  {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTickMs * ticks + 1);
    while (std::chrono::steady_clock::now() < until)
      plugin->dispatch(effEditIdle);
  }

  void process(int blocks)
  {
    std::vector<float> inL(kBlock, 0.0f), inR(kBlock, 0.0f), outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (int b = 0; b < blocks; ++b)
      plugin->effect->processReplacing(plugin->effect, in, out, kBlock);
  }

  /// A click of the toolbar's Visualizers button through the X server, the pointer coming from
  /// elsewhere so that the editor hears where it is.
  void clickVisualizersButton()
  {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, editorWindow, DefaultRootWindow(m_display), kVisualizersButtonX,
                          kVisualizersButtonY, &rootX, &rootY, &child);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(rootX - 200), std::to_string(rootY + 300)}));
    idleForTicks(2);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(rootX), std::to_string(rootY), "click", "1"}));
  }

  Picture picture() const
  {
    Picture p;
    XImage* image = XGetImage(m_display, editorWindow, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image)
      return p;
    p.width = kWidth;
    p.height = kHeight;
    p.pixels.reserve(static_cast<std::size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const unsigned long v = XGetPixel(image, x, y);
        p.pixels.push_back(
            {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
      }
    XDestroyImage(image);
    return p;
  }

  HostState hostState;
  std::unique_ptr<Instance> plugin;
  Window host = 0;
  Window editorWindow = 0;
};

/// The trace view: the bounding box of the scope's background colour; empty when there is none.
Rect traceView(const Picture& p)
{
  int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (near(p.at(x, y), kBackground)) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

/// The trace along the view, column by column: the middle row of its pixels there, or -1 where a
/// column holds none (a tick line drawn over it).
std::vector<double> traceRows(const Picture& p, const Rect& view)
{
  std::vector<double> rows;
  for (int x = view.x; x < view.x + view.w; ++x) {
    int top = -1, bottom = -1;
    for (int y = view.y; y < view.y + view.h; ++y)
      if (isTrace(p.at(x, y))) {
        top = top < 0 ? y : top;
        bottom = y;
      }
    rows.push_back(top < 0 ? -1.0 : (top + bottom) / 2.0);
  }
  return rows;
}

/// What the trace says of the signal: its extent in rows and the columns (from the view's left edge)
/// where it rises through its middle row.
struct Wave {
  double top = 0, bottom = 0;
  std::vector<int> risingCrossings;
  double mid() const { return (top + bottom) / 2; }
  double period() const
  {
    if (risingCrossings.size() < 2)
      return 0.0;
    return double(risingCrossings.back() - risingCrossings.front()) / double(risingCrossings.size() - 1);
  }
};

Wave waveOf(const std::vector<double>& rows)
{
  Wave wave;
  wave.top = 1e9;
  wave.bottom = -1e9;
  for (double r : rows)
    if (r >= 0) {
      wave.top = std::min(wave.top, r);
      wave.bottom = std::max(wave.bottom, r);
    }
  // Rows grow downward: a rise of the signal goes from below the middle row to above it.
  double previous = -1;
  for (int x = 0; x < static_cast<int>(rows.size()); ++x) {
    const double r = rows[static_cast<std::size_t>(x)];
    if (r < 0)
      continue;
    if (previous >= 0 && previous > wave.mid() && r <= wave.mid())
      wave.risingCrossings.push_back(x);
    previous = r;
  }
  return wave;
}

} // namespace

TEST_F(EditorScope, TheVisualizersWindowDrawsTheHeldNoteSynchronisedWithItsLabels)
{
  ASSERT_TRUE(plugin->setChunk(false, scopePatch(plugin->getChunk(false))));
  openEditor();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(traceView(picture()).w, 0) << "the Visualizers window starts hidden";
  clickVisualizersButton();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(idleUntil([&] { return traceView(picture()).w > 0; })) << "the click showed no scope";

  // The window is open before anything plays: its trace follows the audio from then on.
  plugin->sendMidi({{0x90, kFirstNote, 100}});
  process(1);
  plugin->sendMidi({{0x90, kShownNote, 100}});
  process(40);
  Rect view;
  Wave wave;
  const bool drawn = idleUntil([&] {
    const Picture p = picture();
    view = traceView(p);
    wave = waveOf(traceRows(p, view));
    return wave.risingCrossings.size() >= kPeriodsInView - 1;
  });
  ASSERT_TRUE(drawn) << "no trace of the held note: " << wave.risingCrossings.size() << " rises";
  // The scope widget is 200 high with its margins; the window gives it its width. (Tick lines cover the
  // view's edges.)
  EXPECT_NEAR(view.h, 200 - kTopMargin - kBottomMargin, 4);
  EXPECT_GT(view.w, 250);

  // Synchronised, the view holds one period of the sync: the note's frequency gives the count of its
  // periods there (the other voice's note would show half as many), and they stay in place from frame to
  // frame, whatever the block at which the audio stopped.
  const double expectedPeriod = view.w / kPeriodsInView;
  std::vector<int> firstCrossings;
  for (int blocks : {0, 17, 3, 40}) {
    SCOPED_TRACE("after " + std::to_string(blocks) + " more blocks");
    process(blocks);
    idleForTicks(4);
    const Picture p = picture();
    ASSERT_EQ(traceView(p).x, view.x);
    wave = waveOf(traceRows(p, view));
    EXPECT_NEAR(wave.period(), expectedPeriod, 2.0);
    EXPECT_NEAR(static_cast<double>(wave.risingCrossings.size()), kPeriodsInView, 1.0);
    EXPECT_GT(wave.bottom - wave.top, view.h / 2.0) << "the sine spans most of the view's height";
    if (firstCrossings.empty()) {
      firstCrossings = wave.risingCrossings;
      continue;
    }
    ASSERT_EQ(wave.risingCrossings.size(), firstCrossings.size());
    for (std::size_t i = 0; i < firstCrossings.size(); ++i)
      EXPECT_NEAR(wave.risingCrossings[i], firstCrossings[i], 2) << "rise " << i;
  }

  // A sine: each column's trace lies where the sine through the rises puts it.
  const Picture p = picture();
  const std::vector<double> rows = traceRows(p, view);
  wave = waveOf(rows);
  ASSERT_GE(wave.risingCrossings.size(), 2u);
  const double amplitude = (wave.bottom - wave.top) / 2;
  int off = 0, columns = 0;
  for (int x = 0; x < view.w; ++x) {
    const double r = rows[static_cast<std::size_t>(x)];
    if (r < 0)
      continue;
    const double phase = 2 * M_PI * (x - wave.risingCrossings.front()) / wave.period();
    ++columns;
    off += std::abs(r - (wave.mid() - amplitude * std::sin(phase))) > 6.0 ? 1 : 0;
  }
  EXPECT_LT(off, columns / 10) << off << " of " << columns << " columns off the sine";

  // The labels, each in its own colour: the unit's name centred above the view, the data's extremes at
  // the right, the value ticks left of the view and the time ticks below it.
  const Rect widget{view.x - kSideMargin, view.y - kTopMargin, view.w + 2 * kSideMargin,
                    view.h + kTopMargin + kBottomMargin};
  const int centre = widget.x + widget.w / 2;
  struct Area {
    const char* what;
    Rect area;
    bool (*is)(const Rgb&);
  };
  for (const Area& a : std::vector<Area>{
           {"title", {centre - 40, widget.y, 80, kTopMargin}, &isText},
           {"max label", {widget.x + widget.w - kSideMargin, widget.y, kSideMargin, kTopMargin}, &isText},
           {"min label",
            {widget.x + widget.w - kSideMargin, widget.y + widget.h - kTopMargin, kSideMargin, kTopMargin},
            &isText},
           {"value ticks", {widget.x, view.y, kSideMargin - 6, view.h}, &isTickLabel},
           {"time ticks", {view.x - 20, view.y + view.h + 6, view.w + 40, 18}, &isTickLabel},
       }) {
    const Rect& r = a.area;
    EXPECT_GT(p.count(r.x, r.y, r.x + r.w, r.y + r.h, a.is), 10) << a.what;
  }
}

TEST_F(EditorScope, WithoutAScopeTheVisualizersWindowSaysSo)
{
  openEditor();
  ASSERT_FALSE(HasFatalFailure());
  const Picture before = picture();
  clickVisualizersButton();
  ASSERT_FALSE(HasFatalFailure());
  // The window is centred on the editor and covers the canvas there.
  const int centreX = kWidth / 2, centreY = kHeight / 2;
  ASSERT_TRUE(idleUntil([&] { return !near(picture().at(centreX, centreY + 90), before.at(centreX, centreY + 90)); }))
      << "the click showed no window";
  const Picture p = picture();
  // Bright text on the window's fill, below its title bar: rows holding it come in bands, one per line of
  // the placeholder, each centred on the window.
  const Rgb fill = p.at(centreX, centreY + 90);
  const auto isLabel = [&](const Rgb& c) { return c.r > fill.r + 80 && c.g > fill.g + 80 && c.b > fill.b + 80; };
  struct Band {
    int top, bottom, left, right;
  };
  std::vector<Band> bands;
  for (int y = centreY - 80; y < centreY + 90; ++y) {
    int left = kWidth, right = -1;
    for (int x = centreX - 195; x < centreX + 195; ++x)
      if (isLabel(p.at(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    if (right < 0)
      continue;
    if (!bands.empty() && bands.back().bottom == y - 1) {
      Band& b = bands.back();
      b.bottom = y;
      b.left = std::min(b.left, left);
      b.right = std::max(b.right, right);
    } else {
      bands.push_back({y, y, left, right});
    }
  }
  ASSERT_EQ(bands.size(), 2u) << "two lines of text";
  for (const Band& b : bands) {
    EXPECT_NEAR((b.left + b.right) / 2.0, centreX, 6.0) << "centred";
    EXPECT_GT(b.right - b.left, 150) << "a line of text";
    EXPECT_GT(b.bottom - b.top, 10);
  }
  EXPECT_GT(bands[1].right - bands[1].left, bands[0].right - bands[0].left) << "the second line is the longer";
}
