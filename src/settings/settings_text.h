#pragma once

// The settings file's text as the program reads it back and writes it.
#include <QByteArray>
#include <QFile>
#include <optional>

#include "settings/settings_record.h"

namespace sorvani {

// The program writes a few hundred bytes, and hand-written extra members rarely add more than a
// few thousand; a mebibyte is far above any real settings file, yet reads and parses in
// milliseconds. A larger file counts as unreadable, so that a huge or endless one can take
// neither the program's memory nor its time; and no larger text is ever written.
inline constexpr qint64 largest_settings_file = qint64(1) << 20;

// The whole file, or nothing if it holds more than the limit or cannot be read.
std::optional<QByteArray> read_bounded(QFile& file);

// The settings record the bytes hold, if they are a settings file of this version.
std::optional<SettingsRecord> usable_record(const std::optional<QByteArray>& bytes);

// The text the program writes for `settings`.
QByteArray file_text(const SettingsRecord& settings);

}  // namespace sorvani
