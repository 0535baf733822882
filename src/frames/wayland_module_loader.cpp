#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

#include "frames/wayland_module.h"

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
// the same name (or the same soname) without opening anything, and `/proc/self/fd/N` names another
// file once N is reused; a name it has never seen it opens, and maps the file the kernel's
// `/proc/self/fd/N` stands for, which is the open file itself, whatever its path has come to name.
// Only where that very file (by the device and inode its descriptor reports) is mapped already
// does it hand back the earlier module, which is then that file too. So the code loaded is the
// file checked, and no look at the process's map, whose device numbers some file systems report
// otherwise than the descriptor (btrfs subvolumes, overlays on older kernels), needs to confirm it.
int load_name_of_its_own() {
  static std::atomic<int> loads{0};
  return loads++;
}

// The open file of `descriptor`, through the kernel's name for it; `detour` steps through "." that
// many times on the way, which names the same file.
QByteArray descriptor_path(int descriptor, int detour = 0) {
  return "/proc/self/fd/" + QByteArray("./").repeated(detour) + QByteArray::number(descriptor);
}

using MakeClock = decltype(&sorvani_wayland_frame_clock);
using DrawsWindowFrames = decltype(&sorvani_compositor_draws_window_frames);

// The entry point `entry` of the module at the absolute path `path`, loaded only through names
// nobody else controls; or null and why, where there was a module.
void* load_trusted(const QString& path, const char* entry, std::optional<ModuleRefusal>& why_not) {
  const auto refused = [&](ModuleRefusal refusal) {
    refusal.path = path;
    why_not = std::move(refusal);
    return nullptr;
  };
  Descriptor folder{open("/", folder_flags)};
  QByteArray leaf = QFile::encodeName(path);
  // Judged by the walk's handle, which opens nothing (a FIFO planted under the name would block
  // an open for reading), then opened for reading through that very handle.
  Descriptor handle;
  Untrusted untrusted{};
  switch (walk_trusted(folder.value, leaf, &untrusted, &handle.value)) {
    case Walked::arrived:
      break;
    case Walked::missing:
      return nullptr;
    case Walked::untrusted:
    case Walked::refused:
      return refused({.reason = ModuleRefusal::Reason::untrusted, .untrusted = untrusted});
  }
  struct stat status {};
  if (fstat(handle.value, &status) != 0) return refused({.reason = ModuleRefusal::Reason::not_opened, .error = errno});
  if (auto why = untrusted_file(folder.value, status, path)) {
    return refused({.reason = ModuleRefusal::Reason::untrusted, .untrusted = std::move(why)});
  }
  Descriptor module{open(descriptor_path(handle.value).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat opened {};
  if (module.value < 0 || fstat(module.value, &opened) != 0 || !same_file(opened, status)) {
    return refused({.reason = ModuleRefusal::Reason::not_opened, .error = errno});
  }
  // Loaded from the descriptor that was checked, never by its name again. Never unloaded: the
  // clock's code must outlive the clock.
  void* loaded = dlopen(descriptor_path(module.value, load_name_of_its_own()).constData(), RTLD_NOW | RTLD_LOCAL);
  if (void* found = loaded ? dlsym(loaded, entry) : nullptr) return found;
  return refused({.reason = ModuleRefusal::Reason::not_loaded, .loader_words = QString::fromLocal8Bit(dlerror())});
}

// The entry point `entry` of the module installed with the program in `program_folder`: beside
// the program (a build), then where the installation puts it relative to the program; a program
// copied to a folder others may write must not pick up a module planted next to it. Or null and
// why.
void* find_module_entry(const QDir& program_folder, const char* entry, std::vector<ModuleRefusal>& why_not) {
  for (const QString& folder : {QStringLiteral("."), QStringLiteral(SORVANI_MODULE_FOLDER)}) {
    const QString path = QDir::cleanPath(
        program_folder.absoluteFilePath(folder + QStringLiteral("/") + QStringLiteral(SORVANI_WAYLAND_MODULE)));
    // Looked for quietly; whether what is there may be trusted, the walk says.
    if (!QFileInfo::exists(path)) continue;
    std::optional<ModuleRefusal> why;
    if (void* found = load_trusted(path, entry, why)) return found;
    if (why) why_not.push_back(std::move(*why));
  }
  if (why_not.empty()) why_not.push_back({.reason = ModuleRefusal::Reason::not_found});
  return nullptr;
}

}  // namespace

std::optional<QDir> program_folder() {
  // Empty where the link names a file that is gone ("… (deleted)"), whose folder Qt would give
  // as ".", the current one.
  const QString file = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (file.isEmpty()) return std::nullopt;
  return QFileInfo(file).dir();
}

LoadedClock load_wayland_frame_clock() {
  const auto folder = program_folder();
  if (!folder) return {nullptr, {{.reason = ModuleRefusal::Reason::no_program_folder}}};
  return load_wayland_frame_clock(*folder);
}

LoadedClock load_wayland_frame_clock(const QDir& program_folder) {
  std::vector<ModuleRefusal> why_not;
  const auto make =
      reinterpret_cast<MakeClock>(find_module_entry(program_folder, "sorvani_wayland_frame_clock", why_not));
  if (!make) return {nullptr, std::move(why_not)};
  std::unique_ptr<ScreenFrameClock> clock(make());
  if (!clock) return {nullptr, {{.reason = ModuleRefusal::Reason::no_connection}}};
  return {std::move(clock), {}};
}

bool compositor_draws_window_frames() {
  // No application yet: the kernel names the program's folder, and where it cannot, there is
  // nothing to ask through.
  const auto folder = program_folder();
  if (!folder) return false;
  std::vector<ModuleRefusal> why_not;  // said, where it matters, when the clock is loaded
  const auto draws = reinterpret_cast<DrawsWindowFrames>(
      find_module_entry(*folder, "sorvani_compositor_draws_window_frames", why_not));
  return draws && draws();
}

}  // namespace sorvani
