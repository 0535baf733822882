#pragma once

#include <string>
#include <vector>

#include "settings/number_format.h"

namespace sorvani {

// The answer window's text: "n)  total" and seven blanks per entry, numbered from 1, with a
// line feed after every fifth entry and nowhere else.
std::string answer_text(const std::vector<Total>& totals);

}  // namespace sorvani
