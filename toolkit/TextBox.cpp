/*
 * Edits and draws one line of UTF-8 text with a caret, a selection, clipboard access and optional
 * units and spin arrows. While the box has the focus, edits go to m_valueTemp; losing the focus
 * commits that text to m_value if it matches the format. A mouse press or drag is stored as a
 * point, and the next draw turns it into a caret index, since glyph positions need the drawing
 * context. Caret and selection are byte offsets: -1 means none, and a caret of -2 means the end of
 * the text.
 */
#include "toolkit/TextBox.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <regex>

#include "toolkit/Behaviour.h"
#include "toolkit/FileChooser.h"
#include "toolkit/Screen.h"
#include "vg/VG.h"

namespace gui {

namespace {

// The key handler compares modifiers for equality, so Control+Shift+C is not taken as Control+C;
// the mouse handler mostly tests single bits.
constexpr int kShift = GLFW_MOD_SHIFT;
constexpr int kControl = GLFW_MOD_CONTROL;

// Both functions accept a screen without a window: setting then does nothing and getting yields no
// text.
TextBox::Clipboard windowClipboard()
{
  return {[](Screen& screen, const std::string& text) {
            if (screen.window())
              glfwSetClipboardString(screen.window(), text.c_str());
          },
          [](Screen& screen) -> std::optional<std::string> {
            const char* text = screen.window() ? glfwGetClipboardString(screen.window()) : nullptr;
            // GLFW returns null when the clipboard is empty or holds no text it can convert.
            if (!text)
              return std::nullopt;
            // GLFW owns the returned string and may release it at the next clipboard call, so the
            // text is copied out here.
            return std::string(text);
          }};
}

// The one clipboard shared by all text boxes, created on first use. It is returned by reference so
// that setClipboard can replace it in place.
TextBox::Clipboard& installedClipboard()
{
  static TextBox::Clipboard clipboard = windowClipboard();
  return clipboard;
}

// UTF-8 continuation bytes have the form 10xxxxxx. The cast keeps a negative char from disturbing
// the mask.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back at least one byte, then on over continuation bytes. In the bytes 61 C3 A9, index 3
// goes to 2 (A9, a continuation) and stops at 1 (C3). Index 0 stays 0.
int32_t previousCharacter(const std::string& text, int32_t i)
{
  while (i > 0 && isContinuation(text[static_cast<std::size_t>(--i)])) {
  }
  return i;
}

int32_t nextCharacter(const std::string& text, int32_t i)
{
  const auto n = static_cast<int32_t>(text.size());
  // The increment can reach n, where a std::string yields its terminating null. That is no
  // continuation byte, so the loop ends there.
  while (i < n && isContinuation(text[static_cast<std::size_t>(++i)])) {
  }
  return std::min(i, n);
}

/// Back to the start of the character that holds the index, inside the text; -1 stays -1.
int32_t characterStart(const std::string& text, int32_t i)
{
  if (i < 0)
    return -1;
  i = std::min(i, static_cast<int32_t>(text.size()));
  // The end of the text is a valid caret position, so an index equal to the size is left alone and
  // not tested as a character.
  while (i > 0 && i < static_cast<int32_t>(text.size()) && isContinuation(text[static_cast<std::size_t>(i)]))
    --i;
  return i;
}

/// The well-formed UTF-8 characters of a text (no overlong forms, surrogates or code points past
/// U+10FFFF): what a saved document can hold.
std::string wellFormedUtf8(const std::string& text)
{
  std::string out;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length. C0, C1 and F5 upward can only begin overlong or out-of-range
    // forms, and a stray continuation byte begins nothing, so these get 0.
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    bool ok = length > 0 && i + length <= n;
    // The shift leaves just the payload bits of the lead byte: 1F for two bytes, 0F for three, 07
    // for four. For C3 A9, C3 & 1F is 3, and 3 << 6 | 29 gives E9.
    uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; ok && k < length; ++k) {
      ok = isContinuation(text[i + k]);
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. E0 80 80 decodes to 0,
    // below 0x800, so it is dropped as overlong.
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && c >= kSmallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (ok)
      out.append(text, i, length);
    // A malformed sequence is skipped one byte at a time, so a good character right after a broken
    // lead byte is still found.
    i += ok ? length : 1;
  }
  return out;
}

} // namespace

// Installs the clipboard for all text boxes and returns the one it replaces, so a caller can put
// it back later. A pair with either function empty selects the window clipboard.
TextBox::Clipboard TextBox::setClipboard(Clipboard clipboard)
{
  if (!clipboard.set || !clipboard.get)
    clipboard = windowClipboard();
  std::swap(installedClipboard(), clipboard);
  return clipboard;
}

// ---- Glyph runs -------------------------------------------------------------------------------

int TextBox::GlyphRun::nearestGlyph(float px) const
{
  // Returns the glyph whose x is closest, or count() when the end of the text is closer. With
  // glyphs at 0 and 10 and the end at 20, a press at 16 is 6 from the second glyph and 4 from the
  // end, giving 2. A tie keeps the earlier glyph.
  if (xs.empty())
    return 0;
  int index = 0;
  float cx = xs[0];
  for (int j = 1; j < count(); ++j) {
    if (std::abs(cx - px) > std::abs(xs[static_cast<std::size_t>(j)] - px)) {
      index = j;
      cx = xs[static_cast<std::size_t>(j)];
    }
  }
  return std::abs(cx - px) > std::abs(lastX - px) ? count() : index;
}

int TextBox::GlyphRun::glyphOf(int32_t byteIndex) const
{
  if (byteIndex >= length)
    return count();
  // Finds the last glyph that starts at or before the byte. With offsets 0, 1, 3 and length 4,
  // byte 2 has its upper bound at entry 2, so the result is glyph 1.
  const auto after = std::upper_bound(offsets.begin(), offsets.end(), byteIndex);
  return std::max(0, static_cast<int>(after - offsets.begin()) - 1);
}

// Measures the working text with the font and alignment currently set on the context, so the
// caller must select the same ones it draws with. An empty text gives a run without glyphs.
TextBox::GlyphRun TextBox::glyphRun(NVGcontext* ctx, float x, float y) const
{
  GlyphRun run;
  run.length = static_cast<int32_t>(m_valueTemp.size());
  float bounds[4] = {};
  nvgTextBounds(ctx, x, y, m_valueTemp.c_str(), nullptr, bounds);
  run.lastX = bounds[2];
  // A glyph takes at least one byte, so the text's length bounds the glyph count.
  std::vector<NVGglyphPosition> positions(m_valueTemp.size());
  const char* begin = m_valueTemp.data();
  const int n = positions.empty() ? 0
                                  : nvgTextGlyphPositions(ctx, x, y, begin, begin + m_valueTemp.size(),
                                                          positions.data(), static_cast<int>(positions.size()));
  for (int i = 0; i < n; ++i) {
    // NanoVG reports each glyph as a pointer into the text; the difference to its start is the
    // byte offset that the caret and selection use.
    run.offsets.push_back(static_cast<int32_t>(positions[static_cast<std::size_t>(i)].str - begin));
    run.xs.push_back(positions[static_cast<std::size_t>(i)].x);
  }
  return run;
}

// ---- Construction and fields ------------------------------------------------------------------

TextBox::TextBox(Widget* parent, const std::string& value) : Widget(parent), m_value(value), m_valueTemp(value) {}

void TextBox::setEditable(bool editable)
{
  m_editable = editable;
  if (editable)
    setCursor(Cursor::IBeam);
}

// A negative font size means none was set on the widget, so the theme decides; without a theme the
// size is 0.
float TextBox::ownTextSize() const
{
  if (fontSize() >= 0)
    return static_cast<float>(fontSize());
  return theme() ? static_cast<float>(theme()->intAt(kTextSize, 0)) : 0.0f;
}

// An empty text counts as valid whatever the format, because handleFocus replaces it with the
// default value on commit.
void TextBox::revalidate() { m_validFormat = m_valueTemp.empty() || matchesFormat(m_valueTemp, m_format); }

// Must run before an index is used to cut the text. Negative carets keep their special meaning,
// while a negative selection becomes -1.
void TextBox::clampIndices()
{
  if (m_cursorPos >= 0)
    m_cursorPos = characterStart(m_valueTemp, m_cursorPos);
  m_selectionPos = characterStart(m_valueTemp, m_selectionPos);
}

// In an empty text both indices become 0; placeCursor then clears the selection at the next draw.
void TextBox::selectAll()
{
  m_selectionPos = 0;
  m_cursorPos = static_cast<int32_t>(m_valueTemp.size());
}

// The whole text must match, not just a part of it. A pattern that cannot be compiled accepts
// every text, so a bad format does not lock the user out of the field.
bool TextBox::matchesFormat(const std::string& text, const std::string& pattern)
{
  if (pattern.empty())
    return true;
  std::regex regex;
  try {
    regex.assign(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    std::cerr << "Warning: cannot validate the text field: its format is not a regular expression this build "
                 "supports."
              << std::endl;
    return true;
  }
  // The limit is applied before matching, so the matcher is not run on a longer text.
  if (text.size() > kMaxValidatedBytes)
    return false;
  try {
    return std::regex_match(text, regex);
  } catch (const std::regex_error&) {
    return false; // the matcher gave up on the text
  }
}

// The spin strip runs along the left edge of the box, from its x up to but not including x +
// kSpinStripWidth.
TextBox::SpinZone TextBox::spinZoneAt(const Vector2i& p) const
{
  const int dx = p.x - position().x;
  if (dx < 0 || dx >= kSpinStripWidth)
    return SpinZone::Outside;
  const int d = p.y - position().y;
  // Kept as a double so that an odd height splits between pixels: at height 21 the half is 10.5,
  // so row 10 is up and row 11 is down.
  const double half = height() / 2.0;
  if (d <= height() && d <= half)
    return SpinZone::Up;
  if (d >= 0 && d > half)
    return SpinZone::Down;
  return SpinZone::Outside;
}

// ---- Caret and clipboard ----------------------------------------------------------------------

void TextBox::placeCursor(const GlyphRun& run)
{
  if (m_pressPos.x != -1) {
    if (m_pressModifiers == kShift) {
      // Shift keeps an existing anchor, and otherwise the old caret becomes the anchor before the
      // caret moves.
      if (m_selectionPos == -1)
        m_selectionPos = m_cursorPos;
    } else {
      m_selectionPos = -1;
    }
    m_cursorPos = run.glyphOffset(run.nearestGlyph(static_cast<float>(m_pressPos.x)));
    // A press is used once. The drag point stays until the button is released, so the selection
    // keeps following it.
    m_pressPos = {-1, -1};
  } else if (m_dragPos.x != -1) {
    if (m_selectionPos == -1)
      m_selectionPos = m_cursorPos;
    m_cursorPos = run.glyphOffset(run.nearestGlyph(static_cast<float>(m_dragPos.x)));
  } else if (m_cursorPos == -2) {
    m_cursorPos = run.length;
  }
  // An empty selection is stored as none, so erase and copy need to test only for a negative
  // index.
  if (m_cursorPos == m_selectionPos)
    m_selectionPos = -1;
}

// Orders the two ends, since the caret may lie on either side of the anchor. Callers check first
// that there is a selection.
std::pair<int32_t, int32_t> TextBox::selectionRange() const
{
  const int32_t caret = std::max(m_cursorPos, 0);
  return {std::min(caret, m_selectionPos), std::max(caret, m_selectionPos)};
}

// The result tells the caller whether something was erased; Backspace and Delete remove a single
// character only when it is false. Afterwards the caret stands where the selection began.
bool TextBox::eraseSelection()
{
  clampIndices();
  if (m_selectionPos < 0)
    return false;
  const auto [begin, end] = selectionRange();
  m_valueTemp.erase(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
  m_cursorPos = begin;
  m_selectionPos = -1;
  return true;
}

// Without a selection the clipboard keeps its content. The box must belong to a screen, which the
// clipboard functions receive.
bool TextBox::clipboardCopy()
{
  clampIndices();
  if (m_selectionPos < 0)
    return false;
  Screen& screen = *findScreen();
  const auto [begin, end] = selectionRange();
  installedClipboard().set(screen,
                           m_valueTemp.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
  return true;
}

void TextBox::clipboardPaste()
{
  Screen& screen = *findScreen();
  const std::optional<std::string> text = installedClipboard().get(screen);
  if (!text)
    return;
  clampIndices();
  const int32_t caret = std::max(m_cursorPos, 0);
  // The clipboard can hold arbitrary bytes from another program, so only well-formed characters
  // enter the text.
  m_valueTemp.insert(static_cast<std::size_t>(caret), wellFormedUtf8(*text));
}

// ---- Events -----------------------------------------------------------------------------------

bool TextBox::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  // A press on the spin arrows must not start editing. Any other left press takes the focus first,
  // and the check below then lets the same press place the caret.
  if (button == 0 && down && !focused() && (!m_spinnable || spinZoneAt(p) == SpinZone::Outside))
    takeFocus();

  if (m_editable && focused()) {
    if (!down) {
      // Releasing the left button with Shift held copies the selection and then drops it.
      if ((modifiers & kShift) && button == 0) {
        clipboardCopy();
        m_selectionPos = -1;
      }
      m_pressPos = m_dragPos = {-1, -1};
      return true;
    }
    m_pressPos = p;
    m_pressModifiers = modifiers;
    const double t = findScreen()->now();
    bool goOn = true;
    if (t - m_lastClickTime < kDoubleClickSeconds) {
      selectAll();
      // The press point is cleared because placeCursor would otherwise collapse the new selection
      // to a caret at the next draw.
      m_pressPos = {-1, -1};
      goOn = (modifiers & kShift) != 0;
      if (goOn && button == 0)
        clipboardCopy();
    }
    // Shift+Control with the left button replaces the whole text by the clipboard's. The erase
    // leaves the caret at 0, where the paste goes in, and the last call selects the result.
    if (goOn && (modifiers & kShift) && (modifiers & kControl) && button == 0) {
      selectAll();
      m_pressPos = {-1, -1};
      eraseSelection();
      clipboardPaste();
      selectAll();
    }
    m_lastClickTime = t;
    return true;
  }

  if (m_spinnable && !focused()) {
    if (down && spinZoneAt(p) != SpinZone::Outside) {
      m_pressPos = m_dragPos = {-1, -1};
      return true;
    }
    if (!down) {
      m_pressPos = m_dragPos = {-1, -1};
      return true;
    }
    m_pressPos = p;
    m_pressModifiers = modifiers;
    const double t = findScreen()->now();
    if (t - m_lastClickTime < kDoubleClickSeconds) {
      // The default goes straight into m_value because a box that is not being edited draws that
      // text and not m_valueTemp.
      m_value = m_defaultValue;
      if (m_textHandler)
        m_textHandler(m_value);
      m_pressPos = {-1, -1};
    }
    m_lastClickTime = t;
    return true;
  }
  return false;
}

bool TextBox::handleMouseMove(const Vector2i& p, const Vector2i&, int, int)
{
  // The position is kept for draw, which lights the spin arrow under the mouse.
  m_mousePos = p;
  if (!m_editable)
    setCursor(Cursor::Arrow);
  else if (m_spinnable && !focused() && spinZoneAt(p) != SpinZone::Outside)
    setCursor(Cursor::Hand);
  else
    setCursor(Cursor::IBeam);
  return m_editable && focused();
}

bool TextBox::handleMouseDrag(const Vector2i& p, const Vector2i&, int, int)
{
  m_mousePos = m_dragPos = p;
  return m_editable && focused();
}

bool TextBox::handleFocus(bool focused)
{
  // Kept so that the handler can turn down the new value: when it returns false, this one comes
  // back.
  const std::string previous = m_value;
  Widget::handleFocus(focused);
  if (m_editable) {
    if (focused) {
      // Editing starts from a copy, so m_value stays unchanged until the commit. Clearing
      // m_committed makes draw switch to the working text and caret.
      m_valueTemp = m_value;
      m_committed = false;
      m_cursorPos = 0;
    } else {
      // An invalid text is dropped and m_value stays as it was; an empty one becomes the default
      // value. The handler is called in either case.
      if (m_validFormat)
        m_value = m_valueTemp.empty() ? m_defaultValue : m_valueTemp;
      if (m_textHandler && !m_textHandler(m_value))
        m_value = previous;
      m_validFormat = true;
      m_committed = true;
      m_cursorPos = m_selectionPos = -1;
      // The scroll offset belongs to the edit; the committed text is drawn from its aligned
      // position.
      m_textOffset = 0;
    }
    revalidate();
  }
  return true;
}

bool TextBox::handleKey(int key, int, int action, int modifiers)
{
  if (!m_editable || !focused())
    return false;
  // Key releases are reported as handled but change nothing; repeats act like presses.
  if (action != GLFW_PRESS && action != GLFW_REPEAT)
    return true;
  // Turns the special caret values into real offsets, as the cases below do arithmetic on the
  // caret.
  if (m_cursorPos == -2)
    m_cursorPos = static_cast<int32_t>(m_valueTemp.size());
  m_cursorPos = std::max(m_cursorPos, 0);
  clampIndices();
  const auto length = static_cast<int32_t>(m_valueTemp.size());
  // The caret keys extend the selection with Shift and drop it without.
  auto moveCaret = [&](int32_t to) {
    if (modifiers == kShift) {
      if (m_selectionPos == -1)
        m_selectionPos = m_cursorPos;
    } else {
      m_selectionPos = -1;
    }
    m_cursorPos = to;
  };

  switch (key) {
  case GLFW_KEY_LEFT: moveCaret(previousCharacter(m_valueTemp, m_cursorPos)); break;
  case GLFW_KEY_RIGHT: moveCaret(nextCharacter(m_valueTemp, m_cursorPos)); break;
  case GLFW_KEY_HOME: moveCaret(0); break;
  case GLFW_KEY_END: moveCaret(length); break;
  case GLFW_KEY_BACKSPACE:
    // The selection goes first if there is one. Otherwise the whole character before the caret is
    // removed, however many bytes it has.
    if (!eraseSelection() && m_cursorPos > 0) {
      const int32_t start = previousCharacter(m_valueTemp, m_cursorPos);
      m_valueTemp.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(m_cursorPos - start));
      m_cursorPos = start;
    }
    break;
  case GLFW_KEY_DELETE:
    // The length taken before the switch still holds here, because this test is reached only when
    // no selection was erased.
    if (!eraseSelection() && m_cursorPos < length) {
      const int32_t end = nextCharacter(m_valueTemp, m_cursorPos);
      m_valueTemp.erase(static_cast<std::size_t>(m_cursorPos), static_cast<std::size_t>(end - m_cursorPos));
    }
    break;
  case GLFW_KEY_ENTER:
    // Enter commits by giving the focus to the parent; the value itself is stored in handleFocus.
    if (!m_committed)
      findScreen()->moveFocusTo(parent());
    break;
  case GLFW_KEY_A:
    if (modifiers == kControl)
      selectAll();
    break;
  case GLFW_KEY_X:
    if (modifiers == kControl) {
      // The copy must come first, since erasing also clears the selection it reads.
      clipboardCopy();
      eraseSelection();
    }
    break;
  case GLFW_KEY_C:
    if (modifiers == kControl)
      clipboardCopy();
    break;
  case GLFW_KEY_V:
    if (modifiers == kControl) {
      // Erasing first puts the caret at the start of the old selection, so the pasted text takes
      // its place.
      eraseSelection();
      clipboardPaste();
    }
    break;
  default: break;
  }
  revalidate();
  return true;
}

bool TextBox::handleChar(unsigned int codepoint)
{
  if (!m_editable || !focused())
    return false;
  // Surrogates and values past U+10FFFF are no characters: a text holding them could not be saved.
  if (codepoint <= 0x10FFFF && !(codepoint >= 0xD800 && codepoint <= 0xDFFF)) {
    // Typing replaces the selection, and the character goes in where the selection began.
    eraseSelection();
    if (m_cursorPos == -2)
      m_cursorPos = static_cast<int32_t>(m_valueTemp.size());
    m_cursorPos = std::max(m_cursorPos, 0);
    clampIndices();
    const std::string bytes = encodeUtf8(static_cast<int32_t>(codepoint)).data();
    m_valueTemp.insert(static_cast<std::size_t>(m_cursorPos), bytes);
    // The caret advances by bytes, not characters, so it lands right after the inserted character.
    m_cursorPos += static_cast<int32_t>(bytes.size());
  }
  revalidate();
  return true;
}

// ---- Size and drawing -------------------------------------------------------------------------

Vector2i TextBox::measure(NVGcontext* ctx)
{
  nvgSave(ctx);
  nvgFontFace(ctx, m_fontName.c_str());
  nvgFontSize(ctx, ownTextSize());
  float bounds[4] = {};
  const float ts = nvgTextBounds(ctx, 0, 0, m_value.c_str(), nullptr, bounds);
  nvgRestore(ctx);
  // The height is 1.8 times the text's, rounded down: a text 21 high gives 37. The same amount is
  // added to the width as room at the sides.
  const auto h = static_cast<int32_t>(1.8f * (bounds[3] - bounds[1]));
  float uw = 0;
  if (m_unitsImage > 0) {
    int w = 0, imageH = 0;
    nvgImageSize(ctx, m_unitsImage, &w, &imageH);
    // The image is scaled to 0.4 of the height with its proportions kept: 50 by 20 in a box 30
    // high takes 50 * 0.4 * 30 / 20 = 30. A height of 0 would divide by zero.
    if (imageH > 0)
      uw = static_cast<float>(w) * 0.4f * static_cast<float>(h) / static_cast<float>(imageH);
  } else if (!m_units.empty()) {
    uw = nvgTextBounds(ctx, 0, 0, m_units.c_str(), nullptr, nullptr);
  }
  return {static_cast<int32_t>(static_cast<float>(h) + ts + uw + (m_spinnable ? kSpinStripWidth : 0)), h};
}

void TextBox::draw(NVGcontext* ctx)
{
  Widget::draw(ctx);
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto w = static_cast<float>(width()), h = static_cast<float>(height());
  const Color textColor = theme() ? theme()->colorAt(kTextColor) : Color();
  const Color disabledColor = theme() ? theme()->colorAt(kDisabledTextColor) : Color();

  const NVGpaint normal =
      nvgBoxGradient(ctx, x + 1, y + 2, w - 2, h - 2, 3, 4, nvgRGBA(255, 255, 255, 32), nvgRGBA(32, 32, 32, 32));
  const NVGpaint active =
      nvgBoxGradient(ctx, x + 1, y + 2, w - 2, h - 2, 3, 4, nvgRGBA(150, 150, 150, 32), nvgRGBA(32, 32, 32, 32));
  const NVGpaint invalid =
      nvgBoxGradient(ctx, x + 1, y + 2, w - 2, h - 2, 3, 4, nvgRGBA(255, 0, 0, 100), nvgRGBA(255, 0, 0, 50));
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x + 1, y + 2, w - 2, h - 2, 3);
  // The red fill shows during editing that the text fails the format and would not be committed.
  if (m_editable && focused())
    nvgFillPaint(ctx, m_validFormat ? active : invalid);
  else
    nvgFillPaint(ctx, m_spinnable && m_pressPos.x != -1 ? active : normal);
  nvgFill(ctx);

  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x + 0.5f, y + 0.5f, w - 1, h - 1, 2.5f);
  nvgStrokeColor(ctx, nvgRGBA(0, 0, 0, 48));
  nvgStroke(ctx);

  const auto fontSize = static_cast<float>(effectiveFontSize());
  nvgFontSize(ctx, fontSize);
  nvgFontFace(ctx, m_fontName.c_str());
  float dx = x;
  const float dy = std::trunc(y + h * 0.5f + 1);
  // The side margin, which also places the units, the arrows and the clip below.
  const float s = 0.3f * h;

  float uw = 0;
  if (m_unitsImage > 0) {
    int imageW = 0, imageH = 0;
    nvgImageSize(ctx, m_unitsImage, &imageW, &imageH);
    const float uh = 0.4f * h;
    uw = imageH > 0 ? static_cast<float>(imageW) * uh / static_cast<float>(imageH) : 0;
    nvgBeginPath(ctx);
    nvgRect(ctx, x + w - s - uw, dy - uh * 0.5f, uw, uh);
    nvgFillPaint(
        ctx, nvgImagePattern(ctx, x + w - s - uw, dy - uh * 0.5f, uw, uh, 0, m_unitsImage, enabled() ? 0.7f : 0.35f));
    nvgFill(ctx);
    // Two pixels of space between the value and its units.
    uw += 2;
  } else if (!m_units.empty()) {
    uw = nvgTextBounds(ctx, 0, 0, m_units.c_str(), nullptr, nullptr);
    nvgFillColor(ctx, nvgRGBA(255, 255, 255, enabled() ? 64 : 32));
    nvgTextAlign(ctx, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    nvgText(ctx, x + w - s, dy, m_units.c_str(), nullptr);
    uw += 2;
  }

  float sw = 0;
  // The strip disappears during editing and the text gets its width; handleMouseButton likewise
  // ignores the arrows while the box has the focus.
  if (m_spinnable && !focused()) {
    sw = kSpinStripWidth;
    nvgFontFace(ctx, Theme::kFontIcons);
    nvgFontSize(ctx, 1.2f * ownTextSize());
    nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    const bool pressPending = m_pressPos.x != -1;
    auto arrowColor = [&](SpinZone zone) {
      const bool lit = (enabled() && pressPending) || (hovered(*this) && spinZoneAt(m_mousePos) == zone);
      return toNvgColor(lit ? textColor : disabledColor);
    };
    nvgFillColor(ctx, arrowColor(SpinZone::Up));
    nvgText(ctx, x + 4, y + h * 0.5f - s * 0.5f, encodeUtf8(kUpIcon).data(), nullptr);
    nvgFillColor(ctx, arrowColor(SpinZone::Down));
    nvgText(ctx, x + 4, y + h * 0.5f + s * 0.5f + 1.5f, encodeUtf8(kDownIcon).data(), nullptr);
    // The icons used another font and size; the value and its glyph measurements need the text
    // font again.
    nvgFontSize(ctx, fontSize);
    nvgFontFace(ctx, m_fontName.c_str());
  }

  switch (m_alignment) {
  case Left:
    nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    dx += s + sw;
    break;
  case Right:
    nvgTextAlign(ctx, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    dx += w - uw - s;
    break;
  default:
    nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    dx += w * 0.5f;
    break;
  }
  // Whole pixels keep the text sharp.
  dx = std::trunc(dx);
  nvgFillColor(ctx, toNvgColor(enabled() ? textColor : disabledColor));

  // The area between the margins, one pixel wider on each side. At x 0, width 100 and height 20,
  // without strip or units, the margin is 6 and the clip runs from 5 to 95.
  const float clipX = x + s + sw - 1, clipY = y + 1, clipW = w - uw - sw - 2 * s + 2, clipH = h - 3;
  nvgSave(ctx);
  nvgIntersectScissor(ctx, clipX, clipY, clipW, clipH);
  if (m_committed) {
    nvgText(ctx, std::trunc(dx + m_textOffset), dy, m_value.c_str(), nullptr);
  } else {
    float bounds[4] = {};
    nvgTextBounds(ctx, std::trunc(dx + m_textOffset), dy, m_valueTemp.c_str(), nullptr, bounds);
    const float lineHeight = bounds[3] - bounds[1];
    // Measured at the old offset, because the stored mouse points refer to the text as last drawn.
    GlyphRun run = glyphRun(ctx, std::trunc(dx + m_textOffset), dy);
    placeCursor(run);
    // Loaded state can hold any indices, so they are corrected before glyphs are looked up.
    clampIndices();

    // Keep the glyphs on both sides of the caret inside the clip, one pixel in from its edges.
    const int caretGlyph = run.glyphOf(std::max(m_cursorPos, 0));
    const float prevX = run.glyphX(std::max(caretGlyph - 1, 0));
    const float nextX = run.glyphX(std::min(caretGlyph + 1, run.count()));
    // With the clip ending at 95 and the next glyph edge at 103, the offset drops by 9 and that
    // edge lands at 94.
    if (nextX > clipX + clipW)
      m_textOffset -= nextX - (clipX + clipW) + 1;
    if (prevX < clipX)
      m_textOffset += clipX - prevX + 1;

    const float textX = std::trunc(dx + m_textOffset);
    nvgText(ctx, textX, dy, m_valueTemp.c_str(), nullptr);
    // The offset may have changed above, so the glyphs are measured again; the caret and selection
    // would otherwise be drawn at the old place.
    run = glyphRun(ctx, textX, dy);

    if (m_cursorPos > -1) {
      const float caretX = run.glyphX(run.glyphOf(m_cursorPos));
      if (m_selectionPos > -1) {
        const float selectionX = run.glyphX(run.glyphOf(m_selectionPos));
        nvgBeginPath(ctx);
        nvgFillColor(ctx, nvgRGBA(255, 255, 255, 80));
        // The minimum and the absolute value allow for a caret on either side of the anchor.
        nvgRect(ctx, std::min(caretX, selectionX), dy - lineHeight * 0.5f, std::abs(caretX - selectionX), lineHeight);
        nvgFill(ctx);
      }
      nvgBeginPath(ctx);
      nvgMoveTo(ctx, caretX, dy - lineHeight * 0.5f);
      nvgLineTo(ctx, caretX, dy + lineHeight * 0.5f);
      nvgStrokeColor(ctx, nvgRGBA(255, 192, 0, 255));
      nvgStrokeWidth(ctx, 1.0f);
      nvgStroke(ctx);
    }
  }
  // Also ends the clipping, which would otherwise cut whatever is drawn next.
  nvgRestore(ctx);
}

// ---- State ------------------------------------------------------------------------------------

void TextBox::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("editable", m_editable);
  s.set("spinnable", m_spinnable);
  s.set("committed", m_committed);
  s.set("value", m_value);
  s.set("defaultValue", m_defaultValue);
  s.set("alignment", static_cast<int32_t>(m_alignment));
  s.set("units", m_units);
  s.set("format", m_format);
  s.set("unitsImage", m_unitsImage);
  s.set("validFormat", m_validFormat);
  s.set("valueTemp", m_valueTemp);
  s.set("cursorPos", m_cursorPos);
  s.set("selectionPos", m_selectionPos);
}

bool TextBox::loadState(StateSerializer& s)
{
  int32_t alignment = 0;
  // Reading stops at the first value that cannot be read, and the load then reports failure.
  if (!Widget::loadState(s) || !s.get("editable", m_editable) || !s.get("spinnable", m_spinnable) ||
      !s.get("committed", m_committed) || !s.get("value", m_value) || !s.get("defaultValue", m_defaultValue) ||
      !s.get("alignment", alignment) || !s.get("units", m_units) || !s.get("format", m_format) ||
      !s.get("unitsImage", m_unitsImage) || !s.get("validFormat", m_validFormat) || !s.get("valueTemp", m_valueTemp) ||
      !s.get("cursorPos", m_cursorPos) || !s.get("selectionPos", m_selectionPos))
    return false;
  // Any number other than Left or Right becomes Center, so a damaged document cannot produce an
  // alignment outside the enum.
  m_alignment = alignment == Left || alignment == Right ? static_cast<TextAlign>(alignment) : Center;
  return true;
}

} // namespace gui
