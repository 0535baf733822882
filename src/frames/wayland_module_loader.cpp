#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "frames/wayland_module.h"

namespace sorvani {

std::unique_ptr<ScreenFrameClock> load_wayland_frame_clock() {
  // Where the installation puts it, relative to the program, then beside the program (a build).
  const QDir program_folder(QCoreApplication::applicationDirPath());
  for (const QString& folder : {QStringLiteral(SORVANI_MODULE_FOLDER), QStringLiteral(".")}) {
    // Never unloaded: the clock's code must outlive the clock.
    QLibrary module(program_folder.filePath(folder + QStringLiteral("/") + QStringLiteral(SORVANI_WAYLAND_MODULE)));
    const auto make =
        reinterpret_cast<decltype(&sorvani_wayland_frame_clock)>(module.resolve("sorvani_wayland_frame_clock"));
    if (make) return std::unique_ptr<ScreenFrameClock>(make());
  }
  return nullptr;
}

}  // namespace sorvani
