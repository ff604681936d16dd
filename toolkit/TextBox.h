#pragma once
// The single-line text field: committed value, editing with caret, selection and clipboard, spin arrows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/Widget.h"

namespace gui {

/// A single-line text field. It shows its committed value; an editable box that gains the focus
/// edits a working copy (valueTemp) with a caret, a selection, the clipboard and a horizontal
/// scroll, checks it against a regular expression (format) as the user types, and commits it when
/// it loses the focus or on Enter. A units text or image may sit at its right end; a spinnable
/// box shows up and down arrows at its left end while it is not focused, for the number boxes.
///
/// Text is UTF-8: the caret and the selection are byte indices that always lie between whole
/// characters, typed code points are inserted as their UTF-8 bytes, and the caret keys, Backspace
/// and Delete step over whole characters.
class TextBox : public Widget {
public:
  enum TextAlign : int32_t { Left = 0, Center = 1, Right = 2 };
  enum class SpinZone { Outside = 0, Up = 1, Down = 2 };

  static constexpr const char* kTextSize = "/textbox/text-size";
  static constexpr const char* kTextColor = "/text-color";
  static constexpr const char* kDisabledTextColor = "/disabled-text-color";
  static constexpr int32_t kUpIcon = 0xE75F;
  static constexpr int32_t kDownIcon = 0xE75C;
  /// Width of the arrow strip at the left end of a spinnable box.
  static constexpr int kSpinStripWidth = 14;
  /// Two presses closer than this select the whole text (or, on the arrows' box, restore the
  /// default value).
  static constexpr double kDoubleClickSeconds = 0.25;
  /// Texts longer than this never match a format. The regular-expression matcher of the standard
  /// library recurses about once per character, so an unbounded text (a long paste) would exhaust
  /// the stack; no number or name that a format checks is anywhere near this long.
  static constexpr std::size_t kMaxValidatedBytes = 256;

  /// Where copies go and pastes come from, for every text box. The default is the windowing
  /// library's clipboard, reached through the screen's window; a screen without a window has
  /// none (nothing is copied, nothing pasted). Tests install their own.
  struct Clipboard {
    std::function<void(Screen& screen, const std::string& text)> set;
    /// The clipboard's text; nothing when it cannot be read.
    std::function<std::optional<std::string>(Screen& screen)> get;
  };
  /// Installs a clipboard (one with an empty member restores the default) and returns the previous one.
  static Clipboard setClipboard(Clipboard clipboard);

  /// Where the glyphs of a drawn text lie: the byte offset at which each glyph starts and its x,
  /// and the right edge of the text. A caret between glyphs is a glyph index from 0 to count().
  struct GlyphRun {
    std::vector<int32_t> offsets;
    std::vector<float> xs;
    float lastX = 0;
    int32_t length = 0;

    int count() const { return static_cast<int>(xs.size()); }
    /// The glyph boundary nearest to px: a glyph's start, or count() for the text's end (ties keep
    /// the earlier one).
    int nearestGlyph(float px) const;
    /// The glyph that holds a byte index (count() at or past the end).
    int glyphOf(int32_t byteIndex) const;
    /// x of a glyph boundary; lastX for count().
    float glyphX(int glyph) const { return glyph < count() ? xs[static_cast<std::size_t>(glyph)] : lastX; }
    /// Byte index of a glyph boundary; length for count().
    int32_t glyphOffset(int glyph) const { return glyph < count() ? offsets[static_cast<std::size_t>(glyph)] : length; }
  };

  TextBox(Widget* parent, const std::string& value = "Untitled");

  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override;
  bool handleMouseMove(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override;
  bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override;
  /// Gaining it starts editing an editable box; losing it commits the edit (when it matches the
  /// format: the default value for an empty edit) and asks the text handler, whose false restores
  /// the previous value.
  bool handleFocus(bool focused) override;
  bool handleKey(int key, int scancode, int action, int modifiers) override;
  bool handleChar(unsigned int codepoint) override;
  /// 1.8 lines high; the value, the units and the arrow strip plus one height wide.
  Vector2i measure(NVGcontext* ctx) override;
  /// The children, then the field; places the caret that pointer events asked for.
  void draw(NVGcontext* ctx) override;
  /// The widget's fields, then "editable", "spinnable", "committed", "value", "defaultValue",
  /// "alignment", "units", "format", "unitsImage", "validFormat", "valueTemp", "cursorPos" and
  /// "selectionPos".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

  /// Which arrow of the strip lies under a point in the parent's coordinates.
  SpinZone spinZoneAt(const Vector2i& p) const;
  /// Moves the caret where the last press or drag asked, now that the glyphs' places are known.
  void placeCursor(const GlyphRun& run);
  /// Erases the selected text; false when nothing is selected.
  bool eraseSelection();
  /// Puts the selected text on the clipboard; false when nothing is selected. Throws
  /// kNoScreenError outside a screen.
  bool clipboardCopy();
  /// Inserts the clipboard's text at the caret, which stays where it is; bytes that do not form
  /// UTF-8 characters are dropped. Throws kNoScreenError outside a screen.
  void clipboardPaste();
  /// Whether the whole text matches the ECMAScript pattern; an empty pattern accepts everything, and
  /// one that does not compile accepts everything after a warning on standard error.
  static bool matchesFormat(const std::string& text, const std::string& pattern);

  bool editable() const { return m_editable; }
  /// Also gives an editable box the text cursor.
  void setEditable(bool editable);
  bool spinnable() const { return m_spinnable; }
  void setSpinnable(bool spinnable) { m_spinnable = spinnable; }
  bool committed() const { return m_committed; }
  const std::string& value() const { return m_value; }
  void setValue(const std::string& value) { m_value = value; }
  const std::string& defaultValue() const { return m_defaultValue; }
  void setDefaultValue(const std::string& value) { m_defaultValue = value; }
  TextAlign alignment() const { return m_alignment; }
  void setAlignment(TextAlign alignment) { m_alignment = alignment; }
  const std::string& units() const { return m_units; }
  void setUnits(const std::string& units) { m_units = units; }
  const std::string& format() const { return m_format; }
  void setFormat(const std::string& format) { m_format = format; }
  const std::string& fontName() const { return m_fontName; }
  void setFontName(const std::string& font) { m_fontName = font; }
  int32_t unitsImage() const { return m_unitsImage; }
  void setUnitsImage(int32_t image) { m_unitsImage = image; }
  const std::function<bool(const std::string&)>& textHandler() const { return m_textHandler; }
  void setTextHandler(std::function<bool(const std::string&)> handler) { m_textHandler = std::move(handler); }
  bool validFormat() const { return m_validFormat; }
  const std::string& valueTemp() const { return m_valueTemp; }
  int32_t cursorPos() const { return m_cursorPos; }
  /// -2 puts the caret at the end of the text at the next draw.
  void setCursorPos(int32_t pos) { m_cursorPos = pos; }
  int32_t selectionPos() const { return m_selectionPos; }
  void setSelectionPos(int32_t pos) { m_selectionPos = pos; }
  float textOffset() const { return m_textOffset; }
  /// Where the last press of a spinnable box or of an editing one went; x = -1 when none waits.
  const Vector2i& pressPos() const { return m_pressPos; }

private:
  /// The theme's text-box size unless the box has its own.
  float ownTextSize() const;
  void revalidate();
  /// Keeps caret and selection inside the text and on character boundaries.
  void clampIndices();
  void selectAll();
  /// The selected bytes [first, second), with a selection that clampIndices kept on the text.
  std::pair<int32_t, int32_t> selectionRange() const;
  GlyphRun glyphRun(NVGcontext* ctx, float x, float y) const;

  bool m_editable = false;
  bool m_spinnable = false;
  bool m_committed = true;
  std::string m_value;
  std::string m_defaultValue;
  TextAlign m_alignment = Center;
  std::string m_units;
  std::string m_format;
  std::string m_fontName = "sans";
  int32_t m_unitsImage = -1;
  std::function<bool(const std::string&)> m_textHandler;
  bool m_validFormat = true;
  std::string m_valueTemp;
  int32_t m_cursorPos = -1;
  int32_t m_selectionPos = -1;
  Vector2i m_mousePos{-1, -1};
  Vector2i m_pressPos{-1, -1};
  Vector2i m_dragPos{-1, -1};
  int32_t m_pressModifiers = 0;
  float m_textOffset = 0;
  double m_lastClickTime = 0;
};

} // namespace gui
