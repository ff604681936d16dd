// The oscilloscope's display: its range smoothing, the Visualizers content on an image screen, and its
// traces on a hidden GL window read back with glReadPixels (skipped where there is no display).
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "editor/OscilloscopeWidget.h"
#include "engine/units/BasicOscillators.h"
#include "engine/units/MidiUnits.h"
#include "tests/editor/CanvasTestUtil.h"
#include "tests/support/HiddenWindow.h"
#include "toolkit/Label.h"
#include "toolkit/Theme.h"

using gui::Vector2i;
using synui::OscilloscopeUnit;
using synui::OscilloscopeWidget;

TEST(OscilloscopeSmoothing, FactorStaysWithinOneAtEveryFrameRate)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double frameRate, expected;
  };
  // 60 / 2π ≈ 9.55 frames a second is where the factor reaches 1.
  for (const Case& c : {Case{0.0, 1.0}, Case{5.0, 1.0}, Case{9.5, 1.0}, Case{10.0, 60.0 / (2 * M_PI * 10.0)},
                        Case{60.0, 60.0 / (2 * M_PI * 60.0)}, Case{240.0, 60.0 / (2 * M_PI * 240.0)}, Case{-30.0, 1.0},
                        Case{inf, 1.0}, Case{nan, 1.0}}) {
    const double k = synui::scopeSmoothingFactor(OscilloscopeWidget::kSmoothingRate, c.frameRate);
    EXPECT_DOUBLE_EQ(k, c.expected) << c.frameRate << " fps";
  }
}

TEST(OscilloscopeSmoothing, HslKeepsAlphaAndWrapsTheHue)
{
  struct Case {
    gui::Color rgb, hsl;
  };
  for (const Case& c : {Case{{1.0f, 0.0f, 0.0f, 0.5f}, {0.0f, 1.0f, 0.5f, 0.5f}},
                        Case{{0.0f, 0.0f, 1.0f, 1.0f}, {2.0f / 3, 1.0f, 0.5f, 1.0f}},
                        Case{{1.0f, 0.0f, 1.0f, 1.0f}, {5.0f / 6, 1.0f, 0.5f, 1.0f}},
                        Case{{0.5f, 0.5f, 0.5f, 0.25f}, {0.0f, 0.0f, 0.5f, 0.25f}}}) {
    const gui::Color hsl = synui::rgbToHsl(c.rgb);
    EXPECT_NEAR(hsl.r, c.hsl.r, 1e-6);
    EXPECT_NEAR(hsl.g, c.hsl.g, 1e-6);
    EXPECT_NEAR(hsl.b, c.hsl.b, 1e-6);
    EXPECT_EQ(hsl.a, c.hsl.a);
  }
}

// ---- The Visualizers content on an image screen ----------------------------------------------

class Visualizers : public canvastest::CanvasTest {
protected:
  uint64_t scopeClass() const { return syn::staticClassId<OscilloscopeUnit>(); }
  gui::Widget* placeholder() const { return column->childAt(0); }
  std::vector<OscilloscopeWidget*> scopes() const
  {
    std::vector<OscilloscopeWidget*> found;
    for (gui::Widget* child : column->children())
      if (auto* scope = dynamic_cast<OscilloscopeWidget*>(child))
        found.push_back(scope);
    return found;
  }

  gui::Widget* column = nullptr;
};

TEST_F(Visualizers, PlaceholderShowsUntilAScopeIsBuiltAndAfterTheLastGoes)
{
  column = synui::buildVisualizersContent(window, canvas);
  ASSERT_EQ(column->childCount(), 1);
  ASSERT_EQ(placeholder()->childCount(), 1);
  const auto* label = dynamic_cast<gui::Label*>(placeholder()->childAt(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->caption(), "No oscilloscopes found.\nBuild one in the circuit to see it here.");
  EXPECT_TRUE(placeholder()->shown());

  // A widget of another unit adds nothing; one of a scope adds its display.
  EXPECT_NE(canvas->createUnitWidget(canvastest::classOf("Oscillators", "basic"), kOsc), nullptr);
  EXPECT_TRUE(scopes().empty());
  const int32_t first = voiceManager.prototype()->insertUnit(new OscilloscopeUnit("scope"));
  const int32_t second = voiceManager.prototype()->insertUnit(new OscilloscopeUnit("scope 2"));
  synui::UnitWidget* firstWidget = canvas->createUnitWidget(scopeClass(), first);
  synui::UnitWidget* secondWidget = canvas->createUnitWidget(scopeClass(), second);
  ASSERT_NE(firstWidget, nullptr);
  ASSERT_NE(secondWidget, nullptr);
  ASSERT_EQ(scopes().size(), 2u);
  EXPECT_EQ(scopes()[0]->unitId(), first);
  EXPECT_EQ(scopes()[1]->unitId(), second);
  EXPECT_FALSE(placeholder()->shown());
  EXPECT_EQ(scopes()[0]->size(), Vector2i(column->width() - 4, 200)) << "laid out by the screen";

  // The first frame draws the copy of the unit in the data's range at once: the screen has no frame
  // rate yet.
  frame();
  EXPECT_EQ(scopes()[1]->title(), "scope 2");
  const synui::ScopeRange target = synui::scopeTargetRange({0.0, 0.0});
  EXPECT_EQ(scopes()[1]->displayedRange().low, target.low);
  EXPECT_EQ(scopes()[1]->displayedRange().high, target.high);

  canvas->removeUnitWidget(firstWidget);
  ASSERT_EQ(scopes().size(), 1u);
  EXPECT_EQ(scopes()[0]->unitId(), second);
  canvas->removeUnitWidget(secondWidget);
  EXPECT_TRUE(scopes().empty());
  EXPECT_TRUE(placeholder()->shown());
  frame();
}

// ---- Traces on a GL framebuffer --------------------------------------------------------------

namespace {

/// A scope in the prototype fed by a square oscillator at the note's frequency on "in1" and "sync", played by
/// held notes.
class OscilloscopeGL : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // A context as the editor's window has it: GL 3.3, no profile asked for.
    s_window = testsupport::makeHiddenWindow(kWidth, kHeight);
  }

  void SetUp() override
  {
    if (!s_window)
      GTEST_SKIP() << "no display with GL 3.3";
    glfwMakeContextCurrent(s_window);
    screen = new gui::Screen(s_window);
    screenRef = screen;
    screen->setVisible(true);
    if (screen->pixelRatio() != 1.0f)
      GTEST_SKIP() << "the pixel checks count in device pixels of ratio 1";
    // Opaque colours, so that each pixel tells what lies there: the trace red, the ticks blue.
    gui::Theme* theme = screen->theme();
    theme->entryAt(OscilloscopeWidget::kBgColorKey) = gui::colorToJson({0, 0, 0, 255});
    theme->entryAt(OscilloscopeWidget::kFgColorKey) = gui::colorToJson({255, 0, 0, 255});
    theme->entryAt(OscilloscopeWidget::kTickColorKey) = gui::colorToJson({0, 0, 255, 255});

    syn::Circuit proto("main");
    const int32_t note = proto.insertUnit(new syn::MidiNoteUnit("pitch"));
    // The LFO's square falls in one sample, so that each period has exactly one falling edge.
    const int32_t osc = proto.insertUnit(new syn::LFOOscillatorUnit("square"));
    proto.unit(osc)->param(syn::LFOOscillatorUnit::kParamWaveform).setValue(3);
    proto.unit(osc)->param(syn::LFOOscillatorUnit::kParamFreq).setValue(0.0);
    scopeId = proto.insertUnit(new OscilloscopeUnit("scope"));
    ASSERT_TRUE(proto.link(note, syn::MidiNoteUnit::kOutFreq, osc, syn::LFOOscillatorUnit::kInFreq));
    ASSERT_TRUE(proto.link(osc, syn::LFOOscillatorUnit::kOutOut, scopeId, OscilloscopeUnit::kInIn1));
    ASSERT_TRUE(proto.link(osc, syn::LFOOscillatorUnit::kOutOut, scopeId, OscilloscopeUnit::kInSync));
    voices.setHostBlockSize(kBlock);
    voices.setSampleRate(44100.0);
    voices.setVoiceCount(2);
    voices.setPrototype(proto);
    voices.startNote(57, 100); // voice 0, 220 Hz: a period of about 200 samples
    voices.startNote(69, 100); // voice 1, 440 Hz, the most recent: about 100 samples

    scope = new OscilloscopeWidget(screen, &voices, scopeId, &pluginLock);
    scope->setPosition(kScopePosition);
    scope->setSize({400, 200});
    scope->layoutChildren(screen->drawingContext());
  }

  void TearDown() override
  {
    if (!s_window)
      return;
    glfwMakeContextCurrent(s_window);
    screenRef.reset();
  }

  void render(int blocks)
  {
    std::vector<double> in(kBlock, 0.0), left(kBlock), right(kBlock);
    for (int b = 0; b < blocks; ++b)
      voices.render(in.data(), in.data(), left.data(), right.data(), kBlock);
  }

  /// A frame without the buffer swap, so that the back buffer keeps it for reading.
  void frame()
  {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    screen->drawAll();
    glReadBuffer(GL_BACK);
    pixels.assign(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }

  /// The pixel at (x, y), y counted from the top of the screen.
  canvastest::Pixel at(int x, int y) const
  {
    const std::size_t i = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + static_cast<std::size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], 255};
  }
  static bool isTrace(const canvastest::Pixel& p) { return p.r > 128 && p.g < 64 && p.b < 64; }

  /// Rows of the trace view (screen coordinates) holding trace pixels in the columns from x0 to x1.
  std::vector<int> traceRows(int x0, int x1) const
  {
    std::vector<int> rows;
    for (int y = canvasTop(); y < canvasTop() + canvasHeight(); ++y)
      for (int x = x0; x <= x1; ++x)
        if (isTrace(at(x, y))) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  int canvasLeft() const { return kScopePosition.x + OscilloscopeWidget::kSideMargin; }
  int canvasTop() const { return kScopePosition.y + OscilloscopeWidget::kTopMargin; }
  int canvasWidth() const { return scope->canvas()->width(); }
  int canvasHeight() const { return scope->canvas()->height(); }
  /// The screen row of a value in the displayed range, as the trace view maps it.
  double rowOf(double v) const
  {
    const synui::ScopeRange r = scope->displayedRange();
    return canvasTop() + canvasHeight() * (1.0 - (v - r.low) / (r.high - r.low));
  }

  /// The square's picture: low for the first half of the view, high for the second, the trace within a
  /// few pixels of the rows of -1 and 1.
  void expectOnePeriodFromAFallingEdge()
  {
    const int left = canvasLeft(), w = canvasWidth();
    for (const auto& [x0, x1, level] :
         {std::tuple{left + w / 10, left + 4 * w / 10, -1.0}, std::tuple{left + 6 * w / 10, left + 9 * w / 10, 1.0}}) {
      const std::vector<int> rows = traceRows(x0, x1);
      ASSERT_FALSE(rows.empty()) << "no trace in columns " << x0 << ".." << x1;
      for (int y : rows)
        EXPECT_NEAR(y, rowOf(level), 6.0) << "columns " << x0 << ".." << x1 << " should hold the level " << level;
    }
  }

  static constexpr int kWidth = 440;
  static constexpr int kHeight = 260;
  static constexpr int kBlock = 64;
  static constexpr Vector2i kScopePosition{20, 30};
  static inline GLFWwindow* s_window = nullptr;
  std::recursive_mutex pluginLock;
  syn::VoiceManager voices;
  int32_t scopeId = -1;
  gui::Screen* screen = nullptr;
  gui::ObjectRef<gui::Screen> screenRef;
  OscilloscopeWidget* scope = nullptr;
  std::vector<unsigned char> pixels;
};

} // namespace

TEST_F(OscilloscopeGL, ShowsOnePeriodOfTheNewestVoiceStartingAtTheSyncEdge)
{
  // Whatever the phase at which the block ends, the view starts at the last falling edge of the sync.
  for (int blocks : {40, 3, 7}) {
    render(blocks);
    frame();
    EXPECT_EQ(scope->title(), "scope");
    EXPECT_NEAR(scope->snapshot().span, 44100.0 / 440.0, 1.0) << "the time base follows the newest voice";
    ASSERT_EQ(scope->snapshot().picked.size(), 2u);
    EXPECT_TRUE(scope->snapshot().picked[1].empty()) << "no trace without a source";
    expectOnePeriodFromAFallingEdge();
  }
  // The grid lies over the traces: the zero line crosses the view.
  const int zeroRow = static_cast<int>(std::lround(rowOf(0.0) - 0.5));
  const int column = canvasLeft() + canvasWidth() / 4;
  EXPECT_TRUE(at(column, zeroRow).b > 100 || at(column, zeroRow + 1).b > 100)
      << at(column, zeroRow) << " " << at(column, zeroRow + 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OscilloscopeGL, KeepsItsLastCopyWhileThePluginLockIsBusy)
{
  render(40);
  frame();
  expectOnePeriodFromAFallingEdge();
  syn::Unit* shown = voices.voiceUnit(scopeId, voices.lastStartedVoice());
  shown->setName("renamed");
  {
    canvastest::LockHolder busy(pluginLock);
    EXPECT_FALSE(scope->readUnit());
    // The audio side goes on (no lock is taken here) and silences the scope; the display keeps its copy.
    voices.endNote(69);
    voices.voiceCircuit(voices.lastStartedVoice())->unit(scopeId)->clearState();
    frame();
    EXPECT_EQ(scope->title(), "scope");
    expectOnePeriodFromAFallingEdge();
  }
  frame();
  EXPECT_EQ(scope->title(), "renamed");
  EXPECT_TRUE(traceRows(canvasLeft() + canvasWidth() / 10, canvasLeft() + 4 * canvasWidth() / 10).size() <= 3u)
      << "a cleared ring is flat";
}

TEST_F(OscilloscopeGL, DrawsNothingWhenTheIdHoldsNoScope)
{
  render(10);
  auto* elsewhere = new OscilloscopeWidget(screen, &voices, scopeId + 1, &pluginLock);
  elsewhere->setPosition({0, 0});
  elsewhere->setSize({kWidth, kHeight});
  elsewhere->layoutChildren(screen->drawingContext());
  scope->setVisible(false);
  frame();
  EXPECT_FALSE(elsewhere->snapshot().present);
  EXPECT_TRUE(elsewhere->title().empty());
  for (int y = 0; y < kHeight; y += 7)
    for (int x = 0; x < kWidth; x += 7)
      ASSERT_EQ(at(x, y), (canvastest::Pixel{0, 0, 0, 255})) << x << ", " << y;
}

TEST_F(OscilloscopeGL, CopiesTheUnitUnderThePluginLockAndDrawsOutsideIt)
{
  // Drawn with the trace view, in the middle of the display's drawing: the audio thread must be able to
  // take the plug-in lock then.
  class LockProbe : public gui::Widget {
  public:
    LockProbe(gui::Widget* parent, std::recursive_mutex& lock) : gui::Widget(parent), m_lock(lock) { setSize({1, 1}); }
    void draw(NVGcontext*) override
    {
      freeWhileDrawn.push_back(std::async(std::launch::async, [this] {
                                 if (!m_lock.try_lock())
                                   return false;
                                 m_lock.unlock();
                                 return true;
                               }).get());
    }
    std::vector<bool> freeWhileDrawn;

  private:
    std::recursive_mutex& m_lock;
  };
  auto* probe = new LockProbe(scope, pluginLock);
  render(40);
  frame();
  EXPECT_EQ(scope->title(), "scope") << "the copy was made";
  EXPECT_EQ(probe->freeWhileDrawn, std::vector<bool>{true});
}
