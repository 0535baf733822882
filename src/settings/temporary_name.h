#pragma once

#include <QString>
#include <chrono>

namespace sorvani {

// A fresh name beside `name` for a temporary file of a save: hidden on Unix, unlikely to be
// taken, and marked as the program's own.
QString temporary_name_beside(const QString& name);

// Whether `candidate` is a name that temporary_name_beside() gives for `name`.
bool is_temporary_name_beside(const QString& candidate, const QString& name);

// A save marks its temporary files as under way for as long as it lives, and start-up removes
// those nobody marks. Where no mark can be asked (a file system without locks), a save still takes
// milliseconds: a temporary file this old was left by one that never finished.
inline constexpr std::chrono::seconds temporary_stale_after{60};

}  // namespace sorvani
