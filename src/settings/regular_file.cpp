#include "settings/regular_file.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace sorvani {

#ifdef Q_OS_UNIX

Opened open_regular(QFile& file, const QString& path, QIODevice::OpenMode mode) {
  const int access = mode.testFlag(QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
  const int descriptor = ::open(QFile::encodeName(path).constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return Opened::missing;
    return errno == EISDIR ? Opened::not_regular : Opened::refused;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return Opened::not_regular;
  }
  // A regular file never blocks anyway; cleared so that reads and writes need no retries.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  if (!file.open(descriptor, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    return Opened::refused;
  }
  return Opened::regular;
}

bool lock_exclusively(QFile& file) {
  int result;
  do {
    result = flock(file.handle(), LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void allow_replacing(QFile&) {}

bool take_owner_of(QFileDevice& copy, const QFile& original) {
  struct stat wanted {};
  struct stat now {};
  if (fstat(original.handle(), &wanted) != 0 || fstat(copy.handle(), &now) != 0) return false;
  if (wanted.st_uid == now.st_uid && wanted.st_gid == now.st_gid) return true;
  return fchown(copy.handle(), wanted.st_uid, wanted.st_gid) == 0;
}

#else

// Windows: a folder holds no FIFOs or devices, and a new file takes its owner from the account
// that writes it, which is the account whose Documents folder holds it.
Opened open_regular(QFile& file, const QString& path, QIODevice::OpenMode mode) {
  file.setFileName(path);
  if (!file.exists()) return Opened::missing;
  return file.open(mode | QIODevice::Unbuffered) ? Opened::regular : Opened::refused;
}

bool lock_exclusively(QFile&) { return true; }

void allow_replacing(QFile& original) { original.close(); }

bool take_owner_of(QFileDevice&, const QFile&) { return true; }

#endif

}  // namespace sorvani
