#include "settings/settings_file.h"

#include <thread>

#include "settings/in_place_rewrite.h"
#include "settings/settings_reader.h"

namespace sorvani {

namespace {

// The program writes a few hundred bytes, and hand-written extra members rarely add more than a
// few thousand; a mebibyte is far above any real settings file, yet reads and parses in
// milliseconds. A larger file counts as unreadable, so that a huge or endless one can take
// neither the program's memory nor its time.
constexpr qint64 largest_settings_file = qint64(1) << 20;

// Another program may move the file away or put something else under its name between a look
// and the lock; the save starts over that often at most.
constexpr int most_attempts = 3;

// The whole file, or nothing if it holds more than the limit or cannot be read.
std::optional<QByteArray> read_bounded(QFile& file) {
  QByteArray bytes = file.read(largest_settings_file + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > largest_settings_file) return std::nullopt;
  return bytes;
}

// The settings record the bytes hold, if they are a settings file of this version.
std::optional<SettingsRecord> usable_record(const std::optional<QByteArray>& bytes) {
  if (!bytes) return std::nullopt;
  auto record = parse_settings(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
  if (!record || !record->has_current_version()) return std::nullopt;
  return record;
}

QByteArray file_text(const SettingsRecord& settings) {
  const std::string json = settings.to_json();
  return QByteArray(json.data(), static_cast<qsizetype>(json.size()));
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

LockWait start_up_lock_wait() {
  return {.tries = 5, .between_tries = std::chrono::milliseconds(20), .pause = [](std::chrono::milliseconds time) {
            std::this_thread::sleep_for(time);
            return true;
          }};
}

Saved update_settings(const SettingsUpdate& update, const LockWait& wait) {
  for (int attempt = 0; attempt < most_attempts; ++attempt) {
    NamedFile named(settings_path());
    switch (named.open(QIODevice::ReadWrite)) {
      case Opened::missing: {
        const auto record = update(std::nullopt);
        if (!record) return Saved::left_alone;
        const Replaced created = named.create(file_text(*record));
        if (created == Replaced::moved) continue;
        return created == Replaced::yes ? Saved::written : Saved::failed;
      }
      case Opened::regular:
        break;
      case Opened::not_regular:
      case Opened::refused:
        return Saved::failed;
    }
    // Held until the new text is in, so that another instance saving at the same moment waits.
    if (!named.lock(wait)) return Saved::failed;
    if (!named.still_named()) continue;
    const auto record = update(usable_record(read_bounded(named.file())));
    if (!record) return Saved::left_alone;
    const QByteArray text = file_text(*record);
    switch (named.replace(text)) {
      case Replaced::yes:
        return Saved::written;
      case Replaced::moved:
        continue;
      case Replaced::not_here:
        return overwrite_in_place(named.file(), text) ? Saved::written : Saved::failed;
      case Replaced::failed:
        return Saved::failed;
    }
  }
  return Saved::failed;
}

SettingsRecord load_settings() {
  std::optional<QByteArray> bytes;
  {
    NamedFile named(settings_path());
    switch (named.open(QIODevice::ReadOnly)) {
      case Opened::regular:
        bytes = read_bounded(named.file());
        break;
      case Opened::not_regular:
        // A FIFO, a device, a folder or a link another user planted is none of the program's:
        // start-up goes on at once with the defaults, and leaves it as it is.
        return SettingsRecord::defaults();
      case Opened::missing:
      case Opened::refused:
        break;
    }
  }
  if (auto record = usable_record(bytes)) return std::move(*record);
  // Replaced by the defaults unless another program has meanwhile written a usable file; start-up
  // goes on with the defaults in memory where they cannot be written.
  std::optional<SettingsRecord> written_meanwhile;
  update_settings(
      [&](const std::optional<SettingsRecord>& on_disk) -> std::optional<SettingsRecord> {
        if (on_disk) {
          written_meanwhile = on_disk;
          return std::nullopt;
        }
        return SettingsRecord::defaults();
      },
      start_up_lock_wait());
  return written_meanwhile ? std::move(*written_meanwhile) : SettingsRecord::defaults();
}

}  // namespace sorvani
