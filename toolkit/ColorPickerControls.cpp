#include "toolkit/ColorPickerControls.h"

#include <algorithm>
#include <charconv>
#include <locale>
#include <sstream>
#include <string>

#include "toolkit/Theme.h"

namespace gui {

// ---- Integer box ------------------------------------------------------------------------------

PickerIntBox::PickerIntBox(Widget* parent, int32_t lower, int32_t upper)
    : TextBox(parent, "Untitled"), m_lower(lower), m_upper(upper)
{
  setDefaultValue("0");
  setFormat(kPattern);
  setFontName(Theme::kFontMono);
  assignValue(0);
}

int32_t PickerIntBox::currentValue() const
{
  std::istringstream in(value());
  in.imbue(std::locale::classic());
  int32_t v = 0;
  in >> v; // 0 when no digits lead, the nearest bound of int32_t when the number overflows
  return v;
}

void PickerIntBox::assignValue(int32_t value)
{
  setValue(std::to_string(std::min(std::max(value, m_lower), m_upper)));
}

void PickerIntBox::setValueHandler(std::function<void(int32_t)> handler)
{
  setTextHandler([this, handler = std::move(handler)](const std::string&) {
    // The text box has just committed the text: read it before showing the clamped number over it.
    const int32_t typed = currentValue();
    assignValue(typed);
    if (handler)
      handler(typed);
    return true;
  });
}

// ---- Opacity box ------------------------------------------------------------------------------

PickerOpacityBox::PickerOpacityBox(Widget* parent) : TextBox(parent, "Untitled")
{
  setDefaultValue("0");
  setFormat(kPattern);
  setFontName(Theme::kFontMono);
  setOpacity(0.0f);
}

void PickerOpacityBox::setOpacity(float opacity)
{
  m_opacity = opacity;
  char text[32];
  const auto printed = std::to_chars(text, text + sizeof text, opacity, std::chars_format::general, 4);
  setValue(std::string(text, printed.ptr));
}

void PickerOpacityBox::setOpacityHandler(std::function<void(float)> handler)
{
  setTextHandler([this, handler = std::move(handler)](const std::string& text) {
    // The format admits a leading plus sign, which the conversion does not.
    const char* first = text.c_str() + (!text.empty() && text[0] == '+');
    // Parsed as a double, so that only numbers far beyond any opacity fail to convert (and change nothing).
    double typed = m_opacity;
    std::from_chars(first, text.c_str() + text.size(), typed);
    setOpacity(static_cast<float>(std::min(std::max(typed, double{m_range.first}), double{m_range.second})));
    if (handler)
      handler(m_opacity);
    return true;
  });
}

} // namespace gui
