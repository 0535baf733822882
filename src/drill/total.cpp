#include "drill/total.h"

namespace sorvani {

std::string format_total(Total value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  // Work with the magnitude as unsigned so the most negative value has a magnitude too.
  __extension__ using Magnitude = unsigned __int128;
  auto magnitude = negative ? -static_cast<Magnitude>(value) : static_cast<Magnitude>(value);
  std::string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

}  // namespace sorvani
