#include "settings/settings_file.h"

#include <QSaveFile>
#include <optional>

#include "settings/in_place_rewrite.h"
#include "settings/regular_file.h"
#include "settings/settings_reader.h"

namespace sorvani {

namespace {

// The program writes a few hundred bytes, and hand-written extra members rarely add more than a
// few thousand; a mebibyte is far above any real settings file, yet reads and parses in
// milliseconds. A larger file counts as unreadable, so that a huge or endless one can take
// neither the program's memory nor its time.
constexpr qint64 largest_settings_file = qint64(1) << 20;

// The whole file, or nothing if it holds more than the limit or cannot be read.
std::optional<QByteArray> read_bounded(QFile& file) {
  QByteArray bytes = file.read(largest_settings_file + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > largest_settings_file) return std::nullopt;
  return bytes;
}

bool write_all(QFileDevice& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size() && file.flush(); }

enum class Replaced { yes, failed, not_here };

// Replaces the file through a temporary file, so that readers only ever see the old file or the
// new one. `not_here` where the folder takes no new file, or where the new file could not be
// given the owner and group of the `original` it replaces; `failed` where the write failed. The
// old file is untouched either way.
Replaced replace_whole(const QByteArray& text, QFile* original) {
  QSaveFile file(settings_path());
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return Replaced::not_here;
  if (original && !take_owner_of(file, *original)) {
    file.cancelWriting();
    return Replaced::not_here;
  }
  // A disk that fills up part-way can cut the write short without reporting an error, so the
  // written size is checked before the new file replaces the old one.
  if (!write_all(file, text) || file.size() != text.size()) {
    file.cancelWriting();
    return Replaced::failed;
  }
  if (original) allow_replacing(*original);
  return file.commit() ? Replaced::yes : Replaced::failed;
}

// Writes over the open file where it cannot be replaced, so that a kill leaves it reading as the
// old record or the new one. An old file beyond the limit is unreadable anyway and is emptied
// first rather than padded out to its size.
bool overwrite_in_place(QFile& file, const QByteArray& text) {
  if (file.size() > largest_settings_file && !file.resize(0)) return false;
  if (!file.seek(0)) return false;
  const std::optional<QByteArray> old = read_bounded(file);
  return old && InPlaceRewrite(file, *old, text).run();
}

}  // namespace

QString settings_path() { return QStringLiteral("Sorvani配置文件.json"); }

bool dump_json(const SettingsRecord& settings) {
  const std::string json = settings.to_json();
  const QByteArray text(json.data(), static_cast<qsizetype>(json.size()));
  QFile existing;
  switch (open_regular(existing, settings_path(), QIODevice::ReadWrite)) {
    case Opened::missing:
      return replace_whole(text, nullptr) == Replaced::yes;
    case Opened::regular:
      break;
    case Opened::not_regular:
    case Opened::refused:
      return false;
  }
  // Held until the new text is in, so that another instance saving at the same moment waits.
  if (!lock_exclusively(existing)) return false;
  switch (replace_whole(text, &existing)) {
    case Replaced::yes:
      return true;
    case Replaced::failed:
      return false;
    case Replaced::not_here:
      return overwrite_in_place(existing, text);
  }
  return false;
}

SettingsRecord load_settings() {
  std::optional<QByteArray> bytes;
  {
    // Closed before the defaults replace it: Windows refuses to replace a file that is open.
    QFile file;
    switch (open_regular(file, settings_path(), QIODevice::ReadOnly)) {
      case Opened::regular:
        bytes = read_bounded(file);
        break;
      case Opened::not_regular:
        // A FIFO, a device or a folder under the file's name is none of the program's: start-up
        // goes on at once with the defaults, and leaves it as it is.
        return SettingsRecord::defaults();
      case Opened::missing:
      case Opened::refused:
        break;
    }
  }
  if (bytes) {
    auto record = parse_settings(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
    if (record && record->has_current_version()) return std::move(*record);
  }
  auto defaults = SettingsRecord::defaults();
  // Start-up goes on with the defaults in memory even when they cannot be written.
  dump_json(defaults);
  return defaults;
}

}  // namespace sorvani
