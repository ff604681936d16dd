#pragma once
// The editor's pop-up menu: rows of text items with optional pictograms, some opening a submenu.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "toolkit/Widget.h"

namespace gui {
class AdvancedGridLayout;
class Label;
} // namespace gui

namespace synui {

/// A column of items in three columns (pictogram, text, submenu arrow) that acts on the release of
/// a mouse button and consumes presses. A plain item runs its action after its menu has closed; a
/// submenu item opens its child menu beside the row when the pointer moves over it. A menu closes
/// when one of its items (or one of an open submenu's) runs and when it loses the focus; a
/// disposable menu then also removes itself from its parent, which releases it.
class ContextMenu : public gui::Widget {
public:
  static constexpr const char* kTextSize = "/ContextMenu/text-size";
  static constexpr const char* kBgColor = "/ContextMenu/bg-color";
  static constexpr const char* kMarginColor = "/ContextMenu/margin-color";
  static constexpr const char* kHoverColor = "/ContextMenu/hover-color";
  static constexpr const char* kShadow = "/shadow";
  static constexpr const char* kTransparent = "/transparent";
  static constexpr const char* kBorderLight = "/border/light";
  static constexpr const char* kBorderDark = "/border/dark";
  static constexpr int32_t kDefaultTextSize = 20;
  /// The "icons" font's pictogram of a row that opens a submenu.
  static constexpr int32_t kSubMenuArrow = 0xE766;

  /// Hidden until activated, with an empty item container at (0, 0).
  ContextMenu(gui::Widget* parent, bool disposable);

  /// A plain item; an icon above 0 is a code point of the "icons" font shown before the text.
  void addMenuItem(const std::string& text, std::function<void()> action, int32_t icon = 0);
  /// A submenu item; items are added to the returned child menu.
  ContextMenu* addSubMenu(const std::string& text);
  /// Shows the menu with its top-left corner at p (the parent's coordinates) and focuses it.
  void activate(const gui::Vector2i& p);
  /// Hides the menu; a disposable one also leaves its parent.
  void dispose();
  /// Whether p (menu coordinates) lies on the row of the item with that text; a row spans the
  /// whole width of the item container.
  bool rowUnderPoint(const std::string& text, const gui::Vector2i& p) const;
  bool isSubMenu(const std::string& text) const;

  bool handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers) override;
  bool handleMouseMove(const gui::Vector2i& p, const gui::Vector2i& rel, int buttons, int modifiers) override;
  bool handleMouseEnter(const gui::Vector2i& p, bool entered) override;
  bool handleFocus(bool focused) override;
  /// The item container, widened to cover an open submenu.
  gui::Vector2i measure(NVGcontext* ctx) override;
  void draw(NVGcontext* ctx) override;

  bool active() const { return m_active; }
  bool disposable() const { return m_disposable; }
  ContextMenu* openSubMenu() const { return m_openSubMenu; }
  /// The text label of an item, null when no item has that text.
  gui::Label* itemLabel(const std::string& text) const;

private:
  /// A label in the item container's last row, in the given column.
  gui::Label* addCell(const std::string& caption, const char* font, int column);
  void closeOpenSubMenu();
  void openSubMenuAt(ContextMenu* sub, const gui::Label* row);
  void layoutScreen();

  gui::Widget* m_itemContainer;
  gui::AdvancedGridLayout* m_itemLayout;
  std::unordered_map<std::string, std::function<void()>> m_actions;
  std::unordered_map<std::string, ContextMenu*> m_subMenus;
  std::unordered_map<std::string, gui::Label*> m_itemLabels;
  ContextMenu* m_openSubMenu = nullptr;
  bool m_disposable;
  bool m_active = false;
};

} // namespace synui
