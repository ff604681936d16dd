// Box, group, grid and advanced grid layouts, and the stacked widget: measured sizes and the
// positions and sizes they give the children.
#include <stdexcept>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"

using namespace widgettest;
using gui::AdvancedGridLayout;
using gui::AxisAlignment;
using gui::BoxLayout;
using gui::GridLayout;
using gui::GroupLayout;
using gui::LayoutAxis;
using gui::ObjectRef;
using gui::StackedWidget;
using gui::Theme;
using gui::Widget;
using gui::Window;

namespace {

using Anchor = AdvancedGridLayout::CellAnchor;

// Adds a plain widget of a given size to the parent. The layouts below measure such a widget by
// that size unless a fixed size overrides it.
Widget* child(Widget* parent, Vector2i size)
{
  auto* w = new Widget(parent);
  w->setSize(size);
  return w;
}

/// A window with the default theme (header height 30) or the given header height.
ObjectRef<Window> themedWindow(const std::string& title, int headerHeight = 30)
{
  ObjectRef<Window> window(new Window(nullptr, title));
  ObjectRef<Theme> theme(new Theme());
  theme->entryAt(Window::kHeaderHeight) = headerHeight;
  // The window has no parent to take a theme from, so it gets one here. It must hold its own
  // reference, as the local one ends with this function and tests read the theme later.
  window->applyTheme(theme.get());
  return window;
}

} // namespace

TEST(BoxLayout, MeasuresShownChildrenWithMarginAndSpacing)
{
  ObjectRef<Widget> row(new Widget(nullptr));
  child(row.get(), {20, 10});
  child(row.get(), {30, 12});
  ObjectRef<BoxLayout> layout(new BoxLayout(LayoutAxis::Horizontal, AxisAlignment::Middle, 5, 4));
  // Along the row: 20 + 30, one spacing of 4 and two margins of 5 make 64. Across it: the tallest
  // child, 12, and two margins make 22.
  EXPECT_EQ(layout->measure(nullptr, row.get()), Vector2i(64, 22));
  child(row.get(), {50, 50})->setVisible(false);
  EXPECT_EQ(layout->measure(nullptr, row.get()), Vector2i(64, 22)) << "a hidden child adds neither size nor spacing";
  // The same children stacked: 30 + 10 = 40 wide, and 10 + 12 + 4 + 10 = 36 high.
  layout->setOrientation(LayoutAxis::Vertical);
  EXPECT_EQ(layout->measure(nullptr, row.get()), Vector2i(40, 36));
}

TEST(BoxLayout, AlignsAcrossTheRowAndFillsOnRequest)
{
  struct Case {
    AxisAlignment alignment;
    int y1, y2, height1;
  };
  // The row is 40 high. Middle centres each child in it: (40 - 10) / 2 = 15 and (40 - 12) / 2 =
  // 14. Fill starts at the margin and takes 40 - 2 * 5 = 30.
  for (const Case& c : std::vector<Case>{{AxisAlignment::Minimum, 5, 5, 10},
                                         {AxisAlignment::Middle, 15, 14, 10},
                                         {AxisAlignment::Maximum, 20, 18, 10},
                                         {AxisAlignment::Fill, 5, 5, 30}}) {
    ObjectRef<Widget> row(new Widget(nullptr));
    row->setSize({100, 40});
    Widget* a = child(row.get(), {20, 10});
    Widget* b = child(row.get(), {30, 12});
    ObjectRef<BoxLayout> layout(new BoxLayout(LayoutAxis::Horizontal, c.alignment, 5, 4));
    layout->arrange(nullptr, row.get());
    const int alignment = static_cast<int>(c.alignment);
    EXPECT_EQ(a->position(), Vector2i(5, c.y1)) << alignment;
    // The alignment acts only across the row, so x stays at margin 5 + width 20 + spacing 4 = 29
    // in every case.
    EXPECT_EQ(b->position(), Vector2i(29, c.y2)) << alignment;
    EXPECT_EQ(a->size(), Vector2i(20, c.height1)) << alignment;
  }
}

TEST(BoxLayout, KeepsATitledWindowsHeaderClear)
{
  struct Case {
    LayoutAxis axis;
    std::string title;
    int headerHeight;
    Vector2i first, measured;
  };
  // A vertical box adds the header less half the margin: 10 + 30 - 5 = 35 for the first child, and
  // 20 + 2 * 10 + 25 = 55 measured. A horizontal box adds the whole header: 10 + 30 = 40, and 20 +
  // 20 + 30 = 60. Without a title nothing is added, although the theme still has a header height.
  for (const Case& c : std::vector<Case>{
           {LayoutAxis::Vertical, "T", 30, {10, 35}, {40, 55}},
           {LayoutAxis::Horizontal, "T", 30, {10, 40}, {40, 60}},
           {LayoutAxis::Vertical, "", 30, {10, 10}, {40, 30}},
           // The whole header height counts, however tall.
           {LayoutAxis::Vertical, "T", 300, {10, 305}, {40, 325}},
       }) {
    ObjectRef<Window> window = themedWindow(c.title, c.headerHeight);
    window->setSize({200, 400});
    Widget* first = child(window.get(), {20, 10});
    ObjectRef<BoxLayout> layout(new BoxLayout(c.axis, AxisAlignment::Minimum, 10, 0));
    layout->arrange(nullptr, window.get());
    EXPECT_EQ(first->position(), c.first) << c.title << " " << c.headerHeight;
    EXPECT_EQ(layout->measure(nullptr, window.get()), c.measured) << c.title << " " << c.headerHeight;
  }

  // Without a number for the header height the titled window cannot be laid out.
  ObjectRef<Window> window = themedWindow("T");
  // A string in place of the number makes measuring throw, rather than fall back to some height.
  window->theme()->entryAt(Window::kHeaderHeight) = "tall";
  ObjectRef<BoxLayout> layout(new BoxLayout(LayoutAxis::Vertical, AxisAlignment::Minimum, 10, 0));
  EXPECT_THROW(layout->measure(nullptr, window.get()), nlohmann::json::type_error);
  // Now the entry is missing altogether. It must read as null and fail in the same way, without
  // being created by the lookup.
  window->theme()->entryAt("/window/header") = nlohmann::json::object();
  try {
    layout->arrange(nullptr, window.get());
    ADD_FAILURE() << "no error";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_NE(std::string(e.what()).find("type must be number, but is null"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(window->theme()->document()["window"]["header"].contains("height")) << "reading wrote nothing";
}

using GroupLayoutTest = ImageScreenTest;

// A label with a caption opens a group whose members are indented; a label with an empty caption
// ends the indent. A screen is needed because labels measure their text with a drawing context.
TEST_F(GroupLayoutTest, IndentsTheMembersOfACaptionedGroupOnly)
{
  ObjectRef<Widget> panel(new Widget(nullptr));
  panel->applyTheme(screen->theme());
  panel->setSize({200, 300});
  auto* heading = new gui::Label(panel.get(), "A");
  // Fixing only the height makes the expected positions independent of the font's metrics.
  heading->setFixedSize({0, 20});
  Widget* member = child(panel.get(), {50, 10});
  auto* untitled = new gui::Label(panel.get(), "");
  untitled->setFixedSize({0, 20});
  Widget* loose = child(panel.get(), {50, 10});
  // The arguments act as margin 10, spacing 6, group spacing 14 and indent 20. Width: 50 + 20 + 2
  // * 10 = 90. Height: 10 + 20 + 6 + 10 + 14 + 20 + 6 + 10 + 10 = 106, where the 14 stands before
  // the second label.
  ObjectRef<GroupLayout> layout(new GroupLayout(10, 6, 14, 20));
  EXPECT_EQ(layout->measure(screen->drawingContext(), panel.get()), Vector2i(90, 106))
      << "the indented member is the widest";

  layout->arrange(screen->drawingContext(), panel.get());
  struct Case {
    Widget* widget;
    Vector2i position, size;
  };
  // Children fill the 200 less both margins, 180, and the indented member loses another 20. The
  // second label sits at 36 + 10 + 14 = 60, and the widget after it at 60 + 20 + 6 = 86.
  for (const Case& c : std::vector<Case>{{heading, {10, 10}, {180, 20}},
                                         {member, {30, 36}, {160, 10}},
                                         {untitled, {10, 60}, {180, 20}},
                                         {loose, {10, 86}, {180, 10}}}) {
    EXPECT_EQ(c.widget->position(), c.position) << panel->indexOfChild(c.widget);
    EXPECT_EQ(c.widget->size(), c.size) << panel->indexOfChild(c.widget);
  }
}

TEST(GridLayout, SharesExtraRoomOutOverTheTracks)
{
  ObjectRef<Widget> column(new Widget(nullptr));
  Widget* rows[] = {child(column.get(), {20, 10}), child(column.get(), {20, 10}), child(column.get(), {20, 10})};
  // With margin 2 and spacing 1, the height is 3 * 10 + 2 * 1 + 2 * 2 = 36 and the width 20 + 4 =
  // 24.
  ObjectRef<GridLayout> layout(new GridLayout(LayoutAxis::Horizontal, 1, 2, 1));
  EXPECT_EQ(layout->measure(nullptr, column.get()), Vector2i(24, 36)) << "one column, three rows";
  // No tracks along the orientation counts as one, rather than dividing by zero.
  layout->setResolution(0);
  EXPECT_EQ(layout->measure(nullptr, column.get()), Vector2i(24, 36));
  layout->setResolution(1);

  // 43 is 7 more than measured. Each row gets 7 / 3 = 2 and the first also takes the remaining 1,
  // giving heights 13, 12, 12. The rows then start at 2, 2 + 13 + 1 = 16 and 16 + 12 + 1 = 29.
  column->setSize({24, 43});
  layout->arrange(nullptr, column.get());
  const int y[] = {2, 16, 29}, h[] = {13, 12, 12};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i]->position(), Vector2i(2, y[i])) << i;
    EXPECT_EQ(rows[i]->size(), Vector2i(20, h[i])) << i;
  }
}

TEST(GridLayout, AlignsEachTrackByItsOwnEntryOrTheDefault)
{
  ObjectRef<Widget> grid(new Widget(nullptr));
  Widget* a = child(grid.get(), {10, 10});
  Widget* b = child(grid.get(), {20, 5});
  Widget* c = child(grid.get(), {30, 8});
  ObjectRef<GridLayout> layout(new GridLayout(LayoutAxis::Horizontal, 2));
  // Axis 0 sets the alignment of the columns, one entry for each. The rows get no entries and keep
  // their default.
  layout->setTrackAlignments(0, {AxisAlignment::Middle, AxisAlignment::Maximum});
  // The first column is as wide as its widest child, 30, and the second 20; the rows are 10 and 8
  // high. There is neither margin nor spacing.
  ASSERT_EQ(layout->measure(nullptr, grid.get()), Vector2i(50, 18));
  grid->setSize({50, 18});
  layout->arrange(nullptr, grid.get());
  // Centred in the 30 px column: (30 - 10) / 2 = 10.
  EXPECT_EQ(a->position(), Vector2i(10, 0));
  EXPECT_EQ(b->position(), Vector2i(30, 0));
  EXPECT_EQ(c->position(), Vector2i(0, 10));
  EXPECT_EQ(b->size(), Vector2i(20, 10)) << "rows fill by default";
  EXPECT_EQ(c->size(), Vector2i(30, 8));
}

TEST(AdvancedGridLayout, GrowsTracksForWidgetsAndStretch)
{
  ObjectRef<Widget> form(new Widget(nullptr));
  form->setSize({100, 40});
  // The width 0 is overridden by the fixed 20, while the fixed height 0 leaves the 10 in force.
  // The first column, declared as 0 wide, therefore grows to 20.
  Widget* a = child(form.get(), {0, 10});
  a->setFixedSize({20, 0});
  Widget* b = child(form.get(), {10, 10});
  ObjectRef<AdvancedGridLayout> layout(new AdvancedGridLayout({0, 10}, {0}, 5));
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 3);
  layout->placeWidget(a, Anchor(0, 0));
  // The first widget keeps the default alignment, which fills its cell; this one is centred across
  // its column and kept at the top.
  layout->placeWidget(b, Anchor(1, 0, AxisAlignment::Middle, AxisAlignment::Minimum));

  layout->arrange(nullptr, form.get());
  // Columns 20 and 10 share the 60 px left of the 90 available as 1 : 3.
  EXPECT_EQ(a->position(), Vector2i(5, 5));
  EXPECT_EQ(a->size(), Vector2i(20, 10)) << "a fixed width wins over the fill";
  // The columns grow by 15 and 45 to 35 and 55, so the second starts at 5 + 35 = 40. The widget is
  // centred in its 55 px.
  EXPECT_EQ(b->position(), Vector2i(40 + (55 - 10) / 2, 5));
  EXPECT_EQ(b->size(), Vector2i(10, 10));
  // The stretched columns take up the form's present width even when only measuring. The row has
  // no stretch, so the height is 10 + 2 * 5 = 20 and not the form's 40.
  EXPECT_EQ(layout->measure(nullptr, form.get()), Vector2i(100, 20));

  // A widget spanning stretching tracks widens them by its excess; shares round half away from 0.
  ObjectRef<Widget> wide(new Widget(nullptr));
  Widget* spanning = child(wide.get(), {31, 10});
  ObjectRef<AdvancedGridLayout> spanned(new AdvancedGridLayout({10, 10}, {10}));
  spanned->setColumnStretch(0, 1);
  spanned->setColumnStretch(1, 1);
  spanned->placeWidget(spanning, Anchor(0, 0, 2, 1));
  EXPECT_EQ(spanned->measure(nullptr, wide.get()), Vector2i(32, 10)) << "each column grows by 5.5, rounded to 6";
}

TEST(AdvancedGridLayout, KeepsATitledWindowsHeaderClear)
{
  ObjectRef<Window> window = themedWindow("T");
  window->setSize({100, 100});
  Widget* row = child(window.get(), {20, 20});
  ObjectRef<AdvancedGridLayout> layout(new AdvancedGridLayout({0}, {0}, 10));
  layout->placeWidget(row, Anchor(0, 0, AxisAlignment::Minimum, AxisAlignment::Minimum));
  layout->arrange(nullptr, window.get());
  // As in a vertical box, the header adds its height less half the margin: 30 - 5 = 25. That puts
  // the widget at 10 + 25 = 35 and makes the measured height 20 + 2 * 10 + 25 = 65.
  EXPECT_EQ(row->position(), Vector2i(10, 35));
  EXPECT_EQ(layout->measure(nullptr, window.get()), Vector2i(40, 65));
}

TEST(AdvancedGridLayout, RefusesWidgetsItCannotPlace)
{
  ObjectRef<Widget> form(new Widget(nullptr));
  Widget* w = child(form.get(), {30, 10});
  ObjectRef<AdvancedGridLayout> layout(new AdvancedGridLayout({10, 10, 10}, {10}));
  struct Case {
    Anchor anchor;
    std::string error;
  };
  // No column stretches, so a widget 30 wide cannot grow the two columns of 10 it spans in the
  // first case. The other two reach past the three columns and the single row. The align of 3 in
  // the texts is the default fill.
  for (const Case& c : std::vector<Case>{
           {Anchor(1, 0, 2, 1),
            "Advanced grid layout: no space to place widget: Format[pos=(1, 0), size=(2, 1), align=(3, 3)]"},
           {Anchor(2, 0, 2, 1),
            "Advanced grid layout: widget is out of bounds: Format[pos=(2, 0), size=(2, 1), align=(3, 3)]"},
           {Anchor(0, 1, 3, 1),
            "Advanced grid layout: widget is out of bounds: Format[pos=(0, 1), size=(3, 1), align=(3, 3)]"},
       }) {
    // Placing the same widget again replaces its anchor, so each pass meets just its own error.
    layout->placeWidget(w, c.anchor);
    EXPECT_EQ(errorText([&] { layout->measure(nullptr, form.get()); }), c.error);
    EXPECT_EQ(errorText([&] { layout->arrange(nullptr, form.get()); }), c.error);
  }

  // All three columns together are exactly the 30 px needed, so this anchor is accepted.
  layout->placeWidget(w, Anchor(0, 0, 3, 1));
  // This child never gets an anchor.
  Widget* stray = child(form.get(), {5, 5});
  EXPECT_EQ(errorText([&] { layout->measure(nullptr, form.get()); }), "") << "measuring passes over it";
  EXPECT_EQ(errorText([&] { layout->arrange(nullptr, form.get()); }),
            "Widget was not registered with the grid layout!");
  stray->setVisible(false);
  EXPECT_EQ(errorText([&] { layout->arrange(nullptr, form.get()); }), "") << "unless it is hidden";

  // With four three-digit numbers the full form would take 53 characters, so it loses the last
  // four. The forms in the errors above take 45 and stay whole.
  EXPECT_EQ(Anchor(200, 201, 202, 203).toString(), "Format[pos=(200, 201), size=(202, 203), align=(3,")
      << "the text form is cut at 49 characters";
}

TEST(StackedWidget, ShowsOnlyTheSelectedChildAndSelectsEachNewOne)
{
  ObjectRef<StackedWidget> stack(new StackedWidget(nullptr));
  Widget* a = child(stack.get(), {10, 40});
  Widget* b = child(stack.get(), {30, 20});
  // Adding the second child moved the selection to it and hid the first.
  EXPECT_FALSE(a->visible());
  EXPECT_TRUE(b->visible());
  EXPECT_EQ(stack->selectedIndex(), 1);

  // Starts hidden and goes in at the front, so being visible afterwards must come from the
  // selection. The two older children move to indices 1 and 2.
  auto* c = new Widget(nullptr);
  c->setVisible(false);
  stack->insertChild(0, c);
  EXPECT_EQ(stack->selectedIndex(), 0);
  EXPECT_TRUE(c->visible());
  EXPECT_FALSE(a->visible() || b->visible());

  // With three children the indices run from 0 to 2, so 3 is the first one past the end.
  EXPECT_THROW(stack->setSelectedIndex(3), std::out_of_range);
  EXPECT_THROW(stack->setSelectedIndex(-2), std::out_of_range);
  EXPECT_EQ(stack->selectedIndex(), 0) << "a refused index changes nothing";
  EXPECT_TRUE(c->visible());
  stack->setSelectedIndex(2);
  EXPECT_TRUE(b->visible());
  EXPECT_FALSE(c->visible());

  // The largest width and the largest height come from different children, 30 from one and 40 from
  // the other.
  EXPECT_EQ(stack->measure(nullptr), Vector2i(30, 40)) << "all children, shown or not";
  stack->setSize({50, 60});
  // This child is hidden, yet the layout must still move it to the corner and give it the full
  // size, so that it fits when it is selected later.
  a->setPosition({3, 3});
  stack->layoutChildren(nullptr);
  EXPECT_EQ(a->position(), Vector2i(0, 0));
  EXPECT_EQ(a->size(), Vector2i(50, 60));
}
