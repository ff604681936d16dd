// Tooltip balloons and their fading, on a clock the test steps.
#include "editor/Tooltips.h"
#include "tests/editor/PaintTestUtil.h"

using widgettest::Vector2i;

namespace {

constexpr Vector2i kAnchor{100, 30};
/// Inside the balloon's top padding, below the arrow, above the text: black at the balloon's opacity.
constexpr int kPaddingRow = 17;

// Time comes from the fixture's clock, so a test moves it by assigning to clock and nothing waits.
class Tooltips : public painttest::PaintScreenTest {
protected:
  void SetUp() override
  {
    PaintScreenTest::SetUp();
    // The lambda reads the member at each call, so a later change to clock reaches the tooltip by
    // itself. Assigning a fresh tooltip drops the lambda, so it must then be set again.
    tooltip.clock = [this] { return clock; };
  }

  /// The balloon's opacity as drawn at the anchor's padding pixel, 0 to 1.
  float drawnOpacity(Vector2i anchor = kAnchor)
  {
    paint([&](NVGcontext* ctx) { tooltip.draw(ctx, "Wire"); });
    return static_cast<float>(pixel(anchor.x, anchor.y + kPaddingRow).a) / 255.0f;
  }

  /// One step of a script: at this time after the start, show ('s'), hide ('h') or only look ('-'),
  /// then the opacity expected.
  struct Step {
    double t;
    char action;
    float opacity;
  };

  // Plays the steps on a fresh tooltip, with times counted from the clock's value on entry. The
  // drawn opacity gets the wider tolerance because it has passed through 8-bit alpha, where one
  // level is about 0.004.
  void runScript(const char* name, const std::vector<Step>& steps)
  {
    tooltip = {};
    tooltip.clock = [this] { return clock; };
    const double start = clock;
    for (const Step& s : steps) {
      clock = start + s.t;
      if (s.action == 's')
        tooltip.show(kAnchor);
      else if (s.action == 'h')
        tooltip.hide();
      EXPECT_NEAR(tooltip.opacity(), s.opacity, 1e-3) << name << " at " << s.t;
      EXPECT_NEAR(drawnOpacity(), s.opacity, 0.02) << name << " at " << s.t;
    }
    clock = start + 100;
  }

  /// The first and last columns of row y whose alpha exceeds half.
  std::pair<int, int> darkSpan(int y)
  {
    // Both stay -1 when no pixel of the row is dark enough, so callers check left before using the
    // span.
    int left = -1, right = -1;
    for (int x = 0; x < imageSize.x; ++x)
      if (pixel(x, y).a > 128) {
        if (left < 0)
          left = x;
        right = x;
      }
    return {left, right};
  }

  synui::FadingTooltip tooltip;
};

} // namespace

TEST_F(Tooltips, FadeInAfterTheDelayAndOutAfterAHide)
{
  // The values describe a wait of 0.25 s, a fade in over 0.1 s and a fade out over 0.25 s. At 0.3
  // half the fade in has run, giving 0.5; at 1.1 the fade out has run 0.1 of 0.25, giving 1 - 0.4
  // = 0.6.
  runScript("shown, then hidden a second later", {{0, 's', 0},
                                                  {0.2, '-', 0},
                                                  {0.3, '-', 0.5f},
                                                  {0.35, '-', 1},
                                                  {0.9, '-', 1},
                                                  {1.0, 'h', 1},
                                                  {1.1, '-', 0.6f},
                                                  {1.2, '-', 0.2f},
                                                  {1.25, '-', 0},
                                                  {2.0, '-', 0}});
  EXPECT_FALSE(tooltip.isShown());
}

TEST_F(Tooltips, OpacityNeverJumps)
{
  runScript("hidden during the delay: never seen", {{0, 's', 0}, {0.2, 'h', 0}, {0.25, '-', 0}, {0.4, '-', 0}});
  // Fading out keeps its rate of 4 per second from wherever it starts: 0.5 - 0.05 * 4 = 0.3 at
  // 0.35, and zero after 0.125 s, at 0.425.
  runScript("hidden half faded in: fades out from half",
            {{0, 's', 0}, {0.3, 'h', 0.5f}, {0.35, '-', 0.3f}, {0.425, '-', 0}, {0.6, '-', 0}});
  // The second show skips the delay and climbs at 10 per second from 0.6, reaching 0.8 after 0.02
  // s and 1 after 0.04 s.
  runScript("shown again while fading out: fades in from there",
            {{0, 's', 0}, {1, 'h', 1}, {1.1, 's', 0.6f}, {1.12, '-', 0.8f}, {1.14, '-', 1}, {1.5, '-', 1}});
  runScript("showing a shown tooltip does not restart it", {{0, 's', 0}, {0.3, 's', 0.5f}, {0.35, 's', 1}});

  tooltip = {};
  tooltip.clock = [this] { return clock; };
  // This close to zero, a hide time that merely defaulted to 0 would still lie within the fade
  // out.
  clock = 0.1;
  EXPECT_EQ(drawnOpacity(), 0) << "a fresh tooltip draws nothing, even at the clock's start";
}

TEST_F(Tooltips, ChangesUntilFullyFadedInOrOut)
{
  // Whoever draws the balloon keeps asking for frames while this holds, with no input to prompt them.
  EXPECT_FALSE(tooltip.changing()) << "a fresh tooltip";
  struct Step {
    double t;
    char action;
    bool changing;
  };
  const double start = clock;
  // The delay counts as changing although nothing is visible yet. The checks after each fade sit
  // 0.01 s past its end, at 0.36 and 1.26, so rounding cannot decide them.
  for (const Step& s : std::vector<Step>{{0, 's', true},
                                         {0.2, '-', true},
                                         {0.3, '-', true},
                                         {0.36, '-', false},
                                         {0.9, '-', false},
                                         {1.0, 'h', true},
                                         {1.2, '-', true},
                                         {1.26, '-', false},
                                         {2.0, '-', false}}) {
    clock = start + s.t;
    if (s.action == 's')
      tooltip.show(kAnchor);
    else if (s.action == 'h')
      tooltip.hide();
    EXPECT_EQ(tooltip.changing(), s.changing) << "at " << s.t;
  }
}

TEST_F(Tooltips, ShowingAgainMovesTheBalloonWithoutRestartingItsFade)
{
  const Vector2i moved{150, 60};
  tooltip.show(kAnchor);
  // Halfway through the fade in: a restart by the second show would give 0, not 0.5.
  clock += 0.3;
  tooltip.show(moved);
  EXPECT_NEAR(drawnOpacity(moved), 0.5f, 0.02);
  EXPECT_EQ(pixel(kAnchor.x, kAnchor.y + kPaddingRow).a, 0) << "nothing is left at the old anchor";
  EXPECT_TRUE(tooltip.isShown());
}

TEST_F(Tooltips, BalloonHangsCentredBelowTheAnchorWithAnArrowPointingAtIt)
{
  struct Size {
    int width, height;
  };
  std::vector<Size> sizes;
  for (const char* text : {"Wire", "A long tooltip text that cannot fit on one line of one hundred and fifty"}) {
    paint([&](NVGcontext* ctx) { synui::drawTooltipBalloon(ctx, kAnchor, text, 1, "sans"); });
    const auto [left, right] = darkSpan(kAnchor.y + kPaddingRow);
    ASSERT_GE(left, 0) << text;
    // The span reaches from left to right + 1, so this sum is twice its centre and stays a whole
    // number. Columns 80 to 119 give 200 = 2 * 100; a difference of 2 is one pixel.
    EXPECT_LE(std::abs((left + right + 1) - 2 * kAnchor.x), 2) << text << ": centred on the anchor";
    int bottom = kAnchor.y + kPaddingRow;
    while (bottom + 1 < imageSize.y && pixel(left + 1, bottom + 1).a > 128)
      ++bottom;
    sizes.push_back({right - left + 1, bottom - (kAnchor.y + 16) + 1});

    // The arrow: its tip 10 pixels above the text, narrow near the tip.
    EXPECT_GT(pixel(kAnchor.x, kAnchor.y + 13).a, 128) << text;
    // Pixel x covers x to x + 1, so the mirror image of column +5 about the anchor is column -6,
    // not -5.
    EXPECT_EQ(pixel(kAnchor.x + 5, kAnchor.y + 13).a, 0) << text;
    EXPECT_EQ(pixel(kAnchor.x - 6, kAnchor.y + 13).a, 0) << text;
    EXPECT_EQ(pixel(kAnchor.x, kAnchor.y + 9).a, 0) << text;

    int brightest = 0;
    for (int y = kAnchor.y + 20; y < bottom; ++y)
      for (int x = left; x <= right; ++x)
        brightest = std::max(brightest, pixel(x, y).r);
    EXPECT_GT(brightest, 200) << text << ": white text on the balloon";
  }
  EXPECT_LE(sizes[1].width, 150 + 8 + 1) << "the long text wraps at 150";
  EXPECT_GT(sizes[1].width, sizes[0].width);
  EXPECT_GE(sizes[1].height, 2 * sizes[0].height - 8) << "into at least two rows";
}
