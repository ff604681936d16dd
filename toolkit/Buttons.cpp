/*
 * Implements a push, toggle and radio button, a button that opens a popup, and a check box. Mouse
 * events go through dispatchClick, whose result moves the pushed or checked state and runs the
 * handlers; drawing then reads that state. For the popup button the pushed state is also the
 * master of the popup's visibility, which is brought into line when the button is drawn. Handlers
 * may drop the last reference to a widget, so the event methods hold one of their own until they
 * return.
 */
#include "toolkit/Buttons.h"

#include <stdexcept>

#include "toolkit/Behaviour.h"
#include "toolkit/FileChooser.h"
#include "toolkit/Screen.h"
#include "toolkit/Windows.h"
#include "vg/VG.h"

namespace gui {

namespace {

Color themeColor(const Widget& w, const char* pointer) { return w.theme() ? w.theme()->colorAt(pointer) : Color(); }

/// Unpushes a button that another button's press releases, telling its toggle handler.
void unpush(Button* button)
{
  button->setPushed(false);
  if (button->toggleHandler())
    button->toggleHandler()(false);
}

} // namespace

// ---- Button -----------------------------------------------------------------------------------

Button::Button(Widget* parent, const std::string& caption, int32_t icon)
    : Widget(parent), m_caption(caption), m_icon(icon)
{
}

// A size set on the widget wins, even 0, since only negative values count as unset. Next comes the
// theme's entry, and without a theme the fallback is returned as it is.
int32_t Button::textSize(int32_t fallback) const
{
  if (fontSize() >= 0)
    return fontSize();
  return theme() ? theme()->intAt(kTextSize, fallback) : fallback;
}

Color Button::captionColor() const
{
  // Being disabled overrides a text colour set on the button. Otherwise an alpha of 0 marks that
  // colour as unset and the theme's is used, so a fully transparent caption cannot be asked for.
  if (!enabled())
    return themeColor(*this, kDisabledTextColor);
  return m_textColor.a != 0 ? m_textColor : themeColor(*this, kTextColor);
}

// Releases the pushed buttons that may not stay down beside this one. It collects them all first
// and runs their toggle handlers only afterwards, so a handler never runs while the child list or
// the radio group is being walked.
void Button::unpushOthers()
{
  // Handlers may change the tree: walk retained copies.
  std::vector<ObjectRef<Button>> others;
  auto collect = [&](int32_t flag) {
    if (!parent())
      return;
    for (Widget* sibling : parent()->children()) {
      auto* b = dynamic_cast<Button*>(sibling);
      if (b && b != this && (b->m_flags & flag) && b->m_pushed)
        others.emplace_back(b);
    }
  };
  if (m_flags & RadioFlag) {
    // An explicit group replaces the search among siblings: its members count whatever their
    // parent or flags. With an empty group, the pushed siblings that carry RadioFlag are taken.
    if (m_radioGroup.empty()) {
      collect(RadioFlag);
    } else {
      for (Button* b : m_radioGroup)
        if (b != this && b->m_pushed)
          others.emplace_back(b);
    }
  }
  if (m_flags & PopupFlag)
    collect(PopupFlag);
  for (const auto& b : others)
    unpush(b.get());
}

// A plain push button goes down on the press and up on the release, so its toggle handler hears
// true, then false, with the press handler run in between. A ToggleFlag button without PushFlag
// stays down after its first click. Its second press sets m_pushed to false, so the release that
// follows arrives as StrayRelease and does not run the press handler.
bool Button::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  const ObjectRef<Button> keep(this);
  const Click click = dispatchClick(*this, p, button, down, modifiers, m_pushed);
  if (click == Click::Ignored)
    return false;
  // Taken before the press handler can run and compared at the end, so the toggle handler is
  // called once for the net change. Pressing a radio button that is already down, for instance,
  // reports nothing.
  const bool wasPushed = m_pushed;
  if (click == Click::Press) {
    // The others go up, and their handlers run, before this button goes down.
    unpushOthers();
    m_pushed = (m_flags & ToggleFlag) ? !m_pushed : true;
  } else if (click == Click::Release || click == Click::Cancel) {
    if (click == Click::Release && m_pressHandler)
      m_pressHandler();
    if (m_flags & PushFlag)
      m_pushed = false;
  }
  if (m_pushed != wasPushed && m_toggleHandler)
    m_toggleHandler(m_pushed);
  return true;
}

// Fits caption and icon side by side with 20 added across and 10 down. At font size 20, a caption
// 60 wide with a 32 by 16 image gives an icon width of 32 * 0.9 * 20 / 16 = 36, so the result is
// 116 by 30.
Vector2i Button::measure(NVGcontext* ctx)
{
  const auto fs = static_cast<float>(textSize(0));
  nvgFontSize(ctx, fs);
  nvgFontFace(ctx, Theme::kFontSansBold);
  const float tw = nvgTextBounds(ctx, 0, 0, m_caption.c_str(), nullptr, nullptr);
  float iw = 0;
  // One number serves for both kinds of icon: from kFirstFontIcon up it is a code point in the
  // icon font, below that an image handle, and 0 means no icon.
  if (m_icon >= kFirstFontIcon) {
    nvgFontFace(ctx, Theme::kFontIcons);
    nvgFontSize(ctx, 1.5f * fs);
    // The gap comes from the height the button has now, not from the one returned below. The
    // encoded text is a temporary that lives until the end of this statement, long enough for the
    // call.
    iw = nvgTextBounds(ctx, 0, 0, encodeUtf8(m_icon).data(), nullptr, nullptr) + 0.15f * static_cast<float>(height());
  } else if (m_icon != 0) {
    int w = 0, h = 0;
    nvgImageSize(ctx, m_icon, &w, &h);
    // An image whose height is still 0 after the query takes no width, which also avoids dividing
    // by zero.
    if (h > 0)
      iw = static_cast<float>(w) * 0.9f * fs / static_cast<float>(h);
  }
  return {static_cast<int32_t>(tw + iw) + 20, static_cast<int32_t>(fs) + 10};
}

void Button::draw(NVGcontext* ctx)
{
  // Runs even without a theme, and before the face is painted, so whatever the base draws lies
  // beneath it.
  Widget::draw(ctx);
  if (!theme())
    return;
  const Theme& t = *theme();
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto w = static_cast<float>(width()), h = static_cast<float>(height());

  Color top = t.colorAt(kUnfocusedGradTop), bot = t.colorAt(kUnfocusedGradBot);
  // Pushed takes precedence over hovered: a held button keeps its pushed look while the pointer is
  // over it.
  if (m_pushed) {
    top = t.colorAt(kPushedGradTop);
    bot = t.colorAt(kPushedGradBot);
  } else if (hovered(*this)) {
    top = t.colorAt(kFocusedGradTop);
    bot = t.colorAt(kFocusedGradBot);
  }
  const auto cr = static_cast<float>(t.intAt(kCornerRadius, 0));
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x + 1, y + 1, w - 2, h - 2, cr - 1);
  // A background colour is laid down opaque, and its alpha then sets how much the gradient covers
  // it. With alpha 0.25 the gradient gets 0.75 when enabled, 0.875 when disabled and 0.8 when
  // pushed; with alpha 1 it vanishes on an enabled button that is up. Both fills use the same
  // path.
  if (m_backgroundColor.a != 0) {
    nvgFillColor(ctx, nvgRGBAf(m_backgroundColor.r, m_backgroundColor.g, m_backgroundColor.b, 1));
    nvgFill(ctx);
    const float v = 1 - m_backgroundColor.a;
    top.a = bot.a = m_pushed ? 0.8f : (enabled() ? v : v * 0.5f + 0.5f);
  }
  nvgFillPaint(ctx, nvgLinearGradient(ctx, x, y, x, y + h, toNvgColor(top), toNvgColor(bot)));
  nvgFill(ctx);

  nvgBeginPath(ctx);
  nvgStrokeWidth(ctx, 1);
  // The half-unit offsets centre a one-unit stroke on whole pixels at scale 1. When the button is
  // up, the light border lies one unit below the dark one that is drawn over it; when pushed,
  // their top edges coincide and the light one shows only along the bottom.
  if (m_pushed)
    nvgRoundedRect(ctx, x + 0.5f, y + 0.5f, w - 1, h - 1, cr);
  else
    nvgRoundedRect(ctx, x + 0.5f, y + 1.5f, w - 1, h - 2, cr);
  nvgStrokeColor(ctx, toNvgColor(t.colorAt(kBorderLight)));
  nvgStroke(ctx);
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x + 0.5f, y + 0.5f, w - 1, h - 2, cr);
  nvgStrokeColor(ctx, toNvgColor(t.colorAt(kBorderDark)));
  nvgStroke(ctx);

  const auto fs = static_cast<float>(textSize(0));
  nvgFontSize(ctx, fs);
  nvgFontFace(ctx, Theme::kFontSansBold);
  const float tw = nvgTextBounds(ctx, 0, 0, m_caption.c_str(), nullptr, nullptr);
  const float cx = x + w * 0.5f, cy = y + h * 0.5f;
  float textX = cx - tw * 0.5f;
  // The shadow is drawn at this height and the caption one unit lower, which puts the caption on
  // the middle line.
  const float textY = cy - 1;
  const NVGcolor color = toNvgColor(captionColor());

  if (m_icon != 0) {
    const bool fontIcon = m_icon >= kFirstFontIcon;
    const auto icon = encodeUtf8(m_icon);
    float ih = 0.9f * fs, iw = 0;
    if (fontIcon) {
      ih = 1.5f * fs;
      nvgFontSize(ctx, ih);
      nvgFontFace(ctx, Theme::kFontIcons);
      iw = nvgTextBounds(ctx, 0, 0, icon.data(), nullptr, nullptr);
    } else {
      int imageW = 0, imageH = 0;
      nvgImageSize(ctx, m_icon, &imageW, &imageH);
      if (imageH > 0)
        iw = static_cast<float>(imageW) * ih / static_cast<float>(imageH);
    }
    // The gap counts as part of the icon's width, so the placements below need no separate term.
    // An icon without a caption gets none and stays centred.
    if (!m_caption.empty())
      iw += 0.15f * h;
    nvgFillColor(ctx, color);
    nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    float iconX = cx;
    const float iconY = cy - 1;
    switch (m_iconPosition) {
    // Centres icon and caption as one block. With cx 50, tw 40 and iw 20, the icon starts at 20
    // and the caption moves from 30 to 40, so together they span 20 to 80.
    case IconBeforeCaption:
      iconX -= (tw + iw) * 0.5f;
      textX += iw * 0.5f;
      break;
    case IconAfterCaption:
      textX -= iw * 0.5f;
      iconX += tw * 0.5f;
      break;
    // At either edge the icon keeps a margin of 8 and the caption stays centred as if there were
    // no icon.
    case IconLeft: iconX = x + 8; break;
    case IconRight: iconX = x + w - iw - 8; break;
    }
    if (fontIcon) {
      nvgText(ctx, iconX, iconY + 1, icon.data(), nullptr);
    } else {
      // No new path: the pattern, placed over the icon's box, fills the last border's path.
      nvgFillPaint(ctx, nvgImagePattern(ctx, iconX, iconY - ih * 0.5f, iw, ih, 0, m_icon, enabled() ? 0.5f : 0.25f));
      nvgFill(ctx);
    }
  }

  // The icon may have left its own size and face set, so the caption's are set again.
  nvgFontSize(ctx, fs);
  nvgFontFace(ctx, Theme::kFontSansBold);
  nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  nvgFillColor(ctx, toNvgColor(t.colorAt(kShadow)));
  nvgText(ctx, textX, textY, m_caption.c_str(), nullptr);
  nvgFillColor(ctx, color);
  nvgText(ctx, textX, textY + 1, m_caption.c_str(), nullptr);
}

void Button::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("caption", m_caption);
  s.set("icon", m_icon);
  s.set("iconPosition", static_cast<int32_t>(m_iconPosition));
  s.set("pushed", m_pushed);
  s.set("flags", m_flags);
  s.set("backgroundColor", m_backgroundColor);
  s.set("textColor", m_textColor);
}

// Reading stops at the first value that fails. The placement goes through a local, so
// m_iconPosition changes only once everything has been read. The pushed state is written directly,
// without telling the toggle handler.
bool Button::loadState(StateSerializer& s)
{
  int32_t iconPosition = 0;
  if (!Widget::loadState(s) || !s.get("caption", m_caption) || !s.get("icon", m_icon) ||
      !s.get("iconPosition", iconPosition) || !s.get("pushed", m_pushed) || !s.get("flags", m_flags) ||
      !s.get("backgroundColor", m_backgroundColor) || !s.get("textColor", m_textColor))
    return false;
  // A placement outside the four would leave the icon where no case puts it.
  m_iconPosition = iconPosition >= IconLeft && iconPosition <= IconRight ? static_cast<IconPlacement>(iconPosition)
                                                                         : IconBeforeCaption;
  return true;
}

// ---- Popup button -----------------------------------------------------------------------------

namespace {

/// The parent, once it is known to lie inside a screen and a window: a constructor that threw after
/// the base had put the new button into its parent would leave the parent holding freed memory.
Widget* insideScreenAndWindow(Widget* parent)
{
  // Checked first because the lookups below are member calls on the parent.
  if (!parent)
    throw std::runtime_error(Widget::kNoScreenError);
  parent->findScreen();
  parent->findWindow();
  return parent;
}

} // namespace

PopupButton::PopupButton(Widget* parent, const std::string& caption) : Button(insideScreenAndWindow(parent), caption, 0)
{
  // ToggleFlag keeps the popup open after the release, until the next press; PopupFlag makes that
  // press close the popups of sibling buttons.
  setFlags(ToggleFlag | PopupFlag);
  m_popup = new Popup(findScreen(), findWindow(), this);
  m_popup->setVisible(false);
  m_popup->setCloseOnFocusLoss(true);
}

PopupButton::~PopupButton()
{
  // A screen that is being destroyed is no longer a Screen once its own destructor has run, and
  // its child list is then being released: the popup goes with that list, not here.
  if (auto* screen = dynamic_cast<Screen*>(m_popup->parent()))
    screen->detachChild(m_popup.get());
  // Done whether or not the popup was detached: another reference may keep it alive longer than
  // this button.
  m_popup->forgetOwner();
}

Vector2i PopupButton::measure(NVGcontext* ctx) { return Button::measure(ctx) + Vector2i(kPopupGap, 0); }

// Places the popup's anchor beside the window, level with the button's middle, in the window's
// coordinates. A button 20 high at screen height 150, in a window at 100, gives y = 60.
void PopupButton::layoutChildren(NVGcontext* ctx)
{
  Widget::layoutChildren(ctx);
  const Window* window = findWindow();
  const int y = screenPosition().y - window->position().y + height() / 2;
  m_popup->setAnchorPosition(m_popup->side() == Popup::Right ? Vector2i(window->width() + kPopupGap, y)
                                                             : Vector2i(-kPopupGap, y));
}

void PopupButton::draw(NVGcontext* ctx)
{
  // A button disabled while open is released here, so its popup closes with this drawing.
  if (!enabled() && pushed())
    setPushed(false);
  m_popup->setVisible(pushed());
  // The screen clips the popup's children to where the popup stands when its turn comes, before the
  // popup's own drawing places it: placed only there, a popup just opened (or following a moved
  // window) would draw its children clipped away until the next frame. It is drawn after this
  // button, above the button's window.
  if (pushed())
    m_popup->updatePlacement();
  Button::draw(ctx);
  if (m_chevronIcon == 0)
    return;
  const auto chevron = encodeUtf8(m_chevronIcon);
  // Button::draw leaves its own colour, font and size behind, so all of them are set for the
  // chevron. It sits 8 from the edge on the popup's side: at width 120, a chevron 10 wide starts
  // 102 from the left.
  nvgFillColor(ctx, toNvgColor(captionColor()));
  nvgFontSize(ctx, 1.5f * static_cast<float>(textSize(0)));
  nvgFontFace(ctx, Theme::kFontIcons);
  nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  const float iw = nvgTextBounds(ctx, 0, 0, chevron.data(), nullptr, nullptr);
  const auto x = static_cast<float>(position().x);
  const float chevronX = m_popup->side() == Popup::Right ? x + static_cast<float>(width()) - iw - 8 : x + 8;
  nvgText(ctx, chevronX, static_cast<float>(position().y) + static_cast<float>(height()) * 0.5f - 1, chevron.data(),
          nullptr);
}

void PopupButton::saveState(StateSerializer& s) const
{
  Button::saveState(s);
  s.set("chevronIcon", m_chevronIcon);
}

bool PopupButton::loadState(StateSerializer& s) { return Button::loadState(s) && s.get("chevronIcon", m_chevronIcon); }

// ---- Check box --------------------------------------------------------------------------------

CheckBox::CheckBox(Widget* parent, const std::string& caption, std::function<void(bool)> checkHandler)
    : Widget(parent), m_caption(caption), m_checkHandler(std::move(checkHandler))
{
}

// Only a release over the box flips the check; a cancelled press leaves it as it was. The handler
// runs after the flip but before m_pushed is cleared, so the box still counts as pressed during
// the call.
bool CheckBox::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  const ObjectRef<CheckBox> keep(this);
  const Click click = dispatchClick(*this, p, button, down, modifiers, m_pushed);
  if (click == Click::Ignored)
    return false;
  if (click == Click::Press) {
    m_pushed = true;
  } else if (click == Click::Release || click == Click::Cancel) {
    if (click == Click::Release) {
      m_checked = !m_checked;
      if (m_checkHandler)
        m_checkHandler(m_checked);
    }
    m_pushed = false;
  }
  return true;
}

Vector2i CheckBox::measure(NVGcontext* ctx)
{
  // A fixed size is returned whole as soon as it differs from the default, so a dimension left at
  // 0 is not filled in from the text.
  if (fixedSize() != Vector2i())
    return fixedSize();
  const auto fs = static_cast<float>(effectiveFontSize());
  nvgFontSize(ctx, fs);
  nvgFontFace(ctx, Theme::kFontSans);
  const float tw = nvgTextBounds(ctx, 0, 0, m_caption.c_str(), nullptr, nullptr);
  // At font size 20 a caption 50 wide gives 86 by 26. The box is a square taken from the height,
  // and the caption starts 32 from the left, clear of it.
  return {static_cast<int32_t>(tw + 1.8f * fs), static_cast<int32_t>(fs * 1.3f)};
}

void CheckBox::draw(NVGcontext* ctx)
{
  Widget::draw(ctx);
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto h = static_cast<float>(height());
  const auto fs = static_cast<float>(effectiveFontSize());
  const NVGcolor disabled = toNvgColor(themeColor(*this, kDisabledTextColor));

  nvgFontSize(ctx, fs);
  nvgFontFace(ctx, Theme::kFontSans);
  nvgFillColor(ctx, enabled() ? toNvgColor(themeColor(*this, kTextColor)) : disabled);
  nvgTextAlign(ctx, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  nvgText(ctx, x + 1.6f * fs, y + h * 0.5f, m_caption.c_str(), nullptr);

  // Holding the press darkens the inside of the box, raising its alpha from 32 to 100.
  const NVGpaint box = nvgBoxGradient(ctx, x + 1.5f, y + 1.5f, h - 2, h - 2, 3, 3,
                                      nvgRGBA(0, 0, 0, m_pushed ? 100 : 32), nvgRGBA(0, 0, 0, 180));
  nvgBeginPath(ctx);
  nvgRoundedRect(ctx, x + 1, y + 1, h - 2, h - 2, 3);
  nvgFillPaint(ctx, box);
  nvgFill(ctx);

  if (m_checked) {
    nvgFontSize(ctx, h * 1.8f);
    nvgFontFace(ctx, Theme::kFontIcons);
    nvgFillColor(ctx, enabled() ? toNvgColor(themeColor(*this, kIconColor)) : disabled);
    nvgTextAlign(ctx, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    nvgText(ctx, x + h * 0.5f + 1, y + h * 0.5f, encodeUtf8(kCheckIcon).data(), nullptr);
  }
}

void CheckBox::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("caption", m_caption);
  s.set("pushed", m_pushed);
  s.set("checked", m_checked);
}

// Restores the check without running the check handler, and stops at the first value that cannot
// be read.
bool CheckBox::loadState(StateSerializer& s)
{
  return Widget::loadState(s) && s.get("caption", m_caption) && s.get("pushed", m_pushed) &&
         s.get("checked", m_checked);
}

} // namespace gui
