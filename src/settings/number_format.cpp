#include "settings/number_format.h"

#include <QByteArrayView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace sorvani {

namespace {

// Lays out the significant digits `digits` (no point) whose first digit stands at decimal
// exponent `exponent`.
std::string lay_out(std::string_view digits, int exponent) {
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      return "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + std::string(digits);
    }
    const auto whole_digits = static_cast<std::size_t>(exponent) + 1;
    std::string padded(digits);
    if (padded.size() < whole_digits) padded.append(whole_digits - padded.size(), '0');
    std::string text = padded.substr(0, whole_digits) + ".";
    text += padded.size() > whole_digits ? padded.substr(whole_digits) : "0";
    return text;
  }
  std::string text(1, digits.front());
  if (digits.size() > 1) {
    text += '.';
    text += digits.substr(1);
  }
  const int magnitude = std::abs(exponent);
  text += exponent < 0 ? "e-" : "e+";
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

}  // namespace

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";

  // Scientific form gives the shortest round-trip digits, d[.ddd]e±XX, which are then laid out.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

  std::string sign;
  if (scientific.front() == '-') {
    sign = "-";
    scientific.remove_prefix(1);
  }
  const auto e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const auto exponent_text = scientific.substr(e + 1);
  const auto skip_plus = exponent_text.front() == '+' ? 1 : 0;
  std::from_chars(exponent_text.data() + skip_plus, exponent_text.data() + exponent_text.size(), exponent);
  return sign + lay_out(digits, exponent);
}

std::string format_whole(std::int64_t value) { return std::to_string(value); }

double read_double(std::string_view text) {
  bool ok = false;
  const double value = QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).toDouble(&ok);
  if (ok) return value;
  // Qt refuses both ends of the range alike; the decimal exponent of the first significant
  // digit tells which end it is.
  const bool negative = text.front() == '-';
  const auto e = text.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    const auto digits = text.substr(e + 1);
    const auto skip_plus = digits.front() == '+' ? 1 : 0;
    const auto [end, error] = std::from_chars(digits.data() + skip_plus, digits.data() + digits.size(), exponent);
    // An exponent this large is far beyond the range either way; only its sign counts, and the
    // sum below must not overflow.
    constexpr long long far = 1LL << 60;
    if (error == std::errc::result_out_of_range) exponent = digits.front() == '-' ? -far : far;
    exponent = std::clamp(exponent, -far, far);
  }
  const auto mantissa = text.substr(0, e);
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first_significant = mantissa.find_first_of("123456789");
  const auto place = first_significant < point ? static_cast<long long>(point - first_significant)
                                               : -static_cast<long long>(first_significant - point - 1);
  const double magnitude = exponent + place > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace sorvani
