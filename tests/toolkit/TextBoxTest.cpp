// The text box driven through an image screen's callbacks, with an injected clipboard.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/TextBox.h"

using namespace widgettest;
using gui::TextBox;
using SpinZone = gui::TextBox::SpinZone;

namespace {

// Keys, typed characters and clicks go through the screen to a text box, and the tests compare its
// text, caret, selection and pixels. The edited text is held apart from the committed value, and
// Enter decides which of them stays. Caret and selection are byte offsets into UTF-8 text, with -1
// for no selection. A replaced clipboard records copies and supplies pastes, and the test clock
// decides whether two presses count as a quick pair. Clicks need a drawn frame before the caret is
// placed.
constexpr int kShift = GLFW_MOD_SHIFT;
constexpr int kControl = GLFW_MOD_CONTROL;
// Digits have to follow the optional point: "5", "-.5" and "1.5e-3" match, while "1." does not.
constexpr const char* kFloatPattern = "[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?";

/// An editable 150 x 30 box at (10, 10) in a window that fills the screen, with a clipboard the
/// test reads and fills.
class TextBoxes : public ImageScreenTest {
protected:
  void SetUp() override
  {
    ImageScreenTest::SetUp();
    window = new TestWindow(screen, "W", &journal, {0, 0}, {kWidth, kHeight});
    box = new TextBox(window, "abcdefgh");
    box->setPosition({10, 10});
    box->setSize({150, 30});
    box->setEditable(true);
    // The clipboard functions are shared by the text boxes, so the previous pair is kept for
    // TearDown.
    m_previousClipboard = TextBox::setClipboard(
        {[this](gui::Screen&, const std::string& text) { copied = text; }, [this](gui::Screen&) { return pasted; }});
  }
  // The installed functions capture this fixture; left in place, they would refer to a destroyed
  // object in the next test.
  void TearDown() override { TextBox::setClipboard(m_previousClipboard); }

  /// Starts editing the box holding the text, with the caret and the selection as given.
  void edit(const std::string& text, int caret = 0, int selection = -1)
  {
    // Dropping the focus first ends an edit still running from an earlier call, so takeFocus
    // starts a new one on the new text. Caret and selection are set last so that the given
    // positions are the ones that stand.
    screen->moveFocusTo(nullptr);
    box->setValue(text);
    box->takeFocus();
    box->setCursorPos(caret);
    box->setSelectionPos(selection);
  }
  bool key(int k, int modifiers = 0, int action = GLFW_PRESS) { return screen->onKey(k, 0, action, modifiers); }
  void type(std::initializer_list<unsigned int> codepoints)
  {
    for (unsigned int c : codepoints)
      screen->onChar(c);
  }
  /// A left press at the point, a frame (which places the caret), then the release; a second later
  /// than the last one unless quick.
  void clickAt(int x, int y, bool quick = false)
  {
    // A second apart, two clicks stay separate; 0.1 s apart, they count as a quick pair.
    clock += quick ? 0.1 : 1.0;
    moveTo(x, y);
    press();
    screen->renderFrame();
    release();
  }
  /// Where the caret is drawn on the given screen row: the centre of its orange.
  double caretXOnRow(int y)
  {
    double sum = 0, weight = 0;
    for (int x = 0; x < kWidth; ++x) {
      const Pixel p = pixel(x, y);
      // White, grey and black have as much red as blue and drop out. The rest is averaged by
      // weight, so a caret spread evenly over columns 30 and 31 gives 30.5. Without any orange the
      // result is -1.
      const int orange = p.r - p.b;
      if (orange > 40) {
        sum += orange * x;
        weight += orange;
      }
    }
    return weight > 0 ? sum / weight : -1;
  }

  TestWindow* window = nullptr;
  TextBox* box = nullptr;
  std::string copied;
  // Without a value it plays a clipboard that cannot be read, which differs from one holding an
  // empty text.
  std::optional<std::string> pasted;

private:
  TextBox::Clipboard m_previousClipboard;
};

} // namespace

TEST_F(TextBoxes, CopyPutsTheSelectedBytesOnTheClipboard)
{
  // The selection runs from byte 2 up to but not including byte 5.
  edit("abcdefgh", 2, 5);
  EXPECT_TRUE(key(GLFW_KEY_C, kControl));
  EXPECT_EQ(copied, "cde");
  edit("abcdefgh", 5, 2);
  copied.clear();
  key(GLFW_KEY_C, kControl);
  EXPECT_EQ(copied, "cde") << "the caret may stand on either side";
  box->setSelectionPos(-1);
  copied = "old";
  key(GLFW_KEY_C, kControl);
  EXPECT_EQ(copied, "old") << "nothing selected, nothing copied";
}

TEST_F(TextBoxes, CommittingTakesTheEditTheDefaultOrKeepsTheOldValue)
{
  std::vector<std::string> reported;
  bool accept = true;
  // The handler reads accept by reference, so the test can make it refuse later on.
  box->setTextHandler([&](const std::string& v) {
    reported.push_back(v);
    return accept;
  });
  box->setDefaultValue("0");
  box->setFormat("[0-9]*");

  edit("42", 2);
  key(GLFW_KEY_BACKSPACE);
  key(GLFW_KEY_BACKSPACE);
  key(GLFW_KEY_ENTER);
  EXPECT_EQ(box->value(), "0") << "an empty edit commits the default";
  EXPECT_TRUE(box->committed());
  EXPECT_TRUE(screen->focusPath().empty() || screen->focusPath().front() != box);

  edit("42", 2);
  // The caret stands after "42", so the edit becomes "42x", which the digits-only format does not
  // match.
  type({'x'});
  EXPECT_FALSE(box->validFormat());
  screen->renderFrame();
  const Pixel invalid = pixel(14, 36);
  EXPECT_GT(invalid.r, invalid.g + 20) << "an edit that does not match is drawn red";
  key(GLFW_KEY_ENTER);
  EXPECT_EQ(box->value(), "42") << "Enter on an invalid edit keeps the old value";

  edit("42", 2);
  type({'7'});
  accept = false;
  key(GLFW_KEY_ENTER);
  EXPECT_EQ(box->value(), "42") << "a refusing handler restores the previous value";
  // The middle entry belongs to the invalid edit: the handler is called there too, with the old
  // value and not with "42x".
  EXPECT_EQ(reported, (std::vector<std::string>{"0", "42", "427"}));

  // Enter on a box that is not editing (it became editable while focused) moves no focus.
  box->setEditable(false);
  // Taking the focus while not editable starts no edit, and becoming editable afterwards does not
  // start one either.
  box->takeFocus();
  box->setEditable(true);
  key(GLFW_KEY_ENTER);
  EXPECT_EQ(screen->focusPath().front(), box);
}

TEST_F(TextBoxes, CaretKeysSelectionAndErasingGoByWholeCharacters)
{
  struct Case {
    std::string text;
    int caret, selection, key, modifiers;
    std::string expectedText;
    int expectedCaret, expectedSelection;
  };
  const std::vector<Case> cases{
      {"abc", 1, -1, GLFW_KEY_LEFT, kShift, "abc", 0, 1},
      {"abc", 0, 2, GLFW_KEY_LEFT, 0, "abc", 0, -1},
      {"abc", 3, -1, GLFW_KEY_RIGHT, 0, "abc", 3, -1},
      {"abc", 1, -1, GLFW_KEY_END, kShift, "abc", 3, 1},
      {"abc", 2, 1, GLFW_KEY_HOME, 0, "abc", 0, -1},
      {"abc", 1, -1, GLFW_KEY_A, kControl, "abc", 3, 0},
      {"abcdef", 4, 1, GLFW_KEY_BACKSPACE, 0, "aef", 1, -1},
      {"abc", 0, -1, GLFW_KEY_BACKSPACE, 0, "abc", 0, -1},
      {"abc", 1, -1, GLFW_KEY_DELETE, 0, "ac", 1, -1},
      {"abc", 3, -1, GLFW_KEY_DELETE, 0, "abc", 3, -1},
      {"a\u00e9b", 1, -1, GLFW_KEY_RIGHT, 0, "a\u00e9b", 3, -1},
      {"a\u00e9b", 3, -1, GLFW_KEY_LEFT, 0, "a\u00e9b", 1, -1},
      {"a\u00e9b", 3, -1, GLFW_KEY_BACKSPACE, 0, "ab", 1, -1},
      {"a\u00e9b", 1, -1, GLFW_KEY_DELETE, 0, "ab", 1, -1},
      {"a\u20ac", 1, -1, GLFW_KEY_RIGHT, kShift, "a\u20ac", 4, 1},
      {"\U0001F600x", 4, -1, GLFW_KEY_BACKSPACE, 0, "x", 0, -1},
      // A caret inside a character or past the end is first brought back onto the text.
      {"a\u00e9", 2, -1, GLFW_KEY_RIGHT, 0, "a\u00e9", 3, -1},
      {"ab", 9, -1, GLFW_KEY_BACKSPACE, 0, "a", 1, -1},
  };
  for (const auto& c : cases) {
    edit(c.text, c.caret, c.selection);
    // The key counts as handled even where it changes nothing, such as Backspace at the start.
    EXPECT_TRUE(key(c.key, c.modifiers));
    EXPECT_EQ(box->valueTemp(), c.expectedText) << c.text << " key " << c.key;
    EXPECT_EQ(box->cursorPos(), c.expectedCaret) << c.text << " key " << c.key;
    EXPECT_EQ(box->selectionPos(), c.expectedSelection) << c.text << " key " << c.key;
  }

  edit("abcdef", 1, 3);
  key(GLFW_KEY_X, kControl);
  EXPECT_EQ(copied, "bc");
  EXPECT_EQ(box->valueTemp(), "adef");
  edit("abcdef", 1, 3);
  pasted = "XY";
  key(GLFW_KEY_V, kControl);
  EXPECT_EQ(box->valueTemp(), "aXYdef") << "the paste replaces the selection";
  EXPECT_EQ(box->cursorPos(), 1) << "the caret stays before the pasted text";
}

TEST_F(TextBoxes, TypedCharactersAreStoredAsUtf8)
{
  edit("", 0);
  type({'n', 0xE9, 0x1F600});
  // One byte for n, two for the accented letter and four for the emoji put the caret at 7.
  EXPECT_EQ(box->valueTemp(), "n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(box->cursorPos(), 7);
  // The first is a surrogate and the second lies past U+10FFFF, the last code point; neither has a
  // UTF-8 form.
  type({0xD800, 0x110000});
  EXPECT_EQ(box->valueTemp(), "n\xC3\xA9\xF0\x9F\x98\x80") << "no character, nothing inserted";
  // Selects from byte 1 to the caret at 7, which is everything after the n.
  box->setSelectionPos(1);
  type({'o'});
  EXPECT_EQ(box->valueTemp(), "no") << "typing replaces the selection";
  type({0xE9});
  key(GLFW_KEY_ENTER);
  EXPECT_EQ(box->value(), "no\xC3\xA9");
  // dump throws on text that is not valid UTF-8, so this also checks the encoding of the committed
  // value.
  EXPECT_NO_THROW(nlohmann::json({{"name", box->value()}}).dump()) << "the name can be saved";
}

TEST_F(TextBoxes, PastedTextIsValidatedAndCleanedButNeverOverflowsTheMatcher)
{
  box->setFormat("[0-9]*");
  edit("", 0);
  pasted = "12a";
  key(GLFW_KEY_V, kControl);
  EXPECT_FALSE(box->validFormat());
  edit("", 0);
  // The literal is split because a hex escape takes in every hex digit that follows, so the 2
  // would become part of it. FF never occurs in UTF-8, and C3 begins a two-byte character that
  // does not continue.
  pasted = "1\xFF"
           "2\xC3";
  key(GLFW_KEY_V, kControl);
  EXPECT_EQ(box->valueTemp(), "12") << "bytes that are no UTF-8 characters are dropped";
  EXPECT_TRUE(box->validFormat());
  pasted.reset();
  key(GLFW_KEY_V, kControl);
  EXPECT_EQ(box->valueTemp(), "12") << "an unreadable clipboard inserts nothing";

  // The limit itself is still matched. One digit more is refused because of its length, although
  // the pattern would accept it.
  const std::string longest(TextBox::kMaxValidatedBytes, '7');
  EXPECT_TRUE(TextBox::matchesFormat(longest, kFloatPattern));
  EXPECT_FALSE(TextBox::matchesFormat(longest + "7", kFloatPattern));

  box->setFormat(kFloatPattern);
  box->setValue("1.5");
  edit("1.5", 0);
  // With the caret at 0 this selects the three bytes of "1.5", so the paste replaces the text.
  box->setSelectionPos(3);
  // The digits fit the pattern; it is the length that makes the edit invalid, and Enter then keeps
  // the old value.
  pasted = std::string(30000, '9');
  key(GLFW_KEY_V, kControl);
  EXPECT_FALSE(box->validFormat());
  key(GLFW_KEY_ENTER);
  EXPECT_EQ(box->value(), "1.5");

  const std::string warning = capturedStderr([] { EXPECT_TRUE(TextBox::matchesFormat("anything", "([")); });
  EXPECT_NE(warning.find("cannot validate"), std::string::npos) << "a broken pattern accepts, with a warning";
  EXPECT_TRUE(TextBox::matchesFormat("anything", ""));
}

TEST_F(TextBoxes, TheSpinStripTakesPressesOfAnUnfocusedSpinnableBox)
{
  // The strip covers x 10..23, and y 25 is the last row of the upper half. Points above or below
  // the box still count as Up or Down; in these cases x alone decides Outside.
  struct Case {
    Vector2i p;
    SpinZone zone;
  };
  // The box lies at (10, 10), 30 high: the strip is 14 wide; the upper half is Up.
  for (const auto& c : std::vector<Case>{{{9, 15}, SpinZone::Outside},
                                         {{24, 15}, SpinZone::Outside},
                                         {{10, 10}, SpinZone::Up},
                                         {{23, 25}, SpinZone::Up},
                                         {{23, 26}, SpinZone::Down},
                                         {{10, 45}, SpinZone::Down},
                                         {{10, 5}, SpinZone::Up}})
    EXPECT_EQ(box->spinZoneAt(c.p), c.zone) << str(c.p);

  // The zones above were found before this call, so spinZoneAt does not depend on the box being
  // spinnable.
  box->setSpinnable(true);
  moveTo(12, 15);
  // The press is reported as handled although the box takes no focus from it.
  EXPECT_TRUE(press());
  release();
  EXPECT_FALSE(box->focused()) << "the arrows are left to the number boxes";
  // Keeps the next press from forming a quick pair with the one on the arrows.
  clock += 1;
  moveTo(100, 25);
  press();
  release();
  EXPECT_TRUE(box->focused());
  EXPECT_FALSE(box->committed());

  // A non-editable spinnable box restores its default on a quick pair of presses of another button.
  screen->moveFocusTo(nullptr);
  std::vector<std::string> reported;
  box->setTextHandler([&](const std::string& v) {
    reported.push_back(v);
    return true;
  });
  box->setEditable(false);
  box->setDefaultValue("0.5");
  box->setValue("3");
  clock += 1;
  // The pointer still rests at (100, 25), right of the strip.
  press(1);
  release(1);
  clock += 0.1;
  press(1);
  release(1);
  EXPECT_EQ(box->value(), "0.5");
  // Setting the value to "3" from code reported nothing; the restored default is reported once.
  EXPECT_EQ(reported, (std::vector<std::string>{"0.5"}));
}

TEST_F(TextBoxes, QuickPressesSelectTheWholeTextAndShiftCopiesIt)
{
  box->setValue("cutoff");
  clickAt(100, 25);
  // The first click gives the box the focus and starts the edit; the quick second one selects from
  // 0 to the caret at 6. Without Shift, nothing is copied.
  clickAt(100, 25, true);
  EXPECT_EQ(box->selectionPos(), 0);
  EXPECT_EQ(box->cursorPos(), 6);
  EXPECT_TRUE(copied.empty());

  // A slow click comes first, so that the press with Shift is again the second of a quick pair.
  clickAt(100, 25);
  clock += 0.1;
  press(0, kShift);
  EXPECT_EQ(copied, "cutoff");
  release();

  clock += 1;
  pasted = "resonance";
  // One press is enough here. The pasted text ends up selected from 0 to 9, which the release with
  // Shift then copies.
  press(0, kShift | kControl);
  EXPECT_EQ(box->valueTemp(), "resonance") << "Shift and Control replace the text by the clipboard";
  EXPECT_EQ(box->selectionPos(), 0);
  EXPECT_EQ(box->cursorPos(), 9);
  copied.clear();
  release(0, kShift);
  EXPECT_EQ(copied, "resonance") << "a release with Shift copies the selection and drops it";
  EXPECT_EQ(box->selectionPos(), -1);
}

TEST_F(TextBoxes, ClicksPlaceTheCaretOnCharacterBoundariesOfAnyText)
{
  // Left alignment puts the short text at the left edge, so x 155 lies well past its last glyph
  // and x 15 before the middle of its first.
  box->setAlignment(TextBox::Left);
  edit("\u00e9\u00e9\u00e9", 0);
  clickAt(155, 25);
  EXPECT_EQ(box->cursorPos(), 6) << "after the last glyph is after the last byte";
  clickAt(15, 25);
  EXPECT_EQ(box->cursorPos(), 0);
  for (int x = 20; x < 60; x += 3) {
    clickAt(x, 25);
    // Each character takes two bytes, so an odd position would split one.
    EXPECT_EQ(box->cursorPos() % 2, 0) << "x " << x << ": a caret between the bytes of a character";
  }

  // Drawn carets stand one character apart for one character of bytes.
  box->setAlignment(TextBox::Center);
  edit("\u00e9\u00e9\u00e9\u00e9", 0);
  screen->renderFrame();
  const double atStart = caretXOnRow(33);
  // Byte 2 is one character further on. The text is unchanged, so its centring is too, and the two
  // carets differ by one glyph's advance.
  box->setCursorPos(2);
  screen->renderFrame();
  const double afterOne = caretXOnRow(33);
  NVGcontext* ctx = screen->drawingContext();
  // The box's own face and size are needed for the measured advance to match the drawn one.
  nvgFontFace(ctx, "sans");
  nvgFontSize(ctx, static_cast<float>(box->effectiveFontSize()));
  const float advance = nvgTextBounds(ctx, 0, 0, "\u00e9", nullptr, nullptr);
  // The helper gives -1 when no caret was drawn; two such results would otherwise be subtracted as
  // if they were positions.
  ASSERT_GT(atStart, 0);
  EXPECT_NEAR(afterOne - atStart, advance, 1.0);

  // Longer than any fixed table of glyphs, or empty: the caret goes to the end and stays in view.
  edit(std::string(2000, 'a'), -2);
  // The caret was given as -2 and stands at 2000 after this frame, which also scrolls the text to
  // the left to show it.
  screen->renderFrame();
  EXPECT_EQ(box->cursorPos(), 2000);
  EXPECT_LT(box->textOffset(), -1000) << "scrolled to show the caret";
  const double caretX = caretXOnRow(33);
  // The box covers x 10..159, so the caret has to be drawn in its right part.
  EXPECT_GT(caretX, 100);
  EXPECT_LT(caretX, 160);
  edit("", 0);
  screen->renderFrame();
  clickAt(100, 25);
  EXPECT_EQ(box->cursorPos(), 0);
}

TEST_F(TextBoxes, KeyReleasesAreHandledWithoutCheckingTheText)
{
  EXPECT_FALSE(key(GLFW_KEY_A)) << "not focused";
  edit("abc", 0);
  // Setting a format does not check the running edit: "abc" still counts as valid until a key is
  // pressed.
  box->setFormat("[0-9]*");
  EXPECT_TRUE(key(GLFW_KEY_LEFT, 0, GLFW_RELEASE));
  EXPECT_TRUE(box->validFormat());
  // F1 edits nothing, yet the press is handled and has the text checked.
  EXPECT_TRUE(key(GLFW_KEY_F1));
  EXPECT_FALSE(box->validFormat()) << "any press checks the text again";
  box->setEditable(false);
  EXPECT_FALSE(key(GLFW_KEY_LEFT));
  EXPECT_FALSE(screen->onChar('x'));
}
