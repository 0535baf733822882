/*
 * Keeps the members of a settings object in order, answers look-ups with the defaults as fallback,
 * and turns values back into JSON text. The member list carries the order, and the index gives
 * each key's position in it; set() is the one method that changes either, so the two stay in step.
 * Writing runs from to_json() through append_json_value(), which picks the form by the kind the
 * value holds. Number conversions and comparison build on the same kinds, so a whole number is not
 * turned into a double along the way.
 */
#include "settings/settings_record.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "settings/number_format.h"

namespace sorvani {

SettingsRecord SettingsRecord::defaults() {
  SettingsRecord record;
  record.set(keys::version, std::string(version));
  // The order of these calls is the order of the members in a newly written file. These entries
  // must stay numbers, since number() falls back on them.
  record.set(keys::max_num, std::int64_t{100});
  record.set(keys::pause, std::int64_t{2});
  record.set(keys::questions, std::int64_t{1});
  record.set(keys::time_ms, std::int64_t{1000});
  record.set(keys::numbers_per_question, std::int64_t{0});
  record.set(keys::mode, std::int64_t{0});
  return record;
}

const SettingsValue* SettingsRecord::find(std::string_view key) const {
  const auto found = index_.find(key);
  // The pointer leads into the member list: a later set() that appends may move the list and leave
  // it dangling.
  return found == index_.end() ? nullptr : &members_[found->second].value;
}

void SettingsRecord::set(std::string_view key, SettingsValue value) {
  // The current size is the position a new member will take: the third key gets 2. For a key
  // already there nothing is inserted, and `found` gives its old position.
  const auto [found, added] = index_.try_emplace(std::string(key), members_.size());
  if (added) {
    members_.push_back({std::string(key), std::move(value)});
  } else {
    members_[found->second].value = std::move(value);
  }
}

std::optional<Number> as_number(const SettingsValue& value) {
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return *whole;
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* long_whole = std::get_if<LongWhole>(&value)) return *long_whole;
  return std::nullopt;
}

Number SettingsRecord::number(std::string_view key) const {
  if (const auto* value = find(key)) {
    if (auto read = as_number(*value)) return *read;
  }
  // Neither the pointer nor the optional is checked, so `key` must be one that defaults() sets to
  // a number.
  return *as_number(*defaults().find(key));
}

SettingsValue SettingsRecord::value_or_default(std::string_view key) const {
  if (const auto* value = find(key)) return *value;
  // Returned by value, as the temporary defaults are gone once this statement ends.
  return *defaults().find(key);
}

bool SettingsRecord::has_current_version() const {
  const auto* value = find(keys::version);
  // A version held as anything but a string does not count, even if it would print the same.
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text && *text == version;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // A lone surrogate, kept in generalised UTF-8 (ED A0..BF xx), is written as the escape it
    // was read from, as a JSON reader would write it.
    if (static_cast<unsigned char>(c) == 0xed && at + 2 < text.size() &&
        (static_cast<unsigned char>(text[at + 1]) & 0xe0) == 0xa0) {
      // The bytes ED A0 80 give 0xd000 | 0x20 << 6 | 0, which is d800. ED followed by 80 to 9F is
      // an ordinary character and does not come here.
      const unsigned unit = 0xd000 | ((static_cast<unsigned char>(text[at + 1]) & 0x3f) << 6) |
                            (static_cast<unsigned char>(text[at + 2]) & 0x3f);
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unit);
      out += escape;
      at += 2;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // would be escaped as controls.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string for_terminal(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t at = 0; at < json.size(); ++at) {
    const auto byte = static_cast<unsigned char>(json[at]);
    // In UTF-8, U+0080 to U+009F are C2 followed by 80 to 9F, and nothing else is.
    const bool c1 = byte == 0xc2 && at + 1 < json.size() && static_cast<unsigned char>(json[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(json[at + 1]) <= 0x9f;
    if (byte != 0x7f && !c1) {
      out += json[at];
      continue;
    }
    const unsigned code = c1 ? static_cast<unsigned char>(json[++at]) : byte;
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
  }
  return out;
}

namespace {

struct ValueWriter {
  std::string& out;
  void operator()(std::nullptr_t) const { out += "null"; }
  void operator()(bool flag) const { out += flag ? "true" : "false"; }
  void operator()(std::int64_t whole) const { out += format_whole(whole); }
  void operator()(double real) const { out += format_double(real); }
  void operator()(const LongWhole& whole) const { out += whole.digits; }
  void operator()(const std::string& text) const { append_json_string(out, text); }
  void operator()(const RawJson& raw) const { out += raw.text; }
};

}  // namespace

void append_json_value(std::string& out, const SettingsValue& value) { std::visit(ValueWriter{out}, value); }

namespace {

bool same_value(const SettingsValue& a, const SettingsValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  if (x && y) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
  // Variants of different kinds are unequal, so the whole number 1 differs from the double 1.0.
  return a == b;
}

}  // namespace

std::string SettingsRecord::to_json() const {
  std::string out = "{";
  for (const auto& member : members_) {
    // Comparing addresses singles out the first member, so separators stand only between members;
    // an empty record gives {}.
    if (&member != &members_.front()) out += ", ";
    append_json_string(out, member.key);
    out += ": ";
    append_json_value(out, member.value);
  }
  out += '}';
  return out;
}

SettingsValue to_value(const Number& number) {
  // Each kind of Number is also a kind of SettingsValue, so the value passes over unchanged.
  return std::visit([](auto n) { return SettingsValue(n); }, number);
}

namespace {

struct DoubleValue {
  double operator()(std::int64_t whole) const { return static_cast<double>(whole); }
  double operator()(double real) const { return real; }
  double operator()(const LongWhole& whole) const { return read_double(whole.digits); }
};

}  // namespace

double to_double(const Number& number) { return std::visit(DoubleValue{}, number); }

std::string format_number(const Number& number) {
  std::string out;
  append_json_value(out, to_value(number));
  return out;
}

bool identical(const SettingsRecord& a, const SettingsRecord& b) {
  return std::ranges::equal(a.members(), b.members(), [](const Member& x, const Member& y) {
    return x.key == y.key && same_value(x.value, y.value);
  });
}

}  // namespace sorvani
