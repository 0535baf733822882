#include "settings/new_file_unix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <utility>

#include "settings/file_attributes_linux.h"
#include "settings/file_writes.h"
#include "settings/temporary_name.h"

namespace sorvani {

void sync_folder(int folder) {
  const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  fsync(readable);
  close(readable);
}

FileIdentity identity_of(const struct stat& status) {
  return {.volume = static_cast<std::uint64_t>(status.st_dev), .index = static_cast<std::uint64_t>(status.st_ino)};
}

bool take_owner(int descriptor, const struct stat& owner) {
  struct stat made {};
  if (fstat(descriptor, &made) != 0) return false;
  return (made.st_uid == owner.st_uid && made.st_gid == owner.st_gid) ||
         fchown(descriptor, owner.st_uid, owner.st_gid) == 0;
}

QByteArray temporary_beside(const QByteArray& leaf) {
  return QFile::encodeName(temporary_name_beside(QFile::decodeName(leaf)));
}

bool take_likeness(int descriptor, const Likeness& like) {
  if (like.old) {
    return take_owner(descriptor, *like.old) && carry_permissions(like.descriptor, descriptor) &&
           carry_attributes(like.descriptor, descriptor);
  }
  if (like.folder && geteuid() == 0 && like.folder->st_uid != 0) return take_owner(descriptor, *like.folder);
  return true;
}

bool no_locks() { return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS; }

HeldTemporary::~HeldTemporary() {
  if (descriptor_ >= 0) close(descriptor_);
}

HeldTemporary::HeldTemporary(HeldTemporary&& other) noexcept
    : name_(std::exchange(other.name_, {})), descriptor_(std::exchange(other.descriptor_, -1)) {}

HeldTemporary& HeldTemporary::operator=(HeldTemporary&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) close(descriptor_);
    name_ = std::exchange(other.name_, {});
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

HeldTemporary HeldTemporary::keeping(const QByteArray& name, int descriptor) {
  // The mark goes with the open file, which the second descriptor keeps.
  const int kept = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  return kept < 0 ? HeldTemporary() : HeldTemporary(name, kept);
}

bool names_file(int folder, const QByteArray& name, int descriptor) {
  struct stat opened {};
  struct stat named {};
  return fstat(descriptor, &opened) == 0 && fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         identity_of(opened) == identity_of(named);
}

int open_new(int folder, const QByteArray& name, int access, mode_t mode, bool marked) {
  const int descriptor = openat(folder, name.constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (descriptor < 0 || !marked) return descriptor;
  // A clean-up that locks the file first removes it; one that comes later finds it locked. Taken
  // in the moment before the mark, the file is under no name of ours any more.
  const bool locked = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  if (locked ? names_file(folder, name, descriptor) : no_locks()) return descriptor;
  close(descriptor);
  errno = EEXIST;
  return -1;
}

Created write_new(int folder, const QByteArray& name, const QByteArray& text, mode_t mode, const Likeness& like,
                  HeldTemporary* held) {
  const int descriptor = open_new(folder, name, O_RDWR, mode, held != nullptr);
  if (descriptor < 0) return errno == EEXIST ? Created::name_taken : Created::not_here;
  QFile file;
  const bool opened = file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
  // Undone without losing why the step failed.
  const auto discard = [&](Created why) {
    keeping_errno([&] {
      if (opened) {
        file.close();
      } else {
        close(descriptor);
      }
      unlinkat(folder, name.constData(), 0);
    });
    return why;
  };
  if (!opened) return discard(Created::failed);
  // The new file stands in for the old one: it gets what the old one has, or the old one is not
  // replaced at all.
  if (!take_likeness(descriptor, like)) return discard(Created::not_here);
  // A disk that fills up part-way can cut the write short without reporting an error, so the
  // written size is checked before the new file takes the name.
  if (!write_all(file, text) || file.size() != text.size() || fsync(descriptor) != 0) {
    return discard(Created::failed);
  }
  if (held) {
    *held = HeldTemporary::keeping(name, descriptor);
    if (!held->made()) return discard(Created::failed);
  }
  return Created::yes;
}

HeldTemporary write_temporary(int folder, const QByteArray& leaf, const QByteArray& text, mode_t mode,
                              const Likeness& like, Created& why_not) {
  // A name taken, by another save or by a clean-up, is another fresh name's turn.
  constexpr int most_names = 3;
  HeldTemporary held;
  for (int tried = 0; tried < most_names; ++tried) {
    why_not = write_new(folder, temporary_beside(leaf), text, mode, like, &held);
    if (why_not != Created::name_taken) break;
  }
  if (why_not == Created::name_taken) why_not = Created::failed;
  return held;
}

}  // namespace sorvani
