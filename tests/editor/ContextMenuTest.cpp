// The context menu on an image screen, driven by pointer events through the screen.
#include "editor/ContextMenu.h"
#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Label.h"

using synui::ContextMenu;
using widgettest::Pixel;
using widgettest::Vector2i;

namespace {

// Giving "Delete" a pictogram while "Insert" has none lets the layout test check that both texts
// still start in the same column.
constexpr int32_t kCross = 0x274C;
constexpr Vector2i kCanvasPosition{10, 10};
// Relative to the canvas. With the window at (0, 0) and the canvas at (10, 10), the menu's corner
// lands at (60, 50) on the screen.
constexpr Vector2i kMenuPosition{50, 40};

/// Hands button events to its children by plain pointer, without keeping them alive meanwhile (the
/// base widget's dispatch does keep them), as a canvas's own dispatch may.
class PlainCanvas : public gui::Widget {
public:
  using gui::Widget::Widget;
  bool handleMouseButton(const Vector2i& p, int button, bool down, int modifiers) override
  {
    // The event arrives in the parent's coordinates, while children are placed relative to this
    // widget: with the canvas at (10, 10), a point (60, 50) becomes (50, 40), the menu's own
    // corner.
    const Vector2i local = p - position();
    // Returning straight from the child's handler matters: the handler may detach that child, and
    // the loop must not step on through a changed list.
    for (Widget* child : children())
      if (child->shown() && child->containsPoint(local))
        return child->handleMouseButton(local, button, down, modifiers);
    // The base dispatch gets the unshifted point, since it expects the parent's coordinates just
    // as this method does.
    return gui::Widget::handleMouseButton(p, button, down, modifiers);
  }
};

/// A window filling a 400 x 300 screen with a canvas inside it, and on the canvas the wire menu:
/// "Delete" with a pictogram, then the submenu "Insert" holding "sum" and "gain". Every action
/// writes its name and what it saw of the menus into the list of runs.
class ContextMenus : public widgettest::ImageScreenTest {
protected:
  // Set in the constructor so that the size is already in place when the base SetUp() runs.
  ContextMenus() { imageSize = {400, 300}; }

  void SetUp() override
  {
    ImageScreenTest::SetUp();
    window = new widgettest::TestWindow(screen, "W", &journal, {0, 0}, imageSize);
    window->setFixedSize(imageSize);
    canvas = new gui::Widget(window);
    canvas->setPosition(kCanvasPosition);
    canvas->setFixedSize({380, 280});
  }

  // Builds a fresh menu on each call and overwrites both pointers, so a test may call it again
  // once the previous menu has closed. The items are added before activate(), which shows the menu
  // at its place.
  void buildMenu()
  {
    menu = new ContextMenu(canvas, true);
    menu->addMenuItem(
        "Delete", [this] { ran.push_back(std::string("Delete") + (attached() ? " open" : " closed")); }, kCross);
    insert = menu->addSubMenu("Insert");
    // Each action captures the name as a pointer to a string literal, which outlives the loop and
    // the menu.
    for (const char* name : {"sum", "gain"})
      insert->addMenuItem(name, [this, name] {
        // Reading the submenu here relies on the parent still holding it while the action runs.
        // The "Delete" action has no such guarantee, so it asks only whether the canvas still has
        // the menu.
        ran.push_back(std::string(name) + (insert->shown() ? " sub open" : " sub closed") +
                      (attached() ? " menu open" : " menu closed"));
      });
    menu->activate(kMenuPosition);
  }

  // Asks the canvas instead of the menu, because a disposable menu may already be destroyed once
  // it has closed.
  bool attached() const { return canvas->indexOfChild(menu) >= 0; }

  /// The middle of an item's row, in screen coordinates.
  static Vector2i rowMiddle(ContextMenu* m, const std::string& text)
  {
    // The label's position is relative to its container, hence the container's screen position is
    // added. Horizontally the point is the middle of the text, not of the whole row. The menu must
    // have been laid out and must contain the item.
    const gui::Label* label = m->itemLabel(text);
    return label->parent()->screenPosition() + label->position() + Vector2i(label->width() / 2, label->height() / 2);
  }

  void moveOnto(ContextMenu* m, const std::string& text)
  {
    const Vector2i p = rowMiddle(m, text);
    moveTo(p.x, p.y);
  }

  // Expected widths come from the same drawing context as the screen, so the layout checks hold
  // for whatever font is loaded.
  gui::Vector2i measured(gui::Widget* w) { return w->measure(screen->drawingContext()); }

  widgettest::TestWindow* window = nullptr;
  gui::Widget* canvas = nullptr;
  // Both menus are plain pointers that keep nothing alive: after a disposable menu has closed they
  // must not be followed until buildMenu() sets them again.
  ContextMenu* menu = nullptr;
  ContextMenu* insert = nullptr;
  std::vector<std::string> ran;
};

} // namespace

TEST_F(ContextMenus, ItemsStandInRowsOfThreeColumnsSizedToTheirContent)
{
  buildMenu();
  ASSERT_TRUE(menu->shown());
  EXPECT_TRUE(menu->active());
  EXPECT_TRUE(menu->focused());
  EXPECT_EQ(menu->position(), kMenuPosition);
  EXPECT_FALSE(insert->shown());
  EXPECT_TRUE(menu->isSubMenu("Insert"));
  EXPECT_FALSE(menu->isSubMenu("Delete"));

  gui::Label* del = menu->itemLabel("Delete");
  gui::Label* ins = menu->itemLabel("Insert");
  gui::Widget* container = del->parent();
  // The container's children: each text label, then the pictogram or the arrow of its row.
  ASSERT_EQ(container->childCount(), 4);
  gui::Widget* cross = container->childAt(1);
  gui::Widget* arrow = container->childAt(3);
  // The text column is as wide as the widest label, and both labels get that full width.
  const int textWidth = std::max(measured(del).x, measured(ins).x);
  const int rowHeight = ContextMenu::kDefaultTextSize;

  EXPECT_EQ(cross->position(), Vector2i(2, 2)) << "pictogram column first, inside the margin";
  EXPECT_EQ(cross->width(), measured(cross).x);
  EXPECT_EQ(del->position(), Vector2i(2 + cross->width(), 2));
  EXPECT_EQ(ins->position(), Vector2i(del->position().x, 2 + rowHeight)) << "rows in the order of adding";
  EXPECT_EQ(del->width(), textWidth);
  EXPECT_EQ(ins->width(), textWidth);
  EXPECT_EQ(arrow->position(), Vector2i(del->position().x + textWidth, 2 + rowHeight));
  EXPECT_EQ(arrow->width(), measured(arrow).x);
  for (gui::Widget* w : {static_cast<gui::Widget*>(del), static_cast<gui::Widget*>(ins), cross, arrow})
    EXPECT_EQ(w->height(), rowHeight);
  // The 2 at each end is the margin. Across come the pictogram, text and arrow columns, down come
  // two rows; the container and the menu both have exactly this size.
  const Vector2i size{2 + cross->width() + textWidth + arrow->width() + 2, 2 + 2 * rowHeight + 2};
  EXPECT_EQ(container->size(), size);
  EXPECT_EQ(menu->size(), size);

  // The submenu has no pictograms: its texts start at the margin.
  EXPECT_EQ(insert->itemLabel("sum")->position(), Vector2i(2, 2));
  EXPECT_EQ(insert->itemLabel("gain")->position(), Vector2i(2, 2 + rowHeight));

  // A row spans the whole width of the container, and only its own height.
  EXPECT_TRUE(menu->rowUnderPoint("Delete", {0, 2}));
  // Bounds are half open: the last pixel column and the last pixel line still belong to the row,
  // while x = size.x and y = 2 + rowHeight do not. The latter already belongs to "Insert".
  EXPECT_TRUE(menu->rowUnderPoint("Delete", {size.x - 1, 2 + rowHeight - 1}));
  EXPECT_FALSE(menu->rowUnderPoint("Delete", {size.x, 10}));
  EXPECT_FALSE(menu->rowUnderPoint("Delete", {10, 2 + rowHeight}));
  EXPECT_TRUE(menu->rowUnderPoint("Insert", {10, 2 + rowHeight}));
  EXPECT_FALSE(menu->rowUnderPoint("Paste", {10, 10}));
}

TEST_F(ContextMenus, AReleaseOnAPlainItemClosesTheMenuAndThenRunsItsAction)
{
  buildMenu();
  moveOnto(menu, "Delete");
  EXPECT_TRUE(press());
  EXPECT_TRUE(ran.empty()) << "a press does nothing";
  EXPECT_TRUE(menu->shown());

  EXPECT_TRUE(release());
  // "closed" proves the order: the menu had left the canvas before the action looked.
  EXPECT_EQ(ran, (std::vector<std::string>{"Delete closed"}));
  EXPECT_EQ(canvas->childCount(), 0) << "a disposable menu leaves the canvas";
  ASSERT_FALSE(screen->focusPath().empty());
  EXPECT_EQ(screen->focusPath().front(), canvas) << "the focus goes back to the canvas";
  EXPECT_TRUE(canvas->focused());
}

TEST_F(ContextMenus, HoveringASubmenuItemOpensItsMenuBesideTheRow)
{
  buildMenu();
  moveOnto(menu, "Insert");
  ASSERT_EQ(menu->openSubMenu(), insert);
  EXPECT_TRUE(insert->shown());
  EXPECT_TRUE(insert->active());
  EXPECT_TRUE(insert->focused());
  EXPECT_TRUE(menu->focused()) << "the parent stays in the focus path";
  const gui::Widget* container = menu->itemLabel("Insert")->parent();
  // The submenu overlaps the container by one pixel, and starts one pixel below the top of its
  // row.
  EXPECT_EQ(insert->position(), Vector2i(container->width() - 1, menu->itemLabel("Insert")->position().y + 1));
  // Growing the parent matters for dispatch: a canvas that picks its child by rectangle would
  // otherwise never pass on events over the submenu.
  EXPECT_GE(menu->width(), insert->position().x + insert->width()) << "the menu covers its open submenu";
  EXPECT_GE(menu->height(), insert->position().y + insert->height());

  moveOnto(menu, "Delete");
  EXPECT_EQ(menu->openSubMenu(), nullptr);
  EXPECT_FALSE(insert->shown());

  moveOnto(menu, "Insert");
  ASSERT_TRUE(insert->shown());
  moveOnto(insert, "gain");
  EXPECT_EQ(menu->openSubMenu(), insert) << "the submenu's rows reach it through the menu";
  press();
  release();
  EXPECT_EQ(ran, (std::vector<std::string>{"gain sub closed menu open"}))
      << "the item runs after its own menu closed, before the parent closes";
  EXPECT_EQ(canvas->childCount(), 0) << "then the parent menu closes too";
}

TEST_F(ContextMenus, ASubmenuActionThatRemovesTheMenuLeavesNothingBehind)
{
  // The menu's only reference is the canvas's, and the canvas does not hold it during the event.
  auto* plain = new PlainCanvas(window);
  plain->setPosition(kCanvasPosition);
  plain->setFixedSize({380, 280});
  auto* wireMenu = new ContextMenu(plain, true);
  wireMenu->addSubMenu("Insert")->addMenuItem("sum", [&] {
    ran.push_back("sum");
    // This drops the last reference while the menu is still handling the release, so its handler
    // must keep the menu alive until it returns.
    plain->detachChild(wireMenu);
  });
  wireMenu->activate(kMenuPosition);
  moveOnto(wireMenu, "Insert");
  moveOnto(wireMenu->openSubMenu(), "sum");
  // A release without a press is enough, because the release is what runs an item.
  release();
  EXPECT_EQ(ran, (std::vector<std::string>{"sum"}));
  EXPECT_EQ(plain->childCount(), 0);
}

TEST_F(ContextMenus, AReleaseOnASubmenuRowRunsNothingAndKeepsTheMenuOpen)
{
  buildMenu();
  moveOnto(menu, "Insert");
  press();
  release();
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(attached());
  EXPECT_TRUE(menu->shown());
  EXPECT_TRUE(menu->active());
  EXPECT_TRUE(insert->shown());
}

TEST_F(ContextMenus, ALeftPressOutsideClosesTheMenuWithoutRunningAnything)
{
  // The second round needs a new menu, since closing the first removed it from the canvas.
  for (bool submenuOpen : {false, true}) {
    ran.clear();
    buildMenu();
    if (submenuOpen)
      moveOnto(menu, "Insert");
    ASSERT_EQ(menu->openSubMenu() != nullptr, submenuOpen);
    // Still on the canvas, which spans (10, 10) to (390, 290), but beyond the menu and its open
    // submenu.
    moveTo(300, 250);
    press();
    // Checked before the release, so the press alone must have closed the menu.
    EXPECT_FALSE(attached()) << "open submenu " << submenuOpen;
    release();
    EXPECT_TRUE(ran.empty()) << "open submenu " << submenuOpen;
    EXPECT_EQ(canvas->childCount(), 0);
  }
}

TEST_F(ContextMenus, DrawsItsBackgroundMarginAndTheHoveredRows)
{
  // Opaque colours to sample, and invisible text so that no glyph lands on a sampled pixel.
  gui::Theme* theme = screen->theme();
  const std::vector<std::pair<const char*, gui::Color>> colours{
      {ContextMenu::kBgColor, {0.2f, 0.4f, 0.6f, 1.0f}},
      {ContextMenu::kMarginColor, {0.8f, 0.2f, 0.2f, 1.0f}},
      {ContextMenu::kHoverColor, {0.2f, 0.8f, 0.2f, 1.0f}},
      {gui::Label::kTextColor, {}},
      {ContextMenu::kShadow, {}},
  };
  for (const auto& [key, colour] : colours)
    theme->entryAt(key) = gui::colorToJson(colour);
  screen->setBackground(gui::Color());
  // The theme colours scaled to bytes: 0.2, 0.4, 0.6 and 0.8 times 255 give 51, 102, 153 and 204.
  // The comparison allows a difference of one for rounding.
  const Pixel bg{51, 102, 153, 255}, margin{204, 51, 51, 255}, hover{51, 204, 51, 255};
  const auto near = [](Pixel a, Pixel b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 && std::abs(a.a - b.a) <= 1;
  };

  buildMenu();
  moveOnto(menu, "Delete");
  screen->renderFrame();
  const Vector2i origin = menu->screenPosition();
  const int textX = menu->itemLabel("Delete")->position().x + 2;
  // The last column before the 2 pixel right margin. It is taken while the submenu is closed,
  // because opening that widens the menu.
  const int right = menu->width() - 3;
  const int deleteY = rowMiddle(menu, "Delete").y, insertY = rowMiddle(menu, "Insert").y;
  EXPECT_PRED2(near, pixel(origin.x + 1, insertY), margin);
  EXPECT_PRED2(near, pixel(origin.x + textX, insertY), bg);
  EXPECT_PRED2(near, pixel(origin.x + right, insertY), bg);
  EXPECT_PRED2(near, pixel(origin.x + 1, deleteY), hover) << "the hovered row across the whole width";
  EXPECT_PRED2(near, pixel(origin.x + textX, deleteY), hover);
  EXPECT_PRED2(near, pixel(origin.x + right, deleteY), hover);

  // In the open submenu: its hovered row, and the row that opened it, stay lit.
  moveOnto(menu, "Insert");
  moveOnto(insert, "sum");
  screen->renderFrame();
  EXPECT_PRED2(near, pixel(origin.x + textX, insertY), hover);
  EXPECT_PRED2(near, pixel(origin.x + textX, deleteY), bg);
  const Vector2i sum = rowMiddle(insert, "sum"), gain = rowMiddle(insert, "gain");
  EXPECT_PRED2(near, pixel(sum.x, sum.y), hover);
  EXPECT_PRED2(near, pixel(gain.x, gain.y), bg);
}

TEST_F(ContextMenus, CastsAShadowBeyondItsRectangle)
{
  screen->setBackground(gui::Color());
  buildMenu();
  screen->renderFrame();
  const Vector2i origin = menu->screenPosition();
  const int y = origin.y + menu->height() / 2;
  // The menu covers origin.x to edge - 1, so edge is the first pixel outside on the right, whereas
  // on the left it is origin.x - 1.
  const int edge = origin.x + menu->width();
  EXPECT_GT(pixel(edge, y).a, 0) << "just outside the right edge";
  // The shadow fades outwards, so three pixels further on it must be weaker.
  EXPECT_GT(pixel(edge, y).a, pixel(edge + 3, y).a);
  EXPECT_EQ(pixel(edge + 6, y).a, 0) << "the shadow is 5 pixels wide";
  EXPECT_EQ(pixel(origin.x - 6, y).a, 0);
  EXPECT_GT(pixel(origin.x - 1, y).a, 0);
}
