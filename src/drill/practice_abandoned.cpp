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

PracticeAbandoned unusable(std::string_view name, const SettingsValue& value, std::string_view why,
                           std::string_view must_be) {
  std::string quoted;
  append_json_value(quoted, value);
  const std::string shown = shortened(for_terminal(quoted), longest_quoted);
  const std::string key(name);
  return PracticeAbandoned{.reason = "练习中止：" + key + " " + shown + " " + std::string(why),
                           .advice = "“" + key + "”现在是 " + shown + "，" + std::string(why) + "。它必须是" +
                                     std::string(must_be) +
                                     "。请用记事本打开 Sorvani配置文件.json，改正这个值并保存，然后再点击“开始”。"};
}

void sleep_or_abandon(Sleeper& sleeper, SteadyClock::time_point moment) {
  if (!sleeper.sleep_until(moment)) throw PracticeAbandoned{};
}

}  // namespace sorvani
