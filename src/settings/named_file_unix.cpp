// The settings file on Unix: opened, locked and replaced relative to the folder that really
// holds it, as careful Unix tools handle files that others may control.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>

#include "settings/named_file.h"

namespace sorvani {

namespace {

bool write_all(QFileDevice& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size() && file.flush(); }

// Makes a change of the names in `folder` last through a power cut.
void sync_folder(int folder) {
  const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  fsync(readable);
  close(readable);
}

}  // namespace

bool sync_to_disk(QFileDevice& file) { return fsync(file.handle()) == 0; }

namespace {

#ifndef RENAME_EXCHANGE
// Without Linux's renameat2 a name is replaced by a plain rename, after a fresh look at it.
constexpr unsigned RENAME_NOREPLACE = 1;
constexpr unsigned RENAME_EXCHANGE = 2;
int renameat2(int, const char*, int, const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
#endif

// Links followed from the name to the file, at most, as the system itself allows.
constexpr int most_links = 8;

#ifdef O_PATH
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Follows the links from `leaf` in `folder` that the user or root owns, moving both to where the
// links end: `regular` when something other than a link is there, `missing` when nothing is.
Opened follow_trusted_links(int& folder, QByteArray& leaf) {
  for (int followed = 0; followed <= most_links; ++followed) {
    struct stat status {};
    if (fstatat(folder, leaf.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Opened::missing : Opened::refused;
    }
    if (!S_ISLNK(status.st_mode)) return Opened::regular;
    if (status.st_uid != geteuid() && status.st_uid != 0) return Opened::not_regular;
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = readlinkat(folder, leaf.constData(), target.data(), target.size());
    if (length <= 0 || length >= target.size()) return Opened::refused;
    target.truncate(length);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray holder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    leaf = target.mid(slash + 1);
    if (leaf.isEmpty()) return Opened::not_regular;  // names a folder
    const int next = openat(folder, holder.constData(), folder_flags);
    if (next < 0) return errno == ENOENT ? Opened::not_regular : Opened::refused;
    close(folder);
    folder = next;
  }
  return Opened::not_regular;
}

// Gives the new file `descriptor` the owner, group and mode of `owner`, the file it stands in for
// or copies; false where the system refuses.
bool take_owner_and_mode(int descriptor, const struct stat& owner) {
  struct stat made {};
  if (fstat(descriptor, &made) != 0) return false;
  if ((made.st_uid != owner.st_uid || made.st_gid != owner.st_gid) &&
      fchown(descriptor, owner.st_uid, owner.st_gid) != 0) {
    return false;
  }
  return fchmod(descriptor, owner.st_mode & 07777) == 0;
}

// A fresh name beside `leaf` for a temporary file, hidden and unlikely to be taken.
QByteArray temporary_beside(const QByteArray& leaf) {
  return "." + leaf + "." + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// A new file of `text` under a temporary name in `folder`, with `mode`; its name, or nothing.
QByteArray write_temporary(int folder, const QByteArray& leaf, const QByteArray& text, mode_t mode,
                           const struct stat* owner, Replaced& why_not) {
  const QByteArray temporary = temporary_beside(leaf);
  const int descriptor =
      openat(folder, temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (descriptor < 0) {
    why_not = Replaced::not_here;
    return {};
  }
  QFile file;
  file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
  const auto discard = [&](Replaced why) {
    file.close();
    unlinkat(folder, temporary.constData(), 0);
    why_not = why;
    return QByteArray();
  };
  // The new file stands in for the old one: it gets the old one's owner, group and mode, or the
  // old one is not replaced at all.
  if (owner && !take_owner_and_mode(descriptor, *owner)) return discard(Replaced::not_here);
  // A disk that fills up part-way can cut the write short without reporting an error, so the
  // written size is checked before the new file takes the name.
  if (!write_all(file, text) || file.size() != text.size() || fsync(descriptor) != 0) {
    return discard(Replaced::failed);
  }
  file.close();
  return temporary;
}

// The system cannot exchange or refuse to replace names on this file system.
bool rename_flags_unsupported() { return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP; }

}  // namespace

NamedFile::NamedFile(QString name) : name_(std::move(name)) {}

NamedFile::~NamedFile() {
  file_.close();
  if (folder_ >= 0) close(folder_);
}

Opened NamedFile::open(QIODevice::OpenMode mode) {
  folder_ = ::open(".", folder_flags);
  if (folder_ < 0) return Opened::refused;
  leaf_ = QFile::encodeName(name_);
  const Opened found = follow_trusted_links(folder_, leaf_);
  if (found != Opened::regular) return found;
  const int access = mode.testFlag(QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
  const int descriptor = openat(folder_, leaf_.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) {
    if (errno == ENOENT) return Opened::missing;
    // A link put there since the look: not followed.
    return errno == EISDIR || errno == ELOOP || errno == ENXIO ? Opened::not_regular : Opened::refused;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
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

bool NamedFile::lock(const LockWait& wait) {
  for (int tried = 1;; ++tried) {
    if (flock(file_.handle(), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (tried >= wait.tries || !wait.pause(wait.between_tries)) return false;
  }
}

bool NamedFile::still_named() const {
  int folder = ::open(".", folder_flags);
  if (folder < 0) return false;
  QByteArray leaf = QFile::encodeName(name_);
  struct stat named {};
  struct stat opened {};
  const bool same = follow_trusted_links(folder, leaf) == Opened::regular &&
                    fstatat(folder, leaf.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    fstat(file_.handle(), &opened) == 0 && same_file(named, opened);
  close(folder);
  return same;
}

Replaced NamedFile::replace(const QByteArray& text) {
  struct stat old {};
  if (fstat(file_.handle(), &old) != 0) return Replaced::failed;
  Replaced why_not = Replaced::failed;
  const QByteArray temporary = write_temporary(folder_, leaf_, text, 0600, &old, why_not);
  if (temporary.isEmpty()) return why_not;
  // Exchanged rather than renamed over, so that what the name held is known for certain: were it
  // no longer the file that was locked, the exchange is undone.
  if (renameat2(folder_, temporary.constData(), folder_, leaf_.constData(), RENAME_EXCHANGE) == 0) {
    struct stat was {};
    if (fstatat(folder_, temporary.constData(), &was, AT_SYMLINK_NOFOLLOW) == 0 && same_file(was, old)) {
      unlinkat(folder_, temporary.constData(), 0);
      sync_folder(folder_);
      return Replaced::yes;
    }
    renameat2(folder_, temporary.constData(), folder_, leaf_.constData(), RENAME_EXCHANGE);
    unlinkat(folder_, temporary.constData(), 0);
    return Replaced::moved;
  }
  if (rename_flags_unsupported() && still_named() &&
      renameat(folder_, temporary.constData(), folder_, leaf_.constData()) == 0) {
    sync_folder(folder_);
    return Replaced::yes;
  }
  unlinkat(folder_, temporary.constData(), 0);
  return Replaced::failed;
}

Replaced NamedFile::keep_copy(const QString& name) {
  struct stat old {};
  if (fstat(file_.handle(), &old) != 0) return Replaced::failed;
  const QByteArray copy = QFile::encodeName(name);
  const int descriptor = openat(folder_, copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return errno == EEXIST ? Replaced::moved : Replaced::failed;
  bool copied = take_owner_and_mode(descriptor, old);
  // The whole file, whatever its size: it is what the user would otherwise lose.
  char chunk[1 << 16];
  for (off_t at = 0; copied;) {
    const ssize_t got = pread(file_.handle(), chunk, sizeof chunk, at);
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = write(descriptor, chunk, static_cast<std::size_t>(got)) == got;
    at += got;
  }
  copied = copied && fsync(descriptor) == 0;
  close(descriptor);
  if (!copied) {
    unlinkat(folder_, copy.constData(), 0);
    return Replaced::failed;
  }
  sync_folder(folder_);
  return Replaced::yes;
}

Replaced NamedFile::create(const QByteArray& text) {
  if (folder_ < 0) return Replaced::failed;
  Replaced why_not = Replaced::failed;
  // Readable and writable by all that the user's file mask allows, as any new file.
  const QByteArray temporary = write_temporary(folder_, leaf_, text, 0666, nullptr, why_not);
  if (temporary.isEmpty()) return Replaced::failed;
  int result = renameat2(folder_, temporary.constData(), folder_, leaf_.constData(), RENAME_NOREPLACE);
  if (result != 0 && rename_flags_unsupported()) {
    // A hard link, too, never takes a name that is already there.
    result = linkat(folder_, temporary.constData(), folder_, leaf_.constData(), 0);
  }
  const bool taken = result != 0 && errno == EEXIST;
  unlinkat(folder_, temporary.constData(), 0);
  if (result == 0) {
    sync_folder(folder_);
    return Replaced::yes;
  }
  return taken ? Replaced::moved : Replaced::failed;
}

}  // namespace sorvani
