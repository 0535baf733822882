#include "settings/settings_reader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QByteArrayView>
#include <charconv>
#include <limits>
#include <vector>

#include "settings/number_format.h"

namespace sorvani {

namespace {

// A JSON number's text as the reader found it. Whole numbers that fit 64 bits and doubles in
// range become numbers; anything larger is kept as its text.
SettingsValue number_value(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();

  const char* first = text.data();
  const char* last = first + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t whole = 0;
    if (std::from_chars(first, last, whole).ec == std::errc{}) return whole;
  } else if (const auto real = read_double(text)) {
    return *real;
  }
  return RawJson{std::string(text)};
}

// The reader checks the file's bytes, but an escaped lone low surrogate ("\udc00") still
// decodes to bytes that are not UTF-8 and could never be written back as they were read.
bool is_utf8(const char* text, rapidjson::SizeType length) { return QByteArrayView(text, length).isValidUtf8(); }

// Builds the record from the reader's events without recursion, so any depth of nesting is safe.
// Members of the top-level object become values; a nested array or object is kept as JSON text
// in the file's own form.
class RecordBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RecordBuilder> {
 public:
  SettingsRecord record;

  bool Null() { return add(nullptr); }
  bool Bool(bool flag) { return add(flag); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view number(text, length);
    // The reader also takes Inf, -Inf and -NaN; the file's form knows only these three tokens.
    if (number.find_first_of("INa") != std::string_view::npos && number != "NaN" && number != "Infinity" &&
        number != "-Infinity") {
      return false;
    }
    return add(number_value(number));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return is_utf8(text, length) && add(std::string(text, length));
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!is_utf8(text, length)) return false;
    if (depth_ == 1) {
      key_.assign(text, length);
    } else {
      separate();
      append_json_string(nested_, std::string_view(text, length));
      nested_ += ": ";
      after_key_ = true;
    }
    return true;
  }

  bool StartObject() { return open('{'); }
  bool EndObject(rapidjson::SizeType) { return close('}'); }
  bool StartArray() {
    if (depth_ == 0) return false;  // the top level must be an object
    return open('[');
  }
  bool EndArray(rapidjson::SizeType) { return close(']'); }

 private:
  bool add(SettingsValue value) {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      record.set(key_, std::move(value));
    } else {
      separate();
      append_json_value(nested_, value);
    }
    return true;
  }

  // Writes ", " before every element of a nested container but its first.
  void separate() {
    if (after_key_) {
      after_key_ = false;
    } else if (!first_.back()) {
      nested_ += ", ";
    }
    first_.back() = false;
  }

  bool open(char bracket) {
    if (depth_ >= 1) {
      if (depth_ >= 2) separate();
      nested_ += bracket;
      first_.push_back(true);
    }
    ++depth_;
    return true;
  }

  bool close(char bracket) {
    --depth_;
    if (depth_ >= 1) {
      nested_ += bracket;
      first_.pop_back();
      if (depth_ == 1) {
        record.set(key_, RawJson{std::move(nested_)});
        nested_.clear();
      }
    }
    return true;
  }

  int depth_ = 0;
  std::string key_;
  std::string nested_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace

std::optional<SettingsRecord> parse_settings(std::string_view bytes) {
  // A raw NUL byte is never valid JSON, but the memory stream would take it for the end.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag |
                             rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag |
                             rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream memory(bytes.data(), bytes.size());
  rapidjson::Reader reader;
  RecordBuilder builder;
  if (reader.Parse<flags>(memory, builder).IsError()) return std::nullopt;
  return std::move(builder.record);
}

}  // namespace sorvani
