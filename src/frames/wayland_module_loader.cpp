#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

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

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A name of its own for every load. The dynamic loader hands back a module loaded earlier under
// the same name without opening anything, and `/proc/self/fd/N` names another file once N is
// reused; under a new name it opens the descriptor, and takes an earlier module only where it is
// the very same file (its device and inode).
int load_name_of_its_own() {
  static std::atomic<int> loads{0};
  return loads++;
}

// The open file of `descriptor`, through the kernel's name for it; `detour` steps through "." that
// many times on the way, which names the same file.
QByteArray descriptor_path(int descriptor, int detour = 0) {
  return "/proc/self/fd/" + QByteArray("./").repeated(detour) + QByteArray::number(descriptor);
}

// Whether the code at `address` is mapped from the file `file`, as the kernel's map of the
// process says.
bool maps_file(const void* address, const struct stat& file) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  const auto at = reinterpret_cast<quintptr>(address);
  // "start-end perms offset major:minor inode path", the numbers but the inode in hexadecimal.
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 5) continue;
    const QList<QByteArray> range = fields[0].split('-');
    const QList<QByteArray> device = fields[3].split(':');
    if (range.size() != 2 || device.size() != 2) continue;
    if (at < range[0].toULongLong(nullptr, 16) || at >= range[1].toULongLong(nullptr, 16)) continue;
    return device[0].toUInt(nullptr, 16) == major(file.st_dev) && device[1].toUInt(nullptr, 16) == minor(file.st_dev) &&
           fields[4].toULongLong() == file.st_ino;
  }
  return false;
}

using MakeClock = decltype(&sorvani_wayland_frame_clock);
using DrawsWindowFrames = decltype(&sorvani_compositor_draws_window_frames);

// The entry point `entry` of the module at the absolute path `path`, loaded only through names
// nobody else controls; or null and why.
void* load_trusted(const QString& path, const char* entry, QString& why_not) {
  Descriptor folder{open("/", folder_flags)};
  QByteArray leaf = QFile::encodeName(path);
  // Judged by the walk's handle, which opens nothing (a FIFO planted under the name would block
  // an open for reading), then opened for reading through that very handle.
  Descriptor handle;
  switch (walk_trusted(folder.value, leaf, &why_not, &handle.value)) {
    case Walked::arrived:
      break;
    case Walked::missing:
      return nullptr;
    case Walked::untrusted:
    case Walked::refused:
      why_not = QStringLiteral("不加载 %1：%2").arg(path, why_not);
      return nullptr;
  }
  struct stat status {};
  if (fstat(handle.value, &status) != 0) {
    why_not = QStringLiteral("%1：%2").arg(path, qt_error_string(errno));
    return nullptr;
  }
  if (const QString untrusted = untrusted_file(folder.value, status, path); !untrusted.isEmpty()) {
    why_not = QStringLiteral("不加载 %1：%2").arg(path, untrusted);
    return nullptr;
  }
  Descriptor module{open(descriptor_path(handle.value).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat opened {};
  if (module.value < 0 || fstat(module.value, &opened) != 0 || !same_file(opened, status)) {
    why_not = QStringLiteral("%1：%2").arg(path, qt_error_string(errno));
    return nullptr;
  }
  // Loaded from the descriptor that was checked, never by its name again. Never unloaded: the
  // clock's code must outlive the clock.
  void* loaded = dlopen(descriptor_path(module.value, load_name_of_its_own()).constData(), RTLD_NOW | RTLD_LOCAL);
  void* found = loaded ? dlsym(loaded, entry) : nullptr;
  if (!found) {
    why_not = QStringLiteral("%1：%2").arg(path, QString::fromLocal8Bit(dlerror()));
    return nullptr;
  }
  if (!maps_file(found, status)) {
    dlclose(loaded);
    why_not = QStringLiteral("不加载 %1：载入的代码不是检查过的文件").arg(path);
    return nullptr;
  }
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
