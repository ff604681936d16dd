// The shared click behaviour, buttons and check boxes, driven through an image screen's callbacks.
#include <string>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Behaviour.h"
#include "toolkit/Buttons.h"
#include "toolkit/Windows.h"

using namespace widgettest;
using gui::Button;
using gui::CheckBox;
using gui::Click;

namespace {

// Gives each test a fresh window at the origin, so a button's position in the window is also its
// position for the pointer. Handlers write into the same journal as the window, which makes the
// order of calls testable as a list of lines.
class Buttons : public ImageScreenTest {
protected:
  void SetUp() override
  {
    // The base comes first, because the window below is created on its screen.
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "W", &journal, {0, 0}, {kWidth, kHeight});
  }

  /// A 40 x 20 button that writes its press and toggle handlers' calls into the journal.
  Button* addButton(const std::string& name, Vector2i at, int32_t flags, gui::Widget* parent = nullptr)
  {
    auto* b = new Button(parent ? parent : window, "");
    b->setId(name);
    b->setPosition(at);
    b->setSize({40, 20});
    b->setFlags(flags);
    b->setPressHandler([this, name] { journal.push_back(name + " press"); });
    b->setToggleHandler([this, name](bool on) { journal.push_back(name + (on ? " on" : " off")); });
    return b;
  }

  /// A left press at one point and its release at another, far enough in time from the last click
  /// to be no double click.
  void click(Vector2i at, Vector2i releaseAt)
  {
    clock += 1;
    moveTo(at.x, at.y);
    press();
    moveTo(releaseAt.x, releaseAt.y);
    release();
  }

  /// Only the journal lines of buttons and check boxes (not the window's).
  Journal handlerCalls() const
  {
    Journal out;
    // Matches only at the start of the line, so a button may have a W elsewhere in its name, but
    // must not be called "W".
    for (const auto& line : journal)
      if (line.rfind("W ", 0) != 0)
        out.push_back(line);
    return out;
  }

  TestWindow* window = nullptr;
};

} // namespace

TEST_F(Buttons, ClicksAreClassifiedByButtonEnabledFlagHeldPressAndWhereTheReleaseIs)
{
  // Covers x 10 to 29 and y 10 to 19. In the table below, (29, 19) is thus the last point inside
  // and (30, 15) the first one past the right edge.
  Probe* w = new Probe(window, "p", nullptr, {10, 10}, {20, 10});
  struct Case {
    bool enabled;
    Vector2i p;
    int button;
    bool down, held;
    Click expected;
  };
  // The held flag separates a release that ends a press (Release inside, Cancel outside) from one
  // that had no press (StrayRelease). A disabled widget gets Ignored even for the release of a
  // held press.
  const std::vector<Case> cases{
      {true, {15, 15}, 0, true, false, Click::Press},         {true, {15, 15}, 0, false, true, Click::Release},
      {true, {30, 15}, 0, false, true, Click::Cancel},        {true, {29, 19}, 0, false, true, Click::Release},
      {true, {15, 15}, 0, false, false, Click::StrayRelease}, {true, {15, 15}, 1, true, false, Click::Ignored},
      {false, {15, 15}, 0, true, false, Click::Ignored},      {false, {15, 15}, 0, false, true, Click::Ignored},
  };
  for (const auto& c : cases) {
    w->setEnabled(c.enabled);
    EXPECT_EQ(gui::classifyClick(*w, c.p, c.button, c.down, c.held), c.expected)
        << str(c.p) << " button " << c.button << " down " << c.down << " held " << c.held;
  }
}

TEST_F(Buttons, HoverAndPointerCaptureFollowTheScreen)
{
  Probe* w = new Probe(window, "p", nullptr, {10, 10}, {20, 10});
  moveTo(15, 15);
  EXPECT_TRUE(gui::hovered(*w));
  EXPECT_FALSE(gui::capturesPointer(*w));
  press();
  EXPECT_TRUE(gui::capturesPointer(*w)) << "a press on it makes it the drag target";
  moveTo(150, 100);
  EXPECT_FALSE(gui::hovered(*w));
  EXPECT_TRUE(gui::capturesPointer(*w)) << "wherever the pointer goes until the release";
  // Disabling in the middle of a drag ends the capture as seen from outside. The widget is enabled
  // again before the release, so that the last capture check tests the release and not the enabled
  // flag.
  w->setEnabled(false);
  EXPECT_FALSE(gui::capturesPointer(*w));
  w->setEnabled(true);
  release();
  EXPECT_FALSE(gui::capturesPointer(*w));
  // The pointer is back over the widget, so only the enabled flag can make the hover check below
  // false.
  moveTo(15, 15);
  w->setEnabled(false);
  EXPECT_FALSE(gui::hovered(*w)) << "a disabled widget does not light up";
}

TEST_F(Buttons, PushAndToggleButtonsRunTheirHandlersByThePressAndTheRelease)
{
  Button* push = addButton("push", {10, 10}, Button::PushFlag);
  Button* toggle = addButton("toggle", {10, 40}, Button::ToggleFlag);
  const Vector2i outside{150, 120};

  click({20, 20}, outside);
  EXPECT_EQ(handlerCalls(), (Journal{"push on", "push off"})) << "no press handler for a release outside";
  journal.clear();
  click({20, 20}, {25, 25});
  // The press handler runs while the button is still down; the toggle to off comes last.
  EXPECT_EQ(handlerCalls(), (Journal{"push on", "push press", "push off"}));
  EXPECT_FALSE(push->pushed());

  journal.clear();
  click({20, 50}, outside);
  EXPECT_TRUE(toggle->pushed()) << "a toggle changes on the press only";
  // The first click left the toggle on, so this press turns it off. Both releases fall outside and
  // add nothing to the journal.
  click({20, 50}, outside);
  EXPECT_EQ(handlerCalls(), (Journal{"toggle on", "toggle off"}));
  journal.clear();
  // From off, the first of these clicks gives "on" at the press and runs the press handler at the
  // release. The second gives "off" at the press, and its release finds the button up and stays
  // silent.
  click({20, 50}, {21, 51});
  click({20, 50}, {21, 51});
  EXPECT_EQ(handlerCalls(), (Journal{"toggle on", "toggle press", "toggle off"}))
      << "the release runs the press handler only when the press left the button pushed";
}

TEST_F(Buttons, RadioAndPopupButtonsUnpushOnlyMatchingSiblings)
{
  Button* a = addButton("a", {0, 0}, Button::RadioFlag);
  Button* b = addButton("b", {50, 0}, Button::RadioFlag);
  Button* plain = addButton("plain", {100, 0}, Button::ToggleFlag);
  Button* popupA = addButton("popupA", {0, 30}, Button::ToggleFlag | Button::PopupFlag);
  Button* popupB = addButton("popupB", {50, 30}, Button::ToggleFlag | Button::PopupFlag);
  // A sibling of another type, which the search for buttons to pop out has to pass over.
  new Probe(window, "not a button", nullptr, {150, 0}, {10, 10});
  // setPushed runs no toggle handler: the journal is not cleared after this loop, yet the next
  // check expects the click's lines alone.
  for (Button* pushed : {a, plain, popupA})
    pushed->setPushed(true);

  click({60, 10}, {60, 10});
  // The sibling pops out before the clicked button reports "on". The plain toggle and the popup
  // button were pushed too, but have no radio flag and stay down.
  EXPECT_EQ(handlerCalls(), (Journal{"a off", "b on", "b press"}));
  EXPECT_TRUE(plain->pushed() && popupA->pushed() && b->pushed());

  journal.clear();
  click({60, 40}, {60, 40});
  EXPECT_EQ(handlerCalls(), (Journal{"popupA off", "popupB on", "popupB press"}));
  EXPECT_TRUE(popupB->pushed());
  EXPECT_TRUE(b->pushed()) << "a popup button leaves radio buttons alone";

  // An explicit group reaches across parents and leaves the radio siblings outside it alone.
  auto* panel = new gui::Widget(window);
  panel->setPosition({0, 100});
  panel->setSize({200, 50});
  Button* far = addButton("far", {0, 0}, Button::RadioFlag, panel);
  // Also a sibling of a and b, so without an explicit group its press would pop b out.
  Button* near = addButton("near", {0, 60}, Button::RadioFlag);
  far->setPushed(true);
  // The group is set on near alone, and that is enough for its press to reach far, which sits in
  // another parent. Since b is not in the list, it stays pushed.
  near->setRadioGroup({near, far});
  journal.clear();
  click({10, 70}, {10, 70});
  EXPECT_EQ(handlerCalls(), (Journal{"far off", "near on", "near press"}));
  EXPECT_TRUE(b->pushed());
}

TEST_F(Buttons, DisabledButtonsAndOtherMouseButtonsChangeNothing)
{
  Button* b = addButton("b", {10, 10}, Button::ToggleFlag);
  // The events go straight to the button, so the return value is visible: false means that it did
  // not take the event.
  EXPECT_FALSE(b->handleMouseButton({20, 20}, 1, true, 0));
  b->setEnabled(false);
  EXPECT_FALSE(b->handleMouseButton({20, 20}, 0, true, 0));
  // The release is refused as well, even though no press came before it.
  EXPECT_FALSE(b->handleMouseButton({20, 20}, 0, false, 0));
  EXPECT_FALSE(b->pushed());
  EXPECT_TRUE(handlerCalls().empty());
}

TEST_F(Buttons, CheckBoxTogglesOnAReleaseOverIt)
{
  auto* box = new CheckBox(window, "Mute", [this](bool on) { journal.push_back(on ? "checked" : "unchecked"); });
  box->setPosition({10, 10});
  box->setSize({80, 20});
  click({15, 15}, {20, 20});
  EXPECT_TRUE(box->checked());
  click({15, 15}, {150, 100});
  EXPECT_TRUE(box->checked()) << "a release away from the box leaves it as it was";
  // A cancelled click must still lift the pressed look, although the checked state does not
  // change.
  EXPECT_FALSE(box->pushed());
  click({15, 15}, {16, 16});
  // Three clicks leave two lines, because the cancelled one in the middle never ran the callback.
  EXPECT_EQ(handlerCalls(), (Journal{"checked", "unchecked"}));
  box->setEnabled(false);
  EXPECT_FALSE(box->handleMouseButton({15, 15}, 0, true, 0));
  EXPECT_FALSE(box->pushed());

  NVGcontext* ctx = screen->drawingContext();
  // A fixed width is enough to skip the text measurement: the fixed size comes back unchanged,
  // with its height of 0.
  box->setFixedSize({20, 0});
  EXPECT_EQ(box->measure(ctx), Vector2i(20, 0));
  box->setFixedSize({});
  // The face and size are state of the context, so they are set right before the caption is
  // measured, to the values the check box is expected to use.
  nvgFontFace(ctx, "sans");
  nvgFontSize(ctx, 16);
  const float advance = nvgTextBounds(ctx, 0, 0, "Mute", nullptr, nullptr);
  // The cast covers the whole sum. With an advance of 30.5, the width is 30.5 + 28.8 = 59.3, cut
  // to 59; cutting each part first would give 58.
  EXPECT_EQ(box->measure(ctx), Vector2i(static_cast<int>(advance + 1.8f * 16), 20));
}

TEST_F(Buttons, ButtonSizeFollowsTheThemeTextSize)
{
  Button* b = addButton("b", {0, 0}, Button::PushFlag);
  NVGcontext* ctx = screen->drawingContext();
  EXPECT_EQ(b->measure(ctx), Vector2i(20, 30)) << "an empty caption: 20 wide, text size 20 plus 10 high";
  b->setCaption("Open");
  b->setFontSize(12);
  nvgFontFace(ctx, "sans-bold");
  nvgFontSize(ctx, 12);
  const float advance = nvgTextBounds(ctx, 0, 0, "Open", nullptr, nullptr);
  // The same margins as for the empty caption: 20 added to the text's width, and 10 to the text
  // size of 12, which makes 22.
  EXPECT_EQ(b->measure(ctx), Vector2i(static_cast<int>(advance) + 20, 22));
}

TEST_F(Buttons, BodyShadesFollowHoverPushAndOwnBackground)
{
  // Grey levels of the theme's gradients halfway down a 30 pixel high button.
  auto middle = [](int top, int bottom) { return top + (bottom - top) * 15.5 / 30; };
  struct Case {
    const char* what;
    bool hover, pushed, enabled;
    gui::Color background;
    double r, g;
  };
  // The sampled pixel is row 15 of the button, whose centre lies 15.5 below the top. That gives 74
  // - 16 * 15.5 / 30 = 65.7 unfocused, 55.7 focused and 34.8 pushed.
  const double unfocused = middle(74, 58), focused = middle(64, 48), pushedGrey = middle(41, 29);
  // Pushed wins over hovered, and disabled cancels the hover. A button's own colour is laid over
  // the grey with its alpha of 0.25, but with 0.2 when pushed: red is 0.75 * 65.7 + 63.75 = 113 in
  // the first case and 0.8 * 34.8 + 51 = 78.8 in the second.
  const std::vector<Case> cases{
      {"plain", false, false, true, {}, unfocused, unfocused},
      {"hovered", true, false, true, {}, focused, focused},
      {"hovered but disabled", true, false, false, {}, unfocused, unfocused},
      {"pushed", true, true, true, {}, pushedGrey, pushedGrey},
      {"own background",
       false,
       false,
       true,
       {1.0f, 0.0f, 0.0f, 0.25f},
       0.75 * unfocused + 0.25 * 255,
       0.75 * unfocused},
      {"own background, pushed",
       false,
       true,
       true,
       {1.0f, 0.0f, 0.0f, 0.25f},
       0.8 * pushedGrey + 0.2 * 255,
       0.8 * pushedGrey},
  };
  // With the 60 x 30 size set below, the centre is at (50, 55), the point that is both hovered and
  // sampled. The caption is empty, so no text covers it.
  Button* b = addButton("b", {20, 40}, Button::PushFlag);
  b->setSize({60, 30});
  for (const auto& c : cases) {
    // Each round sets hover, pushed, enabled and background anew, so no case inherits state from
    // the one before.
    moveTo(c.hover ? 50 : 150, c.hover ? 55 : 120);
    b->setPushed(c.pushed);
    b->setEnabled(c.enabled);
    b->setBackgroundColor(c.background);
    screen->renderFrame();
    const Pixel p = pixel(50, 55);
    EXPECT_NEAR(p.r, c.r, 2) << c.what;
    EXPECT_NEAR(p.g, c.g, 2) << c.what;
    EXPECT_EQ(p.a, 255) << c.what;
  }
}

namespace {

/// Popup buttons in an 80 x 100 window at (10, 20), whose popups open to its right.
class PopupButtons : public Buttons {
protected:
  void SetUp() override
  {
    Buttons::SetUp();
    // Lies over the base fixture's window and takes the clicks in its own area; a click beyond it
    // reaches the window below. With a null journal it adds no lines among the handlers' calls.
    popupWindow = new TestWindow(screen, "PW", nullptr, {10, 20}, {80, 100});
  }

  gui::PopupButton* addPopupButton(const std::string& name, Vector2i at)
  {
    auto* b = new gui::PopupButton(popupWindow, name);
    b->setId(name);
    b->setPosition(at);
    b->setSize({60, 24});
    b->setToggleHandler([this, name](bool on) { journal.push_back(name + (on ? " on" : " off")); });
    b->popup()->setSize({50, 40});
    return b;
  }

  TestWindow* popupWindow = nullptr;
};

} // namespace

TEST_F(PopupButtons, APopupButtonShowsItsPopupBesideItsWindowWhilePushed)
{
  // On the screen the button starts at (10 + 10, 20 + 30) = (20, 50) and is 60 x 24, so the clicks
  // at (30, 60) below hit it.
  gui::PopupButton* b = addPopupButton("pick", {10, 30});
  gui::Popup* popup = b->popup();
  EXPECT_EQ(popup->parent(), screen);
  EXPECT_EQ(popup->parentWindow(), popupWindow);
  EXPECT_EQ(popup->owner(), b);
  EXPECT_FALSE(popup->visible());
  EXPECT_TRUE(popup->closeOnFocusLoss());
  EXPECT_EQ(b->flags(), Button::ToggleFlag | Button::PopupFlag);

  NVGcontext* ctx = screen->drawingContext();
  auto* plain = new Button(popupWindow, "pick");
  EXPECT_EQ(b->measure(ctx), plain->measure(ctx) + Vector2i(15, 0)) << "room for the chevron";
  b->layoutChildren(ctx);
  // Relative to the window: x is its width of 80 plus a gap of 15; y is the button's top, 50 - 20
  // = 30, plus half its height, 12.
  EXPECT_EQ(popup->anchorPosition(), Vector2i(80 + 15, 50 - 20 + 12)) << "beside the window, level with the button";
  popup->setSide(gui::Popup::Left);
  // The anchor is worked out during layout, so each change of side is followed by another pass
  // before the anchor is read.
  b->layoutChildren(ctx);
  EXPECT_EQ(popup->anchorPosition(), Vector2i(-15, 42));
  popup->setSide(gui::Popup::Right);
  b->layoutChildren(ctx);

  click({30, 60}, {31, 61});
  screen->renderFrame();
  EXPECT_TRUE(popup->visible());
  // The window's origin plus the anchor gives (105, 62); the popup's top lies 20 above that, at
  // 42.
  EXPECT_EQ(popup->position(), Vector2i(10 + 95, 20 + 42 - 20));
  click({30, 60}, {31, 61});
  screen->renderFrame();
  EXPECT_FALSE(popup->visible());
  EXPECT_EQ(handlerCalls(), (Journal{"pick on", "pick off"}));

  // A disabled button pops out, silently.
  b->setPushed(true);
  b->setEnabled(false);
  screen->renderFrame();
  EXPECT_FALSE(b->pushed());
  EXPECT_FALSE(popup->visible());
  // Still the two lines of the clicks: neither setPushed nor the button popping out on being
  // disabled ran the toggle handler.
  EXPECT_EQ(handlerCalls().size(), 2u);
}

TEST_F(PopupButtons, OpeningOnePopupClosesTheOtherAndLosingTheFocusClosesIt)
{
  gui::PopupButton* a = addPopupButton("a", {10, 10});
  gui::PopupButton* b = addPopupButton("b", {10, 50});
  click({30, 40}, {30, 40});
  screen->renderFrame();
  EXPECT_TRUE(a->popup()->visible());
  click({30, 80}, {30, 80});
  screen->renderFrame();
  EXPECT_FALSE(a->popup()->visible());
  EXPECT_TRUE(b->popup()->visible());
  // The buttons are siblings with the popup flag, so pressing b pops a out first, and a's popup
  // closes with it.
  EXPECT_EQ(handlerCalls(), (Journal{"a on", "a off", "b on"}));

  // The focus moves to another window: at the next frame the popup closes and its button pops out.
  journal.clear();
  // Outside both the popup window, which ends at (90, 120), and b's popup, which spans x 105 to
  // 155 and y 62 to 102. The click therefore lands on the window behind them.
  click({150, 130}, {150, 130});
  screen->renderFrame();
  EXPECT_FALSE(b->popup()->visible());
  EXPECT_FALSE(b->pushed());
  // Unlike a button popped out by being disabled, this one does report its change through the
  // toggle handler.
  EXPECT_EQ(handlerCalls(), (Journal{"b off"}));
}

TEST_F(PopupButtons, APopupButtonNeedsAScreenAndAWindowAndLeavesNoTraceWithout)
{
  const int children = screen->childCount();
  try {
    new gui::PopupButton(screen, "nowhere");
    // Reached only when the constructor fails to throw.
    ADD_FAILURE() << "no window";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), gui::Widget::kNoWindowError);
  }
  EXPECT_EQ(screen->childCount(), children) << "neither the button nor a popup stays behind";

  // A widget with no parent has no way up to a screen. The reference owns it, since no parent
  // does.
  const gui::ObjectRef<gui::Widget> lonely(new gui::Widget(nullptr));
  try {
    new gui::PopupButton(lonely.get(), "nowhere");
    ADD_FAILURE() << "no screen";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), gui::Widget::kNoScreenError);
  }
  // The failed button must not remain a child of the widget it was given as parent.
  EXPECT_EQ(lonely->childCount(), 0);
}

TEST_F(PopupButtons, APopupLeavesTheScreenWithItsButton)
{
  // Its window dropped, or the button alone taken out of the window: either way the screen gets
  // back to the children it had, and a popup still held elsewhere points at nothing.
  for (bool dropWindow : {true, false}) {
    SCOPED_TRACE(dropWindow ? "window dropped" : "button dropped");
    const int before = screen->childCount();
    auto* window = new TestWindow(screen, "other", nullptr, {100, 20}, {80, 100});
    auto* b = new gui::PopupButton(window, "pick");
    // Keeps the popup alive past its button, so that its links can be inspected afterwards.
    const gui::ObjectRef<gui::Popup> held(b->popup());
    // Two more children: the window and the popup, which belongs to the screen and not to the
    // window.
    EXPECT_EQ(screen->childCount(), before + 2);
    b->setPushed(true);
    // A popup whose window lacks the focus closes at the next frame, which would spoil the
    // visibility check below.
    screen->moveFocusTo(window);
    screen->renderFrame();
    ASSERT_TRUE(held->visible());
    if (dropWindow)
      window->dispose();
    else
      window->detachChild(b);
    // Dropping the window removes both additions; taking out the button removes only the popup,
    // and the window stays until it is disposed at the end of the round.
    EXPECT_EQ(screen->childCount(), before + (dropWindow ? 0 : 1));
    EXPECT_EQ(screen->indexOfChild(held.get()), -1);
    EXPECT_EQ(held->owner(), nullptr);
    EXPECT_EQ(held->parentWindow(), nullptr);
    // A frame drawn after the removal shows that the screen no longer depends on the popup or its
    // button.
    screen->renderFrame();
    if (!dropWindow)
      window->dispose();
  }
}

TEST(PopupButtonTeardown, AScreenGoingDownWithPopupButtonsFreesEverythingOnce)
{
  // The screen releases its children in order: the popup after its button's window, or before it.
  for (bool popupFirst : {false, true}) {
    SCOPED_TRACE(popupFirst ? "popup first" : "window first");
    // Declared outside the inner block, so it outlives the screen and can show what the teardown
    // left in the popup.
    gui::ObjectRef<gui::Popup> held;
    {
      const gui::ObjectRef<gui::Screen> screen(new gui::Screen());
      // This reference keeps the window alive while it is detached and appended again below. It is
      // released before the screen, being declared later, so the window is still the screen's
      // child when the screen goes down.
      const gui::ObjectRef<gui::Window> window(new gui::Window(screen.get(), "W"));
      auto* b = new gui::PopupButton(window.get(), "pick");
      held = b->popup();
      if (popupFirst) {
        // Appending puts the window behind the popup, which moves the popup from index 1 to 0 and
        // so reverses the order of release.
        screen->detachChild(window.get());
        screen->appendChild(window.get());
      }
      ASSERT_EQ(screen->indexOfChild(held.get()), popupFirst ? 0 : 1);
    }
    EXPECT_EQ(held->owner(), nullptr);
    EXPECT_EQ(held->parentWindow(), nullptr);
    EXPECT_EQ(held->parent(), nullptr);
    // The one reference left is held itself: the screen and the button have each given up theirs.
    EXPECT_EQ(held->refCount(), 1);
  }
}
