#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "frames/wayland_module.h"

namespace sorvani {

LoadedClock load_wayland_frame_clock() {
  // Where the installation puts it, relative to the program, then beside the program (a build).
  const QDir program_folder(QCoreApplication::applicationDirPath());
  QString why_not;
  for (const QString& folder : {QStringLiteral(SORVANI_MODULE_FOLDER), QStringLiteral(".")}) {
    // Never unloaded: the clock's code must outlive the clock.
    QLibrary module(program_folder.filePath(folder + QStringLiteral("/") + QStringLiteral(SORVANI_WAYLAND_MODULE)));
    const auto make =
        reinterpret_cast<decltype(&sorvani_wayland_frame_clock)>(module.resolve("sorvani_wayland_frame_clock"));
    if (!make) {
      why_not = module.errorString();
      continue;
    }
    std::unique_ptr<ScreenFrameClock> clock(make());
    if (!clock) return {nullptr, QStringLiteral("Qt 没有给出 Wayland 连接")};
    return {std::move(clock), {}};
  }
  return {nullptr, why_not};
}

}  // namespace sorvani
