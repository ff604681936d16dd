#include "editor/UnitWidgets.h"

#include <algorithm>

#include "editor/CircuitWidget.h"
#include "editor/GridCells.h"
#include "editor/Shadows.h"
#include "engine/VoiceManager.h"
#include "toolkit/Label.h"
#include "toolkit/Screen.h"
#include "toolkit/TextBox.h"
#include "toolkit/Theme.h"
#include "vg/VG.h"

namespace synui {

namespace {

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;
// Odd port rows are drawn this much lighter than even ones, so that neighbouring rows stand apart.
constexpr float kOddRowLightening = 1.26f;
constexpr NVGcolor kHoverHighlight{1.0f, 1.0f, 1.0f, 0.05f};
constexpr NVGcolor kOutlineColor{0.0f, 0.0f, 0.0f, 0.9f};
constexpr float kShadowCornerRadius = 1.0f;
// The rename box's text is this much smaller than the title's, so that it fits inside the box's frame.
constexpr int32_t kRenameFontShrink = 2;

/// The theme colour of a drawing-layer colour, for the shared shadow drawing.
gui::Color fromNvg(const NVGcolor& c) { return gui::Color(c.r, c.g, c.b, c.a); }

void fillRect(NVGcontext* ctx, const gui::Vector2i& p, const gui::Vector2i& size, NVGcolor colour)
{
  nvgBeginPath(ctx);
  nvgRect(ctx, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(size.x),
          static_cast<float>(size.y));
  nvgFillColor(ctx, colour);
  nvgFill(ctx);
}

/// The size the base layout step gives a child: its measure, with the non-zero parts of its fixed size.
gui::Vector2i preferredSize(gui::Widget* child, NVGcontext* ctx)
{
  const gui::Vector2i measured = child->measure(ctx);
  const gui::Vector2i fixed = child->fixedSize();
  return {fixed.x != 0 ? fixed.x : measured.x, fixed.y != 0 ? fixed.y : measured.y};
}

/// The largest width of the rows' labels as the function gives it; 0 for no rows.
template <typename WidthOf>
int32_t widest(const std::map<int32_t, gui::Label*>& rows, WidthOf widthOf)
{
  int32_t width = 0;
  for (const auto& [id, label] : rows)
    width = std::max(width, widthOf(label));
  return width;
}

int32_t rowAt(const std::map<int32_t, gui::Label*>& rows, const gui::Vector2i& p)
{
  for (const auto& [id, label] : rows)
    if (label->containsPoint(p))
      return id;
  return -1;
}

template <typename Table>
void addRows(gui::Widget* parent, const Table& ports, std::map<int32_t, gui::Label*>& rows)
{
  // The tables keep their used ids sorted: rows come out in ascending port id.
  for (int32_t k = 0; k < ports.size(); ++k) {
    const int32_t id = ports.idAt(k);
    auto* label = new gui::Label(parent, ports.nameOf(id), gui::Theme::kFontSans);
    label->setId(std::to_string(id));
    label->setTooltip(ports.nameOf(id));
    label->setPickable(false);
    rows[id] = label;
  }
}

} // namespace

DefaultUnitWidget::DefaultUnitWidget(CircuitWidget* canvas, syn::VoiceManager* voiceManager, int32_t unitId,
                                     bool showInputs, bool showOutputs)
    : UnitWidget(canvas, voiceManager, unitId)
{
  m_title = new gui::Label(this, "", gui::Theme::kFontSansBold);
  m_title->setTooltip(tooltip());
  m_title->setPickable(false);
  m_title->setPosition({1, 0});
  m_renameBox = new gui::TextBox(this, "");
  m_renameBox->setEditable(true);
  m_renameBox->setVisible(false);
  m_renameBox->setAlignment(gui::TextBox::Center);
  m_renameBox->setTextHandler([this](const std::string& text) { return applyRename(text); });
  const syn::Unit* unit = voiceManager ? voiceManager->prototype()->unit(unitId) : nullptr;
  if (!unit)
    return;
  if (showInputs)
    addRows(this, unit->inputs(), m_inputRows);
  if (showOutputs)
    addRows(this, unit->outputs(), m_outputRows);
}

void DefaultUnitWidget::setName(const std::string& name)
{
  UnitWidget::setName(name);
  m_title->setCaption(name);
}

int32_t DefaultUnitWidget::spacing() const
{
  return canvas() ? canvas()->gridSpacing() : CircuitWidget::kInitialGridSpacing;
}

int32_t DefaultUnitWidget::cellCentreY(int32_t y) const
{
  const int32_t s = spacing();
  return CellMatrix::cellCentre(cellAt(0.0f, static_cast<float>(y), s), s).y;
}

gui::Vector2i DefaultUnitWidget::measure(NVGcontext* ctx)
{
  const int32_t s = spacing();
  const gui::Vector2i title = preferredSize(m_title, ctx);
  int32_t y = cellCentreY(title.y);
  for (std::size_t k = 0; k < std::max(m_inputRows.size(), m_outputRows.size()); ++k)
    y = cellCentreY(y) + effectiveFontSize();
  auto preferredWidth = [ctx](gui::Label* label) { return preferredSize(label, ctx).x; };
  const int32_t width = std::max(title.x, widest(m_inputRows, preferredWidth) + widest(m_outputRows, preferredWidth));
  // Up to whole cells, exactly: a size that already is a whole number of cells stays as it is.
  auto wholeCells = [s](int32_t v) { return std::max(0, (v + s - 1) / s) * s; };
  return {wholeCells(width), wholeCells(y)};
}

void DefaultUnitWidget::layoutChildren(NVGcontext* ctx)
{
  UnitWidget::layoutChildren(ctx);
  m_title->setSize({width(), m_title->height()});
  const int32_t rowHeight = effectiveFontSize();
  const int32_t top = cellCentreY(m_title->height());
  auto column = [&](const std::map<int32_t, gui::Label*>& rows, bool left) {
    const int32_t rowWidth = widest(rows, [](gui::Label* label) { return label->width(); });
    int32_t y = top;
    for (const auto& [id, label] : rows) {
      y = cellCentreY(y);
      label->setPosition({left ? 0 : width() - rowWidth, y});
      label->setSize({rowWidth, rowHeight});
      y += rowHeight;
    }
  };
  column(m_inputRows, true);
  column(m_outputRows, false);
}

namespace {

/// The middle of the row's left or right edge in screen coordinates; a port without a row (no caller
/// asks for one) anchors at the middle of that side of the widget.
gui::Vector2i rowAnchor(const gui::Widget& widget, const std::map<int32_t, gui::Label*>& rows, int32_t portId,
                        bool right)
{
  const auto it = rows.find(portId);
  if (it == rows.end())
    return widget.screenPosition() + gui::Vector2i(right ? widget.width() : 0, widget.height() / 2);
  const gui::Label* label = it->second;
  const auto middle = static_cast<int32_t>(static_cast<float>(label->height()) * 0.5f);
  return widget.screenPosition() + label->position() + gui::Vector2i(right ? label->width() : 0, middle);
}

} // namespace

gui::Vector2i DefaultUnitWidget::inputPortPosition(int32_t portId) const
{
  return rowAnchor(*this, m_inputRows, portId, false);
}

int32_t DefaultUnitWidget::inputPortAt(const gui::Vector2i& p) const { return rowAt(m_inputRows, p); }

gui::Vector2i DefaultUnitWidget::outputPortPosition(int32_t portId) const
{
  return rowAnchor(*this, m_outputRows, portId, true);
}

int32_t DefaultUnitWidget::outputPortAt(const gui::Vector2i& p) const { return rowAt(m_outputRows, p); }

bool DefaultUnitWidget::handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers)
{
  // The open rename box takes the presses on it.
  if (UnitWidget::handleMouseButton(p, button, down, modifiers))
    return true;
  const gui::Vector2i q = p - position();
  if (m_title->shown() && m_title->containsPoint(q)) {
    if (button == kLeftButton && down && (modifiers & kDoubleClickModifier)) {
      openRenameBox();
      return true;
    }
    if (button == kLeftButton && down) {
      notifyClicked();
      return false;
    }
    return button == kRightButton && down && confirmDelete();
  }
  if (m_renameBox->shown()) {
    // A box still holding the focus commits what was typed as it loses it, which closes it unless the
    // text is empty; then it closes with the name it was opened with.
    if (m_renameBox->focused())
      takeFocus();
    if (m_renameBox->shown())
      applyRename(m_renameBox->value());
    return true;
  }
  if (button == kLeftButton && down)
    notifyClicked();
  return false;
}

void DefaultUnitWidget::openRenameBox()
{
  m_renameBox->setValue(m_title->caption());
  m_renameBox->setFixedSize({width(), m_title->height()});
  m_renameBox->setFontSize(m_title->effectiveFontSize() - kRenameFontShrink);
  m_renameBox->setVisible(true);
  m_renameBox->takeFocus();
  m_title->setVisible(false);
  gui::Screen* screen = findScreen();
  screen->layoutChildren(screen->drawingContext());
}

bool DefaultUnitWidget::applyRename(const std::string& text)
{
  if (text.empty())
    return false;
  setName(text);
  m_title->setVisible(true);
  m_renameBox->setVisible(false);
  // The new name may need another width: the widget's cells and wires follow its new size.
  NVGcontext* ctx = findScreen()->drawingContext();
  setSize(measure(ctx));
  layoutChildren(ctx);
  if (canvas())
    canvas()->moveUnitWidget(this, position(), true);
  return true;
}

void DefaultUnitWidget::draw(NVGcontext* ctx)
{
  m_title->setCaption(name());
  const gui::Theme* theme = this->theme();
  auto colour = [theme](const char* key, const gui::Color& fallback) {
    return toNvgColor(theme ? theme->colorAt(key, fallback) : fallback);
  };
  auto number = [theme](const char* key, float fallback) { return theme ? theme->floatAt(key, fallback) : fallback; };
  const gui::Vector2i pointer = findScreen()->mousePosition() - screenPosition();
  const auto w = static_cast<float>(width());
  const auto h = static_cast<float>(height());
  const gui::Vector2i titleSize(width(), m_title->height());

  nvgSave(ctx);
  nvgTranslate(ctx, static_cast<float>(position().x), static_cast<float>(position().y));
  fillRect(ctx, {}, size(), colour(kBgColorKey, kDefaultBgColor));
  fillRect(ctx, {}, titleSize, colour(kTitleBgColorKey, kDefaultTitleBgColor));
  auto fillRows = [ctx](const std::map<int32_t, gui::Label*>& rows, NVGcolor even) {
    const NVGcolor odd{even.r * kOddRowLightening, even.g * kOddRowLightening, even.b * kOddRowLightening, even.a};
    bool isOdd = false;
    for (const auto& [id, label] : rows) {
      fillRect(ctx, label->position(), label->size(), isOdd ? odd : even);
      isOdd = !isOdd;
    }
  };
  fillRows(m_inputRows, colour(kInputBgColorKey, kDefaultInputBgColor));
  fillRows(m_outputRows, colour(kOutputBgColorKey, kDefaultOutputBgColor));
  if (unitFocused())
    drawBoxShadow(ctx, w, h, kShadowCornerRadius, number(kFocusedShadowSizeKey, kDefaultFocusedShadowSize),
                  number(kFocusedShadowFeatherKey, kDefaultFocusedShadowFeather),
                  fromNvg(colour(kFocusedShadowColorKey, kDefaultFocusedShadowColor)), gui::Color());
  if (pointer.x >= 0 && pointer.y >= 0 && pointer.x < width() && pointer.y < height()) {
    drawBoxShadow(ctx, w, h, kShadowCornerRadius, number(kHoveredShadowSizeKey, kDefaultHoveredShadowSize),
                  number(kHoveredShadowFeatherKey, kDefaultHoveredShadowFeather),
                  fromNvg(colour(kHoveredShadowColorKey, kDefaultHoveredShadowColor)), gui::Color());
    if (pointer.y < titleSize.y) {
      fillRect(ctx, {}, titleSize, kHoverHighlight);
    } else {
      for (const auto* rows : {&m_inputRows, &m_outputRows})
        if (const auto it = rows->find(rowAt(*rows, pointer)); it != rows->end())
          fillRect(ctx, it->second->position(), it->second->size(), kHoverHighlight);
    }
  }
  nvgBeginPath(ctx);
  nvgRect(ctx, 0.0f, 0.0f, w, h);
  nvgStrokeWidth(ctx, 1.0f);
  nvgStrokeColor(ctx, kOutlineColor);
  nvgStroke(ctx);
  nvgRestore(ctx);
  UnitWidget::draw(ctx);
}

} // namespace synui
