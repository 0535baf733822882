#include "settings/settings_file.h"

#include <QFile>
#include <QSaveFile>

#include "settings/settings_reader.h"

namespace sorvani {

namespace {

bool write_all(QFileDevice& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size() && file.flush(); }

// Replaces the file through a temporary file, so that readers only ever see the old file or the
// new one. False when the folder takes no temporary file, or when the write failed; the old file
// is untouched either way.
bool replace_whole(const QByteArray& text, bool& folder_refused) {
  QSaveFile file(settings_path());
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    folder_refused = true;
    return false;
  }
  // A disk that fills up part-way can cut the write short without reporting an error, so the
  // written size is checked before the new file replaces the old one.
  if (!write_all(file, text) || file.size() != text.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Writes over the existing file where the folder refuses new files but the file itself is
// writable. The room for the new text is taken first, by writing the part beyond the old end; only
// then is the old text overwritten and the file cut to the new length, so that a full disk shows
// before anything old has changed. Should the overwrite still fail, the old text is put back.
bool overwrite_in_place(const QByteArray& text) {
  QFile file(settings_path());
  // Unbuffered, so that a failed write leaves nothing pending that would stand in the way of
  // cutting the file back.
  if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
  const QByteArray old = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;

  if (text.size() > old.size()) {
    if (!file.seek(old.size()) || !write_all(file, text.sliced(old.size()))) {
      file.resize(old.size());
      return false;
    }
  }
  if (!file.seek(0) || !write_all(file, text) || !file.resize(text.size())) {
    file.seek(0);
    write_all(file, old);
    file.resize(old.size());
    return false;
  }
  return true;
}

}  // namespace

QString settings_path() { return QStringLiteral("Sorvani配置文件.json"); }

bool dump_json(const SettingsRecord& iniDict) {
  const std::string json = iniDict.to_json();
  const QByteArray text(json.data(), static_cast<qsizetype>(json.size()));
  bool folder_refused = false;
  if (replace_whole(text, folder_refused)) return true;
  return folder_refused && QFile::exists(settings_path()) && overwrite_in_place(text);
}

SettingsRecord load_settings() {
  QByteArray bytes;
  {
    // Closed before the defaults replace it: Windows refuses to replace a file that is open.
    QFile file(settings_path());
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  }
  auto record = parse_settings(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (record && record->has_current_version()) return std::move(*record);
  auto defaults = SettingsRecord::defaults();
  // Start-up goes on with the defaults in memory even when they cannot be written.
  dump_json(defaults);
  return defaults;
}

}  // namespace sorvani
