// The combo box on an image screen: its items, the wheel, choosing from the popup, its state.
#include <string>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Layouts.h"
#include "toolkit/ScrollPanel.h"

using namespace widgettest;
using gui::Button;
using gui::ComboBox;

namespace {

using Texts = std::vector<std::string>;

/// A 100 x 24 combo box at (10, 10) in a 150 x 100 window at (0, 0) on a 400 x 300 screen, its
/// handlers writing into the journal.
class ComboBoxes : public ImageScreenTest {
protected:
  // The image size is set before the base SetUp, and the screen is used only after it. The combo
  // box is placed by hand, covering x 10 to 110 and y 10 to 34 on the screen, so the tests'
  // pointer position (50, 20) falls inside it.
  void SetUp() override
  {
    imageSize = {400, 300};
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "W", nullptr, {0, 0}, {150, 100});
    combo = new ComboBox(window);
    combo->setPosition({10, 10});
    combo->setSize({100, 24});
    // Both handlers append to one journal, so a comparison with the whole journal checks the order
    // and the number of calls, unwanted ones included.
    combo->setSelectionHandler([this](int i) { journal.push_back("select " + std::to_string(i)); });
    combo->setToggleHandler([this](bool on) { journal.push_back(on ? "toggle on" : "toggle off"); });
  }

  /// Which item buttons are pushed, as "0" and "1" in item order.
  std::string pushedItems() const
  {
    std::string out;
    // The cast is unchecked: it relies on the item list holding nothing but buttons.
    for (gui::Widget* w : combo->itemList()->children())
      out += static_cast<Button*>(w)->pushed() ? "1" : "0";
    return out;
  }

  // The clock moves on first, so that a press is far in time from the one before it.
  void clickAt(Vector2i at)
  {
    clock += 1;
    moveTo(at.x, at.y);
    press();
    release();
  }

  TestWindow* window = nullptr;
  ComboBox* combo = nullptr;
};

} // namespace

TEST_F(ComboBoxes, ItsPopupHoldsTheItemListInAScrollPanel)
{
  EXPECT_EQ(combo->caption(), "Untitled");
  EXPECT_EQ(combo->scrollPanel()->parent(), combo->popup());
  EXPECT_EQ(combo->itemList()->parent(), combo->scrollPanel());
  EXPECT_NE(dynamic_cast<gui::BoxLayout*>(combo->popup()->layout()), nullptr);
  EXPECT_TRUE(combo->popup()->closeOnFocusLoss());
  EXPECT_EQ(combo->flags(), Button::ToggleFlag | Button::PopupFlag);

  // Built from a single list, the box uses the items as their own short texts.
  auto* listed = new ComboBox(window, Texts{"sine", "saw"});
  EXPECT_EQ(listed->caption(), "sine");
  EXPECT_EQ(listed->itemsShort(), (Texts{"sine", "saw"}));
}

TEST_F(ComboBoxes, ReplacingItemsKeepsASelectionThatStillExists)
{
  combo->replaceItems({"Sine wave", "Saw wave", "Square wave"}, {"sin", "saw", "sqr"});
  EXPECT_EQ(combo->caption(), "sin");
  combo->selectIndex(2);
  EXPECT_EQ(combo->caption(), "sqr");
  EXPECT_EQ(pushedItems(), "001");

  struct Case {
    Texts items, itemsShort;
    int selected;
    std::string caption, pushed;
  };
  for (const Case& c : std::vector<Case>{
           {{"A", "B", "C", "D", "E"}, {"a", "b", "c", "d", "e"}, 2, "c", "00100"},
           {{"A", "B"}, {"a", "b"}, 0, "a", "10"},
           // A short list that falls short: the items themselves stand in.
           {{"A", "B", "C"}, {"a"}, 0, "a", "100"},
       }) {
    // Each case starts from what the one before left. Index 2 of three items survives the change
    // to five, then falls back to 0 when only two remain. Before the last case index 2 lies
    // outside those two items, so this call is ignored and the selection is still 0.
    combo->selectIndex(2);
    combo->replaceItems(c.items, c.itemsShort);
    EXPECT_EQ(combo->selectedIndex(), c.selected) << c.items.size();
    EXPECT_EQ(combo->caption(), c.caption) << c.items.size();
    EXPECT_EQ(pushedItems(), c.pushed) << c.items.size();
    ASSERT_EQ(combo->itemList()->childCount(), static_cast<int>(c.items.size()));
    // The buttons in the list carry the full texts, while the box's own caption shows the short
    // one.
    auto* last = static_cast<Button*>(combo->itemList()->childAt(combo->itemList()->childCount() - 1));
    EXPECT_EQ(last->caption(), c.items.back());
    EXPECT_EQ(last->flags(), Button::RadioFlag);
    EXPECT_NE(dynamic_cast<gui::GroupLayout*>(combo->itemList()->layout()), nullptr);
  }
  // The short list has only "a", so index 0 was captioned from it, but index 2 takes its caption
  // from the items.
  combo->selectIndex(2);
  EXPECT_EQ(combo->caption(), "C");
  combo->selectIndex(7);
  EXPECT_EQ(combo->selectedIndex(), 2) << "an index outside the items is ignored";
  EXPECT_TRUE(journal.empty()) << "selecting from code runs no handler";
}

TEST_F(ComboBoxes, TheWheelStepsThroughTheItemsAndAlwaysReports)
{
  // The pointer has to be over the box for the screen to pass the scroll on to it.
  moveTo(50, 20);
  EXPECT_TRUE(screen->onScroll(0, -1));
  EXPECT_EQ(journal, (Journal{"select 0"})) << "no items: the stored index, nothing else";
  EXPECT_EQ(combo->caption(), "Untitled");

  combo->replaceItems({"A", "B", "C"}, {"a", "b", "c"});
  struct Case {
    float y;
    int expected;
  };
  journal.clear();
  // A scroll of -1 steps forward and +1 steps back. At either end the index stays put, but the
  // handler still runs: the third step reports 2 again and the sixth reports 0 again.
  for (const Case& c : std::vector<Case>{{-1, 1}, {-1, 2}, {-1, 2}, {1, 1}, {1, 0}, {1, 0}})
    screen->onScroll(0, c.y);
  EXPECT_EQ(journal, (Journal{"select 1", "select 2", "select 2", "select 1", "select 0", "select 0"}));
  EXPECT_EQ(pushedItems(), "100");

  journal.clear();
  EXPECT_FALSE(screen->onScroll(1, 0)) << "left to the children, and the box has none";
  EXPECT_TRUE(journal.empty()) << "a scroll without vertical motion is not a step";
}

TEST_F(ComboBoxes, ChoosingAnItemClosesThePopupWithoutItsToggleHandler)
{
  combo->replaceItems({"Low", "Band", "High"}, {"LP", "BP", "HP"});
  // The popup is sized and laid out by hand, so that its item buttons have places to click.
  NVGcontext* ctx = screen->drawingContext();
  combo->layoutChildren(ctx);
  gui::Popup* popup = combo->popup();
  popup->setSize(popup->measure(ctx));
  popup->layoutChildren(ctx);

  clickAt({50, 20});
  screen->renderFrame();
  ASSERT_TRUE(popup->visible());
  EXPECT_EQ(journal, (Journal{"toggle on"}));
  // The window spans x 0 to 150, so a larger x lies past its right edge.
  EXPECT_GT(popup->position().x, 150) << "beside the window";

  Button* band = static_cast<Button*>(combo->itemList()->childAt(1));
  const Vector2i at = band->screenPosition() + Vector2i(band->width() / 2, band->height() / 2);
  clickAt(at);
  EXPECT_EQ(combo->selectedIndex(), 1);
  EXPECT_EQ(combo->caption(), "BP");
  EXPECT_FALSE(combo->pushed());
  EXPECT_FALSE(popup->visible());
  EXPECT_EQ(pushedItems(), "010");
  // Further frames are drawn to show that drawing does not bring the popup back.
  screen->renderFrame();
  screen->renderFrame();
  EXPECT_FALSE(popup->visible());
  EXPECT_EQ(journal, (Journal{"toggle on", "select 1"})) << "closed directly, not toggled";

  // A press dragged off an item pushes it without choosing it; the next selection straightens
  // every item out.
  clickAt({50, 20});
  screen->renderFrame();
  clock += 1;
  Button* high = static_cast<Button*>(combo->itemList()->childAt(2));
  moveTo(high->screenPosition().x + 5, high->screenPosition().y + 5);
  press();
  // The release comes far below the item, so the press never becomes a choice and the selected
  // index stays 1.
  moveTo(5, 290);
  release();
  EXPECT_EQ(combo->selectedIndex(), 1);
  // Item 2 is neither the old selection nor the new one. If only those two buttons were updated,
  // it would stay pushed and the result would be "101".
  combo->selectIndex(0);
  EXPECT_EQ(pushedItems(), "100");
}

TEST_F(ComboBoxes, StateCarriesTheItemsAndRebuildsThem)
{
  combo->replaceItems({"Sine", "Saw", "Square"}, {"sin", "saw", "sqr"});
  combo->selectIndex(1);
  MemorySerializer saved;
  combo->saveState(saved);
  // The box's own fields are written last: two counts with three entries each, plus the index,
  // make nine.
  const Texts tail(saved.order.end() - 9, saved.order.end());
  EXPECT_EQ(tail, (Texts{"items", "items.0", "items.1", "items.2", "itemsShort", "itemsShort.0", "itemsShort.1",
                         "itemsShort.2", "selectedIndex"}));

  // The copy starts without items, so its three buttons can only come from the loaded state.
  auto* copy = new ComboBox(window);
  ASSERT_TRUE(copy->loadState(saved));
  EXPECT_EQ(copy->items(), combo->items());
  EXPECT_EQ(copy->itemsShort(), combo->itemsShort());
  EXPECT_EQ(copy->selectedIndex(), 1);
  EXPECT_EQ(copy->caption(), "saw");
  EXPECT_EQ(copy->itemList()->childCount(), 3);

  // A count that claims more entries than there are, or a selection beyond the items.
  MemorySerializer damaged = saved;
  damaged.fields["items"] = int32_t{1000000};
  EXPECT_FALSE(copy->loadState(damaged));
  // The damage starts again from the good state, so that the index is the only wrong field. Unlike
  // a false count, it does not fail the load: 9 is beyond the three items and becomes 0.
  damaged = saved;
  damaged.fields["selectedIndex"] = int32_t{9};
  ASSERT_TRUE(copy->loadState(damaged));
  EXPECT_EQ(copy->selectedIndex(), 0);
  EXPECT_EQ(copy->caption(), "sin");
}
