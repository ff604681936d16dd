/*
 * Moves, lays out and paints the toolkit's floating surfaces, with Popup and MessageDialog built
 * on Window. Pointer events go to the children through the Widget base first, and what the
 * children leave is used to drag the window and is then consumed. Drawing reads sizes from the
 * theme through a strict lookup that throws, and colours through a lenient one. A popup recomputes
 * its position from its parent window on each draw, so the two stay together without
 * notifications. Centring, disposal and popup placement look up the screen and throw when the
 * widget is not under one.
 */
#include "toolkit/Windows.h"

#include <algorithm>
#include <cmath>

#include "toolkit/Buttons.h"
#include "toolkit/FileChooser.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"
#include "toolkit/Screen.h"
#include "vg/VG.h"

namespace gui {

namespace {

/// Header buttons are squares of this side in a row 3 px below the window's top, 5 px from its
/// right edge, with their pictograms at this size.
constexpr int kHeaderButtonSide = 22;
constexpr int kHeaderButtonFontSize = 15;
constexpr int kHeaderButtonTop = 3;
constexpr int kHeaderButtonRight = 5;
constexpr int kHeaderButtonSpacing = 4;

// Without a theme this gives a default Color, whereas requiredThemeInt throws in the same case.
Color themeColor(const Theme* theme, const char* pointer) { return theme ? theme->colorAt(pointer) : Color(); }

/// Shown, and still in its parent's child list, up to the root: a widget that was detached keeps
/// its parent pointer but no longer counts as part of the tree.
bool shownInTree(const Widget* widget)
{
  for (const Widget* w = widget; w; w = w->parent())
    if (!w->shown() || (w->parent() && w->parent()->indexOfChild(w) < 0))
      return false;
  return true;
}

} // namespace

int32_t requiredThemeInt(const Theme* theme, const char* pointer)
{
  // The path is tested first because intAt alone would answer a missing one with its fallback of
  // 0, and drawing would carry on with a wrong size.
  if (!theme || !theme->document().contains(nlohmann::json::json_pointer(pointer)))
    throwNotNumber(nullptr);
  return theme->intAt(pointer, 0);
}

// ---- Window -----------------------------------------------------------------------------------

Window::Window(Widget* parent, const std::string& title) : Widget(parent), m_title(title) {}

bool Window::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  // When no child takes a left press, this base call also moves the focus to the window, so focus
  // is settled before a drag can start.
  if (Widget::handleMouseButton(p, button, down, modifiers))
    return true;
  if (button != 0)
    return true;
  // The press is measured from the window's top edge. With the window at y 40 and a header height
  // of 30, a press at y 60 gives 20 and starts a drag, while one at y 75 gives 35 and does not.
  // Without a theme the height counts as 0, so no point inside the window starts a drag.
  if (down)
    m_dragging = p.y - position().y < (theme() ? theme()->intAt(kHeaderHeight, 0) : 0);
  else
    m_dragging = false;
  return true;
}

bool Window::handleMouseMove(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers)
{
  Widget::handleMouseMove(p, rel, buttons, modifiers);
  return true;
}

bool Window::handleMouseDrag(const Vector2i&, const Vector2i& rel, int buttons, int)
{
  // Both the flag set by the header press and the left button bit are needed, so a drag that began
  // in the body, or one with another button, leaves the window in place.
  if (!m_dragging || !(buttons & 1))
    return false;
  const int header = theme() ? theme()->intAt(kHeaderHeight, 0) : 0;
  Vector2i p = position() + rel;
  if (const Widget* frame = parent()) {
    const Vector2i room = frame->size();
    // A header height of 30 and a width of 200 let x go down to -170, which leaves 30 px in view
    // at the left. In a parent 800 wide, x stops at 770, which leaves 30 px at the right.
    p.x = std::max(p.x, header - width());
    p.x = std::min(p.x, room.x - header);
    p.y = std::min(p.y, room.y - header);
    p.y = std::max(p.y, 0);
    // A parent shorter than the header wins over the top edge.
    p.x = std::min(p.x, room.x - header);
    // With a parent 20 high and a header of 30, y is first raised to 0 and then brought back to
    // -10 here.
    p.y = std::min(p.y, room.y - header);
  }
  setPosition(p);
  return true;
}

bool Window::handleScroll(const Vector2i& p, const Vector2f& offset)
{
  Widget::handleScroll(p, offset);
  return true;
}

Vector2i Window::measure(NVGcontext* ctx)
{
  // The panel is hidden while the base measures, so that the layout does not count it as content.
  // It is made visible again afterwards whatever its state was before.
  if (m_headerButtons)
    m_headerButtons->setVisible(false);
  const Vector2i preferred = Widget::measure(ctx);
  if (m_headerButtons)
    m_headerButtons->setVisible(true);
  // Face and size must be set before the bounds are taken, because NanoVG measures text with its
  // current font state.
  nvgFontFace(ctx, Theme::kFontSansBold);
  nvgFontSize(ctx, kTitleFontSize);
  float bounds[4] = {};
  nvgTextBounds(ctx, 0, 0, m_title.c_str(), nullptr, bounds);
  // The title gets 20 px of spare width. A title 130 wide over content 120 wide gives 150.
  return {std::max(preferred.x, static_cast<int>(bounds[2] - bounds[0] + 20)),
          std::max(preferred.y, static_cast<int>(bounds[3] - bounds[1]))};
}

void Window::layoutChildren(NVGcontext* ctx)
{
  if (!m_headerButtons) {
    Widget::layoutChildren(ctx);
    return;
  }
  m_headerButtons->setVisible(false);
  Widget::layoutChildren(ctx);
  // Each layout pass overwrites the buttons' fixed size and font size, and it must do so before
  // the row is measured below.
  for (Widget* button : m_headerButtons->children()) {
    button->setFixedSize({kHeaderButtonSide, kHeaderButtonSide});
    button->setFontSize(kHeaderButtonFontSize);
  }
  m_headerButtons->setVisible(true);
  m_headerButtons->setSize({width(), kHeaderButtonSide});
  const Vector2i preferred = m_headerButtons->measure(ctx);
  // The measured row is pushed against the right edge: a row 48 wide in a window 300 wide starts
  // at 300 - 48 - 5 = 247.
  m_headerButtons->setPosition({width() - preferred.x - kHeaderButtonRight, kHeaderButtonTop});
  m_headerButtons->layoutChildren(ctx);
}

// Fills only the band between a rectangle grown by ds on each side and the window's rounded
// outline, so the shadow never covers the body. The clip is dropped because the band lies outside
// the window's rectangle, and the restore brings it back.
void Window::drawDropShadow(NVGcontext* ctx, int ds, int cr) const
{
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto w = static_cast<float>(width()), h = static_cast<float>(height());
  const auto fds = static_cast<float>(ds), fcr = static_cast<float>(cr);
  const NVGpaint shadow =
      nvgBoxGradient(ctx, x, y, w, h, fcr * 2, std::max(1.0f, fds * 2), toNvgColor(themeColor(theme(), kShadow)),
                     toNvgColor(themeColor(theme(), kTransparent)));
  nvgSave(ctx);
  nvgResetScissor(ctx);
  nvgBeginPath(ctx);
  nvgRect(ctx, x - fds, y - fds, w + 2 * fds, h + 2 * fds);
  nvgRoundedRect(ctx, x, y, w, h, fcr);
  // The winding applies to the sub-path added last, so this must directly follow the rounded
  // rectangle that is to be cut out.
  nvgPathWinding(ctx, NVG_HOLE);
  nvgFillPaint(ctx, shadow);
  nvgFill(ctx);
  nvgRestore(ctx);
}

void Window::draw(NVGcontext* ctx)
{
  // The three sizes are read before nvgSave, so a throw for a missing path leaves NanoVG's state
  // stack balanced.
  const int ds = requiredThemeInt(theme(), kShadowSize);
  const int cr = requiredThemeInt(theme(), kCornerRadius);
  const int hh = requiredThemeInt(theme(), kHeaderHeight);
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto w = static_cast<float>(width()), h = static_cast<float>(height());
  const auto fcr = static_cast<float>(cr), fhh = static_cast<float>(hh);

  nvgSave(ctx);
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x, y, w, h, fcr);
  nvgFillColor(ctx, toNvgColor(themeColor(theme(), focused() ? kFocusedFill : kUnfocusedFill)));
  nvgFill(ctx);

  drawDropShadow(ctx, ds, cr);

  if (!m_title.empty()) {
    nvgBeginPath(ctx);
    nvgRoundedRect(ctx, x, y, w, fhh, fcr);
    nvgFillPaint(ctx, nvgLinearGradient(ctx, x, y, x, y + fhh, toNvgColor(themeColor(theme(), kHeaderGradTop)),
                                        toNvgColor(themeColor(theme(), kHeaderGradBot))));
    nvgFill(ctx);

    // Only the top edge of the header's outline shows.
    nvgBeginPath(ctx);
    nvgRoundedRect(ctx, x, y, w, fhh, fcr);
    nvgStrokeColor(ctx, toNvgColor(themeColor(theme(), kHeaderSepTop)));
    nvgSave(ctx);
    nvgIntersectScissor(ctx, x, y, w, 0.5f);
    nvgStroke(ctx);
    nvgRestore(ctx);

    nvgBeginPath(ctx);
    nvgMoveTo(ctx, x + 0.5f, y + fhh - 1.5f);
    nvgLineTo(ctx, x + w - 0.5f, y + fhh - 1.5f);
    nvgStrokeColor(ctx, toNvgColor(themeColor(theme(), kHeaderSepBot)));
    nvgStroke(ctx);

    const auto cx = static_cast<float>(position().x + width() / 2);
    const auto cy = static_cast<float>(position().y + hh / 2);
    nvgFontSize(ctx, kTitleFontSize);
    nvgFontFace(ctx, Theme::kFontSansBold);
    nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    // Blur stays in force until it is changed, so it is reset to 0 before the sharp title is drawn
    // 1 px above its blurred shadow.
    nvgFontBlur(ctx, 2);
    nvgFillColor(ctx, toNvgColor(themeColor(theme(), kShadow)));
    nvgText(ctx, cx, cy, m_title.c_str(), nullptr);
    nvgFontBlur(ctx, 0);
    nvgFillColor(ctx, toNvgColor(themeColor(theme(), focused() ? kFocusedTitle : kUnfocusedTitle)));
    nvgText(ctx, cx, cy - 1, m_title.c_str(), nullptr);
  }
  nvgRestore(ctx);
  Widget::draw(ctx);
}

void Window::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("title", m_title);
  s.set("modal", m_modal);
}

bool Window::loadState(StateSerializer& s)
{
  // Reading stops at the first missing field, and the fields read before it keep their new values.
  return Widget::loadState(s) && s.get("title", m_title) && s.get("modal", m_modal);
}

// A plain window has nothing to follow, so a chain of popups that place their parents first ends
// here.
void Window::updatePlacement() {}

Widget* Window::headerButtons()
{
  // The pointer holds no reference of its own: the panel belongs to the window's child list and
  // lives as long as that entry does.
  if (!m_headerButtons) {
    m_headerButtons = new Widget(this);
    m_headerButtons->setLayout(new BoxLayout(LayoutAxis::Horizontal, AxisAlignment::Middle, 0, kHeaderButtonSpacing));
  }
  return m_headerButtons;
}

void Window::center() { findScreen()->centerOnScreen(this); }

// Leaving the screen can release the last reference, so callers should not touch the window after
// this unless they hold one.
void Window::dispose() { findScreen()->discardWindow(this); }

// ---- Popup ------------------------------------------------------------------------------------

Popup::Popup(Widget* parent, Window* parentWindow, Button* owner)
    : Window(parent, ""), m_parentWindow(parentWindow), m_owner(owner)
{
}

Popup::~Popup() = default;

void Popup::forgetOwner()
{
  m_owner = nullptr;
  m_parentWindow = nullptr;
  setVisible(false);
}

void Popup::updatePlacement()
{
  if (!m_parentWindow) {
    setVisible(false);
    return;
  }
  // The parent window may be a popup too, so it is placed first and its position is up to date
  // when it is read below.
  m_parentWindow->updatePlacement();
  if (!shownInTree(m_parentWindow))
    setVisible(false);
  // With the parent window at (100, 50), the anchor at (200, 60) and a height of 80, the popup
  // lands at (300, 70), which puts its middle at y 110.
  Vector2i p = m_parentWindow->position() + m_anchorPosition - Vector2i(0, static_cast<int>(height() * 0.5f));
  const Screen* screen = findScreen();
  const int top = p.y + (parent() ? parent()->screenPosition().y : 0);
  // On a screen 600 high, a popup 80 high with its top at 550 would end at 630, so it moves up by
  // 30 to 520.
  if (screen->height() < top + height())
    p.y += screen->height() - top - height();
  else if (top < 0)
    p.y = 0;
  setPosition(p);
}

void Popup::layoutChildren(NVGcontext* ctx)
{
  // The only child is placed by hand because the base layout would give it its measured size and
  // leave its position alone.
  if (!layout() && childCount() == 1) {
    Widget* child = childAt(0);
    child->setPosition({0, 0});
    child->setSize(size());
    child->layoutChildren(ctx);
  } else {
    Window::layoutChildren(ctx);
  }
  if (m_side == Left)
    m_anchorPosition.x -= width();
}

void Popup::draw(NVGcontext* ctx)
{
  if (m_closeOnFocusLoss && !focused() && !(m_parentWindow && m_parentWindow->focused())) {
    setVisible(false);
    if (m_owner) {
      // The local reference keeps the button alive while its handler runs, even if the handler
      // removes the button. The button is released before the call, so the handler sees the new
      // state.
      const ObjectRef<Button> owner = m_owner;
      owner->setPushed(false);
      if (owner->toggleHandler())
        owner->toggleHandler()(false);
    }
  }
  // Placement can hide the popup, so visibility is tested after it and not before.
  updatePlacement();
  if (!visible())
    return;

  const int ds = requiredThemeInt(theme(), kShadowSize);
  const int cr = requiredThemeInt(theme(), kCornerRadius);
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto w = static_cast<float>(width()), h = static_cast<float>(height());
  nvgSave(ctx);
  // The arrow reaches outside the popup's rectangle towards the owner and would be cut off by an
  // inherited clip.
  nvgResetScissor(ctx);
  drawDropShadow(ctx, ds, cr);

  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x, y, w, h, static_cast<float>(cr));
  if (m_owner) {
    const Vector2i ownerAt = m_owner->screenPosition();
    // On the right side the arrow runs from the owner's right edge to the popup's left edge; on
    // the left side both are mirrored. The tip is in screen coordinates and the popup's edge in
    // its parent's, which match when the parent is a screen at the origin.
    const float tipX = static_cast<float>(ownerAt.x) + (m_side == Right ? static_cast<float>(m_owner->width()) : 0);
    const float tipY = static_cast<float>(ownerAt.y) + static_cast<float>(m_owner->height()) * 0.5f;
    const float edge = m_side == Right ? x : x + w;
    const auto middle = static_cast<float>(position().y + static_cast<int>(h * 0.5f));
    nvgMoveTo(ctx, tipX, tipY);
    // The base is kept within the popup's height. At y 100 and 20 high the middle is 110, so the
    // base spans 100 to 120 and not 95 to 125.
    nvgLineTo(ctx, edge, std::min(y + h, middle + kArrowHalfBase));
    nvgLineTo(ctx, edge, std::max(middle - kArrowHalfBase, y));
  }
  nvgFillColor(ctx, toNvgColor(themeColor(theme(), kFill)));
  nvgFill(ctx);
  nvgRestore(ctx);
  // The Widget version is called, not Window's, which would paint a window body and a second
  // shadow over the popup.
  Widget::draw(ctx);
}

void Popup::saveState(StateSerializer& s) const
{
  Window::saveState(s);
  s.set("anchorPos", m_anchorPosition);
  s.set("anchorHeight", m_anchorHeight);
  s.set("side", static_cast<int32_t>(m_side));
}

bool Popup::loadState(StateSerializer& s)
{
  int32_t side = 0;
  if (!Window::loadState(s) || !s.get("anchorPos", m_anchorPosition) || !s.get("anchorHeight", m_anchorHeight) ||
      !s.get("side", side))
    return false;
  // Only 0 means Left and any other stored number becomes Right, so m_side always holds a valid
  // value.
  m_side = side == Left ? Left : Right;
  return true;
}

// ---- Message dialog ---------------------------------------------------------------------------

namespace {

uint32_t dialogIcon(int type)
{
  switch (type) {
  case MessageDialog::Information: return MessageDialog::kInformationIcon;
  case MessageDialog::Question: return MessageDialog::kQuestionIcon;
  case MessageDialog::Warning: return MessageDialog::kWarningIcon;
  // An unknown type gives 0, which the constructor turns into an icon label with empty text.
  default: return 0;
  }
}

} // namespace

MessageDialog::MessageDialog(Widget* parent, int type, const std::string& title, const std::string& message,
                             const std::string& buttonText, const std::string& altButtonText, bool showAltButton)
    : Window(parent, title)
{
  setLayout(new BoxLayout(LayoutAxis::Vertical, AxisAlignment::Middle, 10, 10));
  setModal(true);

  auto* messageRow = new Widget(this);
  messageRow->setLayout(new BoxLayout(LayoutAxis::Horizontal, AxisAlignment::Middle, 10, 15));
  const uint32_t icon = dialogIcon(type);
  new Label(messageRow, icon ? encodeUtf8(static_cast<int32_t>(icon)).data() : "", Theme::kFontIcons, kIconFontSize);
  m_messageLabel = new Label(messageRow, message, Theme::kFontSans);
  // The width is fixed, and the 0 leaves the height to be measured from the text.
  m_messageLabel->setFixedSize({kMessageWidth, 0});

  auto* buttonRow = new Widget(this);
  buttonRow->setLayout(new BoxLayout(LayoutAxis::Horizontal, AxisAlignment::Middle, 0, 15));
  // The alternative button is added first, so it comes before the main one in the row.
  if (showAltButton) {
    auto* alternative = new Button(buttonRow, altButtonText, kAlternativeButtonIcon);
    alternative->setPressHandler([this] { choose(1); });
  }
  auto* main = new Button(buttonRow, buttonText, kMainButtonIcon);
  main->setPressHandler([this] { choose(0); });

  // This comes after all children exist, since centring may measure them. It throws when the
  // parent does not lead to a screen.
  center();
  takeFocus();
}

void MessageDialog::choose(int choice)
{
  // The callback runs while the dialog is still on the screen, so it can still read the dialog.
  // Disposal comes last because it may destroy the dialog.
  if (m_callback)
    m_callback(choice);
  dispose();
}

} // namespace gui
