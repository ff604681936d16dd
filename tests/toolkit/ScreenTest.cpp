// The screen without a window: events fed through the entry points, frames drawn into an image.
#include <stdexcept>

#include "tests/toolkit/WidgetTestUtil.h"

using namespace widgettest;
using gui::Cursor;
using gui::ObjectRef;
using gui::Screen;
using gui::Widget;

namespace {

// These are GLFW's values for the press and release actions and the shift modifier bit, which the
// screen's entry points take unchanged from the window callbacks.
constexpr int kPress = 1;
constexpr int kRelease = 0;
constexpr int kShift = 1;

/// Throws from every event handler.
class Thrower : public Widget {
public:
  using Widget::Widget;
  bool handleMouseButton(const Vector2i&, int, bool, int) override { throw std::runtime_error("button broke"); }
  // Moves throw on demand, unlike the other handlers, because a test first has to bring the
  // pointer over this widget with a move that succeeds.
  bool handleMouseMove(const Vector2i& p, const Vector2i& rel, int buttons, int modifiers) override
  {
    if (throwOnMove)
      throw std::runtime_error("move broke");
    return Widget::handleMouseMove(p, rel, buttons, modifiers);
  }
  bool handleScroll(const Vector2i&, const Vector2f&) override { throw std::runtime_error("scroll broke"); }
  bool handleKey(int, int, int, int) override { throw std::runtime_error("key broke"); }
  bool handleChar(unsigned int) override { throw std::runtime_error("char broke"); }
  bool throwOnMove = false;
};

// Fixture for tests that feed events into a screen and compare the journal its widgets write. In
// screen coordinates the window covers (20, 20) to (170, 120), a (30, 30) to (70, 70), a1 (35, 35)
// to (55, 55) and b (80, 30) to (120, 70), with the far edges excluded. The points in the tests
// are picked from these rectangles, so moving a widget here changes the expected journals below.
class ScreenEvents : public ImageScreenTest {
protected:
  /// A window at (20, 20), 150 x 100, holding a at (10, 10) and b at (60, 10), both 40 x 40; a holds
  /// a1 at (5, 5), 20 x 20.
  void SetUp() override
  {
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "W", &journal, {20, 20}, {150, 100});
    a = new Probe(window, "a", &journal, {10, 10}, {40, 40});
    b = new Probe(window, "b", &journal, {60, 10}, {40, 40});
    a1 = new Probe(a, "a1", &journal, {5, 5}, {20, 20});
  }

  // Plain pointers into the tree under the screen. Some tests detach one of these widgets, and
  // from then on leave its pointer alone.
  TestWindow* window = nullptr;
  Probe* a = nullptr;
  Probe* b = nullptr;
  Probe* a1 = nullptr;
};

} // namespace

TEST_F(ScreenEvents, CursorMovesSendEnterAndLeaveWithWidgetRelativePoints)
{
  // Window coordinates are truncated and mapped one pixel left and two up.
  EXPECT_FALSE(screen->onCursorMove(33.9, 34.5));
  EXPECT_EQ(screen->mousePosition(), Vector2i(32, 32));
  // Enter points are in the widget's own coordinates, but move points are in its parent's: a sits
  // at (30, 30) on the screen, so it is entered at 2,2, yet its move reads 12,12, measured from
  // the window at (20, 20). The relative part is 32,32 because the previous pointer position was
  // the origin.
  EXPECT_EQ(journal, (Journal{"W enter 12,12", "a enter 2,2", "a move 12,12 rel 32,32", "W move 32,32 rel 32,32"}));
  // The hover path runs innermost first and includes the screen, while the focus path stops at the
  // window.
  EXPECT_EQ(names(screen->hoverPath()), (std::vector<std::string>{"a", "W", "screen"}));
  EXPECT_TRUE(a->mouseInside());

  journal.clear();
  moveTo(40, 35);
  // a and W were already under the pointer, so they get the move but no second enter. The move
  // climbs from a1 to W because nobody takes it.
  EXPECT_EQ(journal, (Journal{"a1 enter 5,0", "a1 move 10,5 rel 8,3", "a move 20,15 rel 8,3", "W move 40,35 rel 8,3"}));

  journal.clear();
  moveTo(105, 35);
  EXPECT_EQ(journal, (Journal{"a1 leave 70,0", "a leave 75,5", "b enter 25,5", "b move 85,15 rel 65,0",
                              "W move 105,35 rel 65,0"}))
      << "leaving innermost first, entering outermost first; common ancestors get nothing";
  EXPECT_FALSE(a->mouseInside());

  journal.clear();
  // Once b takes moves, W no longer receives them, so the journal below has a single move line.
  b->takeMoves = true;
  EXPECT_TRUE(moveTo(106, 35)) << "a taker's answer is the entry's answer";
  moveTo(500, 35);
  EXPECT_TRUE(screen->hoverPath().empty()) << "outside the screen";
  EXPECT_EQ(journal, (Journal{"b move 86,15 rel 1,0", "b leave 420,5", "W leave 480,15"}));
}

TEST_F(ScreenEvents, FocusMovesSendEventsOnlyToWidgetsThatLeaveOrJoinThePath)
{
  // Focus events go outermost first, while the path itself is stored innermost first. Blur events
  // run the other way, from a1 up to a.
  screen->moveFocusTo(a1);
  EXPECT_EQ(journal, (Journal{"W focus", "a focus", "a1 focus"}));
  EXPECT_EQ(names(screen->focusPath()), (std::vector<std::string>{"a1", "a", "W"}));

  journal.clear();
  screen->moveFocusTo(b);
  // W belongs to both the old and the new path, so it gets neither a blur nor a focus.
  EXPECT_EQ(journal, (Journal{"a1 blur", "a blur", "b focus"}));
  EXPECT_TRUE(b->focused());
  EXPECT_FALSE(a1->focused());

  // A widget with no window above it changes nothing.
  journal.clear();
  // This probe hangs directly from the screen, so there is no window to focus. The request must
  // fail before the path is touched, which the empty journal and the unchanged path confirm.
  auto* loose = new Probe(screen, "loose", &journal, {0, 0}, {5, 5});
  try {
    screen->moveFocusTo(loose);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), Widget::kNoWindowError);
  }
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(names(screen->focusPath()), (std::vector<std::string>{"b", "W"}));

  // passFocusToParent moves it one level up; none empties it.
  b->passFocusToParent();
  EXPECT_EQ(names(screen->focusPath()), (std::vector<std::string>{"W"}));
  screen->moveFocusTo(nullptr);
  // The journal was last cleared before the failed request, so it holds both steps: b blurred by
  // the pass to its parent, then W by the focus on nothing.
  EXPECT_EQ(journal, (Journal{"b blur", "W blur"}));
  EXPECT_TRUE(screen->focusPath().empty());
}

TEST_F(ScreenEvents, FocusRaisesTheWindowWithItsPopupsAboveIt)
{
  window->detachChild(b);
  // Screen children: p1 (popup of W), W, p2 (popup of W), other, fixed (not raised on focus).
  auto* p1 = new TestPopup(nullptr, "p1", &journal, window, {5, 5});
  // Inserting p1 at index 0 puts it below its window, so raising W has to move p1 as well as p2
  // and keep the two in their relative order.
  screen->insertChild(0, p1);
  new TestPopup(screen, "p2", &journal, window, {5, 5});
  auto* other = new TestWindow(screen, "other", &journal, {}, {5, 5});
  auto* fixed = new TestWindow(screen, "fixed", &journal, {}, {5, 5});
  fixed->setNoRaiseOnFocus(true);
  auto* inFixed = new Probe(fixed, "inFixed", &journal, {}, {5, 5});
  auto order = [&] { return names(screen->children()); };

  screen->moveFocusTo(a1);
  EXPECT_EQ(order(), (std::vector<std::string>{"other", "fixed", "W", "p1", "p2"}));
  screen->moveFocusTo(inFixed);
  // The focus does move into fixed here, but the window's flag keeps the stacking order as it was.
  EXPECT_EQ(order(), (std::vector<std::string>{"other", "fixed", "W", "p1", "p2"}));
  screen->moveFocusTo(other);
  EXPECT_EQ(order(), (std::vector<std::string>{"fixed", "W", "p1", "p2", "other"}));
  auto* nested = new TestWindow(nullptr, "nested", &journal, {}, {5, 5});
  // The nested window goes in ahead of a, so a raise among its siblings would show up as an index
  // other than 0.
  window->insertChild(0, nested);
  screen->raiseWindow(nested) /* not a child of the screen: left where it is */;
  EXPECT_EQ(window->indexOfChild(nested), 0);
}

TEST_F(ScreenEvents, ADragFollowsItsTargetAndEndsWithAReleaseElsewhere)
{
  a->takeButtons = b->takeButtons = a->takeDrags = true;
  // a1 covers the point (35, 35), so it has to go for the press to land on a itself.
  a->detachChild(a1);
  moveTo(35, 35);
  press();
  EXPECT_EQ(screen->dragTarget(), a);
  EXPECT_TRUE(screen->dragging());

  journal.clear();
  EXPECT_TRUE(moveTo(40, 38));
  EXPECT_TRUE(moveTo(105, 35));
  EXPECT_TRUE(release());
  // The drag to (105, 35) is reported as 85,15 because the window's origin (20, 20) is subtracted.
  // It crosses from a to b without any enter or leave line: a move taken as a drag does not reach
  // the hover update.
  EXPECT_EQ(journal, (Journal{"a drag 20,18 rel 5,3 buttons 1", "a drag 85,15 rel 65,-3 buttons 1",
                              "a button 85,15 b0 up m0", "b button 85,15 b0 up m0"}))
      << "drag points are in the target's parent's coordinates; the target gets the release first";
  EXPECT_FALSE(screen->dragging());
  EXPECT_EQ(screen->dragTarget(), nullptr);

  // A drag handler that declines lets the move reach hover and dispatch as usual; the right button
  // drags as well.
  moveTo(35, 35);
  // The buttons value in drag events is a mask with one bit per button, so button 1 shows up as 2
  // and the left button as 1.
  press(1);
  EXPECT_EQ(screen->dragTarget(), a);
  a->takeDrags = false;
  journal.clear();
  moveTo(36, 35);
  // The declined drag still comes first in the journal. The same move then goes through ordinary
  // dispatch, from a up to W.
  EXPECT_EQ(journal, (Journal{"a drag 16,15 rel 1,0 buttons 2", "a move 16,15 rel 1,0", "W move 36,35 rel 1,0"}));

  // The middle button ends any drag and starts none.
  press(2);
  EXPECT_FALSE(screen->dragging());
  release(2);
  // The earlier press had a drag to end, so a second middle press, made with no drag running,
  // shows separately that this button starts none.
  press(2);
  EXPECT_EQ(screen->dragTarget(), nullptr);
}

TEST_F(ScreenEvents, APressOnAWidgetThatIsNotPickableStartsNoDragAndDropsTheFocus)
{
  a->takeButtons = true;
  a->setPickable(false);
  screen->moveFocusTo(b);
  // This point is inside a but to the right of a1, which ends at x = 55, so a is the innermost
  // widget here.
  moveTo(65, 35);
  journal.clear();
  EXPECT_TRUE(press());
  EXPECT_EQ(screen->dragTarget(), nullptr);
  // W is blurred and then focused again although it is on both paths, because the old focus is
  // emptied before the press is delivered. A direct move of the focus from b to a would have left
  // W without events.
  EXPECT_EQ(journal, (Journal{"b blur", "W blur", "W focus", "a focus", "a button 45,15 b0 down m0"}))
      << "the focus is dropped first; then the press, which no child of a takes, focuses a";
}

TEST_F(ScreenEvents, DoubleClicksSetTheModifierBitAndStartNoDrag)
{
  a1->takeButtons = true;
  // Focusing a1 beforehand keeps focus lines out of the journal, so each press below yields
  // exactly one line.
  screen->moveFocusTo(a1);
  struct Case {
    std::vector<double> pressTimes;
    std::vector<int> delivered; // modifiers the widget receives with each press
  };
  // A press pairs with the previous one only if less than 0.2 s lie between them, and a completed
  // pair is used up. In the first case 0.15 s makes a pair, and the press at 0.25 is plain though
  // only 0.1 s later. In the last, 0.3 s is too long, but that press becomes the first click for
  // the one at 0.45.
  const std::vector<Case> cases{
      {{0, 0.15, 0.25}, {kShift, kShift | 8, kShift}}, // a third quick press starts a new pair
      {{0, 0.2}, {kShift, kShift}},                    // 0.2 s apart is too slow
      {{0, 0.3, 0.45}, {kShift, kShift, kShift | 8}},  // a stale first click is forgotten
  };
  for (const Case& c : cases) {
    // Each pair starts at time 0, so that 0.2 s apart is exactly the constant.
    clock = -10;
    screen->bindImage(kWidth, kHeight);
    moveTo(40, 40);
    for (std::size_t i = 0; i < c.pressTimes.size(); ++i) {
      clock = c.pressTimes[i];
      journal.clear();
      press(0, kShift);
      EXPECT_EQ(journal, (Journal{"a1 button 10,10 b0 down m" + std::to_string(c.delivered[i])})) << i;
      // Bit 8 is added to the caller's modifiers: shift alone arrives as 1, and shift on a double
      // click as 9.
      EXPECT_EQ(screen->dragging(), (c.delivered[i] & 8) == 0) << "a double click starts no drag";
      release(0, kShift);
    }
  }

  // Binding counts as the first click of a pair.
  screen->bindImage(kWidth, kHeight);
  // Binding and press are 0.1 s apart, within the limit, so even the very first press arrives as
  // the second of a pair.
  clock += 0.1;
  journal.clear();
  moveTo(40, 40);
  press();
  EXPECT_EQ(journal.back(), "a1 button 10,10 b0 down m8");
}

TEST_F(ScreenEvents, ScrollGoesUnderThePointerAndKeysAlongTheFocusPath)
{
  moveTo(40, 40);
  journal.clear();
  EXPECT_FALSE(screen->onScroll(0.5, -2));
  // Scrolls climb from the innermost widget outwards, with each point in the receiver's parent's
  // coordinates. With no taker the entry point answers false.
  EXPECT_EQ(journal, (Journal{"a1 scroll 10,10 0.5,-2", "a scroll 20,20 0.5,-2", "W scroll 40,40 0.5,-2"}));

  journal.clear();
  EXPECT_FALSE(screen->onKey(65, 0, kPress, 0)) << "nobody focused";
  screen->moveFocusTo(a1);
  journal.clear();
  EXPECT_FALSE(screen->onKey(65, 0, kPress, 0));
  EXPECT_FALSE(screen->onChar(0x263A));
  // Keys travel against the direction of scrolls, so an outer widget sees a key before the focused
  // one does. The code point 0x263A is 9786 in decimal.
  EXPECT_EQ(journal,
            (Journal{"W key 65 a1", "a key 65 a1", "a1 key 65 a1", "W char 9786", "a char 9786", "a1 char 9786"}))
      << "outermost first";

  journal.clear();
  // This clears only the flag and leaves a in the focus path, which is how the path comes to hold
  // an entry that must be skipped.
  a->setFocused(false);
  a1->takeKeys = true;
  EXPECT_TRUE(screen->onKey(66, 0, kRelease, 0));
  EXPECT_TRUE(screen->onChar(66));
  EXPECT_EQ(journal, (Journal{"W key 66 a0", "a1 key 66 a0", "W char 66", "a1 char 66"}))
      << "an entry whose flag is cleared is passed over; the taker ends the walk";
}

TEST_F(ScreenEvents, ModalWindowsDropButtonsAndScrollsOutsideThem)
{
  auto* dialog = new TestWindow(screen, "dialog", &journal, {100, 100}, {60, 40});
  dialog->setModal(true);
  // The filter looks at the window at the head of the focus path, so being modal has no effect
  // until the dialog is focused.
  screen->moveFocusTo(dialog);
  struct Case {
    Vector2i at;
    bool delivered;
  };
  // The dialog spans (100, 100) to (160, 140): its top left corner belongs to it, while x = 160 is
  // already outside.
  for (const Case& c :
       std::vector<Case>{{{40, 40}, false}, {{120, 110}, true}, {{100, 100}, true}, {{160, 110}, false}}) {
    moveTo(c.at.x, c.at.y);
    journal.clear();
    EXPECT_EQ(press(1), c.delivered) << str(c.at);
    EXPECT_EQ(screen->mouseButtons(), c.delivered ? 2 : 0) << "a dropped press changes no button state";
    release(1);
    // Both outcomes answer false, since the dialog does not take scrolls either. Whether anything
    // was delivered can be told only from the journal.
    EXPECT_EQ(screen->onScroll(0, 1), false);
    EXPECT_EQ(journal.empty(), !c.delivered) << str(c.at);
  }
  // A window that is not modal filters nothing.
  screen->moveFocusTo(a1);
  moveTo(40, 40);
  journal.clear();
  press(1);
  EXPECT_FALSE(journal.empty());
}

TEST_F(ScreenEvents, CursorShapeFollowsTheWidgetUnderThePointerExceptWhileDragging)
{
  // The screen reports shapes as numbers, and these tests expect 3 for the hand, 1 for the text
  // beam and 0 where no widget asks for a shape.
  a1->setCursor(Cursor::Hand);
  b->setCursor(Cursor::IBeam);
  b->setPickable(false);
  moveTo(40, 40);
  EXPECT_EQ(screen->currentCursor(), 3);
  moveTo(85, 35);
  EXPECT_EQ(screen->currentCursor(), 1) << "moves look past the pickable flag";
  moveTo(5, 5);
  EXPECT_EQ(screen->currentCursor(), 0);

  a1->takeButtons = a1->takeDrags = true;
  moveTo(40, 40);
  press();
  moveTo(85, 35);
  EXPECT_EQ(screen->currentCursor(), 3) << "unchanged while dragging";
  // b has to become pickable before the release, because a button event, unlike a move, looks only
  // at pickable widgets when it sets the cursor.
  b->setPickable(true);
  release();
  EXPECT_EQ(screen->currentCursor(), 1) << "a button event takes the pickable hit's cursor";
}

TEST_F(ScreenEvents, EntryPointsReportWhatHandlersThrowAndAnswerNotHandled)
{
  // The thrower ends up at (130, 80) on the screen, 30 x 30, so (135, 85) lies inside it. It is
  // focused too, so pointer events and key events both reach it.
  auto* thrower = new Thrower(window);
  thrower->setPosition({110, 60});
  thrower->setSize({30, 30});
  screen->setResizeCallback([](Vector2i) { throw std::runtime_error("resize broke"); });
  screen->moveFocusTo(thrower);
  moveTo(135, 85);
  struct Case {
    const char* message;
    std::function<bool()> entry;
  };
  const std::vector<Case> cases{
      {"move broke",
       [&] {
         thrower->throwOnMove = true;
         // Raw (141, 92) maps to (140, 90), still over the thrower but different from the stored
         // position, so the check after the loop can tell whether the failed move was recorded.
         return screen->onCursorMove(141, 92);
       }},
      {"button broke", [&] { return screen->onMouseButton(0, kPress, 0); }},
      {"scroll broke", [&] { return screen->onScroll(0, 1); }},
      {"key broke", [&] { return screen->onKey(32, 0, kPress, 0); }},
      {"char broke", [&] { return screen->onChar(32); }},
      {"resize broke", [&] { return screen->onResize(120, 100); }},
  };
  for (const Case& c : cases) {
    bool handled = true;
    const std::string err = capturedStderr([&] { handled = c.entry(); });
    EXPECT_FALSE(handled) << c.message;
    EXPECT_EQ(err, std::string("Caught exception in event handler: ") + c.message + "\n");
  }
  EXPECT_EQ(screen->mousePosition(), Vector2i(135, 85)) << "a failed move stores no position";

  // A left press on the background ends in the screen's own focus request.
  thrower->throwOnMove = false;
  // The window ends at (170, 120), so this point has no window under it.
  moveTo(190, 140);
  // A second is added so that this press cannot pair with the left press made in the table and
  // count as a double click.
  clock += 1;
  bool handled = true;
  const std::string err = capturedStderr([&] { handled = press(); });
  EXPECT_FALSE(handled);
  EXPECT_EQ(err, std::string("Caught exception in event handler: ") + Widget::kNoWindowError + "\n");
  // The press drops the old focus before the request that fails, so the path stays empty instead
  // of returning to the thrower.
  EXPECT_TRUE(screen->focusPath().empty());

  // File drops are not guarded.
  struct DropThrower : Screen {
    // Throwing the second path as the message reads past the first element, so the handler depends
    // on receiving the whole list.
    bool handleFileDrop(const std::vector<std::string>& paths) override { throw std::runtime_error(paths.at(1)); }
  };
  ObjectRef<Screen> dropper(new DropThrower());
  const char* paths[] = {"/a", "/b"};
  EXPECT_THROW(dropper->onFileDrop(2, paths), std::runtime_error);
  EXPECT_FALSE(screen->onFileDrop(2, paths));
}

TEST_F(ScreenEvents, ResizeTakesEffectOnlyWithSizesToTake)
{
  std::vector<Vector2i> reported;
  // The answer tells whether a callback ran, not whether the size changed: here the new size is
  // stored and the result is still false.
  EXPECT_FALSE(screen->onResize(300, 220)) << "no callback";
  EXPECT_EQ(screen->size(), Vector2i(300, 220));
  screen->setResizeCallback([&](Vector2i size) { reported.push_back(size); });
  EXPECT_TRUE(screen->onResize(320, 240));
  // An empty size is ignored altogether: the old size stays and the callback is not run, so only
  // one size is reported.
  EXPECT_FALSE(screen->onResize(0, 0));
  EXPECT_EQ(screen->size(), Vector2i(320, 240));
  EXPECT_EQ(reported, (std::vector<Vector2i>{{320, 240}}));

  ObjectRef<Screen> unbound(new Screen());
  EXPECT_FALSE(unbound->onResize(320, 240)) << "no framebuffer yet";
  EXPECT_EQ(unbound->size(), Vector2i());
}

TEST_F(ScreenEvents, CenteringSizesAnEmptyWindowAndDiscardingPurgesIt)
{
  auto* dialog = new TestWindow(screen, "dialog", &journal, {}, {});
  auto* inside = new Probe(dialog, "inside", &journal, {}, {7, 9});
  // A window of zero size is first given its preferred size. The child inside does not count
  // towards it, so the result is still zero.
  screen->centerOnScreen(dialog);
  EXPECT_EQ(dialog->size(), Vector2i()) << "measures as its own size without a layout";
  dialog->setSize({61, 40});
  screen->centerOnScreen(dialog);
  EXPECT_EQ(dialog->position(), Vector2i(69, 55));

  screen->moveFocusTo(inside);
  // (70, 56) is one pixel inside the centred dialog and its child, so both are on the hover path
  // as well as the focus path when the dialog is discarded.
  moveTo(70, 56);
  journal.clear();
  screen->discardWindow(dialog);
  // Discarding removes the widgets from both paths without sending them a blur or a leave.
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(screen->focusPath().empty());
  EXPECT_TRUE(screen->hoverPath().empty());
  EXPECT_EQ(screen->indexOfChild(dialog), -1);
}

// ---- Frames -----------------------------------------------------------------------------------

namespace {

/// Paints the left half of the image red before the widgets, as a GL underlay would.
class UnderlayScreen : public Screen {
public:
  // The frame calls this after clearing and before drawing the widgets, so it writes straight into
  // the image that the tree is then painted over.
  void drawUnderlay() override
  {
    int w = 0, h = 0, stride = 0;
    uint32_t* pixels = vgImagePixels(drawingContext(), &w, &h, &stride);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x)
        pixels[y * stride / 4 + x] = 0xffff0000u;
  }
};

} // namespace

TEST(ScreenFrames, ClearDrawTheUnderlayThenTheTree)
{
  ObjectRef<Screen> s(new UnderlayScreen());
  double t = 5;
  s->setClock([&] { return t; });
  s->bindImage(100, 50);
  s->setBackground({0.0f, 0.0f, 1.0f, 1.0f});
  auto* w = new Probe(s.get(), "w", nullptr, {40, 10}, {20, 20});
  w->fill = nvgRGBA(0, 255, 0, 255);
  // The clock advances only while this widget draws, which makes the frame last exactly 0.02 s, a
  // rate of 50 per second.
  w->onDraw = [&] { t += 0.02; };
  s->renderFrame();
  auto at = [&](int x, int y) {
    unsigned char p[4];
    vgReadPixel(s->drawingContext(), x, y, p);
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  // Three points show the order: red over the blue clear on the left, plain blue on the right
  // where the underlay does not reach, and green over red at (45, 15), where the widget overlaps
  // the left half.
  EXPECT_EQ(at(10, 5), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(90, 5), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(at(45, 15), (Pixel{0, 255, 0, 255}));
  // The average starts at zero and gives a new sample the weight 0.0175, so one frame at 50 per
  // second yields 0.875.
  EXPECT_NEAR(s->frameRate(), 50 * 0.0175, 1e-3) << "one step of the moving average";

  // A frame that throws reaches the caller with nothing half drawn, and the next frame is whole.
  w->onDraw = [] { throw std::runtime_error("draw broke"); };
  auto* early = new Probe(nullptr, "early", nullptr, {70, 10}, {20, 20});
  // Children are drawn in order, so index 0 makes this probe draw before w throws. Both points
  // checked afterwards are in the right half, clear of the underlay, so they show the black clear.
  s->insertChild(0, early);
  early->fill = nvgRGBA(255, 255, 255, 255);
  s->setBackground({0.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_THROW(s->renderFrame(), std::runtime_error);
  EXPECT_EQ(at(75, 15), (Pixel{0, 0, 0, 255})) << "drawn before the throw, then dropped";
  EXPECT_EQ(at(55, 15), (Pixel{0, 0, 0, 255}));
  w->onDraw = nullptr;
  s->renderFrame();
  EXPECT_EQ(at(55, 15), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(at(75, 15), (Pixel{255, 255, 255, 255}));

  // A hidden screen clears but draws no widget.
  s->setWindowShown(false);
  s->renderFrame();
  EXPECT_EQ(at(55, 15), (Pixel{0, 0, 0, 255}));
}

TEST_F(ScreenEvents, TooltipsFadeInBelowTheWidgetUnderThePointer)
{
  // a and b overlap the area where the tipped probe goes, so they are removed to leave it alone
  // under the pointer.
  window->detachChild(a);
  window->detachChild(b);
  auto* tipped = new Probe(window, "tipped", &journal, {30, 20}, {40, 20}); // screen (50, 40)
  tipped->setTooltip("Hi");
  window->setTooltip("an ancestor's tooltip is never used");
  auto* plain = new Probe(window, "plain", &journal, {100, 20}, {20, 20});

  // Darkest red component along a row, over x from x0 to x1.
  auto darkSpan = [&](int y) {
    int first = -1, last = -1;
    for (int x = 0; x < kWidth; ++x)
      if (pixel(x, y).r < 40) {
        if (first < 0)
          first = x;
        last = x;
      }
    return std::pair{first, last};
  };

  moveTo(55, 45);
  const double moved = clock;
  // The delay is measured from the last pointer move, so the clock is set relative to that moment.
  // Row 78 lies within the box's height and would show it if it had begun to appear.
  clock = moved + 0.3;
  screen->renderFrame();
  EXPECT_EQ(darkSpan(78).first, -1) << "invisible up to half a second";

  clock = moved + 1.0;
  screen->renderFrame();
  // Anchor (70, 70): the box starts 4 above it, the pointer's apex 10 above the text's top.
  const auto [left, right] = darkSpan(68);
  EXPECT_NEAR((left + right) / 2.0, 70, 2.5) << left << ".." << right;
  EXPECT_LT(right - left, 40);
  EXPECT_LT(pixel(70, 62).r, 40) << "the pointer triangle";
  // At the same height but 10 pixels to the side there is neither box nor triangle, so the dark
  // pixel above belongs to the pointer.
  EXPECT_GT(pixel(60, 62).r, 60);

  moveTo(125, 45);
  ASSERT_EQ(screen->widgetAt(screen->mousePosition()), plain);
  clock += 1.0;
  screen->renderFrame();
  EXPECT_EQ(darkSpan(68).first, -1) << "no tooltip of its own";

  // A long text wraps at 150 into centred rows; the box then ends 79 right of the anchor (its
  // widest row W gives a box of W + 8 from anchor + 71 - W).
  tipped->setTooltip("a tooltip long enough that it cannot stay on a single line of text");
  moveTo(55, 45);
  clock += 1.0;
  screen->renderFrame();
  const auto [wideLeft, wideRight] = darkSpan(68);
  // The limit is the wrap width of 150 plus 8 for the margins. With a widest row of 130, for
  // example, the box would run from 70 + 71 - 130 = 11 to 149.
  EXPECT_LE(wideRight - wideLeft, 158);
  EXPECT_GT(wideRight - wideLeft, 100);
  EXPECT_NEAR(wideRight, 149, 2);
  EXPECT_LT(pixel(wideLeft + 2, 100).r, 40) << "two rows tall at least";
}
