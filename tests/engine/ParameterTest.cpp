/*
 * Checks how a parameter stores, formats, parses and clamps its value. The tests drive records
 * through text, normalized positions, nudges and plain setters, then read back the value, its text
 * and its rounded form. A true result from setting or parsing a value means the stored value
 * changed, so input that clamps to the current value gives false. Steps within a test build on the
 * state left by earlier ones, so their order matters.
 */
#include <clocale>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/Parameter.h"
#include "tests/engine/TestUnits.h"

using syn::ParameterRecord;

TEST(ParameterRecord, DoubleTextAndParsingFollowPrecision)
{
  syn::test::ProbeUnit unit("u");
  ParameterRecord p("fc", 20.0, 20000.0, 440.0, ParameterRecord::Freq, 2);
  p.setListener(&unit).setId(3);
  EXPECT_EQ(p.valueText(), "440.00");

  // Precision follows the decimals typed, so "1000.5" lowers it from 2 to 1. The listener hears of
  // the change once, under id 3.
  EXPECT_TRUE(p.parseValueText("1000.5"));
  EXPECT_EQ(p.value(), 1000.5);
  EXPECT_EQ(p.precision(), 1);
  EXPECT_EQ(unit.paramIds, std::vector<int32_t>{3});

  EXPECT_FALSE(p.parseValueText("1000.5"));
  EXPECT_EQ(unit.paramIds.size(), 1u);
  // One more decimal raises the precision to 2, but the number is the same, so the result is false
  // and the listener is not called again.
  EXPECT_FALSE(p.parseValueText("1000.50"));
  EXPECT_EQ(p.precision(), 2);
  EXPECT_EQ(unit.paramIds.size(), 1u);

  EXPECT_TRUE(p.parseValueText("50000"));
  EXPECT_EQ(p.value(), 20000.0);
  EXPECT_FALSE(p.parseValueText("abc"));
  // 5 lies below the minimum and clamps to 20, which still counts as a change from 20000.
  EXPECT_TRUE(p.parseValueText("5"));
  EXPECT_EQ(p.precision(), 0);
  EXPECT_EQ(p.value(), 20.0);
  // A number too large for a double throws instead of clamping to the maximum.
  EXPECT_THROW(p.parseValueText("1e999"), std::out_of_range);
}

TEST(ParameterRecord, TextsOfEveryType)
{
  struct Case {
    ParameterRecord param;
    double value;
    std::string text;
  };
  // The double cases set no precision and print six significant digits. The -2.5 case tells
  // rounding half away from zero (-3) from rounding half to even (-2).
  std::vector<Case> cases{
      {ParameterRecord("g", 0.0, 1.0, 0.0), 0.000123456789, "0.000123457"},
      {ParameterRecord("g", -1e9, 1e9, 0.0), 1234567.0, "1.23457e+06"},
      {ParameterRecord("on"), 1.0, "On"},
      {ParameterRecord("n", 0, 10, 0), 3.7, "4"},
      {ParameterRecord("n", -10, 10, 0), -2.5, "-3"},
      {ParameterRecord("w", std::vector<std::string>{"Saw", "Sine"}), 1.0, "Sine"},
  };
  for (auto& c : cases) {
    c.param.setValue(c.value);
    EXPECT_EQ(c.param.valueText(), c.text) << c.param.name();
  }
  // An integer parameter formats with "%d", whatever its precision.
  ParameterRecord wide("w", -1000000, 1000000, 0);
  wide.setValue(-999999.5);
  EXPECT_EQ(wide.valueText(), "-1000000");
}

TEST(ParameterRecord, TextIsTheSameInAnyLocale)
{
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The locale is process-wide, so the destructor restores it on the early returns of GTEST_SKIP
  // and ASSERT_EQ too. The name is copied because a later setlocale call may overwrite the
  // returned string.
  struct Restore {
    std::string saved;
    ~Restore() { std::setlocale(LC_ALL, saved.c_str()); }
  } restore{previous ? previous : "C"};
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Build a German locale of our own when the machine has none installed.
    const std::string dir = testing::TempDir() + "talvo-locales";
    const std::string command =
        "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0)
      setenv("LOCPATH", dir.c_str(), 1);
  }
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma available";
  // Without a real decimal comma the checks below would prove nothing. With one, printf would
  // write "2,50" and strtod would read "3.25" as 3.
  ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
  ParameterRecord p("x", 0.0, 10.0, 2.5, ParameterRecord::None, 2);
  EXPECT_EQ(p.valueText(), "2.50");
  EXPECT_TRUE(p.parseValueText("3.25"));
  EXPECT_EQ(p.value(), 3.25);
}

TEST(ParameterRecord, DiscreteTypesParseExactTexts)
{
  ParameterRecord b("on");
  b.setValue(1.0);
  EXPECT_TRUE(b.parseValueText("Off"));
  EXPECT_EQ(b.value(), 0.0);
  // The value is 0 here, so a match that ignored case would change it to 1 and return true.
  EXPECT_FALSE(b.parseValueText("on"));

  ParameterRecord shortValues("s", {"a", "b", "c"}, {7.0});
  EXPECT_EQ(shortValues.displayValueAt(2), 2.0); // missing values fall back to the index

  // The stored value is an index and the display value is its entry in the number list: "c" stores
  // 2 and shows 1.0. Indexes outside the list clamp to its ends.
  ParameterRecord e("div", {"a", "b", "c", "d"}, {4.0, 2.0, 1.0, 0.5});
  EXPECT_TRUE(e.parseValueText("c"));
  EXPECT_EQ(e.value(), 2.0);
  EXPECT_EQ(e.displayValue(), 1.0);
  EXPECT_EQ(e.numericValue(), 1.0);
  EXPECT_EQ(e.displayValueAt(-3), 4.0);
  EXPECT_EQ(e.displayValueAt(99), 0.5);

  ParameterRecord i("n", 0, 10, 0);
  EXPECT_TRUE(i.parseValueText("3.7"));
  // An integer parameter keeps the parsed fraction; rounding appears only in the text and
  // numericValue().
  EXPECT_EQ(i.value(), 3.7);
  EXPECT_EQ(i.valueText(), "4");
  EXPECT_EQ(i.numericValue(), 4.0);
}

TEST(ParameterRecord, NormalizedMappingUsesSkew)
{
  ParameterRecord p("fc", 20.0, 20000.0, 20.0, ParameterRecord::Freq, 0);
  EXPECT_EQ(p.skew(), 3.0);
  EXPECT_TRUE(p.setNormalized(0.5));
  // The position is raised to the skew: 20 + 19980 * 0.5^3 = 2517.5.
  EXPECT_DOUBLE_EQ(p.value(), 2517.5);
  EXPECT_NEAR(p.normalizedValue(), 0.5, 1e-12);
  p.setNormalized(-1.0);
  EXPECT_EQ(p.value(), 20.0);
  p.setNormalized(2.0);
  EXPECT_EQ(p.value(), 20000.0);
}

TEST(ParameterRecord, SettersClampAndReportChange)
{
  ParameterRecord p("x", -1.0, 1.0, 0.0, ParameterRecord::None, 2);
  // NaN becomes the minimum. That is a change from 0, while the -5 after it clamps to the same -1
  // and reports none.
  EXPECT_TRUE(p.setValue(std::nan("")));
  EXPECT_EQ(p.value(), -1.0);
  EXPECT_FALSE(p.setValue(-5.0));
  // One fine step is one unit of the last decimal, 0.01 at precision 2; for an integer it is 1.
  EXPECT_TRUE(p.nudge(0, 1));
  EXPECT_DOUBLE_EQ(p.value(), -0.99);
  EXPECT_FALSE(p.setMax(0.5)); // the value already lies below the new maximum
  EXPECT_TRUE(p.setValue(0.9));
  EXPECT_EQ(p.value(), 0.5);
  EXPECT_FALSE(p.setPrecision(2));
  EXPECT_TRUE(p.setPrecision(3));
  ParameterRecord n("n", 0, 10, 5);
  EXPECT_FALSE(n.setPrecision(3));
  EXPECT_TRUE(n.nudge(0, -1));
  EXPECT_EQ(n.value(), 4.0);
}

TEST(ParameterRecord, RoundedValueFollowsEveryWayOfStoring)
{
  // Units read the rounded value at every block: whichever way a value arrives, it must agree
  // with rounding the value half away from zero.
  auto agrees = [](const ParameterRecord& p) { return p.roundedValue() == ParameterRecord::roundHalfAway(p.value()); };
  ParameterRecord d("d", -10.0, 10.0, 2.5, ParameterRecord::None, 2);
  ParameterRecord i("i", -3, 3, -2);
  ParameterRecord e("e", {"a", "b", "c", "d"});
  ParameterRecord b("b");
  for (const ParameterRecord* p : {&d, &i, &e, &b})
    EXPECT_TRUE(agrees(*p)) << p->name();
  EXPECT_EQ(d.roundedValue(), 3);
  d.setValue(-2.5);
  EXPECT_EQ(d.roundedValue(), -3);
  d.setNormalized(0.52);
  EXPECT_TRUE(agrees(d));
  d.parseValueText("-7.49");
  EXPECT_EQ(d.roundedValue(), -7);
  // The step takes -7.49 to -7.5, just enough to move the rounded value from -7 to -8.
  d.nudge(0, -1);
  EXPECT_EQ(d.roundedValue(), -8);
  // Lowering the maximum drags the value down with it, so the rounded value must be refreshed here
  // as well.
  d.setMax(-9.5);
  EXPECT_EQ(d.value(), -9.5);
  EXPECT_EQ(d.roundedValue(), -10);
  i.parseValueText("2.5");
  EXPECT_EQ(i.roundedValue(), 3);
  e.parseValueText("c");
  EXPECT_EQ(e.roundedValue(), 2);
  b.parseValueText("On");
  EXPECT_EQ(b.roundedValue(), 1);
  const ParameterRecord copy = d;
  EXPECT_EQ(copy.roundedValue(), -10);
}
