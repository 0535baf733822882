#include "settings/number_format.h"

#include <gtest/gtest.h>

#include <limits>

#include "drill/answer_text.h"

namespace sorvani {
namespace {

TEST(FormatDouble, ShortestRoundTripInTheFileForm) {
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
  for (const auto& [value, text] : cases) EXPECT_EQ(format_double(value), text) << text;
}

TEST(FormatTotal, PrintsBeyondSixtyFourBitsExactly) {
  const Total big = Total{std::numeric_limits<std::int64_t>::max()} * 4 + 3;
  EXPECT_EQ(format_total(big), "36893488147419103231");
  EXPECT_EQ(format_total(-big), "-36893488147419103231");
  EXPECT_EQ(format_total(0), "0");
  EXPECT_EQ(format_total(-37), "-37");
}

TEST(AnswerText, NumbersEntriesWithALineFeedAfterEveryFifth) {
  EXPECT_EQ(answer_text({}), "");
  EXPECT_EQ(answer_text({12, 40, 7}), "1)  12       2)  40       3)  7       ");
  EXPECT_EQ(answer_text({1, 2, 3, 4, 5}), "1)  1       2)  2       3)  3       4)  4       5)  5       \n");
  EXPECT_EQ(answer_text({1, 2, 3, 4, 5, 66}),
            "1)  1       2)  2       3)  3       4)  4       5)  5       \n6)  66       ");

  const std::string twelve = answer_text(std::vector<Total>(12, 0));
  EXPECT_EQ(std::count(twelve.begin(), twelve.end(), '\n'), 2);
  EXPECT_EQ(twelve.find('\n'), twelve.find("6)") - 1);
  EXPECT_EQ(twelve.rfind('\n'), twelve.find("11)") - 1);
  EXPECT_NE(twelve.find("12)  0       "), std::string::npos);
}

}  // namespace
}  // namespace sorvani
