#include "drill/number_stream.h"

#include <cmath>

namespace sorvani {

namespace {

// The largest number as a whole number to draw up to: an integral double such as 100.0 counts as
// 100. One that no number can be drawn up to stops the practice, saying why.
std::int64_t drawable_max(const SettingsValue& max_num) {
  const auto refuse = [&](std::string_view why) { return unusable(keys::max_num, max_num, why); };
  if (!as_number(max_num)) throw refuse(not_a_number);
  if (const auto* whole = std::get_if<std::int64_t>(&max_num)) {
    if (*whole < 0) throw refuse("是负数");
    return *whole;
  }
  if (const auto* long_whole = std::get_if<LongWhole>(&max_num)) {
    throw refuse(long_whole->digits.front() == '-' ? "是负数" : "太大，无法抽取");
  }
  const double real = std::get<double>(max_num);
  if (!std::isfinite(real)) throw refuse("不是有限的数");
  if (real < 0) throw refuse("是负数");
  if (std::trunc(real) != real) throw refuse("不是整数");
  // 2^63 is the first double beyond the 64-bit range.
  if (real >= 0x1p63) throw refuse("太大，无法抽取");
  return static_cast<std::int64_t>(real);
}

}  // namespace

NumberStream::NumberStream(PracticeWindow& window, Sleeper& sleeper, RandomSource& random, AnswerList& answers)
    : window_(window), sleeper_(sleeper), random_(random), answers_(answers) {}

void NumberStream::run_mix(const Question& question) {
  run(question, [](Total summation, std::int64_t max_num) {
    if (summation > max_num) return Range{-max_num, max_num};
    return Range{-static_cast<std::int64_t>(summation), max_num};
  });
}

void NumberStream::run_sum(const Question& question) {
  run(question, [](Total, std::int64_t max_num) { return Range{0, max_num}; });
}

void NumberStream::run(const Question& question, RangeRule rule) {
  summation = 0;
  for (std::int64_t position = 1; position <= question.count; ++position) {
    // The display keeps what it showed (the prompt of the last question) during the first wait.
    if (position == 1) wait(question.time);
    const auto [low, high] = rule(summation, drawable_max(question.max_num));
    rand = random_.draw(low, high);
    summation += rand;
    change_color(position);
    window_.display(color_, format_whole(rand));
    wait(question.time);
  }
  answers_.append(summation);
}

void NumberStream::change_color(std::int64_t position) { color_ = position % 2 == 1 ? odd_color : even_color; }

void NumberStream::wait(double seconds) {
  if (!sleeper_.sleep(seconds)) throw PracticeAbandoned{};
}

}  // namespace sorvani
