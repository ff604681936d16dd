/*
 * Shows the circuit's oscilloscope units as live displays, one widget per unit, stacked in a
 * column that follows the canvas. On each frame a display copies the unit's title, timing, value
 * range and picked samples into a snapshot while it holds the plug-in lock, and then draws from
 * that snapshot alone. The snapshot's range feeds a smoothed range that scales both the trace
 * points and the tick rows, so the two agree. The traces go through an OpenGL child canvas, which
 * must have its points and colours before the base draw reaches it; title, axes and labels are
 * drawn with NanoVG around it. Listeners on the canvas add and remove displays as unit widgets
 * come and go.
 */
#include "editor/OscilloscopeWidget.h"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>

#include "editor/CircuitWidget.h"
#include "editor/EngineReadLock.h"
#include "editor/Shadows.h"
#include "editor/UnitWidget.h"
#include "engine/Circuit.h"
#include "engine/VoiceManager.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"
#include "toolkit/Screen.h"
#include "toolkit/Theme.h"
#include "vg/VG.h"

namespace synui {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kTitleFontSize = 18.0f;
constexpr float kLabelFontSize = 12.0f;
constexpr float kTraceLineWidth = 2.0f;
/// A tick series is drawn only when its first tick lies this far from the series' far end.
constexpr float kMinTickSeriesPixels = 16.0f;
/// No series has more ticks than this; counting them bounds the loop even where adding the step to a
/// large value changes nothing.
constexpr int kMaxTicksPerSeries = 5;
constexpr int32_t kPlaceholderHeight = 200;
constexpr int32_t kPlaceholderWidth = 400;
constexpr int32_t kPlaceholderFontSize = 24;

// Positions pass through untouched, so the points handed to the trace view must already be in clip
// space, from -1 to 1 on both axes, as updateTraces makes them.
const char* const kScopeVertexShader = R"(#version 330 core
in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";
const char* const kScopeFragmentShader = R"(#version 330 core
uniform vec4 lineColor;
out vec4 color;
void main() { color = lineColor; }
)";

/// v in general notation with the given significant digits, whatever the process locale.
std::string generalText(double v, int digits)
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(digits);
  out << v;
  return out.str();
}

/// v with the most significant digits (4 down to 1) whose text is narrower than maxWidth in the current
/// font, else with none.
std::string fittingText(NVGcontext* ctx, double v, float maxWidth)
{
  // The caller must have set font face and size, as the measuring uses them. For 1/3 the
  // candidates are 0.3333, 0.333, 0.33 and 0.3, and the first that fits wins.
  for (int digits = 4; digits >= 1; --digits) {
    const std::string text = generalText(v, digits);
    if (nvgTextBounds(ctx, 0, 0, text.c_str(), nullptr, nullptr) < maxWidth)
      return text;
  }
  // General notation treats a precision of zero as one digit, so this returns the one-digit text
  // even though it is wider than maxWidth.
  return generalText(v, 0);
}

// The search starts at the widget itself and returns null when no screen is found, which callers
// use to tell whether the widget is still attached to one.
gui::Screen* screenAbove(gui::Widget* widget)
{
  for (gui::Widget* w = widget; w; w = w->parent())
    if (auto* screen = dynamic_cast<gui::Screen*>(w))
      return screen;
  return nullptr;
}

void layOutScreenOf(gui::Widget* widget)
{
  if (gui::Screen* screen = screenAbove(widget))
    screen->layoutChildren(screen->drawingContext());
}

} // namespace

// The result reuses the colour's fields: r holds the hue as a fraction of a full turn, g the
// saturation, b the lightness, and a is unchanged. Orange (1, 0.5, 0) has hi 1 and lo 0, so
// lightness 0.5, saturation 1 and hue 0.5 / 6, about 0.083.
gui::Color rgbToHsl(const gui::Color& c)
{
  const float hi = std::max({c.r, c.g, c.b});
  const float lo = std::min({c.r, c.g, c.b});
  const float l = (hi + lo) / 2.0f;
  // Greys have no hue, and leaving here avoids dividing by a zero d below.
  if (hi == lo)
    return {0.0f, 0.0f, l, c.a};
  const float d = hi - lo;
  const float s = l > 0.5f ? d / (2.0f - hi - lo) : d / (hi + lo);
  float h;
  // Each branch yields a position in sixths of the colour wheel. The added 6 keeps reds that lean
  // to blue from going negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5, a hue of about 0.917.
  if (hi == c.r)
    h = (c.g - c.b) / d + (c.g < c.b ? 6.0f : 0.0f);
  else if (hi == c.g)
    h = (c.b - c.r) / d + 2.0f;
  else
    h = (c.r - c.g) / d + 4.0f;
  return {h / 6.0f, s, l, c.a};
}

// The share of the remaining distance that the displayed range moves in one frame. A rate of 60 at
// 60 frames per second gives 1 / 6.283, about 0.159; a lower frame rate gives a larger share, so
// the speed over time stays similar.
double scopeSmoothingFactor(double smoothingRate, double frameRate)
{
  const double k = smoothingRate / (kTwoPi * frameRate);
  // The test fails for NaN and infinity too, so a frame rate of zero, like a factor outside 0 to
  // 1, makes the range jump to its target at once instead of overshooting or sticking.
  return k > 0.0 && k < 1.0 ? k : 1.0;
}

// ---------------------------------------------------------------------------------------------
// Trace view

ScopeGL::ScopeGL(gui::Widget* parent) : gui::GLCanvas(parent) { setBackgroundColor({128, 128, 128, 255}); }

ScopeGL::~ScopeGL()
{
  // Without the context it was made in current, the GL objects go with that context instead.
  if (m_built && m_context && glfwGetCurrentContext() == m_context)
    m_program.release();
}

// The index is checked: a channel at or beyond the last setChannelCount throws std::out_of_range,
// so the count has to be set first.
void ScopeGL::setChannel(int32_t channel, std::vector<float> points)
{
  m_points.at(static_cast<std::size_t>(channel)) = std::move(points);
}

void ScopeGL::setChannelColor(int32_t channel, const NVGcolor& color)
{
  m_colors.at(static_cast<std::size_t>(channel)) = {color.r, color.g, color.b, color.a};
}

// Points and colours are resized together because renderGL walks the points and indexes the
// colours with the same number unchecked.
void ScopeGL::setChannelCount(int32_t count)
{
  m_points.resize(static_cast<std::size_t>(count));
  m_colors.resize(static_cast<std::size_t>(count));
}

void ScopeGL::draw(NVGcontext* ctx)
{
  const gui::Color& bg = backgroundColor();
  nvgBeginPath(ctx);
  nvgRect(ctx, static_cast<float>(position().x), static_cast<float>(position().y), static_cast<float>(width()),
          static_cast<float>(height()));
  nvgFillColor(ctx, toNvgColor(bg));
  nvgFill(ctx);
  gui::GLCanvas::draw(ctx);
}

void ScopeGL::renderGL()
{
  // The program is built on the first frame, when a context is current. The flag is set before the
  // build, so a failed build is not tried again on each frame; the check below then skips the
  // drawing. The context is remembered for the destructor.
  if (!m_built) {
    m_built = true;
    m_context = glfwGetCurrentContext();
    m_program.build(kProgramName, kScopeVertexShader, kScopeFragmentShader);
  }
  if (!m_program.program())
    return;
  // A forward-compatible context refuses lines wider than one pixel.
  GLint flags = 0;
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  glLineWidth((flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) ? 1.0f : kTraceLineWidth);
  m_program.use();
  const int32_t colorLocation = m_program.uniformLocation("lineColor");
  for (std::size_t c = 0; c < m_points.size(); ++c) {
    const std::vector<float>& points = m_points[c];
    // The buffer size counts floats, two per point, while the line strip below counts points,
    // hence its division by 2.
    m_program.uploadBuffer("position", static_cast<uint32_t>(points.size()), 2, points.data());
    if (colorLocation >= 0)
      glUniform4fv(colorLocation, 1, m_colors[c].data());
    m_program.drawLineStrip(static_cast<int32_t>(points.size() / 2));
  }
}

// ---------------------------------------------------------------------------------------------
// Display

OscilloscopeWidget::OscilloscopeWidget(gui::Widget* parent, syn::VoiceManager* voiceManager, int32_t unitId,
                                       std::recursive_mutex* pluginLock)
    : gui::Widget(parent), m_voiceManager(voiceManager), m_unitId(unitId), m_pluginLock(pluginLock),
      m_canvas(new ScopeGL(this))
{
}

gui::Vector2i OscilloscopeWidget::measure(NVGcontext*) { return {400, 200}; }

// The base layout runs first so that the position and size set here are the ones that last. The
// margins leave room for title, tick labels and time labels around the trace view.
void OscilloscopeWidget::layoutChildren(NVGcontext* ctx)
{
  gui::Widget::layoutChildren(ctx);
  m_canvas->setPosition({kSideMargin, kTopMargin});
  m_canvas->setSize({width() - 2 * kSideMargin, height() - kBottomMargin - kTopMargin});
}

// Returns false when the lock is not free. The previous snapshot then stays in place and draw
// shows it again, so a busy engine costs a stale frame and never a wait.
bool OscilloscopeWidget::readUnit()
{
  EngineReadLock lock(m_pluginLock);
  if (!lock)
    return false;
  ScopeSnapshot copy;
  syn::Unit* inPrototype = m_voiceManager ? m_voiceManager->prototype()->unit(m_unitId) : nullptr;
  // Presence is decided by the prototype alone, and the class is checked as well as the id. This
  // check is also what permits the static_cast further down.
  copy.present = inPrototype && syn::classIdOf(*inPrototype) == syn::staticClassId<OscilloscopeUnit>();
  if (copy.present) {
    const int32_t voice = m_voiceManager->lastStartedVoice();
    // The display follows the voice started last. A negative index, or one past the current voice
    // count, falls back to the prototype's circuit.
    syn::Circuit* circuit = voice < 0 || voice >= m_voiceManager->voiceCount() ? m_voiceManager->prototype()
                                                                               : m_voiceManager->voiceCircuit(voice);
    const auto* unit = dynamic_cast<const OscilloscopeUnit*>(circuit->unit(m_unitId));
    if (!unit)
      unit = static_cast<const OscilloscopeUnit*>(inPrototype);
    copy.title = unit->name();
    copy.sampleRate = unit->sampleRate();
    copy.decimation = unit->decimation();
    copy.span = unit->span();
    copy.data = scopeDataRange(*unit);
    // Each channel gets a slot even if its view has no data; that slot stays empty, and the other
    // channels keep their index and thus their colour.
    copy.picked.resize(static_cast<std::size_t>(unit->channelCount()));
    for (int32_t c = 0; c < unit->channelCount(); ++c) {
      const scopeRingView view = unit->channelView(c);
      // At most two points per pixel of widget width are kept. With a width of 400 and a span of
      // 1000, 800 points are picked: point 0 reads sample 0, point 1 reads index 1.25 cut to 1,
      // and point 799 reads sample 999. A single point reads sample 0, which also avoids dividing
      // by zero.
      if (!view.data)
        continue;
      // Samples are picked by index, never averaged: a trace keeps the ring's own values.
      const int32_t points = std::min(2 * width(), view.span);
      std::vector<double>& picked = copy.picked[static_cast<std::size_t>(c)];
      picked.resize(static_cast<std::size_t>(std::max(points, 0)));
      for (int32_t j = 0; j < points; ++j) {
        const float along = points > 1 ? static_cast<float>(j) / static_cast<float>(points - 1) : 0.0f;
        picked[static_cast<std::size_t>(j)] = view.at(static_cast<int32_t>(static_cast<float>(view.span - 1) * along));
      }
    }
  }
  // The snapshot is replaced in one move after the copy is complete, including when the unit is
  // gone, so the drawing code does not meet a half-filled one.
  m_snapshot = std::move(copy);
  return true;
}

gui::Color OscilloscopeWidget::themeColor(const char* key, const gui::Color& fallback) const
{
  return theme() ? theme()->colorAt(key, fallback) : fallback;
}

void OscilloscopeWidget::updateRange()
{
  const ScopeRange target = scopeTargetRange(m_snapshot.data);
  // The frame rate comes from the screen, so the widget must be attached to one when it draws.
  const double k = scopeSmoothingFactor(m_smoothingRate, findScreen()->frameRate());
  // Both ends close in on the target by the same share: with k = 0.159, a low of 0 heading for -1
  // becomes -0.159 after one frame.
  m_displayed.low += (target.low - m_displayed.low) * k;
  m_displayed.high += (target.high - m_displayed.high) * k;
  // The labels show the data's own range, not the smoothed one, so they can differ from the axis
  // while it is still moving. A high of 0.7071 reads "max: 0.71".
  m_maxLabel = "max: " + generalText(static_cast<float>(m_snapshot.data.high), 2);
  m_minLabel = "min: " + generalText(static_cast<float>(m_snapshot.data.low), 2);
}

void OscilloscopeWidget::updateTraces()
{
  const auto channels = static_cast<int32_t>(m_snapshot.picked.size());
  m_canvas->setChannelCount(channels);
  const gui::Color hsl = rgbToHsl(themeColor(kFgColorKey, kDefaultFgColor));
  const double height = m_displayed.high - m_displayed.low;
  for (int32_t c = 0; c < channels; ++c) {
    // Hues are spread evenly around the wheel from the theme's foreground colour, wrapping at 1.
    // With three channels and a base hue of 0.9 they are 0.9, about 0.233 and about 0.567.
    const float hue = std::fmod(hsl.r + static_cast<float>(c) / static_cast<float>(channels), 1.0f);
    m_canvas->setChannelColor(c, nvgHSLA(hue, hsl.g, hsl.b, static_cast<unsigned char>(255.0f * hsl.a)));
    const std::vector<double>& picked = m_snapshot.picked[static_cast<std::size_t>(c)];
    const auto count = static_cast<int32_t>(picked.size());
    std::vector<float> points(2 * picked.size());
    for (int32_t j = 0; j < count; ++j) {
      // Five points land at -1, -0.5, 0, 0.5 and 1; a lone point sits in the middle.
      const double x = count > 1 ? 2.0 * j / (count - 1) - 1.0 : 0.0;
      // The displayed range maps to -1 at the bottom and 1 at the top: with -2 to 2 shown, a
      // sample of 1 gives 2 * 3 / 4 - 1 = 0.5. A range without height puts the trace on the middle
      // line, matching pixelOf. Samples outside a range still catching up fall beyond these
      // limits.
      const double y =
          height > 0.0 ? 2.0 * (picked[static_cast<std::size_t>(j)] - m_displayed.low) / height - 1.0 : 0.0;
      points[2 * static_cast<std::size_t>(j)] = static_cast<float>(x);
      points[2 * static_cast<std::size_t>(j) + 1] = static_cast<float>(y);
    }
    m_canvas->setChannel(c, std::move(points));
  }
}

// Gives a row relative to the widget's top edge, so drawAxes has to translate to the widget's
// position first. The low end maps to the bottom of the trace view and the high end to kTopMargin,
// as rows grow downwards.
float OscilloscopeWidget::pixelOf(double v) const
{
  const double height = m_displayed.high - m_displayed.low;
  const double t = height > 0.0 ? (v - m_displayed.low) / height : 0.5;
  return static_cast<float>((this->height() - kBottomMargin) * (1.0 - t) + kTopMargin * t);
}

void OscilloscopeWidget::draw(NVGcontext* ctx)
{
  // The result is ignored on purpose of the fallback: without the lock, the last snapshot is
  // drawn. A unit absent from the snapshot leaves the whole widget blank.
  readUnit();
  if (!m_snapshot.present)
    return;
  m_title = m_snapshot.title;
  const gui::Color text = themeColor(kTextColorKey, kDefaultTextColor);
  m_canvas->setBackgroundColor(themeColor(kBgColorKey, kDefaultBgColor));
  if (!m_title.empty()) {
    nvgFontFace(ctx, "sans-bold");
    nvgFontSize(ctx, kTitleFontSize);
    nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    nvgFillColor(ctx, toNvgColor(text));
    nvgText(ctx, static_cast<float>(position().x + width() / 2), static_cast<float>(position().y + 1), m_title.c_str(),
            nullptr);
  }
  // The range must be updated before the traces, which are scaled by it.
  updateRange();
  updateTraces();

  // The trace view is drawn once, and the axes over it: a second pass would clear the view over the
  // grid lines inside it and render the traces twice a frame.
  gui::Widget::draw(ctx);
  drawAxes(ctx);

  nvgFontFace(ctx, "sans");
  nvgFontSize(ctx, kLabelFontSize);
  nvgFillColor(ctx, toNvgColor(text));
  const auto right = static_cast<float>(position().x + width() - 3);
  if (!m_maxLabel.empty()) {
    nvgTextAlign(ctx, NVG_ALIGN_RIGHT | NVG_ALIGN_TOP);
    nvgText(ctx, right, static_cast<float>(position().y + 1), m_maxLabel.c_str(), nullptr);
  }
  if (!m_minLabel.empty()) {
    nvgTextAlign(ctx, NVG_ALIGN_RIGHT | NVG_ALIGN_BOTTOM);
    nvgText(ctx, right, static_cast<float>(position().y + height() - 1), m_minLabel.c_str(), nullptr);
  }
}

void OscilloscopeWidget::drawAxes(NVGcontext* ctx)
{
  const auto side = static_cast<float>(kSideMargin);
  const auto w = static_cast<float>(width());
  const auto h = static_cast<float>(height());
  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(position().x), static_cast<float>(position().y));
  nvgStrokeColor(ctx, toNvgColor(themeColor(kTickColorKey, kDefaultTickColor)));
  nvgFillColor(ctx, toNvgColor(themeColor(kTickLabelColorKey, kDefaultTickLabelColor)));
  nvgFontFace(ctx, "mono");
  nvgFontSize(ctx, kLabelFontSize);
  nvgTextAlign(ctx, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);

  const auto line = [&](float x0, float y0, float x1, float y1) {
    nvgBeginPath(ctx);
    nvgMoveTo(ctx, x0, y0);
    nvgLineTo(ctx, x1, y1);
    nvgStroke(ctx);
  };
  line(side - 5, pixelOf(0.0), w - side, pixelOf(0.0));

  const double low = m_displayed.low, high = m_displayed.high;
  // One series of value ticks from first in steps while within the far end; skipped when its first tick
  // lies too close to that end for a second one to be told apart.
  const auto series = [&](double first, double step, double farEnd, bool upward) {
    // A step of zero puts the first tick on the far end, or close to it, so such a series ends
    // here.
    if (std::abs(pixelOf(first) - pixelOf(farEnd)) < kMinTickSeriesPixels)
      return;
    for (int i = 0; i < kMaxTicksPerSeries; ++i) {
      const double v = first + step * i;
      // The negated comparisons also stop the series when v is NaN, which a plain v > high would
      // let through.
      if (upward ? !(v <= high) : !(v >= low))
        break;
      const float y = pixelOf(v);
      line(side - 5, y, w - side, y);
      const std::string label = fittingText(ctx, v, side - 7);
      nvgText(ctx, side - 7, y, label.c_str(), nullptr);
    }
  };
  // A range wholly on one side of zero is split in quarters from its low end: 2 to 4 gives ticks
  // at 2, 2.5, 3, 3.5 and 4. Otherwise the ticks start from zero in halves of each side: -1 to 2
  // gives 0, 1 and 2 upwards, then -0.5 and -1 downwards.
  if (high < 0.0 || low > 0.0) {
    series(low, (high - low) / 4, high, true);
  } else {
    series(0.0, std::abs(high) / 2, high, true);
    series(-std::abs(low) / 2, -std::abs(low) / 2, low, false);
  }

  nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
  const float plotWidth = w - 2 * side;
  for (const double a : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const auto px = static_cast<float>(side + plotWidth * a);
    line(px, static_cast<float>(kTopMargin), px, h - kBottomMargin + 5);
    // The ring holds one sample for every decimation engine samples, so the full width covers
    // decimation * span / sampleRate seconds. A decimation of 4, a span of 12000 and a rate of
    // 48000 make 1 second, and the second mark reads 0.25. Without a sample rate the marks read 0.
    const double seconds =
        m_snapshot.sampleRate > 0.0 ? a * m_snapshot.decimation * m_snapshot.span / m_snapshot.sampleRate : 0.0;
    // Marks are a quarter of the plot apart, so a centred label narrower than that stays clear of
    // its neighbours.
    const std::string label = fittingText(ctx, seconds, plotWidth / 4);
    nvgText(ctx, px, h - kBottomMargin + 7, label.c_str(), nullptr);
  }
  nvgRestore(ctx);
}

// ---------------------------------------------------------------------------------------------
// Visualizers content

gui::Widget* buildVisualizersContent(gui::Widget* parent, CircuitWidget* canvas)
{
  auto* column = new gui::Widget(parent);
  column->setLayout(new gui::BoxLayout(gui::LayoutAxis::Vertical, gui::AxisAlignment::Fill, 2, 3));
  auto* placeholder = new gui::Widget(column);
  placeholder->setLayout(new gui::BoxLayout(gui::LayoutAxis::Horizontal, gui::AxisAlignment::Middle, 0, 0));
  placeholder->setFixedSize({0, kPlaceholderHeight});
  // The placeholder is itself a child of the column, so a count of 1 means that no display is
  // left. Other permanent children in the column would break this test.
  placeholder->setShowPredicate([column] { return column->childCount() == 1; });
  auto* label = new gui::Label(placeholder, kNoScopesText, "sans-bold", kPlaceholderFontSize);
  label->setFixedSize({kPlaceholderWidth, 0});
  label->setAlignment(NVG_ALIGN_CENTER);

  // The unit widget carries the class of the prototype's unit it was made for, so the listeners need no
  // engine read. The column is kept alive by the listeners: the canvas may outlive it in a teardown.
  const gui::ObjectRef<gui::Widget> kept(column);
  syn::VoiceManager* voices = canvas->voiceManager();
  std::recursive_mutex* lock = canvas->pluginLock();
  canvas->createdListeners().connect([kept, voices, lock](UnitWidget* unitWidget) {
    if (unitWidget->classId() != syn::staticClassId<OscilloscopeUnit>())
      return;
    // The column takes the new display as its child through the parent argument, so the pointer is
    // not kept here. The layout that follows gives it its place.
    new OscilloscopeWidget(kept.get(), voices, unitWidget->unitId(), lock);
    layOutScreenOf(kept.get());
  });
  canvas->removedListeners().connect([kept](UnitWidget* unitWidget) {
    if (unitWidget->classId() != syn::staticClassId<OscilloscopeUnit>())
      return;
    for (gui::Widget* child : kept->children()) {
      auto* scope = dynamic_cast<OscilloscopeWidget*>(child);
      if (scope && scope->unitId() == unitWidget->unitId()) {
        // Detaching purges the screen's paths, which needs the screen: a column no longer on one
        // is going away with everything in it.
        if (!screenAbove(kept.get()))
          return;
        // Detaching changes the list being walked, so the loop must not go on afterwards; one
        // display per unit id is expected, and the function returns once it is removed.
        kept->detachChild(scope);
        layOutScreenOf(kept.get());
        return;
      }
    }
  });
  return column;
}

} // namespace synui
