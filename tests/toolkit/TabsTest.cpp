// The tab header's shown range, presses and cut labels, and the tab widget's pages, geometry and frame.
#include <string>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Layouts.h"
#include "toolkit/Tabs.h"

using namespace widgettest;
using gui::TabHeader;
using gui::TabWidget;

namespace {

/// A window over the whole image, on a blue background that nothing else here paints.
class Tabs : public ImageScreenTest {
protected:
  void SetUp() override
  {
    // The base creates the screen that the following lines use, so it has to run first.
    ImageScreenTest::SetUp();
    screen->setBackground({0.0f, 0.0f, 1.0f, 1.0f});
    window = new TestWindow(screen, "W", nullptr, {0, 0}, {kWidth, kHeight});
    ctx = screen->drawingContext();
  }

  /// Every tab exactly this wide, whatever its label.
  void tabWidth(int width)
  {
    // Equal minimum and maximum leave the label no say in the width. Call this before adding a
    // header, because the header is measured and laid out as it is added.
    screen->theme()->entryAt(TabHeader::kButtonMinWidth) = width;
    screen->theme()->entryAt(TabHeader::kButtonMaxWidth) = width;
  }

  /// A header at (10, 20) of the given width with one tab per label, laid out.
  TabHeader* addHeader(int width, const std::vector<std::string>& labels)
  {
    auto* header = new TabHeader(window, "sans-bold");
    header->setPosition({10, 20});
    for (const auto& label : labels)
      header->insertTabAt(header->tabCount(), label);
    // The height comes from measuring, which needs the tabs in place, and the layout needs the
    // final size; hence insert, measure, size, lay out.
    header->setSize({width, header->measure(ctx).y});
    header->layoutChildren(ctx);
    return header;
  }

  /// A tab widget over the window's top left with pages of the given size, laid out.
  TabWidget* addTabWidget(Vector2i size, int pages)
  {
    auto* tabs = new TabWidget(window);
    tabs->setSize(size);
    // Each new page becomes the active one, so the widget comes back with its last page active.
    for (int i = 0; i < pages; ++i)
      tabs->newPageAtEnd(std::string(1, static_cast<char>('A' + i)));
    tabs->layoutChildren(ctx);
    return tabs;
  }

  TestWindow* window = nullptr;
  NVGcontext* ctx = nullptr;
};

/// Whether a byte index lies between whole UTF-8 characters of the text.
bool onCharacterBoundary(const std::string& text, std::size_t i)
{
  // A UTF-8 continuation byte has the bits 10xxxxxx. In the three bytes E2 80 94 the indices 0 and
  // 3 are boundaries, while 1 and 2 are not. The end of the text counts as one too.
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

} // namespace

TEST_F(Tabs, TheShownRangeEndsWithTheLastTabThatFitsBetweenTheArrows)
{
  tabWidth(60);
  screen->theme()->entryAt(TabHeader::kControlWidth) = 20;
  // 20 + 60 + 60 = 140 fits into 200 - 20; the third tab would end at 200.
  TabHeader* header = addHeader(200, {"A", "B", "C"});
  // The preferred width counts both arrows: 40 + 180 = 220, more than the 200 the header has.
  EXPECT_EQ(header->measure(ctx).x, 2 * 20 + 3 * 60);
  EXPECT_EQ(header->firstShown(), 0);
  EXPECT_EQ(header->endShown(), 2);
  EXPECT_TRUE(header->hasOverflow());

  struct Step {
    bool right;
    int first, end;
  };
  // The steps build on each other. The first step right shows tabs 1 and 2, and the second changes
  // nothing because the last tab is already in view; the same holds at the left end.
  for (const Step& s : std::vector<Step>{{true, 1, 3}, {true, 1, 3}, {false, 0, 2}, {false, 0, 2}}) {
    s.right ? header->scrollRight() : header->scrollLeft();
    EXPECT_EQ(header->firstShown(), s.first) << (s.right ? "right" : "left");
    EXPECT_EQ(header->endShown(), s.end) << (s.right ? "right" : "left");
  }

  TabHeader* roomy = addHeader(300, {"A", "B", "C"});
  EXPECT_EQ(roomy->endShown(), 3);
  EXPECT_FALSE(roomy->hasOverflow()) << "no arrows while everything fits";
  // Narrowing to 200 makes the tabs overflow; widening to 300 again shows the three tabs but does
  // not clear the overflow.
  roomy->setSize({200, roomy->height()});
  roomy->layoutChildren(ctx);
  roomy->setSize({300, roomy->height()});
  roomy->layoutChildren(ctx);
  EXPECT_EQ(roomy->endShown(), 3);
  EXPECT_TRUE(roomy->hasOverflow()) << "once the tabs overflowed, the arrows stay";
}

TEST_F(Tabs, ALeftPressScrollsOnTheArrowsAndActivatesTheTabUnderIt)
{
  tabWidth(60);
  // The arrow width is not set here, so the coordinates below rest on the theme's own value of 20.
  TabHeader* header = addHeader(200, {"A", "B", "C"});
  std::vector<int> reported;
  header->setTabHandler([&](int i) { reported.push_back(i); });
  header->setEnabled(false); // the header takes presses whatever its enabled flag says
  // This change is not reported: the list checked at the end holds no 2.
  header->setActiveIndex(2);

  // The header lies at (10, 20): its arrows at x 10..29 and 190..209, tabs from x 30 on.
  struct Case {
    const char* what;
    Vector2i p;
    int button;
    bool down, handled;
    int first, active;
  };
  // The cases run in order on one header, and each starts from the state the one before left. With
  // tab 0 first, the tabs cover x 30..89 and 90..149. After the right arrow, tab 1 lies at 30..89,
  // so x 35 activates it, and 170 lies past tab 2.
  const std::vector<Case> cases{
      {"left arrow at the start", {15, 25}, 0, true, true, 0, 2},
      {"second tab", {95, 25}, 0, true, true, 0, 1},
      {"first tab's last pixel", {89, 25}, 0, true, true, 0, 0},
      {"right button", {95, 25}, 1, true, false, 0, 0},
      {"release", {95, 25}, 0, false, false, 0, 0},
      {"right arrow", {205, 25}, 0, true, true, 1, 0},
      {"first shown tab after scrolling", {35, 25}, 0, true, true, 1, 1},
      {"after the last shown tab", {170, 25}, 0, true, true, 1, 1},
      {"left arrow", {10, 25}, 0, true, true, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(header->handleMouseButton(c.p, c.button, c.down, 0), c.handled) << c.what;
    EXPECT_EQ(header->firstShown(), c.first) << c.what;
    EXPECT_EQ(header->activeIndex(), c.active) << c.what;
  }
  // The arrows, the right button, the release and the press past the last tab report nothing.
  EXPECT_EQ(reported, (std::vector<int>{1, 0, 1}));

  EXPECT_EQ(header->zoneAt({29, 20}), TabHeader::HeaderZone::LeftArrow);
  EXPECT_EQ(header->zoneAt({30, 20}), TabHeader::HeaderZone::Tabs);
  EXPECT_EQ(header->zoneAt({189, 20}), TabHeader::HeaderZone::Tabs);
  EXPECT_EQ(header->zoneAt({190, 20}), TabHeader::HeaderZone::RightArrow);
}

TEST_F(Tabs, ALabelTooWideForItsTabIsCutAtACharacterSoThatItsEllipsisFits)
{
  const int hpadding = screen->theme()->intAt(TabHeader::kButtonHPadding, 0);
  TabHeader* header = addHeader(400, {"Env", "Oscillators filters envelopes"});
  const TabHeader::TabEntry& fits = header->entries()[0];
  // A label that fits has no cut position, and its shown width stays 0 instead of holding the
  // measured width.
  EXPECT_FALSE(fits.shownEnd().has_value());
  EXPECT_EQ(fits.shownWidth(), 0);

  // Em dashes are three bytes: a cut inside one would draw stray Latin-1 glyphs, narrower than the dash.
  std::string dashes;
  for (int i = 0; i < 20; ++i)
    dashes += "\xE2\x80\x94";
  // The labels cover words with spaces, one unbroken word and multi-byte characters.
  const std::vector<std::string> labels{"Oscillators filters envelopes", std::string(40, 'm'), dashes};
  for (const auto& label : labels) {
    // Steps of 3 try 27 widths from 40 to 118, so the cut falls at many different places in each
    // label.
    for (int maxWidth = 40; maxWidth <= 120; maxWidth += 3) {
      screen->theme()->entryAt(TabHeader::kButtonMaxWidth) = maxWidth;
      TabHeader* h = addHeader(400, {label});
      const TabHeader::TabEntry& cut = h->entries()[0];
      ASSERT_TRUE(cut.shownEnd().has_value()) << label << " in " << maxWidth;
      EXPECT_EQ(cut.size().x, maxWidth);
      const std::size_t end = *cut.shownEnd();
      EXPECT_TRUE(onCharacterBoundary(label, end)) << label << " cut at byte " << end << " in " << maxWidth;

      // Face and size have to be those the header measures with, or the widths compared below
      // would not agree with its cut.
      nvgFontFace(ctx, "sans-bold");
      nvgFontSize(ctx, 16);
      const float ellipsis = nvgTextBounds(ctx, 0, 0, "...", nullptr, nullptr);
      const float shown = nvgTextBounds(ctx, 0, 0, label.c_str(), label.c_str() + end, nullptr);
      EXPECT_EQ(cut.shownWidth(), static_cast<int>(shown));
      EXPECT_LE(shown + ellipsis + static_cast<float>(hpadding), static_cast<float>(maxWidth)) << label;
      // A label cut inside a word is cut as late as it can be.
      if (label.find(' ') == std::string::npos) {
        // Finds the end of the next whole character: with dashes cut at byte 6, it moves from 7 to
        // 9.
        std::size_t next = end + 1;
        while (!onCharacterBoundary(label, next))
          ++next;
        const float longer = nvgTextBounds(ctx, 0, 0, label.c_str(), label.c_str() + next, nullptr);
        EXPECT_GT(longer + ellipsis + static_cast<float>(hpadding), static_cast<float>(maxWidth))
            << label << ": one character more would still have fitted in " << maxWidth;
      }
      // Keeps the headers from piling up in the window. It comes last because cut refers to an
      // entry inside h.
      window->detachChild(h);
    }
  }
}

TEST_F(Tabs, PagesFollowTheirTabsAndEveryNewTabBecomesActive)
{
  // The margin is 5 px on each side, so 10 in both directions.
  EXPECT_EQ(addTabWidget({200, 150}, 0)->measure(ctx), Vector2i(10, 10)) << "no pages: the margin all round";

  auto* tabs = new TabWidget(window);
  std::vector<int> reported;
  // Set before the first page is added, because adding a page already reports.
  tabs->setTabHandler([&](int i) { reported.push_back(i); });
  auto* first = new gui::Widget(nullptr);
  first->setSize({100, 50});
  tabs->appendPage("First", first);
  gui::Widget* second = tabs->newPageAtEnd("Second");
  second->setSize({80, 70});
  gui::Widget* front = tabs->newPage(0, "Front");
  EXPECT_EQ(tabs->pageCount(), 3);
  // Each new page reports its own index: 0 and 1 for the two appended, then 0 for the one put in
  // front.
  EXPECT_EQ(reported, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(tabs->header()->activeIndex(), 0);
  EXPECT_EQ(tabs->content()->childAt(0), front);
  EXPECT_TRUE(front->visible());
  EXPECT_FALSE(first->visible() || second->visible());

  // Inserting at the front moved the others up by one, so index 2 is now the page called second.
  tabs->activateTab(2);
  EXPECT_EQ(reported.back(), 2);
  EXPECT_EQ(tabs->header()->activeIndex(), 2);
  EXPECT_EQ(tabs->content()->selectedIndex(), 2);
  EXPECT_TRUE(second->visible());
  EXPECT_FALSE(front->visible() || first->visible());

  const int hh = tabs->header()->measure(ctx).y;
  EXPECT_GT(hh, 0);
  // The width comes from the first page and the height from the second, though neither is visible
  // at the time or has both maxima.
  EXPECT_EQ(tabs->measure(ctx), Vector2i(100 + 10, 70 + hh + 10)) << "the largest page in both directions";

  tabs->setPosition({4, 6});
  tabs->setSize({180, 140});
  tabs->layoutChildren(ctx);
  EXPECT_EQ(tabs->header()->position(), Vector2i(0, 0));
  EXPECT_EQ(tabs->header()->size(), Vector2i(180, hh));
  EXPECT_EQ(tabs->content()->position(), Vector2i(5, hh + 5));
  // From 180 x 140, the margins take 10 in each direction and the header takes hh more from the
  // height.
  EXPECT_EQ(tabs->content()->size(), Vector2i(170, 130 - hh));
  // Hidden pages are laid out as well, so switching tabs needs no new size for them.
  for (gui::Widget* page : {front, first, second}) {
    EXPECT_EQ(page->position(), Vector2i(0, 0));
    EXPECT_EQ(page->size(), Vector2i(170, 130 - hh));
  }
}

TEST_F(Tabs, TheFrameIsOpenUnderTheActiveTabAndClosedWhenItIsScrolledAway)
{
  tabWidth(60);
  // The second tab is active. The tabs start at x 20, after the left arrow's room, so the first
  // covers 20..79 and the second 80..139.
  TabWidget* tabs = addTabWidget({200, 150}, 2);
  const int th = tabs->header()->measure(ctx).y;
  const int tabMiddle = th / 2;
  auto red = [&](int x, int y) { return pixel(x, y).r; };

  screen->renderFrame();
  // x 160 lies past the second tab's end, so this pixel shows the plain background that later
  // checks compare with.
  const Pixel background = pixel(160, tabMiddle);
  EXPECT_EQ(background, (Pixel{0, 0, 255, 255})) << "nothing beyond the tabs while they all fit";
  EXPECT_NEAR(red(70, tabMiddle), (74 + 58) / 2, 3) << "the inactive first tab is filled";
  EXPECT_EQ(pixel(130, tabMiddle), background) << "the active second tab is not";
  EXPECT_EQ(red(50, th), 29) << "the frame's top edge under the inactive tab";
  EXPECT_EQ(pixel(110, th), background) << "open under the active tab";
  EXPECT_EQ(red(170, th), 29);
  EXPECT_EQ(red(100, 148), 29) << "the frame's bottom edge";

  tabs->activateTab(0);
  screen->renderFrame();
  EXPECT_EQ(pixel(50, th), background);
  EXPECT_EQ(red(110, th), 29);

  // Three tabs in 150: only the first fits between the arrows.
  TabWidget* narrow = addTabWidget({150, 150}, 3);
  // Both widgets lie at the window's top left; without this the old one would be drawn in the same
  // frame and spoil the pixel checks.
  window->detachChild(tabs);
  // The first tab ends at 80; the second would end at 140, beyond the right arrow's start at 130.
  EXPECT_EQ(narrow->header()->endShown(), 1);
  EXPECT_EQ(narrow->header()->activeIndex(), 2);
  // An empty span stands for an active tab outside the shown range and leaves no gap in the frame.
  EXPECT_EQ(narrow->header()->activeSpan(), std::make_pair(0, 0));
  screen->renderFrame();
  EXPECT_EQ(red(50, th), 29) << "the active tab is not shown: the frame is closed";

  // The left arrow is drawn dim while there is nothing to scroll back to.
  auto brightest = [&](int x0, int x1) {
    // Takes the largest red value in the columns from x0 up to but not including x1. The
    // background has no red, so what counts is what the header paints there.
    int r = 0;
    for (int y = 0; y < th; ++y)
      for (int x = x0; x < x1; ++x)
        r = std::max(r, red(x, y));
    return r;
  };
  EXPECT_LE(brightest(0, 20), 29);
  EXPECT_GT(brightest(130, 150), 120) << "the right arrow can scroll";
  // One call moves the range by one tab, so it takes two to go from tab 0 to tab 2, the active
  // one.
  narrow->header()->scrollRight();
  narrow->header()->scrollRight();
  EXPECT_EQ(narrow->header()->firstShown(), 2);
  screen->renderFrame();
  EXPECT_GT(brightest(0, 20), 120);
  EXPECT_LE(brightest(130, 150), 29);
  // Tab 2 now takes the first place, x 20..79, so x 50 is below it.
  EXPECT_EQ(pixel(50, th), background) << "the frame is open under the active tab again";
}
