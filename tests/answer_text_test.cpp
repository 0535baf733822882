/*
 * Pins the exact text that totals turn into: format_total's digits and sign, and answer_text's
 * numbering, trailing spaces and line feeds.
 */
#include "drill/answer_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace sorvani {
namespace {

TEST(FormatTotal, PrintsBeyondSixtyFourBitsExactly) {
  // Four times 2^63 - 1, plus 3, is 2^65 - 1, which no 64-bit integer can hold.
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

  // Twelve entries make lines of five, five and two, so the feeds stand right before entries 6 and
  // 11.
  const std::string twelve = answer_text(std::vector<Total>(12, 0));
  EXPECT_EQ(std::count(twelve.begin(), twelve.end(), '\n'), 2);
  EXPECT_EQ(twelve.find('\n'), twelve.find("6)") - 1);
  EXPECT_EQ(twelve.rfind('\n'), twelve.find("11)") - 1);
  EXPECT_NE(twelve.find("12)  0       "), std::string::npos);
}

}  // namespace
}  // namespace sorvani
