#include "drill/input_parse.h"

#include <QList>
#include <charconv>
#include <limits>
#include <string>

#include "settings/number_format.h"

namespace sorvani {

namespace {

bool is_blank(char32_t c) { return QChar::isSpace(c) || (c >= 0x1c && c <= 0x1f); }

// Trims the blanks around the text and turns every decimal digit of any script into its ASCII
// digit, so the grammar below deals in ASCII alone. Characters that are neither stay as they
// are; a non-ASCII one then fails the grammar.
std::u32string normalise(const QString& text) {
  const auto code_points = text.toUcs4();
  auto first = code_points.begin();
  auto last = code_points.end();
  while (first != last && is_blank(static_cast<char32_t>(*first))) ++first;
  while (last != first && is_blank(static_cast<char32_t>(*(last - 1)))) --last;
  std::u32string out;
  for (auto it = first; it != last; ++it) {
    const auto c = static_cast<char32_t>(*it);
    if (QChar::category(c) == QChar::Number_DecimalDigit) {
      out += static_cast<char32_t>(U'0' + QChar::digitValue(c));
    } else {
      out += c;
    }
  }
  return out;
}

// Reads one or more digits with single underscores between them from `text` at `pos`,
// appending the digits to `digits`. False when no digit is there or an underscore is misplaced.
bool read_digits(const std::u32string& text, std::size_t& pos, std::string& digits) {
  const auto is_digit = [&](std::size_t i) { return i < text.size() && text[i] >= U'0' && text[i] <= U'9'; };
  if (!is_digit(pos)) return false;
  while (is_digit(pos)) {
    digits += static_cast<char>(text[pos++]);
    if (pos < text.size() && text[pos] == U'_') {
      if (!is_digit(pos + 1)) return false;
      ++pos;
    }
  }
  return true;
}

void read_sign(const std::u32string& text, std::size_t& pos, std::string& out) {
  if (pos < text.size() && (text[pos] == U'+' || text[pos] == U'-')) {
    if (text[pos] == U'-') out += '-';
    ++pos;
  }
}

std::optional<double> parse_special(std::u32string text) {
  double sign = 1;
  if (!text.empty() && (text.front() == U'+' || text.front() == U'-')) {
    if (text.front() == U'-') sign = -1;
    text.erase(0, 1);
  }
  for (auto& c : text) {
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  }
  if (text == U"inf" || text == U"infinity") return sign * std::numeric_limits<double>::infinity();
  if (text == U"nan") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_whole(const QString& text) {
  const auto normal = normalise(text);
  std::string ascii;
  std::size_t pos = 0;
  read_sign(normal, pos, ascii);
  if (!read_digits(normal, pos, ascii) || pos != normal.size()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error != std::errc{} || end != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_decimal(const QString& text) {
  const auto normal = normalise(text);
  if (auto special = parse_special(normal)) return special;

  std::string ascii;
  std::size_t pos = 0;
  read_sign(normal, pos, ascii);
  const bool whole_part = read_digits(normal, pos, ascii);
  bool fraction_part = false;
  if (pos < normal.size() && normal[pos] == U'.') {
    ascii += '.';
    ++pos;
    fraction_part = read_digits(normal, pos, ascii);
  }
  if (!whole_part && !fraction_part) return std::nullopt;
  if (pos < normal.size() && (normal[pos] == U'e' || normal[pos] == U'E')) {
    ascii += 'e';
    ++pos;
    read_sign(normal, pos, ascii);
    if (!read_digits(normal, pos, ascii)) return std::nullopt;
  }
  if (pos != normal.size()) return std::nullopt;
  return read_double(ascii);
}

}  // namespace sorvani
