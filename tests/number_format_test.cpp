/*
 * Checks a table of doubles against the exact text format_double must give, from signed zeros to
 * the smallest subnormal and the non-finite values.
 */
#include "settings/number_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace sorvani {
namespace {

TEST(FormatDouble, ShortestRoundTripInTheFileForm) {
  // Plain digits give way to an exponent between 1e15 and 1e16, and between 0.0001 and 1e-05.
  const std::pair<double, const char*> cases[] = {
      {1000.0, "1000.0"},
      {0.5, "0.5"},
      {1000.25, "1000.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {5.0, "5.0"},
      {2500.5, "2500.5"},
      {1e16, "1e+16"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e15, "1000000000000000.0"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {1.5e300, "1.5e+300"},
      {-2.5e-7, "-2.5e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  // Comparing text tells -0.0 from 0.0 and lets NaN match, which comparing doubles could not.
  for (const auto& [value, text] : cases) EXPECT_EQ(format_double(value), text) << text;
}

}  // namespace
}  // namespace sorvani
