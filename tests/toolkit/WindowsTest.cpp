// Windows, popups and message dialogs on an image screen, driven through the screen's entry points.
#include <cmath>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Buttons.h"
#include "toolkit/FileChooser.h"
#include "toolkit/Label.h"
#include "toolkit/Layouts.h"

using namespace widgettest;
using gui::AxisAlignment;
using gui::BoxLayout;
using gui::Button;
using gui::LayoutAxis;
using gui::MessageDialog;
using gui::ObjectRef;
using gui::Popup;
using gui::Widget;
using gui::Window;

namespace {

/// A screen as wide as the editor's.
class WindowsOnScreen : public ImageScreenTest {
protected:
  void SetUp() override
  {
    // The base SetUp binds the image with whatever size it finds, so the size has to be set before
    // that call. The limits expected in the tests below follow from 1000 x 700.
    imageSize = {1000, 700};
    ImageScreenTest::SetUp();
  }

  /// A left click at a point, well apart from the previous one (no double click).

  /// Grey g at alpha a over the screen's background, as an 8-bit premultiplied pixel.
  static Pixel over(int g, int a)
  {
    // Source-over blending, rounded to the nearest integer: over(43, 230) gives (43 * 230 + 77 *
    // 25) / 255 = 46.3, so 46 in red and green, and 47 in blue, whose background is 82. With alpha
    // 0 the result is the bare background.
    auto mix = [&](int background) { return static_cast<int>(std::lround((g * a + background * (255 - a)) / 255.0)); };
    return {mix(77), mix(77), mix(82), 255};
  }

  // Colour channels may differ by 1, to allow for rounding in the blending, while alpha must match
  // exactly.
  static bool near(const Pixel& p, const Pixel& q)
  {
    return std::abs(p.r - q.r) <= 1 && std::abs(p.g - q.g) <= 1 && std::abs(p.b - q.b) <= 1 && p.a == q.a;
  }
};

} // namespace

// Each case drags a 200 x 100 window from (400, 300) much further than the screen reaches, so the
// final position shows the limit. A strip of 30 stays inside: x stops at 30 - 200 = -170 and 1000
// - 30 = 970, y at 0 and 700 - 30 = 670.
TEST_F(WindowsOnScreen, AWindowMovesByItsHeaderAndKeepsAStripInside)
{
  struct Case {
    std::string title;
    int pressBelowTop, button;
    Vector2i motion, expected;
  };
  for (const Case& c : std::vector<Case>{
           {"T", 29, 0, {-5000, 0}, {-170, 300}},
           {"T", 29, 0, {5000, 0}, {970, 300}},
           {"T", 29, 0, {0, -5000}, {400, 0}},
           {"T", 29, 0, {0, 5000}, {400, 670}},
           {"T", 30, 0, {-5000, 0}, {400, 300}},
           {"T", 5, 1, {-5000, 0}, {400, 300}},
           {"", 5, 0, {-5000, 0}, {-170, 300}},
       }) {
    ObjectRef<Window> window(new Window(screen, c.title));
    window->setPosition({400, 300});
    window->setSize({200, 100});
    clock += 1;
    // A press carries no position of its own; it lands where the last cursor move left the
    // pointer, so the move has to come first.
    moveTo(410, 300 + c.pressBelowTop);
    EXPECT_TRUE(press(c.button)) << "every press that reaches a window is taken";
    // The header covers offsets 0 to 29 below the top, so a press at 30 already misses it. Only
    // button 0 drags, and a window without a title can still be dragged by the same strip.
    EXPECT_EQ(window->dragging(), c.button == 0 && c.pressBelowTop < 30);
    moveTo(410 + c.motion.x, 300 + c.pressBelowTop + c.motion.y);
    release(c.button);
    EXPECT_FALSE(window->dragging());
    EXPECT_EQ(window->position(), c.expected) << "'" << c.title << "' pressed " << c.pressBelowTop << " below the top";
    // The reference would keep the window alive but not take it off the screen; disposing of it
    // lets the next case start without this one in the way.
    window->dispose();
  }
}

TEST_F(WindowsOnScreen, AWindowStopsThePointerEventsThatReachIt)
{
  // This probe fills the screen and would log anything that got past the window in front of it.
  auto* below = new TestWindow(screen, "below", &journal, {0, 0}, {1000, 700});
  auto* window = new Window(screen, "T");
  window->setPosition({100, 100});
  window->setSize({200, 100});
  auto* inside = new Probe(window, "inside", &journal, {10, 40}, {20, 20});
  journal.clear();
  // (150, 150) lies in the window but outside the small probe, which covers x 110 to 130 and y 140
  // to 160, so the window itself has to stop these events.
  EXPECT_TRUE(moveTo(150, 150));
  EXPECT_TRUE(screen->onScroll(0, 1));
  EXPECT_TRUE(press(1));
  EXPECT_TRUE(release(1));
  // The message after a passing check is not evaluated, so front() is called only when the journal
  // has an entry.
  EXPECT_TRUE(journal.empty()) << "nothing below the window sees them: " << journal.front();

  journal.clear();
  moveTo(115, 145);
  inside->takeScrolls = true;
  EXPECT_TRUE(screen->onScroll(0, 2));
  // The enter event is in the probe's own coordinates, while move and scroll are in those of its
  // parent: (115, 145) less the window's (100, 100) is 15,45, and less the probe's (10, 40) is
  // 5,5. The relative motion counts from the earlier pointer position (150, 150).
  EXPECT_EQ(journal, (Journal{"inside enter 5,5", "inside move 15,45 rel -35,-5", "inside scroll 15,45 0,2"}));
  (void)below;
}

TEST_F(WindowsOnScreen, MeasuringFitsTheTitleAndLeavesTheHeaderButtonsOut)
{
  NVGcontext* ctx = screen->drawingContext();
  const std::string title = "A title much wider than what the window holds";
  auto* window = new Window(screen, title);
  window->setLayout(new BoxLayout(LayoutAxis::Vertical, AxisAlignment::Minimum, 10, 0));
  Widget* content = new Widget(window);
  content->setSize({50, 20});
  const Vector2i plain = window->measure(ctx);

  // The same face and size as the window's title have to be set here, or the width measured by the
  // test could not match the window's. The title decides the width at first because the content
  // needs only 50 + 2 * 10 = 70.
  nvgFontFace(ctx, "sans-bold");
  nvgFontSize(ctx, 18);
  float bounds[4] = {};
  nvgTextBounds(ctx, 0, 0, title.c_str(), nullptr, bounds);
  EXPECT_EQ(plain.x, static_cast<int>(bounds[2] - bounds[0] + 20));
  EXPECT_EQ(plain.y, 10 + 25 + 20 + 10) << "the layout's height is the larger";
  content->setSize({900, 20});
  // Now the content is the wider part: 900 plus a margin of 10 on either side.
  EXPECT_EQ(window->measure(ctx).x, 920);

  // Asking twice must yield one panel, not add a second to the window.
  Widget* panel = window->headerButtons();
  EXPECT_EQ(window->headerButtons(), panel);
  Widget* buttons[] = {new Widget(panel), new Widget(panel)};
  EXPECT_EQ(window->measure(ctx), Vector2i(920, 65)) << "the header buttons take no place in the layout";

  window->setSize({300, 100});
  // Measuring alone places nothing; the positions and sizes checked below are set by this call.
  window->layoutChildren(ctx);
  EXPECT_EQ(content->position(), Vector2i(10, 35));
  EXPECT_TRUE(panel->visible());
  // Two buttons of 22 with a gap of 4 make 48, and 5 are left free at the right edge: 300 - 48 - 5
  // = 247. The second button therefore starts at 22 + 4 = 26 within the panel.
  EXPECT_EQ(panel->position(), Vector2i(300 - (22 + 4 + 22) - 5, 3));
  for (Widget* b : buttons) {
    EXPECT_EQ(b->size(), Vector2i(22, 22));
    EXPECT_EQ(b->fontSize(), 15);
  }
  EXPECT_EQ(buttons[1]->position(), Vector2i(26, 0));
}

TEST_F(WindowsOnScreen, DrawsBodyHeaderAndShadowFromTheTheme)
{
  auto* titled = new Window(screen, "T");
  titled->setPosition({100, 100});
  titled->setSize({200, 150});
  auto* untitled = new Window(screen, "");
  untitled->setPosition({500, 100});
  untitled->setSize({200, 150});
  screen->renderFrame();

  const Pixel background{77, 77, 82, 255};
  struct Case {
    Vector2i at;
    Pixel expected;
    const char* what;
  };
  // The points are chosen by their distance from the edges: y 115 is 15 below the top of a header
  // 30 high, and y 290 is 40 below the body's bottom edge at 250.
  for (const Case& c : std::vector<Case>{
           {{150, 200}, over(43, 230), "the unfocused body"},
           {{105, 115}, over(66, 255), "the header's gradient half way down"},
           {{505, 115}, over(43, 230), "no header without a title"},
           {{150, 290}, background, "beyond the shadow"},
       })
    EXPECT_TRUE(near(pixel(c.at.x, c.at.y), c.expected))
        << c.what << ": " << ::testing::PrintToString(pixel(c.at.x, c.at.y)) << " for "
        << ::testing::PrintToString(c.expected);
  EXPECT_LT(pixel(150, 252).r, background.r) << "the shadow below the body";

  screen->moveFocusTo(untitled);
  screen->renderFrame();
  // The expected grey is 48 here against 46 for the unfocused body, so the tolerance of 1 still
  // tells the two apart.
  EXPECT_TRUE(near(pixel(550, 200), over(45, 230))) << "the focused body";

  // Text where a number is expected makes the JSON conversion throw. This has to stay the last
  // step, since the theme is left unusable for any further frame.
  screen->theme()->entryAt(Window::kShadowSize) = "wide";
  EXPECT_THROW(screen->renderFrame(), nlohmann::json::type_error) << "no drawing without the window's numbers";
}

TEST_F(WindowsOnScreen, APopupFloatsBesideItsWindowInsideTheScreen)
{
  auto* window = new Window(screen, "W");
  window->setPosition({100, 100});
  window->setSize({200, 150});
  auto* owner = new Button(window, "Open");
  owner->setPosition({10, 40});
  owner->setSize({50, 30});
  auto* popup = new Popup(screen, window, owner);
  popup->setSize({80, 60});
  struct Case {
    Vector2i anchor, expected;
  };
  // The anchor is relative to the window, and the popup's top sits 30 above it: 100 + 215 = 315
  // and 100 + 55 - 30 = 125. The other anchors would put it below or above the screen, so y is
  // held at 700 - 60 = 640 and at 0.
  for (const Case& c : std::vector<Case>{{{215, 55}, {315, 125}}, {{215, 600}, {315, 640}}, {{215, -200}, {315, 0}}}) {
    popup->setAnchorPosition(c.anchor);
    // The popup is placed while a frame is drawn, so its position can only be read after one.
    screen->renderFrame();
    EXPECT_EQ(popup->position(), c.expected) << str(c.anchor);
  }

  // The arrow runs from the owner's right edge to the popup's near edge.
  popup->setAnchorPosition({215, 55});
  screen->renderFrame();
  const Pixel fill{50, 50, 50, 255};
  EXPECT_EQ(pixel(350, 150), fill);
  // The window ends at x 300 and the popup starts at 315, so x 305 lies in the gap; y 155 is the
  // anchor's height on the screen, 100 + 55.
  EXPECT_EQ(pixel(305, 155), fill) << "the arrow between the window and the popup";
  EXPECT_FALSE(pixel(305, 185) == fill) << "beside the arrow";

  // A popup on the left moves its anchor left by its width at each layout; a lone child fills it.
  auto* content = new Widget(popup);
  popup->setSide(Popup::Left);
  popup->setAnchorPosition({-15, 55});
  popup->layoutChildren(screen->drawingContext());
  // The anchor moves from -15 to -15 - 80 = -95. Laying out a second time before this check would
  // move it again.
  EXPECT_EQ(popup->anchorPosition(), Vector2i(-95, 55));
  EXPECT_EQ(content->size(), Vector2i(80, 60));

  window->setVisible(false);
  // Hiding the window does not reach the popup at once; the popup follows when the next frame is
  // drawn.
  screen->renderFrame();
  EXPECT_FALSE(popup->visible()) << "hidden with its window";
}

TEST_F(WindowsOnScreen, APopupClosesWhenTheFocusLeavesItAndItsWindow)
{
  auto* window = new Window(screen, "W");
  window->setSize({200, 150});
  auto* owner = new Button(window, "Open");
  std::vector<bool> toggles;
  owner->setToggleHandler([&](bool pushed) { toggles.push_back(pushed); });
  // Pushing the button from code does not call the toggle handler, as the check for empty toggles
  // below relies on.
  owner->setPushed(true);
  auto* popup = new Popup(screen, window, owner);
  popup->setSize({80, 60});
  popup->setCloseOnFocusLoss(true);
  auto* other = new Window(screen, "Other");
  other->setPosition({500, 0});
  other->setSize({100, 100});

  screen->moveFocusTo(popup);
  screen->renderFrame();
  screen->moveFocusTo(window);
  screen->renderFrame();
  EXPECT_TRUE(popup->visible()) << "its window holds the focus";
  EXPECT_TRUE(toggles.empty());

  screen->moveFocusTo(other);
  screen->renderFrame();
  // The second frame shows that a popup already closed does not release its button and report it
  // again.
  screen->renderFrame();
  EXPECT_FALSE(popup->visible());
  EXPECT_FALSE(owner->pushed());
  EXPECT_EQ(toggles, std::vector<bool>{false}) << "told once";
}

TEST_F(WindowsOnScreen, APopupOutlivingItsWindowStaysHiddenAndSafe)
{
  // Counted before the window and the button's popup exist, so returning to this number proves
  // that both have left the screen.
  const int before = screen->childCount();
  auto* window = new Window(screen, "W");
  window->setSize({200, 150});
  auto* owner = new gui::PopupButton(window, "Open");
  // This reference keeps the popup alive once the button has let go of it; without it the checks
  // after the disposal would use a dead object.
  const ObjectRef<Popup> popup(owner->popup());
  popup->setSize({80, 60});
  popup->setAnchorPosition({215, 40});
  owner->setPushed(true);
  screen->moveFocusTo(window);
  screen->renderFrame();
  ASSERT_TRUE(popup->visible());
  // The centre of the 80 x 60 popup, taken while it is still placed, so that the same pixel can be
  // compared after it has gone.
  const Vector2i inside = popup->position() + Vector2i(40, 30);
  ASSERT_FALSE(pixel(inside.x, inside.y) == over(0, 0)) << "the popup paints its body";

  // Dropping the window drops the button, which takes its popup out of the screen with it.
  window->dispose();
  EXPECT_EQ(screen->childCount(), before);
  EXPECT_EQ(screen->indexOfChild(popup.get()), -1);
  EXPECT_EQ(popup->owner(), nullptr);
  EXPECT_EQ(popup->parentWindow(), nullptr);
  EXPECT_FALSE(popup->visible());

  // Whoever still holds it, and even puts it back, gets a popup with nothing to point at: hidden.
  screen->appendChild(popup.get());
  // Asking for visibility is not enough: the next frame hides the popup again because it has no
  // parent window.
  popup->setVisible(true);
  screen->renderFrame();
  EXPECT_FALSE(popup->visible());
  EXPECT_EQ(pixel(inside.x, inside.y), over(0, 0)) << "nothing drawn";
  screen->detachChild(popup.get());
}

TEST_F(WindowsOnScreen, AModalMessageDialogAnswersWithTheChosenButtonAndLeaves)
{
  new TestWindow(screen, "below", &journal, {0, 0}, {1000, 700});
  struct Case {
    bool showAlternative, pickAlternative;
    int expected;
  };
  for (const Case& c : std::vector<Case>{{true, false, 0}, {true, true, 1}, {false, false, 0}}) {
    // The dialog leaves the screen when it is answered, and this reference keeps it and its
    // buttons valid for the checks that follow.
    ObjectRef<MessageDialog> dialog(new MessageDialog(screen, MessageDialog::Question, "Delete?",
                                                      "Really delete this unit and all its wires?", "Delete", "Cancel",
                                                      c.showAlternative));
    std::vector<int> answers;
    dialog->setCallback([&](int answer) { answers.push_back(answer); });
    EXPECT_TRUE(dialog->modal());
    EXPECT_EQ(screen->focusPath().back(), dialog.get());
    EXPECT_EQ(screen->children().back(), dialog.get());
    EXPECT_NE(dialog->size(), Vector2i());
    // Centred in the 1000 x 700 screen, with the halves rounded as integer division does.
    EXPECT_EQ(dialog->position(), Vector2i((1000 - dialog->width()) / 2, (700 - dialog->height()) / 2));

    // Child 0 holds the icon and the message, child 1 the buttons. The alternative button comes
    // first when shown, so the main button is always the last in the row.
    Widget* row = dialog->childAt(1);
    std::vector<std::string> captions;
    for (Widget* w : row->children())
      captions.push_back(static_cast<Button*>(w)->caption());
    const std::vector<std::string> expected =
        c.showAlternative ? std::vector<std::string>{"Cancel", "Delete"} : std::vector<std::string>{"Delete"};
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(static_cast<Button*>(row->childAt(0))->icon(), c.showAlternative ? 0x2716 : 0x2713);

    // A click outside is swallowed.
    journal.clear();
    clock += 1;
    moveTo(5, 5);
    EXPECT_FALSE(press());
    EXPECT_FALSE(release());
    EXPECT_FALSE(screen->onScroll(0, 1));
    // The spaces match the journal's "name event details" form, so only button events are caught,
    // and not a probe's name.
    for (const std::string& entry : journal)
      EXPECT_EQ(entry.find(" button "), std::string::npos) << entry;
    EXPECT_FALSE(journal.empty()) << "moves still pass";
    EXPECT_EQ(screen->indexOfChild(dialog.get()), screen->childCount() - 1);
    journal.clear();

    // Index 0 is the alternative and the last index the main button; with a single button both are
    // 0. The answers are 1 for the alternative and 0 for the main one.
    Widget* button = row->childAt(c.pickAlternative ? 0 : row->childCount() - 1);
    click(button->screenPosition() + Vector2i(button->width() / 2, button->height() / 2));
    EXPECT_EQ(answers, std::vector<int>{c.expected});
    EXPECT_EQ(screen->indexOfChild(dialog.get()), -1) << "the dialog has left the screen";
    EXPECT_TRUE(screen->focusPath().empty());
    // Moves the pointer away from the centre, where the next case opens its dialog.
    moveTo(900, 600);
  }
}

TEST_F(WindowsOnScreen, AMessageDialogShowsItsTypesIconAndWrapsTheMessage)
{
  struct Case {
    int type;
    std::string icon;
  };
  // Each data() pointer refers to a temporary that lives until the end of the whole initializer,
  // by which time the string in Case has copied the text. Type 7 is none of the known types and
  // gets no icon.
  for (const Case& c : std::vector<Case>{{0, gui::encodeUtf8(0xE705).data()},
                                         {1, gui::encodeUtf8(0xE704).data()},
                                         {2, gui::encodeUtf8(0x26A0).data()},
                                         {7, ""}}) {
    ObjectRef<MessageDialog> dialog(new MessageDialog(screen, c.type, "T", "Short", "OK", "", false));
    auto* icon = static_cast<gui::Label*>(dialog->childAt(0)->childAt(0));
    EXPECT_EQ(icon->caption(), c.icon) << c.type;
    EXPECT_EQ(icon->font(), "icons");
    EXPECT_EQ(icon->fontSize(), 50);
    EXPECT_EQ(dialog->messageLabel()->size().x, 200) << "the message wraps at 200";
    dialog->dispose();
  }
  std::string message;
  for (int i = 0; i < 5; ++i)
    message += "The quick brown fox jumps over the lazy dog. ";
  ObjectRef<MessageDialog> longer(new MessageDialog(screen, 0, "T", message, "OK", "", false));
  // The five sentences come to 225 characters, far too many for a width of 200, so the label must
  // grow beyond two lines of 16.
  EXPECT_GT(longer->messageLabel()->height(), 2 * 16);
}

TEST(Windows, StateAddsTheirFieldsAfterTheWidgets)
{
  ObjectRef<Window> window(new Window(nullptr, "Title"));
  window->setModal(true);
  ObjectRef<Popup> popup(new Popup(nullptr, window.get(), nullptr));
  popup->setAnchorPosition({3, 4});
  popup->setAnchorHeight(12);
  popup->setSide(Popup::Left);
  MemorySerializer s;
  popup->saveState(s);
  const std::vector<std::string> widgetFields{"position", "size",    "fixedSize", "visible", "enabled",
                                              "focused",  "tooltip", "fontSize",  "cursor"};
  std::vector<std::string> expected = widgetFields;
  // A popup is saved as a window first: the plain widget's nine fields, then the window's two,
  // then its own three. The serializer's order list records the calls as they come.
  expected.insert(expected.end(), {"title", "modal", "anchorPos", "anchorHeight", "side"});
  EXPECT_EQ(s.order, expected);

  ObjectRef<Popup> copy(new Popup(nullptr, window.get(), nullptr));
  ASSERT_TRUE(copy->loadState(s));
  EXPECT_EQ(copy->anchorPosition(), Vector2i(3, 4));
  EXPECT_EQ(copy->anchorHeight(), 12);
  EXPECT_EQ(copy->side(), Popup::Left);
  // The type has to be int32_t exactly, because the serializer refuses a field that holds another
  // type. The copy was on the left before, so reading right proves that the value was replaced and
  // not merely kept.
  s.fields["side"] = int32_t{5};
  ASSERT_TRUE(copy->loadState(s));
  EXPECT_EQ(copy->side(), Popup::Right) << "a side that is neither reads as the right";

  MemorySerializer w;
  window->saveState(w);
  // Starts with another title than the saved one, so a load that did nothing would be noticed.
  ObjectRef<Window> restored(new Window(nullptr, ""));
  ASSERT_TRUE(restored->loadState(w));
  EXPECT_EQ(restored->title(), "Title");
  EXPECT_TRUE(restored->modal());
}
