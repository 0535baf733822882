#pragma once

#include <QString>
#include <variant>

#include "settings/named_file.h"
#include "settings/settings_file.h"

namespace sorvani {

// Keeps a copy of the open file, which did not read, beside it under the first free copy name
// (`Sorvani配置文件-无法读取的副本1.json`, up to ten): the copy's name, or how the save ends where
// none can be kept. A file larger than any settings file (64 MiB) is not copied.
std::variant<QString, Saved> keep_unreadable_copy(NamedFile& named);

}  // namespace sorvani
