/*
 * Builds a menu as a grid of labels and turns pointer and focus events into running actions,
 * opening submenus and closing. Rows are looked up by text: the same key leads to a row's label
 * and to its action or child menu. A submenu is a child widget of its menu, and a menu has at most
 * one recorded as open, to which it passes a release that none of its own plain rows took. Since
 * dispose may release the menu, its callers use no members afterwards.
 */
#include "editor/ContextMenu.h"

#include <algorithm>

#include "editor/Shadows.h"
#include "toolkit/FileChooser.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"
#include "toolkit/Screen.h"
#include "vg/VG.h"

namespace synui {

namespace {

constexpr int32_t kItemMargin = 2;
constexpr int kIconColumn = 0;
constexpr int kTextColumn = 1;
constexpr int kArrowColumn = 2;
constexpr float kShadowSize = 5.0f;
constexpr float kShadowFeather = 1.0f;

const gui::Color kDefaultBgColor{0.3f, 0.3f, 0.3f, 0.9f};
const gui::Color kDefaultMarginColor{0.2f, 0.2f, 0.2f, 0.9f};
const gui::Color kDefaultHoverColor{0.15f, 0.15f, 0.15f, 1.0f};

void fillRect(NVGcontext* ctx, float x, float y, float w, float h, const gui::Color& color)
{
  nvgBeginPath(ctx);
  nvgRect(ctx, x, y, w, h);
  nvgFillColor(ctx, toNvgColor(color));
  nvgFill(ctx);
}

void strokeRect(NVGcontext* ctx, float x, float y, float w, float h, const gui::Color& color)
{
  nvgBeginPath(ctx);
  nvgRect(ctx, x, y, w, h);
  nvgStrokeColor(ctx, toNvgColor(color));
  nvgStroke(ctx);
}

} // namespace

ContextMenu::ContextMenu(gui::Widget* parent, bool disposable)
    : gui::Widget(parent), m_itemContainer(new gui::Widget(this)),
      m_itemLayout(new gui::AdvancedGridLayout({0, 0, 0}, {}, kItemMargin)), m_disposable(disposable)
{
  m_itemContainer->setLayout(m_itemLayout);
  setVisible(false);
}

// Fills a column of the newest row, so addRowTrack has to run before it.
gui::Label* ContextMenu::addCell(const std::string& caption, const char* font, int column)
{
  auto* label = new gui::Label(m_itemContainer, caption, font);
  label->setShadow(true);
  label->setFontSize(theme() ? theme()->intAt(kTextSize, kDefaultTextSize) : kDefaultTextSize);
  m_itemLayout->placeWidget(label, {column, m_itemLayout->rowCount() - 1});
  return label;
}

void ContextMenu::addMenuItem(const std::string& text, std::function<void()> action, int32_t icon)
{
  // The text is the key: adding it again makes another row, but the maps then lead only to the
  // newer label and action.
  m_actions[text] = std::move(action);
  m_itemLayout->addRowTrack(0);
  m_itemLabels[text] = addCell(text, gui::Theme::kFontSans, kTextColumn);
  if (icon > 0)
    addCell(gui::encodeUtf8(icon).data(), gui::Theme::kFontIcons, kIconColumn);
}

ContextMenu* ContextMenu::addSubMenu(const std::string& text)
{
  // Not disposable, so it stays a child of this menu after closing and can be opened again.
  auto* sub = new ContextMenu(this, false);
  m_subMenus[text] = sub;
  m_itemLayout->addRowTrack(0);
  m_itemLabels[text] = addCell(text, gui::Theme::kFontSans, kTextColumn);
  addCell(gui::encodeUtf8(kSubMenuArrow).data(), gui::Theme::kFontIcons, kArrowColumn);
  return sub;
}

void ContextMenu::layoutScreen()
{
  // The result is used unchecked, so the menu has to be in a screen's tree whenever it opens or
  // closes.
  gui::Screen* screen = findScreen();
  screen->layoutChildren(screen->drawingContext());
}

void ContextMenu::activate(const gui::Vector2i& p)
{
  m_active = true;
  setVisible(true);
  setPosition(p);
  takeFocus();
  layoutScreen();
}

void ContextMenu::dispose()
{
  // Cleared first, because giving the focus away may call handleFocus(false), which would enter
  // dispose again while the flag is set.
  m_active = false;
  setVisible(false);
  // The focus goes back to the parent with the events that tell it so, rather than being dropped
  // silently when the menu leaves the tree.
  passFocusToParent();
  layoutScreen();
  // Comes last: the layout above still needs the tree to find the screen.
  if (m_disposable && parent())
    parent()->detachChild(this);
}

bool ContextMenu::rowUnderPoint(const std::string& text, const gui::Vector2i& p) const
{
  const gui::Label* label = itemLabel(text);
  if (!label)
    return false;
  const gui::Vector2i& c = m_itemContainer->position();
  const int32_t top = c.y + label->position().y;
  // The lower and right edges are excluded, so touching rows do not both match. With the container
  // at (0, 0), a label at y 24 of height 20 covers 24 to 43.
  return p.y >= top && p.y < top + label->height() && p.x >= c.x && p.x < c.x + m_itemContainer->width();
}

bool ContextMenu::isSubMenu(const std::string& text) const { return m_subMenus.count(text) != 0; }

gui::Label* ContextMenu::itemLabel(const std::string& text) const
{
  const auto it = m_itemLabels.find(text);
  return it == m_itemLabels.end() ? nullptr : it->second;
}

bool ContextMenu::handleMouseButton(const gui::Vector2i& p, int button, bool down, int modifiers)
{
  if (down)
    return true;
  const gui::Vector2i q = p - position();
  for (const auto& [text, label] : m_itemLabels) {
    // A submenu's text has no entry in m_actions, so skipping it also keeps at() below from
    // throwing.
    if (isSubMenu(text) || !rowUnderPoint(text, q))
      continue;
    // Closing may release the menu: the action is copied first, and nothing of the menu is used after.
    const std::function<void()> action = m_actions.at(text);
    dispose();
    // Calling an empty std::function would throw; such an item only closes the menu.
    if (action)
      action();
    return true;
  }
  if (ContextMenu* sub = m_openSubMenu) {
    // The submenu's action may change the tree, this menu's place in it included: the menu, and
    // with it the submenu, stays alive until it has looked at the submenu.
    const gui::ObjectRef<gui::Widget> self(this);
    // q is in this menu's coordinates, as the submenu expects, since it subtracts its own
    // position.
    sub->handleMouseButton(q, button, false, modifiers);
    // An inactive submenu makes this menu close too, and the same test in a menu above carries the
    // closing upwards. A release that hits no item leaves them open.
    if (!sub->active())
      dispose();
  }
  return true;
}

void ContextMenu::closeOpenSubMenu()
{
  if (m_openSubMenu)
    m_openSubMenu->setVisible(false);
  m_openSubMenu = nullptr;
}

void ContextMenu::openSubMenuAt(ContextMenu* sub, const gui::Label* row)
{
  const gui::Vector2i& c = m_itemContainer->position();
  // Recorded before the layout, since measure widens the menu only for the submenu held here.
  m_openSubMenu = sub;
  // One pixel of overlap leaves no gap for the pointer to cross: a container 120 wide at x 0 puts
  // the submenu at x 119.
  sub->setPosition({c.x + m_itemContainer->width() - 1, c.y + row->position().y + 1});
  sub->m_active = true;
  sub->setVisible(true);
  sub->takeFocus();
  layoutScreen();
}

bool ContextMenu::handleMouseMove(const gui::Vector2i& p, const gui::Vector2i& rel, int buttons, int modifiers)
{
  const gui::Vector2i q = p - position();
  for (const auto& [text, label] : m_itemLabels) {
    if (!rowUnderPoint(text, q))
      continue;
    const auto sub = m_subMenus.find(text);
    ContextMenu* rowMenu = sub == m_subMenus.end() ? nullptr : sub->second;
    // A plain row has a null rowMenu and so closes whatever submenu is open. Points to the right
    // of the container match no row, so moving about in the submenu keeps it open.
    if (m_openSubMenu && m_openSubMenu != rowMenu)
      closeOpenSubMenu();
    if (rowMenu) {
      // Motion along the row of the open submenu leaves it as it is.
      if (rowMenu != m_openSubMenu)
        openSubMenuAt(rowMenu, label);
      break;
    }
  }
  gui::Widget::handleMouseMove(p, rel, buttons, modifiers);
  return true;
}

bool ContextMenu::handleMouseEnter(const gui::Vector2i& p, bool entered)
{
  gui::Widget::handleMouseEnter(p, entered);
  // Moving into the open submenu does not count as leaving, because measure keeps it inside this
  // menu's rectangle.
  if (!entered)
    closeOpenSubMenu();
  return true;
}

bool ContextMenu::handleFocus(bool focused)
{
  // The base handler goes first, as dispose may release this menu.
  gui::Widget::handleFocus(focused);
  if (!focused && m_active)
    dispose();
  return true;
}

gui::Vector2i ContextMenu::measure(NVGcontext* ctx)
{
  gui::Vector2i size = m_itemContainer->measure(ctx) + m_itemContainer->position();
  if (m_openSubMenu) {
    // The open submenu lies inside the menu's rectangle, so that it gets the menu's pointer events.
    const gui::Vector2i reach = m_openSubMenu->position() + m_openSubMenu->size();
    // A container of 120 by 80 at (0, 0) with a submenu of 100 by 90 at (119, 25) gives (219,
    // 115).
    size = {std::max(size.x, reach.x), std::max(size.y, reach.y)};
  }
  return size;
}

void ContextMenu::draw(NVGcontext* ctx)
{
  const gui::Vector2i& c = m_itemContainer->position();
  // Taken from the container, because the widget's own size also covers an open submenu, where no
  // background belongs.
  const auto w = static_cast<float>(m_itemContainer->width() + c.x);
  const auto h = static_cast<float>(m_itemContainer->height() + c.y);
  const gui::Theme* t = theme();
  const auto color = [t](const char* key, const gui::Color& fallback) {
    return t ? t->colorAt(key, fallback) : fallback;
  };

  nvgSave(ctx);
  // A menu is not clipped by the widget it pops up from.
  nvgResetScissor(ctx);
  nvgTranslate(ctx, static_cast<float>(position().x), static_cast<float>(position().y));
  drawBoxShadow(ctx, w, h, 0, kShadowSize, kShadowFeather, color(kShadow, {}), color(kTransparent, {}));
  fillRect(ctx, 0, 0, w, h, color(kBgColor, kDefaultBgColor));
  if (!m_itemLabels.empty()) {
    // Every text label starts at the text column, so any of them marks the pictogram column's edge.
    const auto x = static_cast<float>(c.x + m_itemLabels.begin()->second->position().x);
    fillRect(ctx, 0, 0, x - 1, h, color(kMarginColor, kDefaultMarginColor));
  }
  nvgStrokeWidth(ctx, 1);
  strokeRect(ctx, 0.5f, 1.5f, w - 1, h - 2, color(kBorderLight, {}));
  strokeRect(ctx, 0.5f, 0.5f, w - 1, h - 0.5f, color(kBorderDark, {}));

  const gui::Vector2i pointer = findScreen()->mousePosition() - screenPosition();
  for (const auto& [text, label] : m_itemLabels) {
    const auto sub = m_subMenus.find(text);
    // Keeps the row lit while the pointer is in its submenu and over no row here.
    const bool opened = m_openSubMenu && sub != m_subMenus.end() && sub->second == m_openSubMenu;
    if (opened || rowUnderPoint(text, pointer))
      fillRect(ctx, 1, static_cast<float>(c.y + label->position().y + 1), w - 2,
               static_cast<float>(label->height() - 2), color(kHoverColor, kDefaultHoverColor));
  }
  nvgRestore(ctx);
  // Comes after the background and the hover bar, which would otherwise paint over the labels.
  gui::Widget::draw(ctx);
}

} // namespace synui
