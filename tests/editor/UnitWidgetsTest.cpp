/*
 * Checks the default unit widget on a real canvas: its layout on the grid, port hit tests,
 * renaming, JSON, deletion and highlights. The fixture places one widget for the two-in-one-out
 * unit, and shape() swaps font-dependent sizes for fixed ones so that positions can be stated to
 * the pixel. Most gestures travel through the screen as pointer and key events. The widget or
 * canvas changes at once, while the engine's circuits follow only when render() runs the posted
 * command, so tests check the widget first, then call render() and look at every voice and the
 * prototype.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "editor/UnitWidgets.h"
#include "tests/editor/UnitWidgetTestUtil.h"
#include "toolkit/Label.h"
#include "toolkit/TextBox.h"

namespace {

using gui::Vector2i;
using synui::DefaultUnitWidget;
using unitwidgettest::UnitWidgetTest;

class UnitWidgets : public UnitWidgetTest {
protected:
  void SetUp() override
  {
    UnitWidgetTest::SetUp();
    widget = dynamic_cast<DefaultUnitWidget*>(place(kPlain, {200, 150}));
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests use
    // widget without checking it.
    ASSERT_NE(widget, nullptr);
    oldName = widget->name();
  }

  /// Gives the title and the rows these preferred widths (the title also its height) at font size 16.
  void shape(int32_t spacing, Vector2i title, int32_t inputWidth, int32_t outputWidth)
  {
    canvas->setGridSpacing(spacing);
    widget->setFontSize(16);
    widget->titleRow()->setFixedSize(title);
    // A height of 0 leaves the row's height unfixed; at font size 16 the rows come out 16 pixels
    // tall, which the layout and hit tests rely on.
    for (const auto& [id, label] : widget->inputRows())
      label->setFixedSize({inputWidth, 0});
    for (const auto& [id, label] : widget->outputRows())
      label->setFixedSize({outputWidth, 0});
    canvas->layoutChildren(screen->drawingContext());
  }

  // Relative to the widget, as click() and doubleClick() expect, not to the canvas or the screen.
  Vector2i titlePoint() const { return {widget->width() / 2, widget->titleRow()->height() / 2}; }
  gui::Label* inputRow(int32_t id) const { return widget->inputRows().at(id); }

  DefaultUnitWidget* widget = nullptr;
  std::string oldName;
};

TEST_F(UnitWidgets, CanvasMakesThemForEveryUnitAndTheIoUnitsShowOneSideEach)
{
  EXPECT_EQ(widget->titleRow()->caption(), "twoInOneOut") << "named after its type";
  EXPECT_EQ(widget->tooltip(), unitwidgettest::TwoInOneOutUnit::kClassName);
  ASSERT_EQ(widget->inputRows().size(), 2u);
  EXPECT_EQ(inputRow(1)->caption(), "mod");
  EXPECT_EQ(inputRow(1)->id(), "1");

  auto* in = dynamic_cast<synui::InputUnitWidget*>(canvas->unitWidget(kInput));
  auto* out = dynamic_cast<synui::OutputUnitWidget*>(canvas->unitWidget(kOutput));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(in->inputRows().empty());
  EXPECT_FALSE(in->outputRows().empty());
  EXPECT_TRUE(out->outputRows().empty());
  EXPECT_FALSE(out->inputRows().empty());
  for (int32_t y = 0; y < in->height(); ++y)
    for (int32_t x = 0; x < in->width(); ++x)
      ASSERT_EQ(in->inputPortAt({x, y}), -1) << x << ", " << y;
  const gui::Label* first = in->outputRows().begin()->second;
  EXPECT_EQ(in->outputPortAt(first->position()), in->outputRows().begin()->first);
}

TEST_F(UnitWidgets, TitleAndRowsSnapToGridRowsInWholeCells)
{
  struct Case {
    int32_t spacing;
    Vector2i title;
    int32_t inputWidth, outputWidth;
    Vector2i size;
    int32_t firstRowY, secondRowY;
  };
  // The wider of the title and the two row widths together is rounded up to whole cells: 30 + 25 =
  // 55 beats 40 and becomes 60 at either spacing. Rows start 1.5 and 2.5 cells down, cut to whole
  // pixels: 22 and 37 at 15, 30 and 50 at 20. At 15 the second row ends at 37 + 16 = 53, so the
  // height is 60.
  for (const Case& c : std::vector<Case>{{15, {40, 20}, 30, 25, {60, 60}, 22, 37},
                                         {20, {40, 20}, 30, 25, {60, 80}, 30, 50},
                                         // Already a whole number of cells: no cell more.
                                         {15, {45, 20}, 20, 25, {45, 60}, 22, 37}}) {
    SCOPED_TRACE(c.spacing);
    shape(c.spacing, c.title, c.inputWidth, c.outputWidth);
    EXPECT_EQ(widget->measure(screen->drawingContext()), c.size);
    EXPECT_EQ(widget->size(), c.size);
    EXPECT_EQ(widget->titleRow()->width(), c.size.x);
    EXPECT_EQ(inputRow(0)->position(), Vector2i(0, c.firstRowY));
    EXPECT_EQ(inputRow(1)->position(), Vector2i(0, c.secondRowY));
    EXPECT_EQ(inputRow(1)->size(), Vector2i(c.inputWidth, 16));
    const gui::Label* output = widget->outputRows().at(0);
    EXPECT_EQ(output->position(), Vector2i(c.size.x - c.outputWidth, c.firstRowY));
    EXPECT_EQ(output->size(), Vector2i(c.outputWidth, 16));

    // Wires meet the ports at the middle of the rows' outer edges.
    const Vector2i origin = canvas->screenPosition();
    // Port positions are in screen coordinates and the widget's position is relative to the
    // canvas, hence the origin taken off below. The output anchor's x is the full width, one past
    // the last column.
    const std::vector<std::pair<Vector2i, Vector2i>> anchors{
        {widget->inputPortPosition(0), widget->position() + Vector2i(0, c.firstRowY + 8)},
        {widget->inputPortPosition(1), widget->position() + Vector2i(0, c.secondRowY + 8)},
        {widget->outputPortPosition(0), widget->position() + Vector2i(c.size.x, c.firstRowY + 8)}};
    for (const auto& [anchor, expected] : anchors)
      EXPECT_EQ(anchor - origin, expected);
  }
}

TEST_F(UnitWidgets, PortHitTestsFindTheRowUnderThePoint)
{
  shape(15, {40, 20}, 30, 25);
  struct Case {
    Vector2i p;
    int32_t input, output;
  };
  // Input rows cover columns 0 to 29 and the output row 35 to 59, leaving a gap that x = 32 falls
  // into. Row 0 covers y 22 to 37 and row 1 covers 37 to 52, so both contain y = 37. The point
  // (60, 30) is where a wire meets the output, yet it lies just outside the widget and hits
  // nothing.
  for (const Case& c : std::vector<Case>{{{0, 22}, 0, -1},
                                         {{29, 36}, 0, -1},
                                         // Rows one pixel higher than a cell overlap: the first one wins.
                                         {{29, 37}, 0, -1},
                                         {{29, 38}, 1, -1},
                                         {{15, 52}, 1, -1},
                                         {{15, 53}, -1, -1},
                                         {{32, 25}, -1, -1},
                                         {{35, 22}, -1, 0},
                                         {{59, 37}, -1, 0},
                                         {{59, 38}, -1, -1},
                                         {{60, 30}, -1, -1},
                                         {{10, 5}, -1, -1},
                                         {{-1, 30}, -1, -1}}) {
    EXPECT_EQ(widget->inputPortAt(c.p), c.input) << c.p.x << ", " << c.p.y;
    EXPECT_EQ(widget->outputPortAt(c.p), c.output) << c.p.x << ", " << c.p.y;
  }
}

TEST_F(UnitWidgets, DoubleClickOnTheTitleRenamesTheUnitWithOneCommand)
{
  struct Case {
    std::string typed;
    int closingButton;
    bool keepsOldName;
  };
  for (const Case& c : std::vector<Case>{{"osc1", kLeft, false},
                                         // An emptied box refuses its commit and closes with the old name.
                                         {"", kLeft, true},
                                         // The middle button, which leaves the focus alone on the screen,
                                         // commits what was typed too, and the box keeps no focus.
                                         {"lfo", kMiddle, false}}) {
    SCOPED_TRACE(c.typed);
    // Each round starts from the name the last one left: twoInOneOut becomes osc1, stays osc1
    // after the emptied box, then becomes lfo.
    oldName = widget->name();
    doubleClick(widget, titlePoint());
    gui::TextBox* box = widget->renameBox();
    ASSERT_TRUE(box->shown());
    EXPECT_TRUE(box->focused());
    EXPECT_FALSE(widget->titleRow()->shown());
    EXPECT_EQ(box->value(), oldName);
    EXPECT_EQ(box->size(), Vector2i(widget->width(), widget->titleRow()->height()));
    key(GLFW_KEY_A, GLFW_MOD_CONTROL);
    key(GLFW_KEY_BACKSPACE);
    type(c.typed);

    const std::string expected = c.keepsOldName ? oldName : c.typed;
    // The click lands on a row below the title, outside the box, and that closes it. Exactly one
    // command is posted even when the old name is kept. The count runs the engine before the
    // gesture, not after, so the new command is still waiting at the checks below.
    EXPECT_EQ(commandsPostedDuring([&] { click(widget, inputRow(1)->position() + Vector2i(2, 2), c.closingButton); }),
              1);
    EXPECT_FALSE(box->shown());
    EXPECT_FALSE(box->focused());
    EXPECT_TRUE(widget->titleRow()->shown());
    EXPECT_EQ(widget->name(), expected);
    EXPECT_EQ(widget->titleRow()->caption(), expected);
    if (c.closingButton == kLeft) {
      EXPECT_EQ(canvas->shownEditorUnitId(), kPlain) << "the same press selects the unit's editor";
    }

    for (syn::Circuit* circuit : circuits())
      EXPECT_EQ(circuit->unit(kPlain)->name(), oldName) << "not before the engine runs the command";
    render();
    for (syn::Circuit* circuit : circuits())
      EXPECT_EQ(circuit->unit(kPlain)->name(), expected);
  }
}

TEST_F(UnitWidgets, RenamedWidgetTakesTheCellsOfItsNewWidth)
{
  doubleClick(widget, titlePoint());
  type(" with a much longer name");
  click(widget, {2, widget->height() - 2});
  EXPECT_EQ(widget->size(), widget->measure(screen->drawingContext()));
  EXPECT_GE(widget->width(), widget->titleRow()->measure(screen->drawingContext()).x);
  const synui::Cell corner = synui::cellAt(float(widget->position().x), float(widget->position().y), 15);
  // The 1 taken off gives the last pixel inside the widget; as its size is whole cells, the next
  // pixel would belong to a neighbouring cell. The 15 must equal the canvas's spacing, which this
  // test does not set.
  const synui::Cell farCorner = synui::cellAt(float(widget->position().x + widget->width() - 1),
                                              float(widget->position().y + widget->height() - 1), 15);
  EXPECT_TRUE(canvas->grid().cell({farCorner.row, farCorner.column}).holds(synui::GridCell::Unit));
  EXPECT_TRUE(canvas->grid().cell({corner.row, corner.column}).holds(synui::GridCell::Unit));
}

TEST_F(UnitWidgets, SavesPositionAndNameAndLoadsOnlyAGivenName)
{
  widget->setPosition({45, 30});
  widget->setName("osc1");
  EXPECT_EQ(widget->saveToJson(), nlohmann::json::parse(R"({"x":45,"y":30,"name":"osc1"})"));
  widget->loadFromJson({{"x", 90}});
  EXPECT_EQ(widget->name(), "osc1");
  widget->loadFromJson({{"name", "lfo"}});
  EXPECT_EQ(widget->titleRow()->caption(), "lfo");
  try {
    widget->loadFromJson({{"name", 3}});
    ADD_FAILURE() << "a number is no name";
  } catch (const nlohmann::json::type_error& e) {
    // Only part of the text is compared, because the library puts its own exception tag in front.
    EXPECT_NE(std::string(e.what()).find("type must be string, but is number"), std::string::npos);
  }
}

TEST_F(UnitWidgets, RightPressOnTheTitleAsksBeforeDeletingExceptForTheIoUnits)
{
  const int windows = screen->childCount();
  synui::UnitWidget* in = canvas->unitWidget(kInput);
  // Called on the widget directly, so the point is in canvas coordinates. The press is declined
  // and no dialog opens.
  EXPECT_FALSE(in->handleMouseButton(in->position() + Vector2i(5, 5), kRight, true, 0));
  EXPECT_EQ(screen->childCount(), windows);

  click(widget, titlePoint(), kRight);
  ASSERT_EQ(screen->childCount(), windows + 1);
  auto* dialog = dynamic_cast<gui::MessageDialog*>(screen->childAt(windows));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->messageLabel()->caption(), "Delete " + oldName + "?");
  // Answering 0 confirms. The canvas drops the widget at once, so the widget pointer must not be
  // used from here on; the circuits keep the unit until render().
  dialog->callback()(0);
  EXPECT_EQ(canvas->unitWidget(kPlain), nullptr);
  render();
  for (syn::Circuit* circuit : circuits())
    EXPECT_EQ(circuit->unit(kPlain), nullptr);
}

TEST_F(UnitWidgets, FocusedWidgetGlowsAndTheHoveredRowLightens)
{
  shape(15, {40, 20}, 30, 25);
  const Vector2i outside = widget->screenPosition() + Vector2i(widget->width() + 3, widget->height() / 2);
  const Vector2i row = inputRow(0)->screenPosition() + Vector2i(inputRow(0)->width() - 2, 2);
  // Parks the pointer far from the widget, so that the reference pixels show neither hover nor
  // focus.
  moveTo(600, 470);
  screen->renderFrame();
  const widgettest::Pixel plainOutside = pixel(outside.x, outside.y), plainRow = pixel(row.x, row.y);

  widget->setUnitFocused(true);
  screen->renderFrame();
  const widgettest::Pixel glow = pixel(outside.x, outside.y);
  EXPECT_GT(glow.g, plainOutside.g + 40) << glow;
  EXPECT_GT(glow.b, plainOutside.b + 40) << glow;
  EXPECT_GT(glow.g, glow.r + 20) << "cyan " << glow;

  // The focus goes before the row is measured, so only the hover can account for its lighter
  // colour.
  widget->setUnitFocused(false);
  moveTo(row.x, row.y);
  screen->renderFrame();
  const widgettest::Pixel lit = pixel(row.x, row.y);
  EXPECT_GT(lit.b, plainRow.b + 4) << lit << " over " << plainRow;
  EXPECT_GT(lit.r, plainRow.r + 4) << lit << " over " << plainRow;
}

} // namespace
