#include "drill/practice_abandoned.h"

namespace sorvani {

namespace {

// Enough of a value to recognise it; a hand-edited value of half a million digits would
// otherwise make a line of half a megabyte.
constexpr std::size_t longest_quoted = 64;

// The first `most` characters of UTF-8 `text`, and an ellipsis where it had more.
std::string shortened(const std::string& text, std::size_t most) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Each character starts with a byte that is no continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80 && characters++ == most) {
      return text.substr(0, at) + "…";
    }
  }
  return text;
}

}  // namespace

PracticeAbandoned unusable(std::string_view name, const SettingsValue& value, std::string_view why) {
  std::string quoted;
  append_json_value(quoted, value);
  return PracticeAbandoned{"练习中止：" + std::string(name) + " " + shortened(for_terminal(quoted), longest_quoted) +
                           " " + std::string(why)};
}

}  // namespace sorvani
