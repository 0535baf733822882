/*
 * Checks how the settings file is read, replaced and written, on real files as well as in memory.
 * Tests that use the disk put bytes in place, call load_settings, dump_json or update_settings,
 * then compare the record returned and the bytes left behind. Others hand text straight to
 * parse_settings and compare the record's JSON form. The last test drives InPlaceRewrite through
 * reserve_room, write_padded and cut, in that order. The copies have relative names, so a
 * TempWorkDir must exist before a test touches a file.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "settings/in_place_rewrite.h"
#include "settings/settings_file.h"
#include "settings/settings_reader.h"
#include "support.h"

namespace sorvani {
namespace {

using testing::read_file;
using testing::read_settings_file;
using testing::TempWorkDir;
using testing::write_settings_file;

// Compared as exact text, so member order, spacing and number forms such as 2 rather than 2.0 all
// count. The raw strings need the j delimiter because the key ending in (ms) puts a bracket right
// before a quote, which would end a plain raw string early.
const std::string defaults_line =
    R"j({"version": "$VERSION", "最大数值": 100, "每两道题之间的间隔时长": 2, "上一次题数": 1, )j"
    R"j("上一次每笔时长(ms)": 1000, "上一次笔数": 0, "上一次模式": 0})j"_versioned;

TEST(SettingsFile, MissingFileIsCreatedWithTheDefaultsLine) {
  TempWorkDir dir;
  const auto record = load_settings();
  EXPECT_EQ(read_settings_file(), defaults_line);
  EXPECT_EQ(record.to_json(), defaults_line);
}

// A bare file name, looked up in the current TempWorkDir. It carries the number 1, so it matches
// only in a directory that holds no earlier copy.
const QString first_copy = QStringLiteral("Sorvani配置文件-无法读取的副本1.json");

TEST(SettingsFile, UnusableFilesAreKeptBesideAndReplacedByTheDefaults) {
  // The second member is a std::string so that the raw NUL case keeps its NUL and the x after it;
  // a C string would stop at the NUL.
  const std::pair<const char*, std::string> cases[] = {
      {"another version", R"j({"version": "$VERSION-old", "最大数值": 7})j"_versioned},
      {"numeric version", R"j({"version": 1.41, "最大数值": 7})j"},
      {"no version", R"j({"最大数值": 7})j"},
      {"a byte-order mark and nothing else", "\xEF\xBB\xBF"},
      {"two byte-order marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       R"j({"version": "$VERSION"})j"_versioned},
      {"invalid UTF-8", "{\"version\": \"$VERSION\", \"\xFF\": 7}"_versioned},
      {"a lone surrogate in the version", R"j({"version": "$VERSION\ud800"})j"_versioned},
      {"array", R"j([{"version": "$VERSION"}])j"_versioned},
      {"bare string", R"j("$VERSION")j"_versioned},
      {"not JSON", "version = $VERSION"_versioned},
      {"trailing garbage", R"j({"version": "$VERSION"} x)j"_versioned},
      {"raw NUL", std::string(R"j({"version": "$VERSION"})j"_versioned) + '\0' + "x"},
      {"Inf is no JSON token", R"j({"version": "$VERSION", "最大数值": Inf})j"_versioned},
      {"-NaN is no JSON token", R"j({"version": "$VERSION", "最大数值": -NaN})j"_versioned},
      {"a trailing comma", R"j({"version": "$VERSION", "最大数值": 999,})j"_versioned},
      {"full-width punctuation from a Chinese input method", R"j({"version": "$VERSION", "最大数值"：999，})j"_versioned},
      {"saved in GBK", "{\"version\": \"$VERSION\", \"\xd7\xee\xb4\xf3\xca\xfd\xd6\xb5\": 999}"_versioned},
  };
  for (const auto& [name, bytes] : cases) {
    // A new directory for each case frees copy number 1 again. With one shared directory the
    // second case would be copied to number 2 and the checks against first_copy would fail.
    TempWorkDir dir;
    write_settings_file(bytes);
    QString copy;
    const auto record = load_settings(&copy);
    EXPECT_EQ(record.to_json(), defaults_line) << name;
    EXPECT_EQ(read_settings_file(), defaults_line) << name;
    // Nothing the user wrote is lost.
    EXPECT_EQ(copy, first_copy) << name;
    // Compared byte for byte, so marks, invalid UTF-8 and the NUL must all reach the copy
    // unchanged.
    EXPECT_EQ(read_file(first_copy), bytes) << name;
  }
}

TEST(SettingsFile, EarlierCopiesAreNeverOverwrittenAndBeyondTheLastTheFileIsLeftAlone) {
  TempWorkDir dir;
  // Each round breaks the file anew, because the round before left the defaults in its place.
  // Round n must take copy number n, which uses up the ten places.
  for (int n = 1; n <= 10; ++n) {
    const std::string bytes = "broken " + std::to_string(n);
    write_settings_file(bytes);
    QString copy;
    // Starts as true, so the check below passes only if load_settings sets it to false itself. The
    // eleventh load starts from false for the same reason.
    bool no_room = true;
    load_settings(&copy, &no_room);
    EXPECT_EQ(copy, QStringLiteral("Sorvani配置文件-无法读取的副本%1.json").arg(n));
    EXPECT_EQ(read_file(copy), bytes);
    EXPECT_FALSE(no_room);
  }
  write_settings_file("broken 11");
  QString copy;
  bool no_room = false;
  // With no place left, the caller still gets a full record of defaults, though the disk keeps the
  // broken text.
  EXPECT_EQ(load_settings(&copy, &no_room).to_json(), defaults_line);
  EXPECT_TRUE(copy.isEmpty());
  EXPECT_TRUE(no_room) << "said, so that start-up can ask for old copies to go";
  EXPECT_EQ(read_settings_file(), "broken 11") << "not replaced without a copy";
  EXPECT_EQ(read_file(first_copy), "broken 1");
}

// Far beyond anything the program writes, and too large to copy within start-up's time: left as it
// is, with the defaults in memory.
TEST(SettingsFile, AHugeFileIsLeftAsItIs) {
  TempWorkDir dir;
  // 65 MiB, which is 68,157,440 bytes.
  constexpr qint64 huge = qint64(65) << 20;
  {
    // The inner scope closes the file before load_settings opens it. Resizing gives it its length
    // without the test having to write the content.
    QFile file(settings_path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(huge));
  }
  QString copy;
  EXPECT_EQ(load_settings(&copy).to_json(), defaults_line);
  EXPECT_TRUE(copy.isEmpty());
  EXPECT_EQ(QFileInfo(settings_path()).size(), huge);
}

TEST(SettingsFile, AFileAnEditorHasEmptiedWhileSavingInPlaceIsReadAgain) {
  TempWorkDir dir;
  const std::string edited = R"j({"version": "$VERSION", "最大数值": 999})j"_versioned;
  write_settings_file("");
  int pauses = 0;
  // The pause callback takes the place of real waiting and plays the editor. The file is empty at
  // the first read and holds the edited text by the time it is read again.
  const LockWait wait{.tries = 1, .between_tries = std::chrono::milliseconds(10),
                      .pause = [&](std::chrono::milliseconds) {
                        // The editor writes its text during the pause.
                        if (++pauses == 1) write_settings_file(edited);
                        return true;
                      }};
  std::optional<SettingsRecord> seen;
  // Returning an empty optional tells update_settings to write nothing, hence left_alone. The
  // callback serves only to catch the record that was read from the disk.
  EXPECT_EQ(update_settings(
                [&](const std::optional<SettingsRecord>& on_disk) {
                  seen = on_disk;
                  return std::optional<SettingsRecord>();
                },
                wait)
                .outcome,
            Saved::Outcome::left_alone);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->to_json(), edited);
  EXPECT_EQ(read_settings_file(), edited);
}

// Windows editors save UTF-8 with a byte-order mark: the file reads as it would without one, and
// stays as it is until a save writes the program's own form, without the mark.
TEST(SettingsFile, AByteOrderMarkIsReadAsTheStartOfTheFile) {
  TempWorkDir dir;
  const std::string file =
      "\xEF\xBB\xBF"
      R"j({"version": "$VERSION", "最大数值": 7, "上一次笔数": 12})j"_versioned;
  write_settings_file(file);
  const auto record = load_settings();
  EXPECT_EQ(read_settings_file(), file);
  EXPECT_EQ(std::get<std::int64_t>(record.number(keys::max_num)), 7);
  // Saving the same record drops the three bytes of the mark and keeps the two numbers, without
  // adding the members that the file left out.
  ASSERT_TRUE(dump_json(record));
  EXPECT_EQ(read_settings_file(), R"j({"version": "$VERSION", "最大数值": 7, "上一次笔数": 12})j"_versioned);
}

TEST(SettingsFile, UsableFileIsKeptAsReadWithExtraMembers) {
  TempWorkDir dir;
  const std::string file =
      R"j({"extra": [1, {"a": null, "b": [true, 2.50]}, []], "version": "$VERSION", "最大数值": 100.0, )j"
      R"j("每两道题之间的间隔时长": 0.5, "上一次题数": 5.0, "上一次每笔时长(ms)": 2500.5, "上一次笔数": 3, )j"
      R"j("上一次模式": 1, "note": "a\"b\\c\n\u0001中"})j"_versioned;
  write_settings_file(file);
  const auto record = load_settings();
  EXPECT_EQ(read_settings_file(), file) << "a usable file is not rewritten at start-up";
  // The record keeps unknown members in their place and whole numbers apart from doubles: 100.0
  // stays 100.0. Only the spelling is made uniform, so 2.50 becomes 2.5, while the file on disk
  // still says 2.50.
  EXPECT_EQ(record.to_json(),
            R"j({"extra": [1, {"a": null, "b": [true, 2.5]}, []], "version": "$VERSION", "最大数值": 100.0, )j"
            R"j("每两道题之间的间隔时长": 0.5, "上一次题数": 5.0, "上一次每笔时长(ms)": 2500.5, "上一次笔数": 3, )j"
            R"j("上一次模式": 1, "note": "a\"b\\c\n\u0001中"})j"_versioned);
  // std::get throws if the variant holds another type, so these lines check the kind as well as
  // the value: 5.0 is a double, 3 an integer.
  EXPECT_EQ(std::get<double>(record.number(keys::questions)), 5.0);
  EXPECT_EQ(std::get<std::int64_t>(record.number(keys::numbers_per_question)), 3);
}

// JSON readers take an escaped surrogate without its partner as that lone code unit. An extra
// member holding one is kept, shown in the trace as it was escaped, and never written back.
TEST(SettingsFile, LoneSurrogatesInExtraMembersAreKeptAndShownEscaped) {
  TempWorkDir dir;
  const std::string file =
      R"j({"version": "$VERSION", "x": "\ud800", "\udc00y": ["a\uDBFFb", "\ud83d\ude00"]})j"_versioned;
  write_settings_file(file);
  const auto record = load_settings();
  EXPECT_EQ(read_settings_file(), file) << "a usable file is not rewritten at start-up";
  EXPECT_EQ(record.to_json(), R"j({"version": "$VERSION", "x": "\ud800", "\udc00y": ["a\udbffb", "😀"]})j"_versioned);
  const auto read_again = parse_settings(record.to_json());
  ASSERT_TRUE(read_again);
  EXPECT_TRUE(identical(*read_again, record));
}

TEST(SettingsFile, MembersMissingOrOfTheWrongKindFallBackToTheirDefaults) {
  // Four members hold a string, a null, an array and a boolean, and the other two are absent. None
  // of this makes the text unusable; each number falls back by itself.
  const auto record = parse_settings(
      R"j({"version": "$VERSION", "最大数值": "lots", "每两道题之间的间隔时长": null, "上一次题数": [3], )j"
      R"j("上一次每笔时长(ms)": true})j"_versioned);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->has_current_version());
  const auto defaults = SettingsRecord::defaults();
  for (const auto key : {keys::max_num, keys::pause, keys::questions, keys::time_ms, keys::numbers_per_question, keys::mode}) {
    EXPECT_EQ(record->number(key), defaults.number(key)) << key;
  }
}

TEST(SettingsFile, NumbersBeyondTheirTypesAreReadAsAJsonReaderReadsThemAndWrittenBackSo) {
  // Whole numbers past 64 bits keep their digits. 1e400 is beyond a double and becomes Infinity;
  // -0.001e-399 is too small and becomes -0.0, keeping its sign. The last two sit at the edge of a
  // 64-bit exponent: 10e9223372036854775807 equals 1e9223372036854775808, one more than such an
  // exponent can hold.
  const auto record = parse_settings(
      R"j({"version": "$VERSION", "a": 123456789012345678901234567890, "b": -99999999999999999999, )j"
      R"j("c": 9223372036854775807, "d": 1e400, "e": -1.5e99999999999999999999, "f": 1e-400, "g": -0.001e-399, )j"
      R"j("h": 10e9223372036854775807, "i": 0.1e-9223372036854775808})j"_versioned);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->to_json(),
            R"j({"version": "$VERSION", "a": 123456789012345678901234567890, "b": -99999999999999999999, )j"
            R"j("c": 9223372036854775807, "d": Infinity, "e": -Infinity, "f": 0.0, "g": -0.0, "h": Infinity, )j"
            R"j("i": 0.0})j"_versioned);
  EXPECT_EQ(std::get<LongWhole>(record->number("a")).digits, "123456789012345678901234567890");
  EXPECT_EQ(to_double(record->number("a")), 123456789012345678901234567890.0);
}

TEST(SettingsFile, NumberFormsSurviveAWriteAndARead) {
  TempWorkDir dir;
  SettingsRecord record;
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, and
  // the minus sign would apply only afterwards.
  record.set("whole", std::int64_t{-9223372036854775807 - 1});
  record.set("double", 1000.0);
  record.set("tiny", 1e-05);
  record.set("huge", 1e16);
  record.set("nan", std::numeric_limits<double>::quiet_NaN());
  record.set("inf", -std::numeric_limits<double>::infinity());
  ASSERT_TRUE(dump_json(record));
  // 1000.0 keeps its .0, without which it would be read back as an integer. NaN and -Infinity are
  // accepted when read, unlike the Inf and -NaN rejected above.
  EXPECT_EQ(read_settings_file(),
            R"j({"whole": -9223372036854775808, "double": 1000.0, "tiny": 1e-05, "huge": 1e+16, )j"
            R"j("nan": NaN, "inf": -Infinity})j");
  const auto again = parse_settings(read_settings_file());
  ASSERT_TRUE(again);
  // identical must treat NaN as equal to itself, which a plain == on doubles does not. The record
  // has no version, and parse_settings returns it all the same.
  EXPECT_TRUE(identical(*again, record));
}

TEST(SettingsFile, DuplicateKeysKeepTheirFirstPlaceAndLastValueAtEveryDepth) {
  // The outer a stays ahead of b but takes the later value 3. Inside the array, k first holds 1,
  // then an object whose own k goes from 2 to 3, leaving {"k": {"k": 3}}.
  const auto record = parse_settings(
      R"j({"version": "$VERSION", "a": 1, "b": 2, "a": 3, )j"
      R"j("n": {"a": "b", "x": [{"k": 1, "k": {"k": 2, "k": 3}}, {}], "a": "c"}})j"_versioned);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->to_json(),
            R"j({"version": "$VERSION", "a": 3, "b": 2, "n": {"a": "c", "x": [{"k": {"k": 3}}, {}]}})j"_versioned);
}

TEST(SettingsFile, ControlsATerminalActsOnAreEscapedForItButNotInTheFile) {
  // DEL, NEL (U+0085) and CSI (U+009B) raw, beside characters a terminal shows as they are.
  const std::string file = "{\"version\": \"$VERSION\", \"k\": \"a\x7f\xc2\x85\xc2\x9b[31mé\\u001b\", "
                           "\"n\": [\"\x7f\"]}"_versioned;
  const auto record = parse_settings(file);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->to_json(), file) << "the file keeps them raw, as JSON writers do";
  EXPECT_EQ(for_terminal(record->to_json()),
            R"j({"version": "$VERSION", "k": "a\u007f\u0085\u009b[31mé\u001b", "n": ["\u007f"]})j"_versioned);
  const auto read_again = parse_settings(for_terminal(record->to_json()));
  ASSERT_TRUE(read_again);
  EXPECT_TRUE(identical(*read_again, *record));
}

TEST(SettingsFile, DeepNestingIsReadWithoutRecursion) {
  // 100,000 nested arrays would risk exhausting the stack of a parser that calls itself once per
  // level. The value is kept as raw text, one character per bracket, hence the 200,000 below.
  const std::string deep =
      R"j({"version": "$VERSION", "x": )j"_versioned + std::string(100000, '[') + std::string(100000, ']') + "}";
  const auto record = parse_settings(deep);
  ASSERT_TRUE(record);
  EXPECT_EQ(std::get<RawJson>(*record->find("x")).text.size(), 200000u);
}

// A folder in the file's place: the write fails on every platform and for every user.
TEST(SettingsFile, UnwritablePathReportsFailureAndStartUpUsesTheDefaults) {
  TempWorkDir dir;
  QDir(dir.path()).mkdir(settings_path());
  EXPECT_FALSE(dump_json(SettingsRecord::defaults()));
  EXPECT_EQ(load_settings().to_json(), defaults_line);
}

// A save in place must leave the file reading as the old record or the new one at every moment a
// kill could stop it: after each step, whether the new text is longer or shorter.
TEST(SettingsFile, ASaveInPlaceReadsAsTheOldOrTheNewRecordBetweenEveryStep) {
  const std::string shorter = R"j({"version": "$VERSION", "最大数值": 7})j"_versioned;
  const std::string longer = SettingsRecord::defaults().to_json();
  const struct {
    std::string old_text;
    std::string new_text;
  } cases[] = {{shorter, longer}, {longer, shorter}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_text + " -> " + c.new_text);
    // A failed ASSERT returns from the function it stands in. Inside this lambda it ends just the
    // current case, and the other direction still runs.
    [&, &old_text = c.old_text, &new_text = c.new_text] {
      TempWorkDir dir;
      write_settings_file(old_text);
      QFile file(settings_path());
      // Unbuffered, so that each step reaches the file before read_settings_file reads it
      // separately. Buffered bytes could hide the state between two steps.
      ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
      InPlaceRewrite rewrite(file, QByteArray::fromStdString(old_text), QByteArray::fromStdString(new_text));
      // Compares parsed records rather than bytes, since between steps the file may hold padding
      // around the text. Exact bytes are required only after cut.
      const auto reads_as = [](const std::string& text) {
        const auto now = parse_settings(read_settings_file());
        const auto expected = parse_settings(text);
        return now && expected && identical(*now, *expected);
      };
      ASSERT_TRUE(rewrite.reserve_room());
      EXPECT_TRUE(reads_as(old_text));
      ASSERT_TRUE(rewrite.write_padded());
      EXPECT_TRUE(reads_as(new_text));
      ASSERT_TRUE(rewrite.cut());
      EXPECT_EQ(read_settings_file(), new_text);
    }();
  }
}

}  // namespace
}  // namespace sorvani
