#include "settings/file_attributes_linux.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sorvani {

namespace {

// The attributes a user set: a new file without them would be another file. The check also
// leaves out, as coreutils does, what the system's list (/etc/xattr.conf) says is permissions
// (which go with carry_permissions) or must not be copied.
int users_attribute(const char* name, struct error_context* context) {
  return std::strncmp(name, "user.", 5) == 0 && attr_copy_check_permissions(name, context);
}

// The rest (security.*, trusted.*) belong to the system or to root, and go with the file only
// where the program may set them.
int systems_attribute(const char* name, struct error_context* context) {
  return std::strncmp(name, "user.", 5) != 0 && attr_copy_check_permissions(name, context);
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

bool carry_attributes(int from, int to) {
  if (attr_copy_fd(nullptr, from, nullptr, to, users_attribute, nullptr) != 0) return false;
  attr_copy_fd(nullptr, from, nullptr, to, systems_attribute, nullptr);
  return carry_flags(from, to);
}

namespace {

// NFSv4 keeps a file's access list as this one attribute, which libacl does not read; the
// system's list of attributes counts it as permissions, which attr_copy_fd leaves out. Carried
// as gnulib's qcopy_acl carries it, after the mode, which on NFSv4 rewrites the list.
constexpr const char* nfs4_access_list = "system.nfs4_acl";

bool carry_nfs4_access_list(int from, int to) {
  const ssize_t size = fgetxattr(from, nfs4_access_list, nullptr, 0);
  if (size < 0) return errno == ENODATA || errno == ENOTSUP;
  std::vector<char> list(static_cast<std::size_t>(size));
  // A list that changed size since is read again at the next save.
  const ssize_t read = fgetxattr(from, nfs4_access_list, list.data(), list.size());
  return read >= 0 && fsetxattr(to, nfs4_access_list, list.data(), static_cast<std::size_t>(read), 0) == 0;
}

}  // namespace

bool carry_permissions(int from, int to) {
  return perm_copy_fd(nullptr, from, nullptr, to, nullptr) == 0 && carry_nfs4_access_list(from, to);
}

}  // namespace sorvani
