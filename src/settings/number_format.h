#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvani {

// The shortest decimal text that reads back to the same double, laid out the way the settings
// file and the entries show doubles: fixed notation with at least one fraction digit while the
// decimal exponent is from -4 to 15 (1000.0, 0.5), exponent form outside it (1e+16, 1e-05),
// and NaN, Infinity, -Infinity for the values that have no digits.
std::string format_double(double value);

std::string format_whole(std::int64_t value);

// The double nearest to `text`, a decimal number already checked to be one (an optional sign,
// digits, at most one point, an optional exponent, ASCII only). Beyond the range of a double it
// is read as a JSON reader reads it: too large gives an infinity, too small a zero, each with the
// number's sign. Qt's conversion, because not every standard library has a floating-point
// std::from_chars.
double read_double(std::string_view text);

}  // namespace sorvani
