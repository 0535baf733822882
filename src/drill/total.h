#pragma once

#include <string>

namespace sorvani {

// A question's running total: wide enough that no question the program accepts can overflow it.
__extension__ using Total = __int128;

// The total in plain decimal, every digit, with a leading "-" when it is negative.
std::string format_total(Total value);

}  // namespace sorvani
