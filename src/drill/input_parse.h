#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace sorvani {

// A whole number as the trainee may type it: white space around it, an optional sign, decimal
// digits of any script (full-width １２ is 12) with single underscores between digits.
// Nothing when the text is anything else or the number does not fit 64 bits.
std::optional<std::int64_t> parse_whole(const QString& text);

// A decimal number as the time entry takes it: the whole-number syntax plus a fraction (.5, 5.,
// 2.5) and an exponent (1e3), or inf, infinity and nan in any case with an optional sign.
std::optional<double> parse_decimal(const QString& text);

}  // namespace sorvani
