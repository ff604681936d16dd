/*
 * Shows a unit as a grid-sized box with a title bar, input rows in the left half and output rows
 * in the right half. The constructor takes the port rows from the voice manager's prototype, and
 * later methods work from those rows alone. Measuring, drawing, hit testing and wire anchoring
 * share one row geometry built on the grid spacing, so a change to it has to hold for all four.
 * Hit tests take points relative to the widget, while anchors are answered in screen coordinates.
 */
#include "editor/DefaultUnitWidget.h"

#include <algorithm>
#include <cmath>

#include "editor/CircuitWidget.h"
#include "engine/VoiceManager.h"
#include "toolkit/Theme.h"
#include "vg/VG.h"

namespace synui {

namespace {

constexpr gui::Color kFocusedOutlineColor{0.32f, 0.9f, 0.9f, 0.9f};
constexpr gui::Color kOutlineColor{0.0f, 0.0f, 0.0f, 0.9f};
constexpr gui::Color kTextColor{1.0f, 1.0f, 1.0f, 0.85f};
// Odd port rows are drawn this much lighter than even ones, so that neighbouring rows stand apart.
constexpr float kOddRowLightening = 1.26f;

NVGcolor toNvg(const gui::Color& c) { return nvgRGBAf(c.r, c.g, c.b, c.a); }

// Leaves the font face and size set on the context. Without a context the width is 0, so measure
// still yields a usable minimum size.
float textWidth(NVGcontext* ctx, const char* font, float size, const std::string& text)
{
  if (!ctx || text.empty())
    return 0.0f;
  nvgFontFace(ctx, font);
  nvgFontSize(ctx, size);
  return nvgTextBounds(ctx, 0.0f, 0.0f, text.c_str(), nullptr, nullptr);
}

} // namespace

DefaultUnitWidget::DefaultUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId,
                                     Sides sides)
    : UnitWidget(canvas, voiceManager, unitId)
{
  // With no manager or no such unit both row lists stay empty, and measure then gives a box two
  // cells high.
  const syn::Unit* unit = voiceManager ? voiceManager->prototype()->unit(unitId) : nullptr;
  if (!unit)
    return;
  // The tables keep their used ids sorted: rows come out in ascending port id.
  if (sides & ShowInputs)
    for (int32_t k = 0; k < unit->inputs().size(); ++k) {
      const int32_t id = unit->inputs().idAt(k);
      m_inputs.push_back({id, unit->inputs().nameOf(id)});
    }
  if (sides & ShowOutputs)
    for (int32_t k = 0; k < unit->outputs().size(); ++k) {
      const int32_t id = unit->outputs().idAt(k);
      m_outputs.push_back({id, unit->outputs().nameOf(id)});
    }
}

int32_t DefaultUnitWidget::spacing() const
{
  return canvas() ? canvas()->gridSpacing() : CircuitWidget::kInitialGridSpacing;
}

int32_t DefaultUnitWidget::titleHeight() const
{
  // One and a half cells, which is where row 0 begins: at spacing 12 the title ends at 18 and row
  // 0 spans 18 to 30 around its middle at 24.
  return spacing() + spacing() / 2;
}

int32_t DefaultUnitWidget::rowMiddle(int32_t k) const
{
  // Row middles fall on whole multiples of the spacing, so wire ends keep to the grid when the
  // widget's corner does.
  return spacing() * (k + 2);
}

gui::Vector2i DefaultUnitWidget::measure(NVGcontext* ctx)
{
  const int32_t s = spacing();
  const auto rows = static_cast<int32_t>(std::max(m_inputs.size(), m_outputs.size()));
  const auto fontSize = static_cast<float>(effectiveFontSize());
  float inWidth = 0.0f, outWidth = 0.0f;
  for (const PortRow& row : m_inputs)
    inWidth = std::max(inWidth, textWidth(ctx, gui::Theme::kFontSans, fontSize, row.name));
  for (const PortRow& row : m_outputs)
    outWidth = std::max(outWidth, textWidth(ctx, gui::Theme::kFontSans, fontSize, row.name));
  const float titleWidth = textWidth(ctx, gui::Theme::kFontSansBold, fontSize, name());
  // One cell separates the input and output names and another pads the whole. At spacing 12, a
  // title of 50 and names of 20 and 30 give max(50, 62) + 12 = 74, rounded up to 7 cells, or 84
  // pixels.
  const float content = std::max(titleWidth, inWidth + outWidth + static_cast<float>(s)) + static_cast<float>(s);
  const int32_t cells = std::max(2, static_cast<int32_t>(std::ceil(content / static_cast<float>(s))));
  // The two extra cells hold the title's one and a half and half a cell below the last row.
  return {cells * s, (rows + 2) * s};
}

// Answers the port id, not the row index, or -1 when the point hits no row.
int32_t DefaultUnitWidget::rowAt(const std::vector<PortRow>& rows, const gui::Vector2i& p, bool left) const
{
  const int32_t half = width() / 2;
  // Half-open ranges give the middle column to the outputs alone, so a point never hits both
  // sides.
  if (left ? (p.x < 0 || p.x >= half) : (p.x < half || p.x >= width()))
    return -1;
  const int32_t s = spacing();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Has to match the row top used in draw, or clicks would land on a different port than the one
    // shown.
    const int32_t top = rowMiddle(static_cast<int32_t>(k)) - s / 2;
    if (p.y >= top && p.y < top + s)
      return rows[k].id;
  }
  return -1;
}

gui::Vector2i DefaultUnitWidget::anchor(const std::vector<PortRow>& rows, int32_t portId, int32_t x) const
{
  const auto it = std::find_if(rows.begin(), rows.end(), [portId](const PortRow& r) { return r.id == portId; });
  // A port without a row (no caller asks for one) anchors at the middle of the edge.
  const int32_t y = it == rows.end() ? height() / 2 : rowMiddle(static_cast<int32_t>(it - rows.begin()));
  return screenPosition() + gui::Vector2i(x, y);
}

gui::Vector2i DefaultUnitWidget::inputPortPosition(int32_t portId) const
{
  return anchor(m_inputs, portId, 0);
}

int32_t DefaultUnitWidget::inputPortAt(const gui::Vector2i& p) const
{
  return rowAt(m_inputs, p, true);
}

gui::Vector2i DefaultUnitWidget::outputPortPosition(int32_t portId) const
{
  return anchor(m_outputs, portId, width());
}

int32_t DefaultUnitWidget::outputPortAt(const gui::Vector2i& p) const
{
  return rowAt(m_outputs, p, false);
}

void DefaultUnitWidget::draw(NVGcontext* ctx)
{
  const gui::Theme* theme = this->theme();
  auto colour = [theme](const char* key, const gui::Color& fallback) {
    return toNvg(theme ? theme->colorAt(key, fallback) : fallback);
  };
  const auto w = static_cast<float>(width());
  const auto h = static_cast<float>(height());
  const int32_t s = spacing();
  const auto fontSize = static_cast<float>(effectiveFontSize());

  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(position().x), static_cast<float>(position().y));
  nvgBeginPath(ctx);
  nvgRect(ctx, 0.0f, 0.0f, w, h);
  nvgFillColor(ctx, colour(kBgColorKey, kDefaultBgColor));
  nvgFill(ctx);
  nvgBeginPath(ctx);
  nvgRect(ctx, 0.0f, 0.0f, w, static_cast<float>(titleHeight()));
  nvgFillColor(ctx, colour(kTitleBgColorKey, kDefaultTitleBgColor));
  nvgFill(ctx);

  auto drawRows = [&](const std::vector<PortRow>& rows, NVGcolor even, bool left) {
    NVGcolor odd = even;
    odd.r *= kOddRowLightening;
    odd.g *= kOddRowLightening;
    odd.b *= kOddRowLightening;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const auto top = static_cast<float>(rowMiddle(static_cast<int32_t>(k)) - s / 2);
      nvgBeginPath(ctx);
      nvgRect(ctx, left ? 0.0f : w * 0.5f, top, w * 0.5f, static_cast<float>(s));
      nvgFillColor(ctx, k % 2 ? odd : even);
      nvgFill(ctx);
      nvgFontFace(ctx, gui::Theme::kFontSans);
      // Capped at the row height so that a large font does not spill into neighbouring rows;
      // measure uses the uncapped size.
      nvgFontSize(ctx, std::min(fontSize, static_cast<float>(s)));
      nvgTextAlign(ctx, (left ? NVG_ALIGN_LEFT : NVG_ALIGN_RIGHT) | NVG_ALIGN_MIDDLE);
      nvgFillColor(ctx, toNvg(kTextColor));
      nvgText(ctx, left ? 2.0f : w - 2.0f, top + static_cast<float>(s) * 0.5f, rows[k].name.c_str(), nullptr);
    }
  };
  drawRows(m_inputs, colour(kInputBgColorKey, kDefaultInputBgColor), true);
  drawRows(m_outputs, colour(kOutputBgColorKey, kDefaultOutputBgColor), false);

  nvgFontFace(ctx, gui::Theme::kFontSansBold);
  nvgFontSize(ctx, fontSize);
  nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
  nvgFillColor(ctx, toNvg(kTextColor));
  nvgText(ctx, w * 0.5f, static_cast<float>(titleHeight()) * 0.5f, name().c_str(), nullptr);

  nvgBeginPath(ctx);
  // The half-pixel inset puts the one-pixel stroke inside the box, and drawing it last keeps the
  // row fills from covering it.
  nvgRect(ctx, 0.5f, 0.5f, w - 1.0f, h - 1.0f);
  nvgStrokeWidth(ctx, 1.0f);
  nvgStrokeColor(ctx, toNvg(unitFocused() ? kFocusedOutlineColor : kOutlineColor));
  nvgStroke(ctx);
  nvgRestore(ctx);
  // Runs after the restore, so the base class draws without this method's translation.
  UnitWidget::draw(ctx);
}

} // namespace synui
