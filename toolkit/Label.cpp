/*
 * Measures and draws a caption either as one line or as a wrapped box, the choice resting on
 * whether the fixed width is above 0. Measuring and drawing both select the font through the same
 * helper, so the size reported matches the text drawn. The colour is a copy taken from the theme,
 * refreshed when a theme is applied.
 */
#include "toolkit/Label.h"

#include "vg/VG.h"

namespace gui {

namespace {

} // namespace

Label::Label(Widget* parent, const std::string& caption, const std::string& font, int32_t fontSize)
    : Widget(parent), m_caption(caption), m_font(font)
{
  // The parent's theme reached this label before its own applyTheme existed.
  if (theme())
    m_color = theme()->colorAt(kTextColor);
  if (fontSize >= 0)
    setFontSize(fontSize);
}

// The theme is read back after the base call; if there is none, the present colour stays.
void Label::applyTheme(Theme* theme)
{
  Widget::applyTheme(theme);
  if (this->theme())
    m_color = this->theme()->colorAt(kTextColor);
}

void Label::selectFont(NVGcontext* ctx) const
{
  nvgFontFace(ctx, m_font.c_str());
  nvgFontSize(ctx, static_cast<float>(effectiveFontSize()));
  // One line is centred on the y it is given, a wrapped box hangs down from it, and draw passes
  // its y accordingly.
  nvgTextAlign(ctx, m_alignment | (fixedSize().x > 0 ? NVG_ALIGN_TOP : NVG_ALIGN_MIDDLE));
}

Vector2i Label::measure(NVGcontext* ctx)
{
  if (m_caption.empty())
    return {0, 0};
  // Bounds are computed with the context's current font, so it must be selected first.
  selectFont(ctx);
  const int32_t wrapWidth = fixedSize().x;
  if (wrapWidth <= 0) {
    const float advance = nvgTextBounds(ctx, 0, 0, m_caption.c_str(), nullptr, nullptr);
    // An advance of 40.6 gives 42: two pixels are added, then the fraction is cut off.
    return {static_cast<int32_t>(advance + 2), effectiveFontSize()};
  }
  float bounds[4] = {};
  nvgTextBoxBounds(ctx, static_cast<float>(position().x), static_cast<float>(position().y),
                   static_cast<float>(wrapWidth), m_caption.c_str(), nullptr, bounds);
  return {wrapWidth, static_cast<int32_t>(bounds[3] - bounds[1])};
}

void Label::draw(NVGcontext* ctx)
{
  Widget::draw(ctx);
  selectFont(ctx);
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const char* text = m_caption.c_str();
  const int32_t wrapWidth = fixedSize().x;
  if (wrapWidth <= 0) {
    // For y 10 and height 20 the shadow sits at 20 and the caption, drawn after it, at 21.
    const float middle = y + static_cast<float>(height()) * 0.5f;
    if (m_shadow) {
      nvgFillColor(ctx, toNvgColor(theme() ? theme()->colorAt(kShadow) : Color()));
      nvgText(ctx, x, middle, text, nullptr);
    }
    nvgFillColor(ctx, toNvgColor(m_color));
    nvgText(ctx, x, middle + 1, text, nullptr);
    return;
  }
  const auto breakWidth = static_cast<float>(wrapWidth);
  if (m_shadow) {
    nvgFillColor(ctx, toNvgColor(theme() ? theme()->colorAt(kShadow) : Color()));
    nvgTextBox(ctx, x, y, breakWidth, text, nullptr);
  }
  nvgFillColor(ctx, toNvgColor(m_color));
  nvgTextBox(ctx, x, y + 1, breakWidth, text, nullptr);
}

void Label::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("caption", m_caption);
  s.set("font", m_font);
  s.set("color", m_color);
}

bool Label::loadState(StateSerializer& s)
{
  return Widget::loadState(s) && s.get("caption", m_caption) && s.get("font", m_font) && s.get("color", m_color);
}

} // namespace gui
