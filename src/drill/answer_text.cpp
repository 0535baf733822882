/*
 * Builds the numbered answer text line by line, so one line can also be made alone.
 */
#include "drill/answer_text.h"

#include <algorithm>

namespace sorvani {

std::size_t answer_line_count(const std::vector<Total>& totals) { return totals.size() / answers_per_line + 1; }

std::string answer_line(const std::vector<Total>& totals, std::size_t line) {
  const std::size_t first = line * answers_per_line;
  const std::size_t last = std::min(first + answers_per_line, totals.size());
  std::string text;
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t n = i + 1;
    text += std::to_string(n) + ")  " + format_total(totals[i]) + "       ";
    if (n % answers_per_line == 0) text += '\n';
  }
  return text;
}

std::string answer_text(const std::vector<Total>& totals) {
  std::string text;
  for (std::size_t line = 0; line < answer_line_count(totals); ++line) text += answer_line(totals, line);
  return text;
}

}  // namespace sorvani
