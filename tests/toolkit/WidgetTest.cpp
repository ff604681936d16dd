/*
 * Exercises the widget tree, first on bare widgets and then on a screen that renders and
 * dispatches input. The bare tests cover child ownership, theme passing, hit tests, layout, and
 * saving and loading of state. The screen tests send presses and pointer moves to nested probes,
 * which note what reaches them in a shared journal, so comparing journals checks the order of
 * events too. Widgets are mostly held by raw pointer, because the parent's child list owns them;
 * an ObjectRef is used where one has to live without a parent.
 */
#include <stdexcept>

#include "tests/toolkit/WidgetTestUtil.h"

using namespace widgettest;
using gui::Cursor;
using gui::ObjectRef;
using gui::Theme;
using gui::Widget;

namespace {

/// Notes its destruction in a journal.
class Tracked : public Widget {
public:
  // The journal must not be null and must outlive the widget, because the destructor writes to it.
  Tracked(Widget* parent, std::string name, Journal* journal)
      : Widget(parent), m_name(std::move(name)), m_journal(journal)
  {
  }
  ~Tracked() override { m_journal->push_back("~" + m_name); }

private:
  std::string m_name;
  Journal* m_journal;
};

/// Counts the theme changes that reach it through the virtual slot.
class ThemeCounter : public Widget {
public:
  using Widget::Widget;
  void applyTheme(Theme* theme) override
  {
    ++calls;
    Widget::applyTheme(theme);
  }
  // Stays 0 through construction: a child takes its parent's theme in the Widget constructor,
  // where virtual calls do not yet reach this class.
  int calls = 0;
};

/// A layout that places every child at (1, 2) with size (3, 4) and measures (40, 50).
class StubLayout : public gui::Layout {
public:
  // Ignores the drawing context, so the layout test can pass nullptr for it.
  void arrange(NVGcontext*, Widget* widget) override
  {
    ++arranged;
    for (Widget* child : widget->children()) {
      child->setPosition({1, 2});
      child->setSize({3, 4});
    }
  }
  Vector2i measure(NVGcontext*, Widget*) override { return {40, 50}; }
  int arranged = 0;
};

} // namespace

TEST(Widget, ChildListOwnsItsChildrenAndReleasesThemInOrder)
{
  Journal journal;
  ObjectRef<Widget> root(new Widget(nullptr));
  auto* a = new Tracked(root.get(), "a", &journal);
  auto* c = new Tracked(root.get(), "c", &journal);
  auto* b = new Tracked(nullptr, "b", &journal);
  root->insertChild(1, b);
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(b->refCount(), 1);
  EXPECT_EQ(b->parent(), root.get());
  EXPECT_EQ(root->indexOfChild(a), 0);
  EXPECT_EQ(root->indexOfChild(b), 1);
  EXPECT_EQ(root->indexOfChild(c), 2);
  EXPECT_EQ(root->indexOfChild(root.get()), -1);

  ObjectRef<Widget> stranger(new Widget(nullptr));
  // With three children, index 4 is beyond the end. The refused insert must leave no trace: no
  // extra reference and no fourth child.
  EXPECT_THROW(root->insertChild(4, stranger.get()), std::out_of_range);
  EXPECT_EQ(stranger->refCount(), 1);
  EXPECT_EQ(root->childCount(), 3);

  // A child that another owner keeps outlives the list, no longer pointing at its old parent.
  ObjectRef<Widget> kept(c);
  // Drops the last reference to root, whose list then releases its children in order. c survives
  // through kept, and its parent is cleared because that widget is gone.
  root.reset();
  EXPECT_EQ(journal, (Journal{"~a", "~b"}));
  EXPECT_EQ(kept->parent(), nullptr);
  kept.reset();
  EXPECT_EQ(journal.back(), "~c");
}

TEST(Widget, ThemePassesDownAndStopsWhereItIsAlreadyHeld)
{
  ObjectRef<ThemeCounter> root(new ThemeCounter(nullptr));
  ObjectRef<Theme> theme(new Theme());
  ObjectRef<Theme> other(new Theme());
  root->applyTheme(theme.get());
  auto* child = new ThemeCounter(root.get());
  auto* grandchild = new ThemeCounter(child);
  EXPECT_EQ(grandchild->theme(), theme.get()) << "a new child takes its parent's theme";

  root->applyTheme(theme.get());
  EXPECT_EQ(child->calls, 0) << "the same theme again visits no child";

  // A subtree that already holds the new theme is not visited below its top.
  child->applyTheme(other.get());
  // By now child and grandchild have been called once each. The next call on root reaches child,
  // its second, and stops there because child already holds that theme.
  const int grandchildCalls = grandchild->calls;
  root->applyTheme(other.get());
  EXPECT_EQ(child->calls, 2);
  EXPECT_EQ(grandchild->calls, grandchildCalls);
  EXPECT_EQ(theme->refCount(), 1) << "the old theme is released by every widget";
}

TEST(Widget, EffectiveFontSizeFallsBackToTheTheme)
{
  struct Case {
    int32_t fontSize;
    bool withTheme;
    int32_t expected;
  };
  // A negative size counts as unset and gives the theme's text size, 16 by default, while 0 is a
  // size of its own. With no theme to ask, the stored -1 comes back unchanged.
  for (const Case& c :
       std::vector<Case>{{-1, true, 16}, {-5, true, 16}, {0, true, 0}, {12, true, 12}, {-1, false, -1}}) {
    ObjectRef<Widget> w(new Widget(nullptr));
    ObjectRef<Theme> theme(new Theme());
    if (c.withTheme)
      w->applyTheme(theme.get());
    w->setFontSize(c.fontSize);
    EXPECT_EQ(w->effectiveFontSize(), c.expected) << c.fontSize << " " << c.withTheme;
  }
}

TEST(Widget, ContainsPointExcludesTheRightAndBottomEdges)
{
  ObjectRef<Widget> w(new Widget(nullptr));
  w->setPosition({10, 20});
  w->setSize({5, 4});
  struct Case {
    Vector2i p;
    bool inside;
  };
  // The widget covers x 10 to 14 and y 20 to 23 in its parent's coordinates, so 10 + 5 = 15 and 20
  // + 4 = 24 are the first values outside.
  for (const Case& c : std::vector<Case>{{{10, 20}, true},
                                         {{14, 23}, true},
                                         {{15, 20}, false},
                                         {{10, 24}, false},
                                         {{9, 21}, false},
                                         {{12, 19}, false}})
    EXPECT_EQ(w->containsPoint(c.p), c.inside) << str(c.p);
  w->setSize({0, 0});
  EXPECT_FALSE(w->containsPoint({10, 20}));
}

TEST(Widget, HitTestsFindTheDeepestShownWidgetOnTop)
{
  ObjectRef<Widget> root(new Widget(nullptr));
  root->setSize({100, 100});
  auto* panel = new Probe(root.get(), "panel", nullptr, {10, 10}, {60, 60});
  auto* under = new Probe(panel, "under", nullptr, {0, 0}, {30, 30});
  auto* over = new Probe(panel, "over", nullptr, {10, 10}, {30, 30});
  // Lies over the whole panel and after under and over, so it would take their hits if invisible
  // widgets were not skipped.
  auto* hidden = new Probe(panel, "hidden", nullptr, {0, 0}, {60, 60});
  hidden->setVisible(false);
  auto* vetoed = new Probe(panel, "vetoed", nullptr, {0, 40}, {60, 20});
  vetoed->setShowPredicate([] { return false; });

  // In root coordinates, under spans 10 to 39 and over 20 to 49 on both axes. So (15, 15) is in
  // under alone and (25, 25) in both.
  EXPECT_EQ(root->widgetAt({15, 15}), under);
  EXPECT_EQ(root->widgetAt({25, 25}), over) << "the later of two overlapping children is on top";
  EXPECT_EQ(root->widgetAt({15, 55}), panel) << "a child whose predicate says no is passed over";
  EXPECT_EQ(root->widgetAt({80, 80}), root.get());
  EXPECT_EQ(root->widgetAt({100, 5}), nullptr);

  // The filter judges only where the descent ends.
  const auto onlyPanel = [&](const Widget* w) { return w == panel; };
  EXPECT_EQ(root->widgetAtMatching({25, 25}, onlyPanel), nullptr) << "no fallback to an accepted ancestor";
  // Here the descent ends at panel itself, since hidden and vetoed are skipped, and so the filter
  // accepts it.
  EXPECT_EQ(root->widgetAtMatching({15, 55}, onlyPanel), panel);
  EXPECT_EQ(root->widgetAtMatching({25, 25}, [](const Widget*) { return true; }), over);
}

TEST(Widget, LayoutChildrenSizesEveryChildOrLetsTheLayoutArrange)
{
  ObjectRef<Widget> root(new Widget(nullptr));
  auto* a = new Widget(root.get());
  auto* grandchild = new Widget(a);
  a->setLayout(new StubLayout());
  auto* b = new Widget(root.get());
  b->setSize({7, 8});
  // A zero leaves that axis free: the width is forced to 20, the height stays at the 8 set above.
  b->setFixedSize({20, 0});
  b->setPosition({5, 6});
  b->setShowPredicate([] { return false; });

  root->layoutChildren(nullptr);
  EXPECT_EQ(a->size(), Vector2i(40, 50)) << "measured by its layout";
  EXPECT_EQ(grandchild->size(), Vector2i(3, 4)) << "placed by the layout";
  EXPECT_EQ(grandchild->position(), Vector2i(1, 2));
  EXPECT_EQ(b->size(), Vector2i(20, 8)) << "a non-zero fixed component wins; a child not shown is sized too";
  EXPECT_EQ(b->position(), Vector2i(5, 6));
  // Without a layout of its own, root measures as its current size.
  EXPECT_EQ(root->measure(nullptr), root->size());
}

TEST(Widget, TreeOperationsOutsideAScreenRaiseTheInternalErrors)
{
  ObjectRef<Widget> root(new Widget(nullptr));
  auto* child = new Widget(root.get());
  EXPECT_EQ(errorText([&] { child->findScreen(); }), Widget::kNoScreenError);
  EXPECT_EQ(errorText([&] { child->findWindow(); }), Widget::kNoWindowError);
  EXPECT_EQ(errorText([&] { child->takeFocus(); }), Widget::kNoScreenError);
  // The detach fails before the list changes, so the child is still there and still owned.
  EXPECT_EQ(errorText([&] { root->detachChild(child); }), Widget::kNoScreenError);
  EXPECT_EQ(root->childCount(), 1);
  EXPECT_EQ(errorText([&] { child->passFocusToParent(); }), "") << "an unfocused widget has nothing to pass";
  EXPECT_STREQ(Widget::kNoScreenError, "Widget:internal error (could not find parent screen)");
  EXPECT_STREQ(Widget::kNoWindowError, "Widget:internal error (could not find parent window)");
}

TEST(Widget, StateRoundTripsThroughTheNamedFields)
{
  ObjectRef<Widget> a(new Widget(nullptr));
  a->setPosition({1, 2});
  a->setSize({3, 4});
  a->setFixedSize({5, 0});
  a->setVisible(false);
  a->setEnabled(false);
  a->setTooltip("tip");
  a->setFontSize(18);
  a->setCursor(Cursor::HResize);
  MemorySerializer s;
  a->saveState(s);
  EXPECT_EQ(s.order, (std::vector<std::string>{"position", "size", "fixedSize", "visible", "enabled", "focused",
                                               "tooltip", "fontSize", "cursor"}));

  ObjectRef<Widget> b(new Widget(nullptr));
  ASSERT_TRUE(b->loadState(s));
  EXPECT_EQ(b->position(), Vector2i(1, 2));
  EXPECT_EQ(b->fixedSize(), Vector2i(5, 0));
  EXPECT_FALSE(b->visible());
  EXPECT_EQ(b->tooltip(), "tip");
  EXPECT_EQ(b->cursor(), Cursor::HResize);

  // Reading stops at the first missing field.
  s.fields.erase("tooltip");
  ObjectRef<Widget> c(new Widget(nullptr));
  // Fields before tooltip, such as visible, are already applied when the load fails, while
  // fontSize comes later and keeps its initial -1. A failed load can thus leave a widget half
  // changed.
  EXPECT_FALSE(c->loadState(s));
  EXPECT_FALSE(c->visible());
  EXPECT_EQ(c->fontSize(), -1);

  // A cursor that names no standard cursor reads as the arrow.
  s.fields["tooltip"] = std::string();
  s.fields["cursor"] = int32_t{99};
  ASSERT_TRUE(c->loadState(s));
  EXPECT_EQ(c->cursor(), Cursor::Arrow);
}

// ---- On a screen ------------------------------------------------------------------------------

using WidgetOnScreen = ImageScreenTest;

TEST_F(WidgetOnScreen, DrawClipsEveryChildToItsRectangle)
{
  auto* panel = new Probe(screen, "panel", nullptr, {10, 10}, {100, 80});
  panel->fill = nvgRGBA(0, 255, 0, 255);
  // Makes the probe paint this many pixels beyond its rectangle, so a missing clip would show as
  // its colour outside.
  panel->overdraw = 3;
  auto* child = new Probe(panel, "child", nullptr, {5, 5}, {20, 20});
  child->fill = nvgRGBA(0, 0, 255, 255);
  child->overdraw = 10;
  auto* hidden = new Probe(panel, "hidden", nullptr, {40, 5}, {20, 20});
  hidden->fill = nvgRGBA(255, 0, 0, 255);
  hidden->setShowPredicate([] { return false; });
  auto* below = new Probe(panel, "below", nullptr, {60, 5}, {20, 20});
  below->fill = nvgRGBA(255, 255, 255, 255);
  auto* above = new Probe(panel, "above", nullptr, {65, 10}, {20, 20});
  above->fill = nvgRGBA(255, 0, 255, 255);

  screen->renderFrame();
  const Pixel background{77, 77, 82, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
      magenta{255, 0, 255, 255};
  struct Case {
    int x, y;
    Pixel expected;
    const char* what;
  };
  // Positions add up along the parents: the child starts at 10 + 5 = 15 and ends at 15 + 20 - 1 =
  // 34. Unclipped, the panel would start at 7 and the child would span 5 to 44, which the samples
  // at 8, 13 and 36 would reveal. Across, below spans 70 to 89 and above 75 to 94, so x = 72 meets
  // only the first and x = 80 both.
  for (const Case& c : std::vector<Case>{
           {5, 5, background, "outside every widget"},
           {8, 12, background, "the panel's overdraw is clipped by the screen"},
           {11, 11, green, "the panel"},
           {16, 16, blue, "the child, translated into the panel"},
           {34, 34, blue, "the child's last pixel"},
           {13, 20, green, "the child's overdraw is clipped"},
           {36, 20, green, "the child's overdraw is clipped"},
           {55, 20, green, "a child not shown is not drawn"},
           {72, 17, white, "the earlier of two overlapping children"},
           {80, 25, magenta, "the later child is drawn on top"},
       })
    EXPECT_EQ(pixel(c.x, c.y), c.expected) << c.x << ", " << c.y << ": " << c.what;
}

TEST_F(WidgetOnScreen, ButtonDispatchOffersTheTopmostChildAndFocusesWhereNoneTakesIt)
{
  auto* window = new TestWindow(screen, "window", &journal, {20, 20}, {150, 100});
  auto* a = new Probe(window, "a", &journal, {10, 10}, {50, 50});
  auto* a1 = new Probe(a, "a1", &journal, {5, 5}, {20, 20});
  auto* cover = new Probe(a, "cover", &journal, {0, 30}, {50, 20});
  cover->setShowPredicate([] { return false; });
  // Screen (40, 40) is a1's (5, 5): the points are in each receiver's parent's coordinates.
  EXPECT_TRUE(window->handleMouseButton({40, 40}, 0, true, 0));
  // The press is offered to the deepest widget first. Each one that no child relieved of it asks
  // for the focus, then gets the button: the first request focuses the whole path down to a1, and
  // each step back up blurs one level. Points lose the parents' offsets on the way down: 40 - 20 =
  // 20 for a, then 20 - 10 = 10 for a1.
  EXPECT_EQ(journal, (Journal{"window focus", "a focus", "a1 focus", "a1 button 10,10 b0 down m0", "a1 blur",
                              "a button 20,20 b0 down m0", "a blur", "window button 40,40 b0 down m0"}));
  EXPECT_EQ(names(screen->focusPath()), (std::vector<std::string>{"window"}));

  // Already focused, a widget that takes the press still asks for the focus: no focus event, but
  // its window is raised above a later one. Other buttons and releases ask nothing.
  a1->takeButtons = true;
  screen->moveFocusTo(a1);
  auto* later = new TestWindow(screen, "later", &journal, {0, 0}, {1, 1});
  journal.clear();
  window->handleMouseButton({40, 40}, 0, true, 0);
  EXPECT_EQ(journal, (Journal{"a1 button 10,10 b0 down m0"}));
  // The last child is on top. The window named later was made second and held index 1 until the
  // press raised the other one.
  EXPECT_EQ(screen->childAt(1), window);
  screen->raiseWindow(later);
  window->handleMouseButton({40, 40}, 1, true, 0);
  window->handleMouseButton({40, 40}, 0, false, 0);
  EXPECT_EQ(screen->childAt(1), later);
  a1->takeButtons = false;

  // A press under the hidden cover goes to a; a child taking the press ends the walk.
  journal.clear();
  a->takeButtons = true;
  window->handleMouseButton({35, 55}, 1, true, 0);
  // Since a takes the press, the window gets no button entry, and button 1 causes no focus or blur
  // entries.
  EXPECT_EQ(journal, (Journal{"a button 15,35 b1 down m0"}));
}

TEST_F(WidgetOnScreen, AChildThatRemovesItselfDuringItsPressStaysAliveToTheEnd)
{
  auto* window = new TestWindow(screen, "window", &journal, {0, 0}, {100, 100});
  auto* a = new Probe(window, "a", &journal, {0, 0}, {50, 50});
  a->takeButtons = true;
  a->onButton = [&] {
    // Drops the child list's reference while a is still handling its press. The one reference left
    // is the dispatch's, so a may be gone once the dispatch returns, and the checks after it do
    // not touch a.
    window->detachChild(a);
    journal.push_back("refs " + std::to_string(a->refCount()));
  };
  EXPECT_TRUE(screen->handleMouseButton({10, 10}, 0, true, 0));
  EXPECT_EQ(window->childCount(), 0);
  EXPECT_EQ(journal.back(), "refs 1") << "the dispatch's copy keeps it";
}

TEST_F(WidgetOnScreen, DetachingPurgesTheFocusHoverAndDragStateSilently)
{
  auto* window = new TestWindow(screen, "window", &journal, {0, 0}, {150, 100});
  auto* panel = new Probe(window, "panel", &journal, {10, 10}, {80, 80});
  auto* leaf = new Probe(panel, "leaf", &journal, {10, 10}, {20, 20});
  leaf->takeButtons = true;
  // In screen coordinates leaf covers 20 to 39, so it is under the pointer. The press then makes
  // it the drag target, because it takes buttons.
  moveTo(25, 25);
  press();
  screen->moveFocusTo(leaf);
  ASSERT_EQ(screen->dragTarget(), leaf);
  ASSERT_EQ(screen->focusPath().size(), 3u);
  // The focus path runs window, panel, leaf; the hover path also includes the screen, hence 3 and
  // 4.
  ASSERT_EQ(screen->hoverPath().size(), 4u);

  journal.clear();
  ObjectRef<Widget> keep(leaf);
  // The widget detached is panel, while focus, hover and drag all end at leaf, so the purge has to
  // cover the whole subtree. The extra reference keeps leaf alive for the checks below.
  window->detachChild(panel);
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // journal.
  EXPECT_TRUE(journal.empty()) << journal.front();
  EXPECT_TRUE(screen->focusPath().empty());
  EXPECT_TRUE(screen->hoverPath().empty());
  EXPECT_EQ(screen->dragTarget(), nullptr);
  EXPECT_FALSE(screen->dragging());
  EXPECT_EQ(window->childCount(), 0);

  // A widget that is not a child is neither removed nor released.
  auto* other = new Probe(window, "other", &journal, {0, 0}, {5, 5});
  window->detachChild(leaf);
  EXPECT_EQ(window->childCount(), 1);
  EXPECT_EQ(other->refCount(), 1);
  // The extra reference is the sole one left: panel's list has let go of leaf, and the detach just
  // above must not release it again.
  EXPECT_EQ(leaf->refCount(), 1);
}
