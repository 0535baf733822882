#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "drill/total.h"

namespace sorvani {

inline constexpr std::size_t answers_per_line = 5;

// The answer window's text: "n)  total" and seven blanks per entry, numbered from 1, with a
// line feed after every fifth entry and nowhere else.
std::string answer_text(const std::vector<Total>& totals);

// How many lines that text has as a label shows it: each line feed starts another, so a text
// that ends with one (no totals, or a multiple of five) ends with an empty line.
std::size_t answer_line_count(const std::vector<Total>& totals);

// Line `line` of that text, counted from 0, with its line feed if it has one.
std::string answer_line(const std::vector<Total>& totals, std::size_t line);

}  // namespace sorvani
