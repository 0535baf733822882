#include "drill/number_stream.h"

#include <cmath>
#include <limits>
#include <optional>

namespace sorvani {

namespace {

// The largest number as a whole number: an integral double such as 100.0 counts as 100.
// Nothing for a negative, fractional or non-finite one, from which no number can be drawn.
std::optional<std::int64_t> drawable_max(const Number& max_num) {
  if (const auto* whole = std::get_if<std::int64_t>(&max_num)) {
    if (*whole >= 0) return *whole;
    return std::nullopt;
  }
  const double real = std::get<double>(max_num);
  // 2^63 is the first double beyond the 64-bit range.
  if (real >= 0 && real < 0x1p63 && std::trunc(real) == real) return static_cast<std::int64_t>(real);
  return std::nullopt;
}

}  // namespace

NumberStream::NumberStream(PracticeWindow& window, Sleeper& sleeper, RandomSource& random, AnswerList& ansList)
    : window_(window), sleeper_(sleeper), random_(random), ansList_(ansList) {}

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
    const auto max_num = drawable_max(question.max_num);
    if (!max_num) throw PracticeAbandoned{};
    const auto [low, high] = rule(summation, *max_num);
    rand = random_.draw(low, high);
    summation += rand;
    change_color(position);
    window_.display(color_, format_whole(rand));
    wait(question.time);
  }
  ansList_.append(summation);
}

void NumberStream::change_color(std::int64_t position) { color_ = position % 2 == 1 ? odd_color : even_color; }

void NumberStream::wait(double seconds) {
  if (!sleeper_.sleep(seconds)) throw PracticeAbandoned{};
}

}  // namespace sorvani
