#include "settings/settings_file.h"

#include <QFile>
#include <QSaveFile>

#include "settings/settings_reader.h"

namespace sorvani {

QString settings_path() { return QStringLiteral("Sorvani配置文件.json"); }

bool dump_json(const SettingsRecord& iniDict) {
  // Always through a temporary file that replaces the old one whole: writing in place, where
  // the folder takes no new files, could leave a half-written file behind.
  QSaveFile file(settings_path());
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = iniDict.to_json();
  const auto length = static_cast<qint64>(text.size());
  // A disk that fills up part-way can cut the write short without reporting an error, so the
  // written size is checked before the new file replaces the old one.
  if (file.write(text.data(), length) != length || !file.flush() || file.size() != length) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

SettingsRecord load_settings() {
  QFile file(settings_path());
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    auto record = parse_settings(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (record && record->has_current_version()) return std::move(*record);
  }
  auto defaults = SettingsRecord::defaults();
  // Start-up goes on with the defaults in memory even when they cannot be written.
  dump_json(defaults);
  return defaults;
}

}  // namespace sorvani
