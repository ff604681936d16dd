// Editor windows and their toolbar buttons on an image screen, driven through the screen's entry points.
#include <string>
#include <vector>

#include "editor/EditorWindows.h"
#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Buttons.h"

using namespace widgettest;
using gui::Button;
using gui::ObjectRef;
using gui::Widget;
using synui::EnhancedWindow;

namespace {

// The tests compare rendered pixels with these exact values: kBackground where no window has
// drawn, the other three where a fill colour should show.
const Pixel kBackground{77, 77, 82, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

/// A draw hook that fills the window's rectangle with one colour and, when asked, draws the children over it.
EnhancedWindow::DrawHook fillHook(NVGcolor color, bool children = false)
{
  // Both arguments are captured by value, so the hook stays usable after fillHook returns.
  return [color, children](EnhancedWindow* w, NVGcontext* ctx) {
    nvgBeginPath(ctx);
    nvgRect(ctx, static_cast<float>(w->position().x), static_cast<float>(w->position().y),
            static_cast<float>(w->width()), static_cast<float>(w->height()));
    nvgFillColor(ctx, color);
    nvgFill(ctx);
    // The qualified call runs the base class draw directly. An unqualified w->draw(ctx) would go
    // to the window's own override, which is what the hook stands in for.
    if (children)
      w->Widget::draw(ctx);
  };
}

/// A screen as large as the editor's, with a window below everything that records the events reaching it.
class EditorWindows : public ImageScreenTest {
protected:
  void SetUp() override
  {
    // The size has to be set before the base SetUp runs, since the screen exists once that
    // returns.
    imageSize = {1000, 700};
    ImageScreenTest::SetUp();
    // Added first and as large as the screen, so later windows lie above it and any button event
    // they let through shows up in the journal.
    below = new TestWindow(screen, "below", &journal, {0, 0}, {1000, 700});
  }

  // Adds a window to the screen, which owns it. Position and size are set by hand, and the layout
  // call then places what the constructor added, such as header buttons; a test that adds more
  // children or buttons later lays out again.
  EnhancedWindow* addWindow(const std::string& title, Vector2i at, Vector2i size)
  {
    auto* w = new EnhancedWindow(screen, title);
    w->setPosition(at);
    w->setSize(size);
    w->layoutChildren(screen->drawingContext());
    return w;
  }

  /// A press and release at a point, well apart in time from the previous click.

  static Vector2i middleOf(const Widget* w) { return w->screenPosition() + Vector2i(w->width() / 2, w->height() / 2); }

  /// Button events that reached the probe of that name.
  int buttonEvents(const std::string& name) const
  {
    int n = 0;
    // rfind with start 0 can only match at the beginning of the line, so this is a prefix test. A
    // full click counts as 2, one line for the press and one for the release.
    for (const std::string& line : journal)
      n += line.rfind(name + " button", 0) == 0;
    return n;
  }
  int buttonsBelow() const { return buttonEvents("below"); }
  int insideButtons() const { return buttonEvents("inside"); }

  TestWindow* below = nullptr;
};

} // namespace

TEST_F(EditorWindows, OnlyATitledWindowGetsACloseButtonAndItHidesTheWindow)
{
  EnhancedWindow* untitled = addWindow("", {100, 400}, {300, 200});
  EXPECT_EQ(untitled->childCount(), 0) << "no header buttons without a title";

  EnhancedWindow* titled = addWindow("Settings", {100, 100}, {300, 200});
  auto* content = new Probe(titled, "content", &journal, {10, 40}, {50, 20});
  content->setTooltip("kept");
  ASSERT_EQ(titled->headerButtons()->childCount(), 1);
  auto* close = dynamic_cast<Button*>(titled->headerButtons()->childAt(0));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->caption(), "");
  EXPECT_EQ(close->icon(), EnhancedWindow::kCloseIcon);
  // The close button's place and size are read next, and both come from the layout.
  titled->layoutChildren(screen->drawingContext());
  // x is 373: the window's right edge at 400, less the button's 22 and a margin of 5.
  EXPECT_EQ(close->screenPosition(), Vector2i(100 + 300 - 22 - 5, 103)) << "in the header's top right corner";
  EXPECT_EQ(close->size(), Vector2i(22, 22));

  screen->renderFrame();
  // The body's colour is the window's own affair, so the test asks only that something covers the
  // background. The point lies clear of the content probe.
  EXPECT_FALSE(pixel(250, 250) == kBackground) << "the body before closing";
  journal.clear();
  click(middleOf(close));
  EXPECT_FALSE(titled->visible());
  EXPECT_EQ(buttonsBelow(), 0) << "the close click stays in the window";
  EXPECT_EQ(screen->indexOfChild(titled), screen->childCount() - 1) << "hidden, not removed";
  // Index 1, because the header's button row is the window's other child.
  EXPECT_EQ(titled->indexOfChild(content), 1);
  EXPECT_EQ(content->tooltip(), "kept");
  screen->renderFrame();
  EXPECT_EQ(pixel(250, 250), kBackground);

  journal.clear();
  click({250, 250});
  EXPECT_EQ(buttonsBelow(), 2) << "a hidden window takes no clicks";
}

TEST_F(EditorWindows, EveryButtonEventStopsAtTheWindowAndOnlyATitledOneDrags)
{
  // Every press is followed by a drag far to the left: a window that moves stops with its header-high
  // strip inside the screen, at x = 30 - 200.
  struct Case {
    bool titled;
    int pressBelowTop, button;
    bool drags;
  };
  // The rows at 29 and 30 pin the header's height: the last header row drags, the first body row
  // does not. The others show that buttons 1 and 2 and untitled windows never drag. Only the press
  // at 60 lands on the child, which starts at 50.
  for (const Case& c : std::vector<Case>{
           {true, 29, 0, true},
           {true, 30, 0, false},
           {true, 5, 1, false},
           {true, 5, 2, false},
           {false, 5, 0, false},
           {false, 5, 1, false},
           {false, 60, 0, false},
       }) {
    const std::string what = std::string(c.titled ? "titled" : "untitled") + ", button " + std::to_string(c.button) +
                             " pressed " + std::to_string(c.pressBelowTop) + " below the top";
    // The reference keeps the window valid while the case runs. The dispose at the end takes it
    // away, so the next case has only the recording window beneath its own.
    ObjectRef<EnhancedWindow> window(addWindow(c.titled ? "T" : "", {400, 300}, {200, 100}));
    // A child that declines every button event, in the lower half.
    new Probe(window.get(), "inside", &journal, {0, 50}, {200, 50});
    journal.clear();
    // Moves time on so that the coming press does not pair with an earlier one as a double click;
    // the second round does the same.
    clock += 1;
    moveTo(410, 300 + c.pressBelowTop);
    EXPECT_TRUE(press(c.button)) << what;
    EXPECT_TRUE(release(c.button)) << what;
    EXPECT_EQ(buttonsBelow(), 0) << what;
    EXPECT_EQ(insideButtons(), c.pressBelowTop >= 50 ? 2 : 0) << what << ": the child is offered them first";

    clock += 1;
    EXPECT_TRUE(press(c.button)) << what;
    EXPECT_EQ(window->dragging(), c.drags) << what;
    // Unlimited, this motion of -5000 would carry the window from x 400 to -4600. The limit stops
    // it at -170, leaving 30 of its 200 pixels on the screen.
    moveTo(410 - 5000, 300 + c.pressBelowTop);
    release(c.button);
    EXPECT_FALSE(window->dragging()) << what;
    EXPECT_EQ(window->position(), Vector2i(c.drags ? 30 - 200 : 400, 300)) << what;
    EXPECT_EQ(buttonsBelow(), 0) << what;
    window->dispose();
  }
}

TEST_F(EditorWindows, TheDrawHookRunsInsteadOfTheWindowsOwnDrawing)
{
  EnhancedWindow* window = addWindow("T", {100, 100}, {200, 150});
  auto* child = new Probe(window, "child", &journal, {20, 50}, {40, 40});
  child->fill = nvgRGBA(0, 0, 255, 255);
  // The window covers x 100 to 300 and y 100 to 250. The body point avoids the child, and the
  // shadow point lies two pixels below the bottom edge.
  const Vector2i body{250, 200}, header{105, 115}, inChild{140, 170}, shadow{150, 252};

  screen->renderFrame();
  // Kept as the reference for the end of the test, when the own drawing must return unchanged.
  const Pixel ownBody = pixel(body.x, body.y), ownHeader = pixel(header.x, header.y);
  EXPECT_FALSE(ownBody == kBackground);
  EXPECT_FALSE(ownHeader == ownBody) << "the header's gradient";
  EXPECT_EQ(pixel(inChild.x, inChild.y), kBlue);

  std::vector<EnhancedWindow*> calls;
  window->setDrawHook([&calls, hook = fillHook(nvgRGBA(255, 0, 0, 255))](EnhancedWindow* w, NVGcontext* ctx) {
    calls.push_back(w);
    hook(w, ctx);
  });
  screen->renderFrame();
  EXPECT_EQ(calls, std::vector<EnhancedWindow*>{window}) << "once a frame, with the window";
  for (Vector2i at : {body, header, inChild})
    EXPECT_EQ(pixel(at.x, at.y), kRed) << str(at) << ": no header, body or children of the window's own";
  EXPECT_EQ(pixel(shadow.x, shadow.y), kBackground) << "no drop shadow";

  window->setDrawHook(fillHook(nvgRGBA(0, 255, 0, 255), true));
  screen->renderFrame();
  EXPECT_EQ(pixel(body.x, body.y), kGreen);
  EXPECT_EQ(pixel(inChild.x, inChild.y), kBlue) << "the hook chose to draw the children";

  // This hook is set but does nothing, unlike the empty function further down, which means no hook
  // at all.
  window->setDrawHook([](EnhancedWindow*, NVGcontext*) {});
  screen->renderFrame();
  for (Vector2i at : {body, header, inChild})
    EXPECT_EQ(pixel(at.x, at.y), kBackground) << str(at) << ": a hook that draws nothing shows nothing";
  journal.clear();
  click(inChild);
  EXPECT_EQ(buttonEvents("child"), 2) << "the undrawn child still gets its events";
  EXPECT_EQ(buttonsBelow(), 0);

  window->setDrawHook({});
  // The click above gave the window the focus, while the reference pixels were taken before any
  // click. Dropping the focus makes the two frames comparable.
  screen->moveFocusTo(nullptr);
  screen->renderFrame();
  EXPECT_EQ(pixel(body.x, body.y), ownBody) << "an empty hook gives the own drawing back";
  EXPECT_EQ(pixel(header.x, header.y), ownHeader);
  EXPECT_EQ(pixel(inChild.x, inChild.y), kBlue);
}

TEST_F(EditorWindows, AToggleButtonShowsOrHidesItsWindowAndBringsItToTheFront)
{
  EnhancedWindow* toolbar = addWindow("", {0, 0}, {1000, 30});
  // Clicks on the toolbar's button must not raise the toolbar itself, as the stacking order is
  // what this test checks.
  toolbar->setNoRaiseOnFocus(true);
  EnhancedWindow* tool = addWindow("Tool", {100, 100}, {200, 150});
  tool->setDrawHook(fillHook(nvgRGBA(255, 0, 0, 255)));
  EnhancedWindow* other = addWindow("Other", {200, 150}, {200, 150});
  other->setDrawHook(fillHook(nvgRGBA(0, 255, 0, 255)));
  // The tool window spans (100,100) to (300,250) and the other (200,150) to (400,300), so the
  // second point lies in both and shows which is on top.
  const Vector2i toolOnly{120, 120}, overlap{250, 200};

  int actions = 0;
  Button* button = synui::makeWindowToggleButton(tool, toolbar, "Tools", 0x2699, [&] { ++actions; });
  EXPECT_EQ(button->parent(), toolbar);
  EXPECT_EQ(button->caption(), "Tools");
  EXPECT_EQ(button->icon(), 0x2699);
  button->setPosition({975, 5});
  // The button gets its size here, and middleOf needs that size to aim the clicks.
  toolbar->layoutChildren(screen->drawingContext());
  EXPECT_EQ(button->size(), Vector2i(20, 20));

  screen->renderFrame();
  EXPECT_EQ(pixel(overlap.x, overlap.y), kGreen) << "the later window lies on top";

  struct Step {
    bool shown;
    Pixel atToolOnly, atOverlap;
  };
  // The tool window starts visible, so the first press hides it, the second shows it and the third
  // hides it again.
  for (const Step& s :
       std::vector<Step>{{false, kBackground, kGreen}, {true, kRed, kRed}, {false, kBackground, kGreen}}) {
    // The other window comes to the front between presses: showing the tool window must raise it again.
    screen->raiseWindow(other);
    click(middleOf(button));
    EXPECT_EQ(tool->visible(), s.shown);
    if (s.shown) {
      EXPECT_EQ(screen->children().back(), tool) << "drawn last and hit first";
    }
    screen->renderFrame();
    EXPECT_EQ(pixel(toolOnly.x, toolOnly.y), s.atToolOnly);
    EXPECT_EQ(pixel(overlap.x, overlap.y), s.atOverlap);
  }
  EXPECT_EQ(actions, 3) << "the action runs at every press";

  // A window hidden by its close button comes back from its toolbar button.
  tool->setDrawHook({});
  // The third step left the window hidden, so this press shows it, now with its own header and
  // close button drawn.
  click(middleOf(button));
  ASSERT_TRUE(tool->visible());
  click(middleOf(tool->headerButtons()->childAt(0)));
  ASSERT_FALSE(tool->visible());
  // The toggle must go by the window's actual visibility. A button remembering its own last state
  // would take the window for shown and hide it again.
  click(middleOf(button));
  EXPECT_TRUE(tool->visible());

  Button* bare = synui::makeWindowToggleButton(other, toolbar, "", 0x1F4C8, {});
  // The handler is called directly, so this button needs no position or layout. Calling an empty
  // std::function throws, so the toggle has to check for an action first.
  bare->pressHandler()();
  EXPECT_FALSE(other->visible()) << "no action is needed";
}

TEST_F(EditorWindows, AToggleOutsideAScreenThrowsAndChangesNothing)
{
  // With no parent to own them, the window and the bar are held by these references.
  ObjectRef<EnhancedWindow> lone(new EnhancedWindow(nullptr, "Lone"));
  ObjectRef<Widget> bar(new Widget(nullptr));
  int actions = 0;
  Button* button = synui::makeWindowToggleButton(lone.get(), bar.get(), "", 0x2699, [&] { ++actions; });
  // The error has to come before any change: the window is still visible and the action has not
  // run.
  EXPECT_EQ(errorText(button->pressHandler()), Widget::kNoScreenError);
  EXPECT_TRUE(lone->visible());
  EXPECT_EQ(actions, 0);
}
