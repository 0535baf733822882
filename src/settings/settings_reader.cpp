#include "settings/settings_reader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QByteArrayView>
#include <QChar>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "settings/nested_json.h"
#include "settings/number_format.h"

namespace sorvani {

namespace {

// A JSON number's text as the reader found it: a whole number stays whole, one too long for 64
// bits keeps its digits, and a double is read as JSON readers read it (1e400 is Infinity).
SettingsValue number_value(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  if (text.find_first_of(".eE") != std::string_view::npos) return read_double(text);

  std::int64_t whole = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), whole).ec == std::errc{}) return whole;
  return LongWhole{std::string(text)};
}

// RapidJSON refuses numbers that a double cannot hold, such as 1e400 or a 400-digit whole number,
// though JSON allows them. So every number is handed to it as a plain 0, and the record takes the
// number's own text from here, found by where the number ends.
struct StandIns {
  std::string text;
  std::map<std::size_t, std::string> numbers;
};

// Whether `token` is a number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?.
// Checked by hand rather than by a regular expression: the save reads the file on the practice
// worker, and Qt's regular expressions keep a stack per thread that the MinGW runtime frees after
// a thread that Qt did not start has gone, which crashes the program as it ends.
bool is_json_number(std::string_view token) {
  std::size_t at = 0;
  const auto next_is = [&](std::string_view chars) {
    return at < token.size() && chars.find(token[at]) != std::string_view::npos;
  };
  const auto digits = [&] {
    const std::size_t from = at;
    while (next_is("0123456789")) ++at;
    return at > from;
  };
  if (next_is("-")) ++at;
  if (next_is("0")) {
    ++at;
  } else if (!next_is("123456789") || !digits()) {
    return false;
  }
  if (next_is(".") && (++at, !digits())) return false;
  if (next_is("eE")) {
    ++at;
    if (next_is("+-")) ++at;
    if (!digits()) return false;
  }
  return at == token.size();
}

// The UTF-16 code unit of a "\\uXXXX" escape starting at `at`, if there is one.
std::optional<char16_t> escaped_unit(std::string_view bytes, std::size_t at) {
  if (bytes.substr(at, 2) != "\\u" || at + 6 > bytes.size()) return std::nullopt;
  unsigned unit = 0;
  const char* digits = bytes.data() + at + 2;
  if (std::from_chars(digits, digits + 4, unit, 16).ptr != digits + 4) return std::nullopt;
  return static_cast<char16_t>(unit);
}

// Copies the string that starts at `at` and returns where it ends. An escaped surrogate without
// its partner ("\\ud800") is valid JSON, and JSON readers take it as that lone code unit, but
// RapidJSON refuses it: it goes in already decoded, in the generalised UTF-8 that keeps lone
// surrogates, and is escaped again wherever the record is written out.
std::size_t copy_string(std::string_view bytes, std::size_t at, std::string& out) {
  out += bytes[at++];
  while (at < bytes.size() && bytes[at] != '"') {
    if (bytes[at] != '\\') {
      out += bytes[at++];
      continue;
    }
    const auto unit = escaped_unit(bytes, at);
    if (!unit || !QChar::isSurrogate(*unit)) {
      out.append(bytes.substr(at, 2));
      at += 2;
      continue;
    }
    const auto partner = escaped_unit(bytes, at + 6);
    if (QChar::isHighSurrogate(*unit) && partner && QChar::isLowSurrogate(*partner)) {
      out.append(bytes.substr(at, 12));
      at += 12;
      continue;
    }
    out += static_cast<char>(0xe0 | (*unit >> 12));
    out += static_cast<char>(0x80 | ((*unit >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (*unit & 0x3f));
    at += 6;
  }
  if (at < bytes.size()) out += bytes[at++];
  return at;
}

StandIns stand_in_numbers(std::string_view bytes) {
  StandIns out;
  out.text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const char c = bytes[at];
    if (c == '"') {
      at = copy_string(bytes, at, out.text);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const auto end = std::min(bytes.find_first_not_of("0123456789+-.eE", at), bytes.size());
      const auto token = bytes.substr(at, end - at);
      // Anything that is no JSON number is left for RapidJSON to refuse.
      if (is_json_number(token)) {
        out.text += '0';
        out.numbers.emplace(out.text.size(), std::string(token));
      } else {
        out.text.append(token);
      }
      at = end;
    } else {
      out.text += c;
      ++at;
    }
  }
  return out;
}

// Builds the record from the reader's events without recursion, so any depth of nesting is safe.
// Members of the top-level object become values, the last of a repeated key winning; a nested
// array or object is kept as JSON text in the file's own form.
class RecordBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RecordBuilder> {
 public:
  RecordBuilder(const rapidjson::MemoryStream& stream, const std::map<std::size_t, std::string>& numbers)
      : stream_(stream), numbers_(numbers) {}

  SettingsRecord record;

  bool Null() { return add(nullptr); }
  bool Bool(bool flag) { return add(flag); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const auto stood_in = numbers_.find(stream_.Tell());
    const std::string_view number =
        stood_in != numbers_.end() ? std::string_view(stood_in->second) : std::string_view(text, length);
    // The reader also takes Inf, -Inf and -NaN; the file's form knows only these three tokens.
    if (number.find_first_of("INa") != std::string_view::npos && number != "NaN" && number != "Infinity" &&
        number != "-Infinity") {
      return false;
    }
    return add(number_value(number));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) { return add(std::string(text, length)); }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (depth_ == 1) {
      key_.assign(text, length);
    } else {
      std::string key;
      append_json_string(key, std::string_view(text, length));
      nested_.key(std::move(key));
    }
    return true;
  }

  bool StartObject() { return open('{'); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() {
    if (depth_ == 0) return false;  // the top level must be an object
    return open('[');
  }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  bool add(SettingsValue value) {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      record.set(key_, std::move(value));
    } else {
      std::string text;
      append_json_value(text, value);
      nested_.scalar(std::move(text));
    }
    return true;
  }

  bool open(char bracket) {
    if (depth_ >= 1) nested_.open(bracket);
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ >= 1 && nested_.close()) record.set(key_, RawJson{nested_.take_text()});
    return true;
  }

  const rapidjson::MemoryStream& stream_;
  const std::map<std::size_t, std::string>& numbers_;
  int depth_ = 0;
  std::string key_;
  NestedJson nested_;
};

}  // namespace

std::optional<SettingsRecord> parse_settings(std::string_view bytes) {
  // Windows editors may save UTF-8 with a byte-order mark; it is read as the start of the file.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (bytes.starts_with(byte_order_mark)) bytes.remove_prefix(byte_order_mark.size());
  // A raw NUL byte is never valid JSON, but the memory stream would take it for the end.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  // The file's own bytes must be UTF-8. RapidJSON does not check them again, since lone
  // surrogates go in decoded (see copy_string).
  if (!QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8()) return std::nullopt;
  constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseIterativeFlag |
                             rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNumbersAsStringsFlag;
  const StandIns stand_ins = stand_in_numbers(bytes);
  rapidjson::MemoryStream memory(stand_ins.text.data(), stand_ins.text.size());
  rapidjson::Reader reader;
  RecordBuilder builder(memory, stand_ins.numbers);
  if (reader.Parse<flags>(memory, builder).IsError()) return std::nullopt;
  return std::move(builder.record);
}

}  // namespace sorvani
