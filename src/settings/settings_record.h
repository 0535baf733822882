#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "settings/version.h"

namespace sorvani {

// The keys of the settings file, in the order the program writes them.
namespace keys {
inline constexpr std::string_view version = "version";
inline constexpr std::string_view max_num = "最大数值";
inline constexpr std::string_view pause = "每两道题之间的间隔时长";
inline constexpr std::string_view questions = "上一次题数";
inline constexpr std::string_view time_ms = "上一次每笔时长(ms)";
inline constexpr std::string_view numbers_per_question = "上一次笔数";
inline constexpr std::string_view mode = "上一次模式";
}  // namespace keys

// JSON text kept as it was written: a nested array or object.
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};

// A whole number too long for 64 bits, kept as its decimal text (sign included) so that it is
// written back digit for digit.
struct LongWhole {
  std::string digits;
  bool operator==(const LongWhole&) const = default;
};

// A number as the file holds it: a whole number stays whole, however long, and a double stays a
// double, so that writing it back gives the same form.
using Number = std::variant<std::int64_t, double, LongWhole>;

using SettingsValue = std::variant<std::nullptr_t, bool, std::int64_t, double, LongWhole, std::string, RawJson>;

struct Member {
  std::string key;
  SettingsValue value;
};

// The settings record: the members of the file's object in file order, extra members included.
class SettingsRecord {
 public:
  // The record the program uses, and writes, whenever no usable file exists.
  static SettingsRecord defaults();

  const SettingsValue* find(std::string_view key) const;
  // Replaces the member's value where it stands, or appends the member.
  void set(std::string_view key, SettingsValue value);
  const std::vector<Member>& members() const { return members_; }

  // The member as a number; the default's value when it is missing or not a number.
  Number number(std::string_view key) const;
  // The member as read, of whatever kind; the default's value when it is missing.
  SettingsValue value_or_default(std::string_view key) const;
  bool has_current_version() const;

  // The file's one-line form; also the start-up trace line.
  std::string to_json() const;

 private:
  // Looks keys up by their text, as std::string_view, without making a std::string of them.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  std::vector<Member> members_;
  // Where each key stands in `members_`: a file of many thousand members reads in linear time.
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

SettingsValue to_value(const Number& number);
// The value as a number, if it is one.
std::optional<Number> as_number(const SettingsValue& value);
// The number as a double; a whole number too long for one becomes the nearest double or an
// infinity.
double to_double(const Number& number);
std::string format_number(const Number& number);

// Same members in the same order with the same values; doubles are compared bit for bit,
// so NaN equals NaN and -0.0 differs from 0.0.
bool identical(const SettingsRecord& a, const SettingsRecord& b);

// Appends `text` as a JSON string: raw UTF-8, escaping only the quote, the backslash and
// control characters.
void append_json_string(std::string& out, std::string_view text);
void append_json_value(std::string& out, const SettingsValue& value);

// JSON text as a terminal may show it: DEL and the C1 controls (U+007F to U+009F), which some
// terminals act on, escaped as \uXXXX like the other controls, which the file's form escapes
// already. It reads as the same JSON.
std::string for_terminal(std::string_view json);

}  // namespace sorvani
