#pragma once
// Clickable controls: the button (push, toggle, radio, popup opener), the popup button, the check box.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/Widget.h"

namespace gui {

class Popup;

/// A rectangle with a caption and an optional icon. Its flags say what a left press does: a push
/// button is pushed while held, a toggle flips on each press, a radio button unpushes the other
/// radio buttons of its group, a popup button the other popup buttons beside it. pressHandler runs
/// when a held press is released over the button; toggleHandler whenever a pointer event changes
/// the pushed state (setting it directly runs neither).
class Button : public Widget {
public:
  enum Flags : int32_t { PushFlag = 1, RadioFlag = 2, ToggleFlag = 4, PopupFlag = 8 };
  enum IconPlacement : int32_t { IconLeft = 0, IconBeforeCaption = 1, IconAfterCaption = 2, IconRight = 3 };

  static constexpr const char* kTextSize = "/button/text-size";
  static constexpr const char* kCornerRadius = "/button/corner-radius";
  static constexpr const char* kUnfocusedGradTop = "/button/unfocused/grad-top";
  static constexpr const char* kUnfocusedGradBot = "/button/unfocused/grad-bot";
  static constexpr const char* kFocusedGradTop = "/button/focused/grad-top";
  static constexpr const char* kFocusedGradBot = "/button/focused/grad-bot";
  static constexpr const char* kPushedGradTop = "/button/pushed/grad-top";
  static constexpr const char* kPushedGradBot = "/button/pushed/grad-bot";
  static constexpr const char* kBorderLight = "/border/light";
  static constexpr const char* kBorderDark = "/border/dark";
  static constexpr const char* kTextColor = "/text-color";
  static constexpr const char* kDisabledTextColor = "/disabled-text-color";
  static constexpr const char* kShadow = "/shadow";
  /// Icons from this value up are code points of the "icons" font; below it, image handles.
  static constexpr int32_t kFirstFontIcon = 1024;

  /// A push button under the parent; icon 0 means none.
  Button(Widget* parent, const std::string& caption = "Untitled", int32_t icon = 0);

  /// Children first; then, for the left button of an enabled button, the press and release rules
  /// above. True for every left event that reaches an enabled button.
  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override;
  /// Caption and icon plus 20 wide, the text size plus 10 high.
  Vector2i measure(NVGcontext* ctx) override;
  /// The children, then the body, borders, icon and caption over them.
  void draw(NVGcontext* ctx) override;
  /// The widget's fields, then "caption", "icon", "iconPosition", "pushed", "flags",
  /// "backgroundColor" and "textColor".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

  const std::string& caption() const { return m_caption; }
  void setCaption(const std::string& caption) { m_caption = caption; }
  int32_t icon() const { return m_icon; }
  void setIcon(int32_t icon) { m_icon = icon; }
  IconPlacement iconPosition() const { return m_iconPosition; }
  void setIconPosition(IconPlacement position) { m_iconPosition = position; }
  bool pushed() const { return m_pushed; }
  void setPushed(bool pushed) { m_pushed = pushed; }
  int32_t flags() const { return m_flags; }
  void setFlags(int32_t flags) { m_flags = flags; }
  /// Alpha 0: no background of its own.
  const Color& backgroundColor() const { return m_backgroundColor; }
  void setBackgroundColor(const Color& color) { m_backgroundColor = color; }
  /// Alpha 0: the theme's text colour.
  const Color& textColor() const { return m_textColor; }
  void setTextColor(const Color& color) { m_textColor = color; }
  const std::function<void()>& pressHandler() const { return m_pressHandler; }
  void setPressHandler(std::function<void()> handler) { m_pressHandler = std::move(handler); }
  const std::function<void(bool)>& toggleHandler() const { return m_toggleHandler; }
  void setToggleHandler(std::function<void(bool)> handler) { m_toggleHandler = std::move(handler); }
  /// An explicit radio group (not owned); empty: the radio buttons among the siblings.
  const std::vector<Button*>& radioGroup() const { return m_radioGroup; }
  void setRadioGroup(std::vector<Button*> group) { m_radioGroup = std::move(group); }

protected:
  /// The own font size, or the theme's button text size (fallback when there is no such value).
  int32_t textSize(int32_t fallback) const;
  /// The caption colour: own, else the theme's; the theme's disabled colour when disabled.
  Color captionColor() const;

private:
  /// Unpushes the other buttons that a press of this one releases (radio group, popup siblings).
  void unpushOthers();

  std::string m_caption;
  int32_t m_icon;
  IconPlacement m_iconPosition = IconBeforeCaption;
  bool m_pushed = false;
  int32_t m_flags = PushFlag;
  Color m_backgroundColor;
  Color m_textColor;
  std::function<void()> m_pressHandler;
  std::function<void(bool)> m_toggleHandler;
  std::vector<Button*> m_radioGroup;
};

/// A button that shows a popup beside its window while it is pushed: pressing it toggles the popup,
/// pressing another popup button beside it closes this one, and the popup closes itself (and pops
/// the button out) when the focus leaves both it and the button's window. The popup is a child of
/// the screen, created with the button, and leaves the screen with it.
class PopupButton : public Button {
public:
  /// The "icons" code point of the arrow drawn inside the button.
  static constexpr int32_t kChevronIcon = 0xE762;
  /// The popup's anchor lies this far beyond the window's edge, and the button is this much wider.
  static constexpr int kPopupGap = 15;

  /// Throws Widget::kNoScreenError or kNoWindowError when the parent is not inside a screen and a
  /// window.
  PopupButton(Widget* parent, const std::string& caption = "Untitled");
  /// Takes the popup out of the screen (unless the screen itself is going) and leaves it nothing
  /// to point at, for whoever still holds it.
  ~PopupButton() override;

  /// The button's size plus room for the chevron.
  Vector2i measure(NVGcontext* ctx) override;
  /// The base layout, then the popup's anchor beside the window, level with the button's middle.
  void layoutChildren(NVGcontext* ctx) override;
  /// Shows and places the popup while pushed (a disabled button pops out first), then the button and chevron.
  void draw(NVGcontext* ctx) override;
  /// The button's fields, then "chevronIcon".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

  Popup* popup() const { return m_popup.get(); }
  /// 0 draws no chevron.
  int32_t chevronIcon() const { return m_chevronIcon; }
  void setChevronIcon(int32_t icon) { m_chevronIcon = icon; }

private:
  /// Held by the screen as its child and by this button, so that the button can still reach it to
  /// take it out of the screen however the screen's tree is torn down.
  ObjectRef<Popup> m_popup;
  int32_t m_chevronIcon = kChevronIcon;
};

/// A caption beside a square that a click checks and unchecks.
class CheckBox : public Widget {
public:
  static constexpr const char* kTextColor = "/text-color";
  static constexpr const char* kDisabledTextColor = "/disabled-text-color";
  static constexpr const char* kIconColor = "/icon-color";
  static constexpr int32_t kCheckIcon = 0x2713;

  CheckBox(Widget* parent, const std::string& caption = "Untitled", std::function<void(bool)> checkHandler = {});

  /// Children first; a left press pushes the box, the release over it toggles checked and reports
  /// it. True for every left event of an enabled box.
  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override;
  /// A fixed size with any non-zero component; else the caption with room for the square.
  Vector2i measure(NVGcontext* ctx) override;
  void draw(NVGcontext* ctx) override;
  /// The widget's fields, then "caption", "pushed" and "checked".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

  const std::string& caption() const { return m_caption; }
  void setCaption(const std::string& caption) { m_caption = caption; }
  bool pushed() const { return m_pushed; }
  void setPushed(bool pushed) { m_pushed = pushed; }
  bool checked() const { return m_checked; }
  void setChecked(bool checked) { m_checked = checked; }
  const std::function<void(bool)>& checkHandler() const { return m_checkHandler; }
  void setCheckHandler(std::function<void(bool)> handler) { m_checkHandler = std::move(handler); }

private:
  std::string m_caption;
  bool m_pushed = false;
  bool m_checked = false;
  std::function<void(bool)> m_checkHandler;
};

} // namespace gui
