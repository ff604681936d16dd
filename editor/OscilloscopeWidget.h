#pragma once
// The oscilloscope's display: the trace view that strokes the recorded rings with a line shader, the
// widget around it with its title, axes and labels, and the content of the "Visualizers" window that
// holds one display per oscilloscope unit on the canvas.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/units/OscilloscopeUnit.h"
#include "toolkit/GLCanvas.h"
#include "vg/VG.h"

struct GLFWwindow;

namespace syn {
class VoiceManager;
}

namespace synui {

class CircuitWidget;

/// Hue, saturation and lightness (each 0..1) of a colour, alpha kept, in the four fields r, g, b, a.
gui::Color rgbToHsl(const gui::Color& color);

/// The share of the way to its target that the displayed range moves in one frame: the smoothing rate
/// over 2π times the frame rate. A slow screen (under rate / 2π frames a second) or one that has not
/// drawn yet (rate 0) would overshoot or give an infinite range: outside 0..1 the targets are taken
/// directly (1).
double scopeSmoothingFactor(double smoothingRate, double frameRate);

/// The trace view: one line strip per channel, points in the canvas's -1..1, each in its own colour.
/// Its GL objects are made at the first render (the GL context is current only while a frame draws)
/// and released when it is destroyed with that context current, as the editor's teardown has it.
class ScopeGL : public gui::GLCanvas {
public:
  static constexpr const char* kProgramName = "simple_shader";

  explicit ScopeGL(gui::Widget* parent);
  ~ScopeGL() override;

  /// The channel's points, x and y interleaved.
  void setChannel(int32_t channel, std::vector<float> points);
  void setChannelColor(int32_t channel, const NVGcolor& color);
  /// Keeps the point sets and colours of this many channels.
  void setChannelCount(int32_t count);
  int32_t channelCount() const { return static_cast<int32_t>(m_points.size()); }
  const std::vector<float>& points(int32_t channel) const { return m_points[static_cast<std::size_t>(channel)]; }

  /// Its rectangle filled with the background colour, then the canvas's drawing.
  void draw(NVGcontext* ctx) override;
  void renderGL() override;

private:
  gui::ShaderProgram m_program;
  GLFWwindow* m_context = nullptr;
  bool m_built = false;
  std::vector<std::vector<float>> m_points;
  std::vector<std::array<float, 4>> m_colors;
};

/// What the display shows of its unit, copied from the engine under the plug-in lock so that the
/// drawing runs outside it.
struct ScopeSnapshot {
  /// Whether the prototype holds an oscilloscope under the unit id; nothing is drawn otherwise.
  bool present = false;
  std::string title;
  double sampleRate = 0.0;
  int32_t decimation = 1;
  int32_t span = 0;
  /// The extremes of the recorded data (scopeDataRange).
  ScopeRange data;
  /// Per channel, the ring samples picked for the trace's points; empty for an unconnected channel.
  std::vector<std::vector<double>> picked;
};

/// One oscilloscope unit's display: the traces of the voice that started the most recent note (the
/// prototype's before any), scaled into a range that follows the data smoothly, with value and time
/// ticks, the unit's name and the data's extremes.
class OscilloscopeWidget : public gui::Widget {
public:
  static constexpr const char* kBgColorKey = "/OscilloscopeWidget/bg-color";
  static constexpr const char* kFgColorKey = "/OscilloscopeWidget/fg-color";
  static constexpr const char* kTextColorKey = "/OscilloscopeWidget/text-color";
  static constexpr const char* kTickColorKey = "/OscilloscopeWidget/tick-color";
  static constexpr const char* kTickLabelColorKey = "/OscilloscopeWidget/tick-label-color";
  static constexpr gui::Color kDefaultBgColor{20, 20, 20, 255};
  static constexpr gui::Color kDefaultFgColor{255, 192, 0, 64};
  static constexpr gui::Color kDefaultTextColor{240, 240, 240, 192};
  static constexpr gui::Color kDefaultTickColor{0.86f, 1.0f, 0.0f, 1.0f};
  static constexpr gui::Color kDefaultTickLabelColor{0.752f, 0.85f, 0.15f, 1.0f};
  static constexpr double kSmoothingRate = 60.0;
  static constexpr int32_t kSideMargin = 50;
  static constexpr int32_t kBottomMargin = 40;
  static constexpr int32_t kTopMargin = 20;

  /// The voice manager and the plug-in lock are not owned; a null lock means none is needed.
  OscilloscopeWidget(gui::Widget* parent, syn::VoiceManager* voiceManager, int32_t unitId,
                     std::recursive_mutex* pluginLock);

  /// 400 by 200.
  gui::Vector2i measure(NVGcontext* ctx) override;
  /// The base layout, then the trace view inside the margins.
  void layoutChildren(NVGcontext* ctx) override;
  /// Copies the unit (readUnit), then draws the copy outside the lock: title, traces, axes, labels;
  /// nothing while the prototype holds no oscilloscope under the id. Throws the toolkit's "could not
  /// find parent screen" error outside a screen.
  void draw(NVGcontext* ctx) override;

  /// Takes the plug-in lock without waiting to copy the unit's name, time base, data range and the
  /// samples its traces pick (at most 2 × width per channel); false, keeping the last copy, when busy.
  bool readUnit();

  int32_t unitId() const { return m_unitId; }
  const ScopeSnapshot& snapshot() const { return m_snapshot; }
  ScopeRange displayedRange() const { return m_displayed; }
  ScopeGL* canvas() const { return m_canvas; }
  const std::string& title() const { return m_title; }
  const std::string& maxLabel() const { return m_maxLabel; }
  const std::string& minLabel() const { return m_minLabel; }

private:
  /// Moves the displayed range toward the copy's data and writes the extreme labels. Reads no engine data.
  void updateRange();
  /// Gives the trace view the copy's points in the displayed range. Reads no engine data.
  void updateTraces();
  void drawAxes(NVGcontext* ctx);
  /// The widget-relative row of a value in the displayed range.
  float pixelOf(double v) const;
  gui::Color themeColor(const char* key, const gui::Color& fallback) const;

  syn::VoiceManager* m_voiceManager;
  int32_t m_unitId;
  std::recursive_mutex* m_pluginLock;
  ScopeRange m_displayed{-1.0, 1.0};
  double m_smoothingRate = kSmoothingRate;
  ScopeGL* m_canvas;
  std::string m_title, m_maxLabel, m_minLabel;
  ScopeSnapshot m_snapshot;
};

/// The content of the "Visualizers" window, built inside parent: a column (returned) whose first child
/// is a placeholder, shown while the column holds nothing else, followed by one display per oscilloscope
/// unit that has a widget on the canvas. The canvas's created and removed listeners add and remove the
/// displays; the screen lays out again after each. The displays read through the canvas's voice manager
/// and plug-in lock.
gui::Widget* buildVisualizersContent(gui::Widget* parent, CircuitWidget* canvas);

/// The placeholder's text.
static constexpr const char* kNoScopesText = "No oscilloscopes found.\nBuild one in the circuit to see it here.";

} // namespace synui
