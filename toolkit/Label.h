#pragma once
// A static text: one line, or a wrapped box when the label has a fixed width.
#include <cstdint>
#include <string>

#include "toolkit/Widget.h"

namespace gui {

/// Draws its caption in its own font and colour, optionally over a one-pixel-higher drop shadow.
/// The colour follows the theme: every theme applied to the label sets it to the theme's text
/// colour again. A label is also the heading of a group layout's group.
class Label : public Widget {
public:
  static constexpr const char* kTextColor = "/text-color";
  static constexpr const char* kShadow = "/shadow";

  /// A font size below 0 keeps the theme's text size.
  Label(Widget* parent, const std::string& caption, const std::string& font = "sans", int32_t fontSize = -1);

  /// The base, then the colour from the theme's text colour.
  void applyTheme(Theme* theme) override;
  /// (0, 0) for an empty caption; (advance + 2, font size) on one line; with a fixed width, that
  /// width and the height of the wrapped text.
  Vector2i measure(NVGcontext* ctx) override;
  /// The children, then the shadow (when on) and the caption.
  void draw(NVGcontext* ctx) override;
  /// The widget's fields, then "caption", "font" and "color".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

  const std::string& caption() const { return m_caption; }
  void setCaption(const std::string& caption) { m_caption = caption; }
  const std::string& font() const { return m_font; }
  void setFont(const std::string& font) { m_font = font; }
  const Color& color() const { return m_color; }
  void setColor(const Color& color) { m_color = color; }
  bool shadow() const { return m_shadow; }
  void setShadow(bool shadow) { m_shadow = shadow; }
  /// The drawing library's horizontal alignment flag: 1 left, 2 centre, 4 right.
  int32_t alignment() const { return m_alignment; }
  void setAlignment(int32_t alignment) { m_alignment = alignment; }

private:
  /// Selects the font and size, and the alignment with the vertical flag of the label's form.
  void selectFont(NVGcontext* ctx) const;

  std::string m_caption;
  std::string m_font;
  Color m_color;
  bool m_shadow = false;
  int32_t m_alignment = 1;
};

} // namespace gui
