#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "frames/wayland_module.h"
#include "settings/trusted_walk_unix.h"

namespace sorvani {

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  int value = -1;
  ~Descriptor() {
    if (value >= 0) close(value);
  }
};

using MakeClock = decltype(&sorvani_wayland_frame_clock);
using DrawsWindowFrames = decltype(&sorvani_compositor_draws_window_frames);

// The entry point `entry` of the module at the absolute path `path`, loaded only through names
// nobody else controls; or null and why.
void* load_trusted(const QString& path, const char* entry, QString& why_not) {
  Descriptor folder{open("/", folder_flags)};
  QByteArray leaf = QFile::encodeName(path);
  switch (walk_trusted(folder.value, leaf, &why_not)) {
    case Walked::arrived:
      break;
    case Walked::missing:
      return nullptr;
    case Walked::untrusted:
    case Walked::refused:
      why_not = QStringLiteral("不加载 %1：%2").arg(path, why_not);
      return nullptr;
  }
  Descriptor module{openat(folder.value, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat status {};
  if (module.value < 0 || fstat(module.value, &status) != 0) {
    why_not = QStringLiteral("%1：%2").arg(path, qt_error_string(errno));
    return nullptr;
  }
  if (const QString untrusted = untrusted_file(folder.value, status, path); !untrusted.isEmpty()) {
    why_not = QStringLiteral("不加载 %1：%2").arg(path, untrusted);
    return nullptr;
  }
  // Loaded from the descriptor that was checked, never by its name again. Never unloaded: the
  // clock's code must outlive the clock.
  void* loaded =
      dlopen(QByteArray("/proc/self/fd/" + QByteArray::number(module.value)).constData(), RTLD_NOW | RTLD_LOCAL);
  void* found = loaded ? dlsym(loaded, entry) : nullptr;
  if (!found) why_not = QStringLiteral("%1：%2").arg(path, QString::fromLocal8Bit(dlerror()));
  return found;
}

// The entry point `entry` of the module installed with the program in `program_folder`: beside
// the program (a build), then where the installation puts it relative to the program; a program
// copied to a folder others may write must not pick up a module planted next to it. Or null and
// why.
void* find_module_entry(const QDir& program_folder, const char* entry, QString& why_not) {
  QStringList whys;
  for (const QString& folder : {QStringLiteral("."), QStringLiteral(SORVANI_MODULE_FOLDER)}) {
    const QString path = QDir::cleanPath(
        program_folder.absoluteFilePath(folder + QStringLiteral("/") + QStringLiteral(SORVANI_WAYLAND_MODULE)));
    // Looked for quietly; whether what is there may be trusted, the walk says.
    if (!QFileInfo::exists(path)) continue;
    QString why;
    if (void* found = load_trusted(path, entry, why)) return found;
    if (!why.isEmpty()) whys << why;
  }
  if (whys.isEmpty()) whys << QStringLiteral("找不到 %1").arg(QStringLiteral(SORVANI_WAYLAND_MODULE));
  why_not = whys.join(QStringLiteral("；"));
  return nullptr;
}

}  // namespace

LoadedClock load_wayland_frame_clock() { return load_wayland_frame_clock(QCoreApplication::applicationDirPath()); }

LoadedClock load_wayland_frame_clock(const QDir& program_folder) {
  QString why_not;
  const auto make =
      reinterpret_cast<MakeClock>(find_module_entry(program_folder, "sorvani_wayland_frame_clock", why_not));
  if (!make) return {nullptr, why_not};
  std::unique_ptr<ScreenFrameClock> clock(make());
  if (!clock) return {nullptr, QStringLiteral("Qt 没有给出 Wayland 连接")};
  return {std::move(clock), {}};
}

bool compositor_draws_window_frames() {
  // No application yet to name the program's folder: the kernel names it.
  const QDir program_folder(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
  QString why_not;  // said, where it matters, when the clock is loaded
  const auto draws = reinterpret_cast<DrawsWindowFrames>(
      find_module_entry(program_folder, "sorvani_compositor_draws_window_frames", why_not));
  return draws && draws();
}

}  // namespace sorvani
