/*
 * Reads the settings bytes within the size limit, accepts them only if they parse and carry the
 * current version, and makes the text to write.
 */
#include "settings/settings_text.h"

#include <string_view>

#include "settings/settings_reader.h"

namespace sorvani {

std::optional<QByteArray> read_bounded(QFile& file) {
  // Asks for one byte past the limit, so that a larger file shows itself without being read whole.
  QByteArray bytes = file.read(largest_settings_file + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > largest_settings_file) return std::nullopt;
  return bytes;
}

std::optional<SettingsRecord> usable_record(const std::optional<QByteArray>& bytes) {
  if (!bytes) return std::nullopt;
  auto record = parse_settings(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
  if (!record || !record->has_current_version()) return std::nullopt;
  return record;
}

QByteArray file_text(const SettingsRecord& settings) { return QByteArray::fromStdString(settings.to_json()); }

}  // namespace sorvani
