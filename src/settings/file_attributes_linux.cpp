#include "settings/file_attributes_linux.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <optional>

namespace sorvani {

namespace {

// What a call that fills a buffer gives back, asked once for the size and once for the bytes;
// empty where the file system keeps no such thing.
template <typename Call>
std::optional<QByteArray> read_sized(Call call) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? std::optional(QByteArray()) : std::nullopt;
    QByteArray bytes(size, '\0');
    const ssize_t got = call(bytes.data(), bytes.size());
    if (got >= 0) return bytes.left(got);
    // Grown between the two calls: asked again.
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

// The attributes that say who may read the file or that its user set: a new file without them
// would be another file. The rest (security.*, trusted.*) belong to the system or to root, and go
// with it only where the program may set them.
bool must_carry(const QByteArray& name) { return name.startsWith("user.") || name.startsWith("system.posix_acl_"); }

// Gives `to` the attribute `name` of `from`; true where `from` has none.
bool carry_attribute(int from, int to, const QByteArray& name) {
  const auto value =
      read_sized([from, &name](char* out, std::size_t size) { return fgetxattr(from, name.constData(), out, size); });
  if (!value) return errno == ENODATA;
  return fsetxattr(to, name.constData(), value->constData(), value->size(), 0) == 0;
}

bool carry_extended_attributes(int from, int to) {
  const auto names = read_sized([from](char* out, std::size_t size) { return flistxattr(from, out, size); });
  if (!names) return false;
  for (const QByteArray& name : names->split('\0')) {
    if (!name.isEmpty() && !carry_attribute(from, to, name) && must_carry(name)) return false;
  }
  return true;
}

// The flags a user sets with chattr; the rest the file system keeps for itself.
constexpr int user_flags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL | FS_APPEND_FL |
                           FS_NODUMP_FL | FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL |
                           FS_TOPDIR_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL;

bool carry_flags(int from, int to) {
  int old_flags = 0;
  int new_flags = 0;
  // A file system without flags has none to carry.
  if (ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0) return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL;
  if ((old_flags & user_flags) == 0) return true;
  if (ioctl(to, FS_IOC_GETFLAGS, &new_flags) != 0) return false;
  new_flags = (new_flags & ~user_flags) | (old_flags & user_flags);
  return ioctl(to, FS_IOC_SETFLAGS, &new_flags) == 0;
}

}  // namespace

bool carry_attributes(int from, int to) { return carry_extended_attributes(from, to) && carry_flags(from, to); }

bool carry_access_control(int from, int to) {
  // A file system without access control lists has none to carry.
  return carry_attribute(from, to, "system.posix_acl_access") || errno == ENOTSUP;
}

}  // namespace sorvani
