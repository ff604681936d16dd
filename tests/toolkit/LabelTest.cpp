// The label: measured sizes on one line and wrapped, the colour that follows the theme, the shadow.
#include <algorithm>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/Label.h"

using namespace widgettest;
using gui::Color;
using gui::Label;
using gui::ObjectRef;
using gui::Theme;

namespace {

using LabelOnScreen = ImageScreenTest;

/// The smallest rectangle (left, top, right, bottom) holding every pixel that differs from the
/// background; all -1 when there is none.
struct Ink {
  // A value of -1 stands for "nothing seen yet", which works because the pixels scanned lie at
  // coordinates of 0 or more.
  int left = -1, top = -1, right = -1, bottom = -1;
};

} // namespace

TEST_F(LabelOnScreen, MeasuresOneLineOrWrapsAtItsFixedWidth)
{
  NVGcontext* ctx = screen->drawingContext();
  auto* label = new Label(screen, "OK", "sans", 20);
  // The context gets the label's own face and size first, so that the bounds are taken in the same
  // font. The expected width is that advance plus 2, cut to a whole number, and the height is the
  // font size.
  nvgFontFace(ctx, "sans");
  nvgFontSize(ctx, 20);
  const float advance = nvgTextBounds(ctx, 0, 0, "OK", nullptr, nullptr);
  EXPECT_EQ(label->measure(ctx), Vector2i(static_cast<int>(advance + 2), 20));

  label->setCaption("");
  EXPECT_EQ(label->measure(ctx), Vector2i(0, 0));

  // The 0 leaves the height free. With the width fixed, even a short caption measures 200 wide.
  label->setFixedSize({200, 0});
  label->setCaption("One line");
  const Vector2i oneLine = label->measure(ctx);
  std::string text;
  for (int i = 0; i < 4; ++i)
    text += "The quick brown fox jumps over the lazy dog. ";
  label->setCaption(text);
  const Vector2i wrapped = label->measure(ctx);
  EXPECT_EQ(oneLine.x, 200);
  EXPECT_EQ(wrapped.x, 200);
  EXPECT_GE(wrapped.y, 4 * oneLine.y) << "four lines or more";

  // A label built without a size keeps -1 as its own and takes the theme's size when it measures.
  auto* themed = new Label(screen, "Theme size");
  EXPECT_EQ(themed->fontSize(), -1);
  EXPECT_EQ(themed->measure(ctx).y, 16) << "the theme's text size";
}

TEST_F(LabelOnScreen, EveryThemeAppliedSetsTheColourAgain)
{
  const Color textColor = screen->theme()->colorAt("/text-color");
  auto* label = new Label(screen, "A");
  EXPECT_EQ(label->color(), textColor) << "taken from the parent's theme on construction";
  ObjectRef<Label> loose(new Label(nullptr, "B"));
  EXPECT_EQ(loose->color(), Color()) << "no theme yet";

  const Color red(1.0f, 0.0f, 0.0f, 1.0f);
  // Changing the colour first shows that the theme is really applied again; skipping an unchanged
  // theme would leave the label red.
  label->setColor(red);
  label->applyTheme(screen->theme());
  EXPECT_EQ(label->color(), textColor) << "even the theme it already holds";

  ObjectRef<Theme> green(new Theme());
  green->entryAt("/text-color") = gui::colorToJson(Color(0.0f, 1.0f, 0.0f, 1.0f));
  label->setColor(red);
  // The theme is applied to the screen, not to the label, so the new colour also has to reach the
  // child.
  screen->applyTheme(green.get());
  EXPECT_EQ(label->color(), Color(0.0f, 1.0f, 0.0f, 1.0f));
}

TEST_F(LabelOnScreen, TheShadowIsTheCaptionOnePixelHigher)
{
  // Draws a frame and scans the label's rectangle. Pixel (0, 0) gives the background, as the label
  // starts at (20, 20).
  auto inkOf = [&](const Label* label) {
    screen->renderFrame();
    const Pixel background = pixel(0, 0);
    Ink ink;
    const Vector2i at = label->position();
    for (int y = at.y; y < at.y + label->height(); ++y)
      for (int x = at.x; x < at.x + label->width(); ++x) {
        if (pixel(x, y) == background)
          continue;
        // Each row may start and end at a different x, so left and right are compared. Rows come
        // in rising order, so the first hit is the top and the latest the bottom.
        ink.left = ink.left < 0 ? x : std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = ink.top < 0 ? y : ink.top;
        ink.bottom = y;
      }
    return ink;
  };
  screen->theme()->entryAt("/shadow") = gui::colorToJson(Color(1.0f, 0.0f, 0.0f, 1.0f));
  // 0 leaves the width free and 60 fixes it, so the shadow is checked for both ways of laying out
  // the caption.
  for (const int wrapWidth : {0, 60}) {
    auto* label = new Label(screen, "I", "sans", 40);
    label->setPosition({20, 20});
    label->setSize({60, 70});
    label->setFixedSize({wrapWidth, 0});
    label->setColor(Color(0.0f, 1.0f, 0.0f, 1.0f));
    const Ink caption = inkOf(label);
    // Without ink, both measurements could be all -1 and say nothing about the shadow.
    ASSERT_GE(caption.top, 0);

    // The caption in a transparent colour leaves only the shadow to see.
    label->setShadow(true);
    label->setColor(Color());
    const Ink shadow = inkOf(label);
    EXPECT_EQ(shadow.top, caption.top - 1) << wrapWidth;
    EXPECT_EQ(shadow.bottom, caption.bottom - 1) << wrapWidth;
    EXPECT_EQ(shadow.left, caption.left) << wrapWidth;
    EXPECT_EQ(shadow.right, caption.right) << wrapWidth;
    EXPECT_EQ(pixel(shadow.left + (shadow.right - shadow.left) / 2, shadow.top + 10).g, 0) << "in the shadow colour";
    // The next pass puts its label in the same place, so this one must not be drawn there any
    // more.
    screen->detachChild(label);
  }
}

TEST(Label, StateAddsCaptionFontAndColour)
{
  ObjectRef<Label> label(new Label(nullptr, "Cutoff", "sans-bold"));
  label->setColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
  MemorySerializer s;
  label->saveState(s);
  // Compares just the last three keys written, so whatever is saved ahead of them does not matter
  // here.
  EXPECT_EQ(std::vector<std::string>(s.order.end() - 3, s.order.end()),
            (std::vector<std::string>{"caption", "font", "color"}));
  // The copy starts with another caption and font, so the matches below must come from the loaded
  // state.
  ObjectRef<Label> copy(new Label(nullptr, "", "sans"));
  ASSERT_TRUE(copy->loadState(s));
  EXPECT_EQ(copy->caption(), "Cutoff");
  EXPECT_EQ(copy->font(), "sans-bold");
  EXPECT_EQ(copy->color(), Color(0.5f, 0.25f, 1.0f, 1.0f));
}
