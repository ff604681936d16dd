/*
 * Checks two formant-style oscillators by rendering them with held inputs and comparing the
 * result, sample by sample, with closed formulas. The formulas are evaluated at the phase the
 * oscillator itself puts out, so they judge the shape of the wave and not how the phase advances.
 * The main cases run once per entry of kBlockLengths, which also shows that the way a render is
 * split into blocks does not matter. render() connects the pitch and returns output and phase
 * together, and pitchOf() turns a frequency in Hz into the pitch value it needs.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/units/FormantOscillators.h"
#include "engine/units/LookupTables.h"
#include "tests/engine/OscTestUtil.h"

using namespace syn;
using syn::test::kBlockLengths;
using syn::test::namesById;
using syn::test::renderOutputs;
using syn::test::SignalSource;

namespace {

// No test here sets a sample rate, so this has to equal the rate the oscillators run at when
// rendered.
constexpr double kFs = 44100.0;
// The sine table's linear interpolation is within 5e-6 of the true sine.
constexpr double kTableTolerance = 5e-5;

// 440 Hz gives 69 and 220 Hz gives 57. Tests that need the rendered frequency pass the result back
// through pitchToFrequency(), because that table interpolates and does not return exactly the Hz
// asked for.
double pitchOf(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

// Both vectors have one entry per sample, so out[n] belongs to phase[n].
struct Rendered {
  std::vector<double> out, phase;
};

// The caller's inputs are taken by value so the pitch can be appended. They hold plain pointers,
// so the caller's sources must live until this returns.
template <typename Osc>
Rendered render(Osc& osc, double pitch, int total, int block, std::vector<std::pair<int, SignalSource*>> more = {})
{
  SignalSource p([=](int) { return pitch; });
  // p is a local whose address goes into the list; that works because the rendering is finished
  // before this function returns.
  more.push_back({TunedOscillatorUnit::kInPitch, &p});
  auto outs = renderOutputs(osc, total, block, more);
  return {outs[OscillatorUnit::kOutOut], outs[OscillatorUnit::kOutPhase]};
}

} // namespace

TEST(TalvoOscillator, PortsAndParameters)
{
  TalvoOscillator osc("talvo");
  EXPECT_EQ(osc.className(), "TalvoOscillator");
  EXPECT_EQ(namesById(osc.parameters()),
            (std::vector<std::string>{"gain", "phase", "unipolar", "semi", "oct", "fp", "num", "dec"}));
  EXPECT_EQ(namesById(osc.inputs()),
            (std::vector<std::string>{"g[x]", "ph", "sync", "pitch", "fp", "fp[x]", "dec[x]"}));
  EXPECT_EQ(namesById(osc.outputs()), (std::vector<std::string>{"out", "ph"}));
  const ParameterRecord& num = osc.param(TalvoOscillator::kParamCount);
  EXPECT_EQ(num.dataType(), ParameterRecord::Int);
  EXPECT_EQ(num.min(), 1.0);
  EXPECT_EQ(num.max(), 8.0);
  EXPECT_EQ(num.value(), 1.0);
  for (int id : {TalvoOscillator::kParamPosition, TalvoOscillator::kParamDecay}) {
    EXPECT_EQ(osc.param(id).dataType(), ParameterRecord::Double);
    EXPECT_EQ(osc.param(id).value(), 0.0);
    EXPECT_EQ(osc.param(id).max(), 1.0);
    EXPECT_EQ(osc.param(id).precision(), 2);
  }
  struct InputCase {
    int id;
    double def;
  };
  // Ids 4, 5 and 6 are "fp", "fp[x]" and "dec[x]". The added input rests at 0 and the multiplying
  // ones at 1, so an unconnected input leaves its parameter as set.
  for (auto c : std::vector<InputCase>{{4, 0.0}, {5, 1.0}, {6, 1.0}})
    EXPECT_EQ(osc.inputs()[c.id].defaultValue, c.def) << c.id;
  std::unique_ptr<Unit> copy(osc.makeInstance());
  EXPECT_EQ(copy->className(), "TalvoOscillator");
}

TEST(TalvoOscillator, PulsesFollowCountPositionAndDecay)
{
  // Reference: a = F / f cycles of the formant per period, F moved on a log scale toward 3000 Hz
  // while the multiple stays at or below it; pulse k has weight (1 - decay)^k.
  struct Case {
    double hz;
    double num, fp, fpIn, fpScale, dec, decScale;
  };
  for (auto c : std::vector<Case>{{100, 1, 0, 0, 1, 0, 1},        // defaults: sin^2 of the phase
                                  {100, 3, 0, 0, 1, 0.5, 1},      // three pulses, peaks 1, 0.5, 0.25
                                  {100, 2, 1, 0, 1, 0, 1},        // two pulses at 3000 Hz, then silence
                                  {220, 4, 0.3, 0.2, 1, 0.25, 2}, // position 0.5, decay 0.5
                                  {150, 8, 0.5, 0, 3, 0.9, 0.5},  // position clamped to 1
                                  {2000, 2, 0.7, 0, 1, 0.3, 1},   // 4000 Hz formant ignores the position
                                  {300, 5, 0.4, -1, 1, 0.2, -1},  // both clamped to 0
                                  {100, 2.6, 0, 0, 1, 0, 1}}) {   // "num" counts rounded
    // Rounding goes to the nearest whole number, so the last case's 2.6 makes three pulses.
    const int count = static_cast<int>(std::lround(c.num));
    const double f = pitchToFrequency(pitchOf(c.hz));
    const double multiple = count * f;
    // The input is added before the scale is applied, and the clamp comes last: (0.3 + 0.2) * 1 =
    // 0.5, while 0.5 * 3 = 1.5 becomes 1 and 0.4 - 1 = -0.6 becomes 0.
    const double position = std::clamp((c.fp + c.fpIn) * c.fpScale, 0.0, 1.0);
    const double decay = std::clamp(c.decScale * c.dec, 0.0, 1.0);
    // A weighted geometric mean moves evenly in pitch. For 220 Hz and 4 pulses the multiple is
    // 880, and position 0.5 gives sqrt(880 * 3000), about 1625 Hz. A multiple already above 3000
    // is kept, as pulling it down would leave less than one period's room for the pulses.
    const double formant =
        multiple <= 3000.0 ? std::pow(multiple, 1.0 - position) * std::pow(3000.0, position) : multiple;
    for (int block : kBlockLengths) {
      TalvoOscillator osc("talvo");
      osc.param(TalvoOscillator::kParamCount).setValue(c.num);
      osc.param(TalvoOscillator::kParamPosition).setValue(c.fp);
      osc.param(TalvoOscillator::kParamDecay).setValue(c.dec);
      SignalSource fpIn([&](int) { return c.fpIn; });
      SignalSource fpScale([&](int) { return c.fpScale; });
      SignalSource decScale([&](int) { return c.decScale; });
      const auto r = render(osc, pitchOf(c.hz), 1000, block,
                            {{TalvoOscillator::kInPosition, &fpIn},
                             {TalvoOscillator::kInPositionScale, &fpScale},
                             {TalvoOscillator::kInDecayScale, &decScale}});
      // formantStep() is the formant in cycles per sample, read after the last block. The
      // tolerance is relative, so low and high formants are held to the same precision.
      EXPECT_NEAR(osc.formantStep(), formant / kFs, 1e-9 * formant / kFs) << c.hz << " " << c.num;
      for (int n = 0; n < 1000; ++n) {
        // a counts formant cycles since the period began and k is the index of the current one.
        // With three pulses, decay 0.5 and phase 0.4, a is 1.2 and k is 1, so y = sin(2 pi 1.2)^2
        // * 0.5, about 0.45. The square makes two equal humps per cycle. Once k reaches the count
        // the rest of the period is silent.
        const double a = formant / f * r.phase[n];
        const double k = std::floor(a);
        const double y = k < count ? std::pow(std::sin(2 * kPi * a), 2) * std::pow(1 - decay, k) : 0.0;
        ASSERT_NEAR(r.out[n], y, kTableTolerance) << c.hz << " num " << c.num << " block " << block << " n " << n;
        ASSERT_GE(r.out[n], 0.0);
      }
    }
  }
}

TEST(TalvoOscillator, PulsePeaksAndSilence)
{
  {
    // "num" 3, "dec" 0.5 at 100 Hz: peaks 1, 0.5 and 0.25 in the three thirds of the period.
    TalvoOscillator osc("talvo");
    osc.param(TalvoOscillator::kParamCount).setValue(3);
    osc.param(TalvoOscillator::kParamDecay).setValue(0.5);
    // 441 samples at 44100 Hz are one period of 100 Hz, so each pulse is seen once.
    const auto r = render(osc, pitchOf(100), 441, 64);
    double peaks[3] = {0, 0, 0};
    for (int n = 0; n < 441; ++n) {
      // The min keeps the index inside the array should the phase ever come out as 1.
      const int third = std::min(2, static_cast<int>(r.phase[n] * 3));
      peaks[third] = std::max(peaks[third], r.out[n]);
    }
    // The 300 Hz formant has 147 samples per cycle, so the sample nearest a peak is at most half a
    // step away and misses it by about (pi / 147)^2 = 4.6e-4, which the tolerance covers.
    EXPECT_NEAR(peaks[0], 1.0, 1e-3);
    EXPECT_NEAR(peaks[1], 0.5, 1e-3);
    EXPECT_NEAR(peaks[2], 0.25, 1e-3);
  }
  {
    // "num" 2, "fp" 1 at 100 Hz: sound for the first 2 / 3000 s of each period only.
    TalvoOscillator osc("talvo");
    osc.param(TalvoOscillator::kParamCount).setValue(2);
    osc.param(TalvoOscillator::kParamPosition).setValue(1.0);
    const auto r = render(osc, pitchOf(100), 1323, 21);
    int sounding = 0;
    for (int n = 0; n < 1323; ++n) {
      // Two cycles at 3000 Hz end at phase 2 / 30, about 0.067. The margin of 1e-3 leaves out
      // samples right at that edge; past it the output has to be exactly 0, not merely small.
      if (r.phase[n] > 100.0 * 2.0 / 3000.0 + 1e-3)
        ASSERT_EQ(r.out[n], 0.0) << n;
      else if (r.out[n] > 0.0)
        ++sounding;
    }
    // Three periods are rendered and each sounds for about 29 samples. Asking for more than 25 per
    // period leaves room for samples that are exactly 0.
    EXPECT_GT(sounding, 3 * 25);
  }
  {
    // A unipolar train sits between half the gain and the gain.
    TalvoOscillator osc("talvo");
    osc.param(OscillatorUnit::kParamUnipolar).setValue(1.0);
    osc.param(OscillatorUnit::kParamGain).setValue(0.6);
    const auto r = render(osc, pitchOf(100), 441, 7);
    for (int n = 0; n < 441; ++n) {
      // With one pulse and position 0 the formant equals the fundamental, so the phase itself
      // drives the sine. The unipolar mapping 0.6 * (y + 1) / 2 then runs from 0.3 to 0.6, because
      // y is never negative.
      const double y = std::pow(std::sin(2 * kPi * r.phase[n]), 2);
      ASSERT_NEAR(r.out[n], 0.3 * y + 0.3, kTableTolerance) << n;
    }
  }
}

TEST(FormantOscillator, PortsAndParameters)
{
  FormantOscillator osc("fmt");
  EXPECT_EQ(osc.className(), "FormantOscillator");
  EXPECT_EQ(namesById(osc.parameters()),
            (std::vector<std::string>{"gain", "phase", "unipolar", "semi", "oct", "width", "fmt"}));
  EXPECT_EQ(namesById(osc.inputs()),
            (std::vector<std::string>{"g[x]", "ph", "sync", "pitch", "w", "w[x]", "fmt", "fmt[x]"}));
  const ParameterRecord& fmt = osc.param(FormantOscillator::kParamFormant);
  EXPECT_EQ(fmt.value(), 200.0);
  EXPECT_EQ(fmt.min(), 200.0);
  EXPECT_EQ(fmt.max(), 4000.0);
  EXPECT_EQ(fmt.unitType(), ParameterRecord::None);
  EXPECT_EQ(fmt.precision(), 2);
  EXPECT_EQ(osc.param(FormantOscillator::kParamWidth).max(), 1.0);
  struct InputCase {
    int id;
    double def;
  };
  // Ids 4 and 6 are the added inputs "w" and "fmt", resting at 0; ids 5 and 7 are their
  // multipliers, resting at 1.
  for (auto c : std::vector<InputCase>{{4, 0.0}, {5, 1.0}, {6, 0.0}, {7, 1.0}})
    EXPECT_EQ(osc.inputs()[c.id].defaultValue, c.def) << c.id;
  std::unique_ptr<Unit> copy(osc.makeInstance());
  EXPECT_EQ(copy->className(), "FormantOscillator");
}

TEST(FormantOscillator, HannWindowedBurstAtTheFormant)
{
  struct Case {
    double hz, fmt, fmtIn, fmtScale, width, wIn, wScale;
  };
  for (auto c : std::vector<Case>{{110, 880, 0, 1, 0, 0, 1},        // eight carrier cycles under one window
                                  {110, 1000, 500, 2, 0.5, 0, 1},   // formant 3000, burst a quarter period
                                  {200, 200, 0, 0.5, 1, 0, 1},      // formant clamped to 200, burst 1/7
                                  {80, 4000, 1000, 1, 0.2, 0.5, 3}, // formant 4000, width clamped to 1
                                  {300, 700, 0, 1, 0.3, -1, 1},     // width clamped to 0
                                  {6000, 880, 0, 1, 1, 0, 1},       // above fs / 8: the fundamental alone
                                  {5500, 880, 0, 1, 0.5, 0, 1}}) {  // just below fs / 8
    const double f = pitchToFrequency(pitchOf(c.hz));
    // The limit is 44100 / 8 = 5512.5 Hz, so the 6000 Hz and 5500 Hz cases fall on either side of
    // it.
    const bool formantRoom = f <= kFs / 8;
    const double formant = formantRoom ? std::clamp((c.fmt + c.fmtIn) * c.fmtScale, 200.0, 4000.0) : f;
    // b is the window's speed relative to the period. Width 0 gives 1, a window over the whole
    // period; width 0.5 gives 4, a quarter of it; width 1 gives 7.
    const double b = formantRoom ? 1.0 + 6.0 * std::clamp((c.width + c.wIn) * c.wScale, 0.0, 1.0) : 1.0;
    for (int block : kBlockLengths) {
      FormantOscillator osc("fmt");
      osc.param(FormantOscillator::kParamFormant).setValue(c.fmt);
      osc.param(FormantOscillator::kParamWidth).setValue(c.width);
      SignalSource fmtIn([&](int) { return c.fmtIn; });
      SignalSource fmtScale([&](int) { return c.fmtScale; });
      SignalSource wIn([&](int) { return c.wIn; });
      SignalSource wScale([&](int) { return c.wScale; });
      const auto r = render(osc, pitchOf(c.hz), 900, block,
                            {{FormantOscillator::kInFormant, &fmtIn},
                             {FormantOscillator::kInFormantScale, &fmtScale},
                             {FormantOscillator::kInWidth, &wIn},
                             {FormantOscillator::kInWidthScale, &wScale}});
      for (int n = 0; n < 900; ++n) {
        const double h = r.phase[n];
        // With b 4 the window peaks at phase 0.125 and is back at 0 at phase 0.25. Without the
        // test on h * b the cosine would start further bursts in the same period.
        const double window = h * b < 1.0 ? (1.0 - std::cos(2 * kPi * b * h)) / 2.0 : 0.0;
        // A burst lasting 1 / b of the period at sqrt(b) times the amplitude keeps roughly the
        // same energy per period.
        const double y = std::sqrt(b) * std::sin(2 * kPi * h * formant / f) * window;
        // The allowance grows with the burst's gain, which scales table errors too, and with the
        // formant. At 4000 Hz and b 7 it is 5e-5 * 2.65 * 5, about 6.6e-4.
        ASSERT_NEAR(r.out[n], y, kTableTolerance * std::sqrt(b) * (1 + formant / 1000.0))
            << c.hz << " fmt " << c.fmt << " block " << block << " n " << n;
      }
    }
  }
}

TEST(FormantOscillator, CarrierCyclesPerPeriodAndTheFundamentalAboveAnEighth)
{
  {
    // 110 Hz with "fmt" 880: eight carrier cycles per period, so eight upward zero crossings.
    FormantOscillator osc("fmt");
    osc.param(FormantOscillator::kParamFormant).setValue(880.0);
    const double f = pitchToFrequency(pitchOf(110));
    // Truncation gives 400 samples, so the render stops just short of three full periods.
    const int period = static_cast<int>(kFs / f);
    const auto r = render(osc, pitchOf(110), 3 * period, 64);
    int rises = 0;
    // Inside a period the carrier rises through zero at phases 1/8 to 7/8, seven times. The
    // allowance of 3 takes in crossings at the period starts, where the window is 0 too.
    for (int n = 1; n < 3 * period; ++n)
      if (r.out[n - 1] < 0.0 && r.out[n] >= 0.0)
        ++rises;
    EXPECT_NEAR(rises, 3 * 7, 3); // the window's zeros hide the crossing at each period's start
  }
  {
    // At 6000 Hz the formant and width settings have no effect.
    FormantOscillator a("a"), b("b");
    a.param(FormantOscillator::kParamFormant).setValue(880.0);
    a.param(FormantOscillator::kParamWidth).setValue(1.0);
    b.param(FormantOscillator::kParamFormant).setValue(4000.0);
    // The comparison is exact and the two renders use different block lengths, so neither the
    // settings nor the splitting may change a single bit.
    EXPECT_EQ(render(a, pitchOf(6000), 300, 21).out, render(b, pitchOf(6000), 300, 7).out);
  }
}
