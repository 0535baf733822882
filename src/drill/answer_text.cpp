#include "drill/answer_text.h"

namespace sorvani {

std::string answer_text(const std::vector<Total>& totals) {
  std::string text;
  std::size_t n = 0;
  for (const Total total : totals) {
    ++n;
    text += std::to_string(n) + ")  " + format_total(total) + "       ";
    if (n % 5 == 0) text += '\n';
  }
  return text;
}

}  // namespace sorvani
