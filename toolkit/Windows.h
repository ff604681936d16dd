#pragma once
// Top-level surfaces: movable titled windows, popups beside their window, modal message dialogs.
#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/Widget.h"

namespace gui {

class Button;
class Label;

/// The integer at a theme pointer that drawing and layout cannot do without: a missing path (or no
/// theme) raises the JSON library's type error for null, as a value of the wrong type does. Reads
/// without writing anything into the document.
int32_t requiredThemeInt(const Theme* theme, const char* pointer);

/// A movable panel with an optional title bar, a drop shadow and an optional row of header buttons.
/// A left press in the header strip starts moving it; every pointer event that reaches a window
/// stops there, so nothing below it sees the event.
class Window : public Widget {
public:
  static constexpr const char* kHeaderHeight = "/window/header/height";
  static constexpr const char* kShadowSize = "/window/shadow-size";
  static constexpr const char* kCornerRadius = "/window/corner-radius";
  static constexpr const char* kFocusedFill = "/window/focused/fill";
  static constexpr const char* kUnfocusedFill = "/window/unfocused/fill";
  static constexpr const char* kFocusedTitle = "/window/focused/title";
  static constexpr const char* kUnfocusedTitle = "/window/unfocused/title";
  static constexpr const char* kHeaderGradTop = "/window/header/grad-top";
  static constexpr const char* kHeaderGradBot = "/window/header/grad-bot";
  static constexpr const char* kHeaderSepTop = "/window/header/sep-top";
  static constexpr const char* kHeaderSepBot = "/window/header/sep-bot";
  static constexpr const char* kShadow = "/shadow";
  static constexpr const char* kTransparent = "/transparent";
  static constexpr float kTitleFontSize = 18.0f;

  Window(Widget* parent, const std::string& title);

  /// Children first; then any other button than the left one is consumed, and a left press within
  /// the header height of the top starts moving the window, a left release stops it. Always true.
  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override;
  bool handleMouseMove(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override;
  /// Moves the window while it is being moved with the left button, keeping a header-high strip of
  /// it inside the parent and its top below the parent's top.
  bool handleMouseDrag(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override;
  bool handleScroll(const Vector2i& p, const Vector2f& offset) override;
  /// The layout's size (header buttons left out), widened and heightened to fit the title.
  Vector2i measure(NVGcontext* ctx) override;
  /// The base layout with the header buttons left out; they then go in a row at the top right.
  void layoutChildren(NVGcontext* ctx) override;
  /// Body, drop shadow, header with the title (when there is one), then the children.
  void draw(NVGcontext* ctx) override;
  /// The widget's fields, then "title" and "modal".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;
  /// Follows whatever the window is placed beside; nothing for a plain window.
  virtual void updatePlacement();

  /// The panel for header buttons, created on first use as a child with a horizontal box layout.
  Widget* headerButtons();
  /// Centres the window on its screen (measuring and laying it out first when it has no size).
  void center();
  /// Removes the window from its screen, purging it from the focus, hover and drag state.
  void dispose();

  const std::string& title() const { return m_title; }
  void setTitle(const std::string& title) { m_title = title; }
  bool modal() const { return m_modal; }
  void setModal(bool modal) { m_modal = modal; }
  bool dragging() const { return m_dragging; }
  bool noRaiseOnFocus() const { return m_noRaiseOnFocus; }
  void setNoRaiseOnFocus(bool value) { m_noRaiseOnFocus = value; }

protected:
  /// The drop shadow around the rectangle (x, y, w, h) with corner radius cr, ds wide, drawn
  /// outside any scissor.
  void drawDropShadow(NVGcontext* ctx, int ds, int cr) const;

private:
  std::string m_title;
  Widget* m_headerButtons = nullptr;
  bool m_modal = false;
  bool m_dragging = false;
  bool m_noRaiseOnFocus = false;
};

/// A window that floats beside its parent window, its vertical middle at an anchor point of that
/// window, with an arrow pointing at the button that opens it. It may hide itself when neither it
/// nor its parent window holds the focus.
///
/// The popup keeps its parent window and its owner alive for as long as it lives, so that neither
/// pointer can outlast what it points at; once either has left the tree the popup stays hidden.
class Popup : public Window {
public:
  enum Side : int32_t { Left = 0, Right = 1 };

  static constexpr const char* kFill = "/popup/fill";
  /// Half the height of the arrow's base on the popup's edge.
  static constexpr int kArrowHalfBase = 15;

  /// A popup with an empty title under the parent (the screen); the owner may be null.
  Popup(Widget* parent, Window* parentWindow, Button* owner);
  ~Popup() override;

  /// A single child without a layout fills the popup; then a popup on the left side moves its
  /// anchor left by its width.
  void layoutChildren(NVGcontext* ctx) override;
  /// Closes on focus loss when asked to, follows its parent window, then draws the shadow, the body
  /// with the arrow, and the children.
  void draw(NVGcontext* ctx) override;
  /// The window's fields, then "anchorPos", "anchorHeight" and "side".
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;
  /// Places the popup beside its parent window (which follows its own first) and inside the screen
  /// vertically; hides it while the parent window or one of its ancestors is not shown.
  void updatePlacement() override;

  Window* parentWindow() const { return m_parentWindow.get(); }
  Button* owner() const { return m_owner.get(); }
  const Vector2i& anchorPosition() const { return m_anchorPosition; }
  void setAnchorPosition(const Vector2i& p) { m_anchorPosition = p; }
  int32_t anchorHeight() const { return m_anchorHeight; }
  void setAnchorHeight(int32_t h) { m_anchorHeight = h; }
  Side side() const { return m_side; }
  void setSide(Side side) { m_side = side; }
  bool closeOnFocusLoss() const { return m_closeOnFocusLoss; }
  void setCloseOnFocusLoss(bool value) { m_closeOnFocusLoss = value; }

private:
  ObjectRef<Window> m_parentWindow;
  ObjectRef<Button> m_owner;
  Vector2i m_anchorPosition;
  int32_t m_anchorHeight = 30;
  Side m_side = Right;
  bool m_closeOnFocusLoss = false;
};

/// A modal window with an icon, a message and one or two buttons: it calls back with the chosen
/// button (0 main, 1 alternative), then removes itself from the screen.
class MessageDialog : public Window {
public:
  enum Type : int32_t { Information = 0, Question = 1, Warning = 2 };

  static constexpr uint32_t kInformationIcon = 0xE705;
  static constexpr uint32_t kQuestionIcon = 0xE704;
  static constexpr uint32_t kWarningIcon = 0x26A0;
  static constexpr uint32_t kMainButtonIcon = 0x2713;
  static constexpr uint32_t kAlternativeButtonIcon = 0x2716;
  static constexpr int kIconFontSize = 50;
  static constexpr int kMessageWidth = 200;

  /// Builds the dialog under the parent (the screen), centres it and gives it the focus.
  MessageDialog(Widget* parent, int type, const std::string& title, const std::string& message,
                const std::string& buttonText, const std::string& altButtonText, bool showAltButton);
  ~MessageDialog() override = default;

  const std::function<void(int)>& callback() const { return m_callback; }
  void setCallback(std::function<void(int)> callback) { m_callback = std::move(callback); }
  Label* messageLabel() const { return m_messageLabel; }

private:
  /// Calls back with the choice, then leaves the screen.
  void choose(int choice);

  std::function<void(int)> m_callback;
  Label* m_messageLabel = nullptr;
};

} // namespace gui
