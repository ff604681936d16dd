// The vertical scroll panel on a screen drawn into an image: geometry, the bar's pixels, wheel and drag.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/ScrollPanel.h"

using namespace widgettest;
using gui::VScrollPanel;

namespace {

/// A probe that asks for a given size and counts its layouts.
class Content : public Probe {
public:
  Content(gui::Widget* parent, Journal* journal, Vector2i preferred)
      : Probe(parent, "content", journal), preferred(preferred)
  {
    fill = nvgRGBA(0, 200, 0, 255);
  }
  Vector2i measure(NVGcontext*) override { return preferred; }
  void layoutChildren(NVGcontext* ctx) override
  {
    ++layouts;
    Probe::layoutChildren(ctx);
  }
  Vector2i preferred;
  int layouts = 0;
};

/// A 100 x 100 panel at (20, 20) in a stand-in window over the whole screen, holding an 80 x 300 child.
class ScrollPanel : public ImageScreenTest {
protected:
  void SetUp() override
  {
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "window", &journal, {0, 0}, {kWidth, kHeight});
    panel = new VScrollPanel(window);
    panel->setPosition({20, 20});
    panel->setSize({100, 100});
    content = new Content(panel, &journal, {80, 300});
    layout();
  }

  void layout() { panel->layoutChildren(screen->drawingContext()); }

  /// The rows of the bar's middle column that are brighter than the background: the thumb.
  std::pair<int, int> thumbRows()
  {
    const Pixel background = pixel(5, 5);
    int first = -1, count = 0;
    for (int y = 20; y < 120; ++y) {
      if (pixel(kBarColumn, y).r > background.r + 20) {
        if (first < 0)
          first = y;
        ++count;
      }
    }
    return {first, count};
  }

  /// The middle of the thumb, 8 px left of the panel's right edge.
  static constexpr int kBarColumn = 112;
  TestWindow* window = nullptr;
  VScrollPanel* panel = nullptr;
  Content* content = nullptr;
};

} // namespace

TEST_F(ScrollPanel, TallChildIsLaidOutBesideTheBarAndDrawnClipped)
{
  EXPECT_EQ(content->size(), Vector2i(88, 300)) << "its own height, 12 px narrower than the panel";
  EXPECT_EQ(content->position(), Vector2i(0, 0));
  EXPECT_EQ(panel->childPreferredHeight(), 300);
  EXPECT_NEAR(panel->thumbHeight(), 100.0f / 3, 1e-3);

  panel->setScroll(0.5f);
  layout();
  EXPECT_EQ(content->position(), Vector2i(0, -100));

  // The thumb (33.3 px, drawn 2 px shorter) runs from 4 px below the top to 4 px above the bottom.
  struct Case {
    float scroll;
    int firstRow;
  };
  for (const Case c : {Case{0.0f, 25}, Case{0.5f, 54}, Case{1.0f, 84}}) {
    panel->setScroll(c.scroll);
    screen->renderFrame();
    const auto [first, count] = thumbRows();
    EXPECT_NEAR(first, c.firstRow, 1) << c.scroll;
    EXPECT_NEAR(count, 31, 2) << c.scroll;
  }
  content->overdraw = 50;
  screen->renderFrame();
  EXPECT_EQ(pixel(60, 60), (Pixel{0, 200, 0, 255}));
  EXPECT_EQ(pixel(60, 15), pixel(5, 5)) << "clipped to the panel";
  EXPECT_EQ(pixel(60, 125), pixel(5, 5));
  EXPECT_FALSE(pixel(114, 60) == (Pixel{0, 200, 0, 255})) << "the bar's strip is not the child's";
}

TEST_F(ScrollPanel, WheelAndDragScrollTheChild)
{
  panel->setScroll(0.5f);
  layout();
  moveTo(60, 60);
  EXPECT_TRUE(screen->onScroll(0, 1));
  const float step = 100 * 0.05f / (92 - 100.0f / 3);
  EXPECT_NEAR(panel->scroll(), 0.5f - step, 1e-4);
  EXPECT_NEAR(panel->scroll(), 0.415f, 1e-3);

  // The next draw lays the child out once at its new offset; later draws leave it alone.
  const int layouts = content->layouts;
  screen->renderFrame();
  EXPECT_EQ(content->position(), Vector2i(0, -82));
  EXPECT_EQ(content->layouts, layouts + 1);
  screen->renderFrame();
  EXPECT_EQ(content->layouts, layouts + 1);

  for (int i = 0; i < 20; ++i)
    screen->onScroll(0, 1);
  EXPECT_EQ(panel->scroll(), 0.0f) << "clamped at the top";
  for (int i = 0; i < 30; ++i)
    screen->onScroll(0, -1);
  EXPECT_EQ(panel->scroll(), 1.0f) << "clamped at the bottom";

  // Dragging in the bar's strip (where the panel itself is under the pointer) moves the thumb with it.
  panel->setScroll(0.0f);
  moveTo(115, 30);
  press();
  moveTo(115, 59);
  release();
  EXPECT_NEAR(panel->scroll(), 29 / (92 - 100.0f / 3), 1e-4);

  // A drag that starts on the child is the child's.
  journal.clear();
  const float before = panel->scroll();
  clock += 1; // not a double click
  moveTo(60, 30);
  press();
  moveTo(60, 70);
  release();
  EXPECT_EQ(panel->scroll(), before);
  EXPECT_NE(std::find(journal.begin(), journal.end(), "content drag 40,50 rel 0,40 buttons 1"), journal.end())
      << ::testing::PrintToString(journal);
}

TEST_F(ScrollPanel, ChildThatFitsFillsThePanelAndPassesTheWheelOn)
{
  content->preferred = {80, 60};
  content->takeScrolls = true;
  panel->setScroll(0.7f);
  layout();
  EXPECT_EQ(panel->scroll(), 0.0f);
  EXPECT_EQ(content->position(), Vector2i(0, 0));
  EXPECT_EQ(content->size(), Vector2i(100, 100));

  screen->renderFrame();
  EXPECT_EQ(pixel(kBarColumn, 60), (Pixel{0, 200, 0, 255})) << "no bar over the child";

  moveTo(60, 60);
  journal.clear();
  EXPECT_TRUE(screen->onScroll(0, 1));
  EXPECT_EQ(journal, (Journal{"content scroll 40,40 0,1"}));
  EXPECT_EQ(panel->scroll(), 0.0f);
  EXPECT_FALSE(panel->handleMouseDrag({}, {0, 10}, 1, 0));
}

TEST_F(ScrollPanel, MeasureCapsTheHeightAndReservesTheBarWhenTheChildWillScroll)
{
  struct Case {
    int32_t maxHeight, childHeight, panelHeight;
    Vector2i expected;
  };
  for (const Case c : {Case{400, 1000, 0, {92, 400}}, Case{0, 1000, 0, {80, 1000}}, Case{400, 300, 0, {80, 300}},
                       Case{400, 400, 0, {80, 400}}, Case{0, 300, 100, {92, 300}}, Case{0, 60, 100, {80, 60}}}) {
    panel->setMaxHeight(c.maxHeight);
    panel->setSize({100, c.panelHeight});
    content->preferred = {80, c.childHeight};
    EXPECT_EQ(panel->measure(screen->drawingContext()), c.expected)
        << c.maxHeight << " " << c.childHeight << " " << c.panelHeight;
  }

  // The strip follows the child as it is now, not as it was at the last layout.
  panel->setMaxHeight(0);
  panel->setSize({100, 100});
  content->preferred = {80, 300};
  layout();
  content->preferred = {80, 60};
  EXPECT_EQ(panel->measure(screen->drawingContext()), Vector2i(80, 60));

  panel->detachChild(content);
  EXPECT_EQ(panel->measure(screen->drawingContext()), Vector2i(0, 0));
}

TEST_F(ScrollPanel, SecondChildIsRefusedAfterTheBaseLayout)
{
  auto* second = new Content(panel, &journal, {30, 40});
  try {
    layout();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), VScrollPanel::kOneChildError);
  }
  EXPECT_EQ(second->size(), Vector2i(30, 40)) << "the base layout ran first";
}

TEST_F(ScrollPanel, PanelsWithoutRoomForTheThumbStillScrollTowardTheWheel)
{
  // 10 high with an 11-high child leaves the thumb a negative travel; 16 with 32 leaves none.
  struct Case {
    int32_t panelHeight, childHeight;
  };
  for (const Case c : {Case{10, 11}, Case{16, 32}}) {
    panel->setSize({100, c.panelHeight});
    content->preferred = {80, c.childHeight};
    panel->setScroll(1.0f);
    layout();
    EXPECT_TRUE(panel->handleScroll({60, 25}, {0, 1}));
    EXPECT_LT(panel->scroll(), 1.0f) << c.panelHeight;
    EXPECT_GE(panel->scroll(), 0.0f) << c.panelHeight;
    EXPECT_TRUE(panel->handleMouseDrag({}, {3, 0}, 1, 0));
    EXPECT_TRUE(std::isfinite(panel->scroll())) << c.panelHeight;
    screen->renderFrame();
  }
}
