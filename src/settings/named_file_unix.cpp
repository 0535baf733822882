// The settings file on Unix: opened, locked and replaced relative to the folder that really
// holds it, as careful Unix tools handle files that others may control.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "settings/bounded_copy.h"
#include "settings/file_attributes_linux.h"
#include "settings/file_writes.h"
#include "settings/named_file.h"
#include "settings/new_file_unix.h"
#include "settings/save_signals.h"
#include "settings/temporary_name.h"
#include "settings/trusted_walk_unix.h"

namespace sorvani {

bool sync_to_disk(QFileDevice& file) { return fsync(file.handle()) == 0; }

int last_system_error() { return errno; }

QString system_error_text(int code) { return qt_error_string(code); }

namespace {

// Names that move from one file system to another (a file mounted over the name) or onto a
// busy mount point cannot be exchanged: such a file is written in place.
bool name_is_a_mount(int error) { return error == EBUSY || error == EXDEV; }

// The file system keeps no second name for a file (FAT, some FUSE file systems).
bool no_hard_links() { return errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS; }

// How long an open waits, at the most, for another program's write lease on the file: another
// instance writing into it in place, a matter of milliseconds.
constexpr std::chrono::milliseconds longest_lease_wait{1000};
constexpr std::chrono::milliseconds between_lease_looks{10};

// The file the path handle `handle` holds, opened once for `access` through the kernel's name for
// the handle, without waiting: a file with a mandatory lock or a lease would block a waiting open;
// a write lease of another program's fails it at once (EWOULDBLOCK).
int open_once_through(int handle, int access) {
  const QByteArray path = "/proc/self/fd/" + QByteArray::number(handle);
  return ::open(path.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The same, where another program's write lease (another instance writing the file in place) is
// waited out for a moment.
int open_through(int handle, int access) {
  const auto give_up = std::chrono::steady_clock::now() + longest_lease_wait;
  for (;;) {
    const int descriptor = open_once_through(handle, access);
    if (descriptor >= 0 || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) return descriptor;
    std::this_thread::sleep_for(between_lease_looks);
  }
}

// The system cannot exchange or refuse to replace names on this file system.
bool rename_flags_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Whose files root's saves make beside the file: the settings file's owner's, or, where there
// is none yet, the folder's owner's. Nobody else's for any other user.
std::optional<uid_t> root_saves_also_as(const QFile& file, int folder) {
  if (geteuid() != 0) return std::nullopt;
  struct stat status {};
  if (file.isOpen() ? fstat(file.handle(), &status) == 0 : fstat(folder, &status) == 0) return status.st_uid;
  return std::nullopt;
}

// Gives the whole file at `temporary` in `folder` the name `name` where nothing stands under it,
// and lets go of the temporary name: `yes`, `name_taken`, `failed` (errno says why), or
// `not_here` where the file system can do it neither by a rename that refuses to replace nor by
// a hard link (FAT, some FUSE file systems).
Created place_without_replacing(int folder, const QByteArray& temporary, const QByteArray& name) {
  int result = renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_NOREPLACE);
  if (result != 0 && rename_flags_unsupported(errno)) {
    // A hard link, too, never takes a name that is already there.
    result = linkat(folder, temporary.constData(), folder, name.constData(), 0);
  }
  const bool taken = result != 0 && errno == EEXIST;
  const bool unlinkable = result != 0 && no_hard_links();
  keeping_errno([&] { unlinkat(folder, temporary.constData(), 0); });
  if (result == 0) {
    sync_folder(folder);
    return Created::yes;
  }
  return taken ? Created::name_taken : unlinkable ? Created::not_here : Created::failed;
}

// A copy of the whole of `original`, open in `folder`, as the new file `copy_name` there, with its
// owner, group and mode, and never wider open; `name_taken` where that name stands for something.
// Where `held` is given, the copy is a temporary, marked as a save's under way from the moment it
// is made, and `held` keeps it so.
Created copy_file(QFile& original, int folder, const QByteArray& copy_name, qint64 most_bytes,
                  HeldTemporary* held = nullptr) {
  struct stat old {};
  if (fstat(original.handle(), &old) != 0) return Created::failed;
  const int descriptor = open_new(folder, copy_name, O_WRONLY, 0600, held != nullptr);
  if (descriptor < 0) return errno == EEXIST ? Created::name_taken : Created::failed;
  QFile copy;
  bool copied = copy.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
  if (!copied) ::close(descriptor);
  // Undone without losing why the copy failed.
  const auto discard = [&] {
    keeping_errno([&] {
      copy.close();
      unlinkat(folder, copy_name.constData(), 0);
    });
    return Created::failed;
  };
  // No wider than the original: where its permissions cannot go with it exactly, only its owner
  // may read the copy.
  copied = copied && take_owner(descriptor, old) &&
           (carry_permissions(original.handle(), descriptor) || fchmod(descriptor, old.st_mode & S_IRWXU) == 0);
  copied = copied && copy_bounded(original, copy, most_bytes) && fsync(descriptor) == 0;
  if (!copied) return discard();
  if (held) {
    *held = HeldTemporary::keeping(copy_name, descriptor);
    if (!held->made()) return discard();
  }
  copy.close();
  sync_folder(folder);
  return Created::yes;
}

}  // namespace

// The folder that really holds the file, through the links followed, and the file's name there.
struct NamedFile::PlatformState {
  int folder = -1;
  QByteArray leaf;

  ~PlatformState() {
    if (folder >= 0) close(folder);
  }

  // Which file stands under `name` in the folder, never through a link.
  std::optional<FileIdentity> identity_at(const QByteArray& name) const {
    struct stat status {};
    if (fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return identity_of(status);
  }
  void remove_temporary(const QByteArray& temporary) const {
    keeping_errno([&] { unlinkat(folder, temporary.constData(), 0); });
  }
  std::optional<Replaced> exchange_into_place(const QByteArray& temporary, const FileIdentity& old,
                                              const FileIdentity& made) const;
  Replaced rename_into_place(const QByteArray& temporary) const;
};

// Exchanges the names of the temporary file `made` and of the file, rather than renaming over it,
// so that what the name held is known for certain: were it no longer the locked file `old`, the
// exchange is undone, and `moved`. Not cut half way by a signal: the old file would stay under
// the temporary name. Nothing where the file system exchanges no names; the temporary is gone
// otherwise.
std::optional<Replaced> NamedFile::PlatformState::exchange_into_place(const QByteArray& temporary,
                                                                      const FileIdentity& old,
                                                                      const FileIdentity& made) const {
  std::optional<SignalsDeferredForStep> deferred(std::in_place);
  if (renameat2(folder, temporary.constData(), folder, leaf.constData(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    deferred.reset();
    if (rename_flags_unsupported(error)) return std::nullopt;
    const bool mounted = name_is_a_mount(error);
    remove_temporary(temporary);
    return mounted ? Replaced::not_here : Replaced::failed;
  }
  if (identity_at(temporary) == old) {
    unlinkat(folder, temporary.constData(), 0);
    deferred.reset();
    sync_folder(folder);
    return Replaced::yes;
  }
  // Undone, and checked: the temporary name is removed only once it holds the new file again,
  // never the file that came there.
  if (renameat2(folder, temporary.constData(), folder, leaf.constData(), RENAME_EXCHANGE) == 0 &&
      identity_at(temporary) == made) {
    unlinkat(folder, temporary.constData(), 0);
  }
  return Replaced::moved;
}

// Renames the temporary file over the file's name, where names cannot be exchanged.
Replaced NamedFile::PlatformState::rename_into_place(const QByteArray& temporary) const {
  if (renameat(folder, temporary.constData(), folder, leaf.constData()) == 0) {
    sync_folder(folder);
    return Replaced::yes;
  }
  const bool mounted = name_is_a_mount(errno);
  remove_temporary(temporary);
  return mounted ? Replaced::not_here : Replaced::failed;
}

NamedFile::NamedFile(QString name) : name_(std::move(name)), platform_(std::make_unique<PlatformState>()) {}

NamedFile::~NamedFile() { file_.close(); }

Opened NamedFile::open(QIODevice::OpenMode mode) {
  PlatformState& here = *platform_;
  here.folder = ::open(".", folder_flags);
  if (here.folder < 0) return Opened::refused;
  here.leaf = QFile::encodeName(name_);
  // Judged by the walk's handle, which opens nothing: a FIFO or a device under the name is never
  // opened (an open may block, or act on a device), and what stands under the name since the
  // walk is never the file opened.
  int handle = -1;
  switch (walk_trusted(here.folder, here.leaf, nullptr, &handle)) {
    case Walked::arrived:
      break;
    case Walked::missing:
      return Opened::missing;
    case Walked::untrusted:
      return Opened::not_regular;
    case Walked::refused:
      return Opened::refused;
  }
  struct stat judged {};
  if (fstat(handle, &judged) != 0 || !S_ISREG(judged.st_mode)) {
    ::close(handle);
    return Opened::not_regular;
  }
  const int access = mode.testFlag(QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
  const int descriptor = open_through(handle, access);
  const int open_error = errno;
  ::close(handle);
  // The handle holds the file: one that cannot be opened through it is there, and refused.
  if (descriptor < 0) {
    errno = open_error;
    return Opened::refused;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || identity_of(status) != identity_of(judged)) {
    ::close(descriptor);
    return Opened::not_regular;
  }
  // A regular file never blocks anyway; cleared so that reads and writes need no retries.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  if (!file_.open(descriptor, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    return Opened::refused;
  }
  return Opened::regular;
}

Locked NamedFile::lock(const LockWait& wait) {
  for (int tried = 1;; ++tried) {
    if (flock(file_.handle(), LOCK_EX | LOCK_NB) == 0) return Locked::taken;
    if (errno == EINTR) continue;
    // Where the file system has no locks, the save goes on without one.
    if (no_locks()) return Locked::taken;
    if (errno != EWOULDBLOCK) return Locked::refused;
    if (tried >= wait.tries) return Locked::held_elsewhere;
    if (!wait.pause(wait.between_tries)) return Locked::given_up;
  }
}

bool NamedFile::still_named() const {
  PlatformState named;
  named.folder = ::open(".", folder_flags);
  if (named.folder < 0) return false;
  named.leaf = QFile::encodeName(name_);
  struct stat opened {};
  return walk_trusted(named.folder, named.leaf) == Walked::arrived && fstat(file_.handle(), &opened) == 0 &&
         named.identity_at(named.leaf) == identity_of(opened);
}

bool NamedFile::writable_in_place() const {
  struct stat status {};
  // A file with a second name may be another user's, hard-linked into this folder.
  return fstat(file_.handle(), &status) == 0 && status.st_nlink == 1;
}

bool NamedFile::alone_with_file() {
  // The kernel tells the holder of a lease that another program wants the file with a signal,
  // SIGIO unless set otherwise, which would end the program. SIGURG is ignored unless handled,
  // and the program takes no out-of-band data, so the notice goes unheeded: the other program
  // waits until the lease goes with the file's closing, a moment later.
  return fcntl(file_.handle(), F_SETSIG, SIGURG) == 0 && fcntl(file_.handle(), F_SETLEASE, F_WRLCK) == 0;
}

Replaced NamedFile::replace(const QByteArray& text) {
  const PlatformState& here = *platform_;
  struct stat old {};
  if (fstat(file_.handle(), &old) != 0) return Replaced::failed;
  Created why_not = Created::failed;
  const HeldTemporary held =
      write_temporary(here.folder, here.leaf, text, 0600, {.old = &old, .descriptor = file_.handle()}, why_not);
  if (!held.made()) return why_not == Created::not_here ? Replaced::not_here : Replaced::failed;
  const QByteArray& temporary = held.name();
  const std::optional<FileIdentity> made = here.identity_at(temporary);
  if (!made) {
    here.remove_temporary(temporary);
    return Replaced::failed;
  }
  if (const auto exchanged = here.exchange_into_place(temporary, identity_of(old), *made)) return *exchanged;
  // Renamed over instead, once the name is seen to still stand for the locked file; where it no
  // longer does, the save starts over as after an exchange that was undone.
  if (!still_named()) {
    here.remove_temporary(temporary);
    return Replaced::moved;
  }
  return here.rename_into_place(temporary);
}

namespace {

// Removes the temporary `name` in `folder`, a regular file of the user's as `status` says, where
// a save that has ended left it, however: nobody holds its mark. The name is removed while the
// clean-up holds the mark, and only while it still stands for that file, so that a save that
// made the file in that very moment finds it gone, and takes another name. Nothing is waited on,
// as systemd-tmpfiles takes its locks: a file another program holds under a lease or a lock is
// held, and left. Where the file system keeps no locks, or the file cannot be opened to ask, only
// one a minute old counts as left.
void remove_if_left_by_an_ended_save(int folder, const char* name, const struct stat& status) {
  const auto old_enough = [&] { return time(nullptr) - status.st_mtime > temporary_stale_after.count(); };
  const int handle = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return;
  const int descriptor = open_once_through(handle, O_RDONLY);
  const int open_error = errno;
  close(handle);
  if (descriptor < 0) {
    if (open_error != EWOULDBLOCK && old_enough()) unlinkat(folder, name, 0);
    return;
  }
  struct stat opened {};
  const bool left = fstat(descriptor, &opened) == 0 && identity_of(opened) == identity_of(status) &&
                    (flock(descriptor, LOCK_EX | LOCK_NB) == 0 || (no_locks() && old_enough()));
  if (left && names_file(folder, name, descriptor)) unlinkat(folder, name, 0);
  close(descriptor);
}

}  // namespace

void NamedFile::remove_stale_temporaries() {
  const PlatformState& here = *platform_;
  if (here.folder < 0) return;
  const int listed = openat(here.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* entries = fdopendir(listed);
  if (!entries) {
    close(listed);
    return;
  }
  const std::optional<uid_t> also_owner = root_saves_also_as(file_, here.folder);
  const QString leaf = QFile::decodeName(here.leaf);
  // However many entries a shared folder holds, start-up spends no more than this on them; what
  // is left then waits for the next start.
  constexpr std::chrono::milliseconds longest_clean_up{100};
  const auto give_up = std::chrono::steady_clock::now() + longest_clean_up;
  while (const dirent* entry = readdir(entries)) {
    if (std::chrono::steady_clock::now() >= give_up) break;
    struct stat status {};
    if (!is_temporary_name_beside(QFile::decodeName(entry->d_name), leaf) ||
        fstatat(here.folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    // Only a file a save of this user's could have left: a regular file of the user's (or, for
    // root, of the settings file's owner), with no other name, that no save still holds.
    const bool owned = status.st_uid == geteuid() || status.st_uid == also_owner;
    if (S_ISREG(status.st_mode) && owned && status.st_nlink == 1) {
      remove_if_left_by_an_ended_save(here.folder, entry->d_name, status);
    }
  }
  closedir(entries);
}

Created NamedFile::keep_copy(const QString& name, qint64 most_bytes) {
  const PlatformState& here = *platform_;
  const QByteArray copy_name = QFile::encodeName(name);
  // Named only once whole and on the disk: a kill meanwhile leaves a marked temporary, which the
  // next start-up removes, never part of a copy under a copy's name.
  HeldTemporary held;
  const Created copied = copy_file(file_, here.folder, temporary_beside(here.leaf), most_bytes, &held);
  if (copied != Created::yes) return copied == Created::name_taken ? Created::failed : copied;
  const Created placed = place_without_replacing(here.folder, held.name(), copy_name);
  // Where no file can take a name but its own, the copy is made under its name.
  return placed == Created::not_here ? copy_file(file_, here.folder, copy_name, most_bytes) : placed;
}

Created NamedFile::create(const QByteArray& text) {
  const PlatformState& here = *platform_;
  if (here.folder < 0) return Created::failed;
  struct stat folder {};
  if (fstat(here.folder, &folder) != 0) return Created::failed;
  const Likeness like{.folder = &folder};
  Created why_not = Created::failed;
  // Readable and writable by all that the user's file mask allows, as any new file.
  const HeldTemporary held = write_temporary(here.folder, here.leaf, text, 0666, like, why_not);
  if (!held.made()) return Created::failed;
  const Created placed = place_without_replacing(here.folder, held.name(), here.leaf);
  if (placed != Created::not_here) return placed;
  // Written under the name itself, which O_EXCL takes only where nothing stands.
  const Created direct = write_new(here.folder, here.leaf, text, 0666, like);
  if (direct == Created::yes) sync_folder(here.folder);
  return direct == Created::yes || direct == Created::name_taken ? direct : Created::failed;
}

}  // namespace sorvani
