/*
 * Checks the two number parsers behind the input entries with tables of accepted texts and their
 * values, and of texts that must give no value. The texts go through fromUtf8, so full-width and
 * other scripts' digits reach the parsers as a user would type them.
 */
#include "drill/input_parse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvani {
namespace {

TEST(ParseWhole, AcceptsWhatTheEntriesAllow) {
  // The smallest value is written as a subtraction because its digits without the sign do not fit
  // the type.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"12", 12},
      {" 12\t", 12},
      {"+12", 12},
      {"-12", -12},
      {"１２", 12},
      {"\u3000 7 \u3000", 7},
      {"1_000", 1000},
      {"٣", 3},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", 9223372036854775807},
      {"-9223372036854775808", -9223372036854775807 - 1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_whole(QString::fromUtf8(text)), value) << text;
}

TEST(ParseWhole, RejectsEverythingElse) {
  // The number here is one past the largest 64-bit value and must be refused, not wrapped or
  // clamped.
  for (const char* text : {"", "  ", "12.0", "1e3", "12abc", "1__0", "_1", "1_", "+", "--1", "+-1", "1 2", "0x10", "²",
                           "9223372036854775808", "inf"}) {
    EXPECT_FALSE(parse_whole(QString::fromUtf8(text))) << text;
  }
}

TEST(ParseDecimal, AcceptsFractionsExponentsAndSpecialWords) {
  const std::pair<const char*, double> cases[] = {
      {"500", 500},
      {"12.0", 12},
      {".5", 0.5},
      {"5.", 5},
      {"2.5", 2.5},
      {"1e3", 1000},
      {"2.5E-1", 0.25},
      {" -3 ", -3},
      {"1_0.2_5", 10.25},
      {"１.５", 1.5},
      {"5.e1", 50},
      {"+1e+2", 100},
      // Beyond the range of a double, as any decimal reader takes them.
      {"1e400", INFINITY},
      {"-1e400", -INFINITY},
      {"1e-400", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(QString::fromUtf8(text)), value) << text;

  EXPECT_EQ(parse_decimal("INF"), INFINITY);
  EXPECT_EQ(parse_decimal("-Infinity"), -INFINITY);
  // NaN equals nothing, itself included, so it can't stand in the table above.
  EXPECT_TRUE(std::isnan(*parse_decimal("nan")));
  EXPECT_TRUE(std::isnan(*parse_decimal("+NaN")));
}

TEST(ParseDecimal, RejectsEverythingElse) {
  // Some of these, such as 0x1p3 and nan(1), are forms that C's strtod accepts. An underscore must
  // have a digit on both sides.
  for (const char* text : {"", ".", "e3", "1e", "1e+", "0x1p3", "nan(1)", "infinit", "1._5", "1_.5", "_1.5", "1.5_",
                           "1,5", "12abc", "--1"}) {
    EXPECT_FALSE(parse_decimal(QString::fromUtf8(text))) << text;
  }
}

}  // namespace
}  // namespace sorvani
