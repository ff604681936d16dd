// The form builder: its row plan, and fields that run their setter and then show their getter, driven
// with synthetic input on an image screen.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/FormBuilder.h"

using namespace widgettest;
using gui::AdvancedGridLayout;
using gui::FormBuilder;

namespace {

enum class Shape { Square = 0, Circle = 1, Star = 2 };

/// A window filling a 300 x 300 screen with the four-column grid the editor's forms use.
class FormBuilderTest : public ImageScreenTest {
protected:
  void SetUp() override
  {
    imageSize = {300, 300};
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "W", nullptr, {0, 0}, {300, 300});
    grid = new AdvancedGridLayout({10, 0, 10, 0}, {}, 10);
    grid->setColumnStretch(2, 1.0f);
    window->setLayout(grid);
    form.useWindow(window);
  }

  void layOut() { screen->layoutChildren(screen->drawingContext()); }

  int rowOf(const gui::Widget* w) const { return grid->anchorOf(w)->pos[1]; }

  TestWindow* window = nullptr;
  AdvancedGridLayout* grid = nullptr;
  FormBuilder form{nullptr};
};

} // namespace

TEST_F(FormBuilderTest, RefusesAWindowWithoutAnAdvancedGrid)
{
  auto* plain = new gui::Widget(window);
  EXPECT_EQ(errorText([&] { form.useWindow(plain); }), FormBuilder::kIncompatibleLayoutError);
  EXPECT_EQ(form.layout(), nullptr);
  EXPECT_EQ(errorText([&] { form.addGroup("G"); }), FormBuilder::kIncompatibleLayoutError);
}

TEST_F(FormBuilderTest, SpacesGroupsFieldsAndButtonsButNotTheFirstRowOrLabelledWidgets)
{
  bool flag = false;
  auto* first = form.addGroup("First");   // rows 0 (caption), 1 (5)
  auto* a = form.addBoolField("A", flag); // rows 2 (5), 3
  auto* b = form.addIntField(
      "B", [](int) {}, [] { return 0; });     // 4 (5), 5
  auto* button = form.addButton("Go", [] {}); // 6 (5), 7
  auto* extra = new gui::Widget(window);
  form.addLabelledWidget("", extra);      // 8
  auto* second = form.addGroup("Second"); // 9 (15), 10, 11 (5)
  EXPECT_EQ(rowOf(first), 0);
  EXPECT_EQ(rowOf(a), 3);
  EXPECT_EQ(rowOf(b), 5);
  EXPECT_EQ(rowOf(button), 7);
  EXPECT_EQ(rowOf(extra), 8);
  EXPECT_EQ(rowOf(second), 10);
  EXPECT_EQ(grid->rowCount(), 12);
  // Columns: captions span all four from 0, fields sit in 3, buttons and bare widgets span 1 to 3.
  EXPECT_EQ(grid->anchorOf(first)->size[0], 4);
  EXPECT_EQ(grid->anchorOf(a)->pos[0], 3);
  EXPECT_EQ(grid->anchorOf(button)->pos[0], 1);
  EXPECT_EQ(grid->anchorOf(button)->size[0], 3);
  EXPECT_EQ(grid->anchorOf(extra)->size[0], 3);

  // The spacing shows in the geometry: 15 pixels between the bare widget's row and the second caption.
  layOut();
  // The gaps between consecutive rows: 5 after a caption, 5 before every further field or button,
  // none before a labelled widget, 15 before a later group.
  struct Gap {
    const gui::Widget *above, *below;
    int pixels;
  };
  for (const Gap& g :
       std::vector<Gap>{{first, a, 5 + 5}, {a, b, 5}, {b, button, 5}, {button, extra, 0}, {extra, second, 15}})
    EXPECT_EQ(g.below->position().y - (g.above->position().y + g.above->height()), g.pixels)
        << "row " << rowOf(g.above) << " to row " << rowOf(g.below);
  EXPECT_EQ(button->height(), FormBuilder::kButtonHeight);
  EXPECT_EQ(a->width(), 20);
  EXPECT_EQ(first->fontSize(), 20);
  EXPECT_EQ(b->fontSize(), 16);
  EXPECT_TRUE(b->editable());
}

TEST_F(FormBuilderTest, EditsRunTheSetterThenShowTheGetter)
{
  // Each setter keeps a different value from the one given, so the field must snap to the getter.
  int kept = 3;
  auto* box = form.addIntField(
      "Count", [&](int v) { kept = std::min(v, 10); }, [&] { return kept; });
  EXPECT_EQ(box->value(), "3");
  bool on = false;
  auto* check = form.addBoolField(
      "On", [&](bool) { on = false; }, [&] { return on; });
  Shape shape = Shape::Square;
  auto* combo = form.addEnumField<Shape>(
      "Shape", [&](Shape s) { shape = s == Shape::Star ? Shape::Circle : s; }, [&] { return shape; });
  combo->replaceItems({"Square", "Circle", "Star"}, {});
  gui::Color color{0.0f, 0.0f, 1.0f, 1.0f};
  auto* swatch = form.addColorField(
      "Colour", [&](const gui::Color& c) { color = gui::Color(c.r, 0.5f, c.b, c.a); }, [&] { return color; });
  EXPECT_EQ(swatch->currentColor(), color);
  layOut();

  type(box, "42");
  EXPECT_EQ(kept, 10);
  EXPECT_EQ(box->value(), "10");

  click(check);
  EXPECT_FALSE(check->checked());

  combo->selectionHandler()(2);
  EXPECT_EQ(combo->selectedIndex(), 1);

  // A pick in the picker reports the colour; the field then shows the getter's.
  swatch->setColor(gui::Color(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(color, gui::Color(1.0f, 0.5f, 1.0f, 1.0f));
  EXPECT_EQ(swatch->currentColor(), gui::Color(1.0f, 0.5f, 1.0f, 1.0f));

  // refresh() re-reads every field after the values changed behind the form.
  kept = 7;
  on = true;
  shape = Shape::Star;
  color = gui::Color(0.0f, 1.0f, 0.0f, 1.0f);
  form.refresh();
  // The picker took the colour without reporting it to the setter, which would have changed green.
  EXPECT_EQ(swatch->currentColor(), gui::Color(0.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_EQ(box->value(), "7");
  EXPECT_TRUE(check->checked());
  EXPECT_EQ(combo->selectedIndex(), 2);
  EXPECT_EQ(combo->caption(), "Star");
}

TEST_F(FormBuilderTest, FloatFieldRefusesNonFiniteTextAndIgnoresANaNGetter)
{
  float kept = 1.5f;
  int sets = 0;
  auto* box = form.addFloatField(
      "Gain",
      [&](float v) {
        kept = v;
        ++sets;
      },
      [&] { return kept; });
  layOut();
  EXPECT_EQ(box->value(), "1.5");

  type(box, "2.25");
  EXPECT_EQ(kept, 2.25f);
  EXPECT_EQ(box->value(), "2.25");

  // A number beyond the float range, or too small for it, reaches no setter and no exception
  // reaches the screen.
  for (const char* typed : {"1e999", "1e-400", "1e-50"}) {
    EXPECT_NO_THROW(type(box, typed));
    EXPECT_EQ(sets, 1) << typed;
    EXPECT_EQ(box->value(), "2.25") << typed;
  }

  kept = std::numeric_limits<float>::quiet_NaN();
  form.refresh();
  EXPECT_EQ(box->value(), "2.25");
}

TEST_F(FormBuilderTest, AGettersExceptionStopsTheRefreshThere)
{
  int a = 1, c = 1;
  bool fail = false;
  auto* first = form.addIntField(
      "A", [](int) {}, [&] { return a; });
  form.addIntField(
      "B", [](int) {},
      [&]() -> int {
        if (fail)
          throw std::runtime_error("getter failed");
        return 0;
      });
  auto* third = form.addIntField(
      "C", [](int) {}, [&] { return c; });
  a = c = 5;
  fail = true;
  EXPECT_EQ(errorText([&] { form.refresh(); }), "getter failed");
  EXPECT_EQ(first->value(), "5");
  EXPECT_EQ(third->value(), "1");
}
