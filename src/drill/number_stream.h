#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "drill/answer_list.h"
#include "drill/practice_window.h"
#include "drill/random_source.h"
#include "drill/sleeper.h"
#include "settings/settings_record.h"

namespace sorvani {

// What one question needs: numbers per question, seconds per number, the largest number.
struct Question {
  std::int64_t count = 0;
  double time = 0;
  SettingsValue max_num = std::int64_t{0};
};

inline constexpr std::string_view odd_color = "#66ccff";
inline constexpr std::string_view even_color = "#9999ff";

// One question: flashes `count` random numbers on the display and records their true total.
class NumberStream {
 public:
  NumberStream(PracticeWindow& window, Sleeper& sleeper, RandomSource& random, AnswerList& answers);

  // Mixed addition and subtraction: numbers may be negative, the running total never is.
  void run_mix(const Question& question);
  // Running addition: every number is from 0 to the largest number.
  void run_sum(const Question& question);

  Total summation = 0;
  std::int64_t rand = 0;

 private:
  struct Range {
    std::int64_t low;
    std::int64_t high;
  };
  using RangeRule = Range (*)(Total summation, std::int64_t max_num);

  void run(const Question& question, RangeRule rule);
  void change_color(std::int64_t position);
  void wait(double seconds);

  PracticeWindow& window_;
  Sleeper& sleeper_;
  RandomSource& random_;
  AnswerList& answers_;
  std::string_view color_ = odd_color;
};

using Stream = void (NumberStream::*)(const Question&);

// The streams by mode: the row of the mode list.
inline constexpr std::array<Stream, 2> streams_by_mode = {&NumberStream::run_mix, &NumberStream::run_sum};

}  // namespace sorvani
