#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "frames/trusted_path_unix.h"
#include "frames/wayland_module.h"

namespace sorvani {

LoadedClock load_wayland_frame_clock() { return load_wayland_frame_clock(QCoreApplication::applicationDirPath()); }

LoadedClock load_wayland_frame_clock(const QDir& program_folder) {
  // Beside the program (a build), then where the installation puts it relative to the program;
  // each by its real, absolute path, and only from folders nobody else controls: a program copied
  // to a folder others may write must not pick up a module planted next to it.
  QStringList why_not;
  for (const QString& folder : {QStringLiteral("."), QStringLiteral(SORVANI_MODULE_FOLDER)}) {
    const QString path = QDir::cleanPath(
        program_folder.absoluteFilePath(folder + QStringLiteral("/") + QStringLiteral(SORVANI_WAYLAND_MODULE)));
    if (!QFileInfo::exists(path)) continue;
    if (const QString untrusted = untrusted_because(path); !untrusted.isEmpty()) {
      why_not << QStringLiteral("不加载 %1：%2").arg(path, untrusted);
      continue;
    }
    // Never unloaded: the clock's code must outlive the clock.
    QLibrary module(QFileInfo(path).canonicalFilePath());
    const auto make =
        reinterpret_cast<decltype(&sorvani_wayland_frame_clock)>(module.resolve("sorvani_wayland_frame_clock"));
    if (!make) {
      why_not << module.errorString();
      continue;
    }
    std::unique_ptr<ScreenFrameClock> clock(make());
    if (!clock) return {nullptr, QStringLiteral("Qt 没有给出 Wayland 连接")};
    return {std::move(clock), {}};
  }
  if (why_not.isEmpty()) why_not << QStringLiteral("找不到 %1").arg(QStringLiteral(SORVANI_WAYLAND_MODULE));
  return {nullptr, why_not.join(QStringLiteral("；"))};
}

}  // namespace sorvani
