// A folder whose disk stalls: a FUSE file system that passes every call through to a backing
// folder, but never answers an fsync, as a network folder whose server has gone away. With
// "no-new-files" it also refuses to make files, as a folder the user may write files in but not
// add files to. With "no-links" it does not stall, but keeps no second name for a file and knows
// no rename flags, as FAT and many network file systems. With "nfs4-acl" it does not stall, and
// keeps one extended attribute, system.nfs4_acl, as NFSv4 keeps a file's access list; with
// "nfs4-acl-fixed" new files refuse one, as a server whose access lists only it may set.
//
//   sorvani_stalling_fs BACKING /dev/fd/N [no-new-files|no-links|nfs4-acl|nfs4-acl-fixed]
//
// N is a /dev/fuse descriptor the caller has already mounted. The program writes "stalled" on
// its standard output each time an fsync begins to hang, and runs until it is killed.
#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

int backing = -1;
bool no_new_files = false;
bool no_links = false;
bool nfs4_acls = false;
bool nfs4_acls_fixed = false;
bool stalls() { return !no_links && !nfs4_acls; }

constexpr const char* nfs4_acl = "system.nfs4_acl";
// Each file's NFSv4 access list, by its inode in the backing folder.
std::mutex acls_lock;
std::map<ino_t, std::string> acls;

// The path inside the backing folder: FUSE gives "/" and "/name".
const char* inside(const char* path) { return path[1] == '\0' ? "." : path + 1; }

int result(int returned) { return returned < 0 ? -errno : returned; }

int get_attributes(const char* path, struct stat* status, fuse_file_info* file) {
  if (file) return result(fstat(static_cast<int>(file->fh), status));
  return result(fstatat(backing, inside(path), status, AT_SYMLINK_NOFOLLOW));
}

int open_file(const char* path, fuse_file_info* file) {
  const int descriptor = openat(backing, inside(path), file->flags & ~O_NOFOLLOW);
  if (descriptor < 0) return -errno;
  file->fh = static_cast<uint64_t>(descriptor);
  return 0;
}

int create_file(const char* path, mode_t mode, fuse_file_info* file) {
  if (no_new_files) return -EACCES;
  const int descriptor = openat(backing, inside(path), file->flags | O_CREAT, mode);
  if (descriptor < 0) return -errno;
  file->fh = static_cast<uint64_t>(descriptor);
  return 0;
}

int read_file(const char*, char* out, size_t size, off_t at, fuse_file_info* file) {
  return result(static_cast<int>(pread(static_cast<int>(file->fh), out, size, at)));
}

int write_file(const char*, const char* bytes, size_t size, off_t at, fuse_file_info* file) {
  return result(static_cast<int>(pwrite(static_cast<int>(file->fh), bytes, size, at)));
}

// The stall: the caller waits for an answer that never comes.
int sync_file(const char*, int, fuse_file_info* file) {
  if (!stalls()) return result(fsync(static_cast<int>(file->fh)));
  std::puts("stalled");
  std::fflush(stdout);
  for (;;) pause();
}

int release_file(const char*, fuse_file_info* file) { return result(close(static_cast<int>(file->fh))); }

int truncate_file(const char* path, off_t size, fuse_file_info* file) {
  if (file) return result(ftruncate(static_cast<int>(file->fh), size));
  const int descriptor = openat(backing, inside(path), O_WRONLY);
  if (descriptor < 0) return -errno;
  const int truncated = result(ftruncate(descriptor, size));
  close(descriptor);
  return truncated;
}

int rename_file(const char* from, const char* to, unsigned int flags) {
  if (no_new_files) return -EACCES;
  if (no_links && flags != 0) return -EINVAL;
  return result(renameat2(backing, inside(from), backing, inside(to), flags));
}

int unlink_file(const char* path) { return result(unlinkat(backing, inside(path), 0)); }

int change_mode(const char* path, mode_t mode, fuse_file_info* file) {
  if (file) return result(fchmod(static_cast<int>(file->fh), mode));
  return result(fchmodat(backing, inside(path), mode, 0));
}

int change_owner(const char* path, uid_t owner, gid_t group, fuse_file_info* file) {
  if (file) return result(fchown(static_cast<int>(file->fh), owner, group));
  return result(fchownat(backing, inside(path), owner, group, AT_SYMLINK_NOFOLLOW));
}

int read_folder(const char*, void* out, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  const int listed = openat(backing, ".", O_RDONLY | O_DIRECTORY);
  if (listed < 0) return -errno;
  DIR* entries = fdopendir(listed);
  if (!entries) {
    close(listed);
    return -errno;
  }
  while (const dirent* entry = readdir(entries)) fill(out, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
  closedir(entries);
  return 0;
}

// No extended attributes and no file flags, as many network file systems; or, kept as NFSv4
// keeps them, the access lists alone.
std::optional<ino_t> inode_of(const char* path) {
  struct stat status {};
  if (fstatat(backing, inside(path), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return status.st_ino;
}

int list_attributes(const char* path, char* out, size_t size) {
  const std::lock_guard guard(acls_lock);
  const auto inode = inode_of(path);
  if (!nfs4_acls || !inode || !acls.count(*inode)) return 0;
  const size_t needed = std::strlen(nfs4_acl) + 1;
  if (size == 0) return static_cast<int>(needed);
  if (size < needed) return -ERANGE;
  std::memcpy(out, nfs4_acl, needed);
  return static_cast<int>(needed);
}

int get_attribute(const char* path, const char* name, char* out, size_t size) {
  if (!nfs4_acls || std::strcmp(name, nfs4_acl) != 0) return -ENODATA;
  const std::lock_guard guard(acls_lock);
  const auto inode = inode_of(path);
  if (!inode || !acls.count(*inode)) return -ENODATA;
  const std::string& value = acls[*inode];
  if (size == 0) return static_cast<int>(value.size());
  if (size < value.size()) return -ERANGE;
  std::memcpy(out, value.data(), value.size());
  return static_cast<int>(value.size());
}

int set_attribute(const char* path, const char* name, const char* value, size_t size, int) {
  if (!nfs4_acls || std::strcmp(name, nfs4_acl) != 0) return -ENOTSUP;
  const std::lock_guard guard(acls_lock);
  const auto inode = inode_of(path);
  if (!inode) return -ENOENT;
  // The first list a file gets is the test's own; a fixed server takes no other.
  if (nfs4_acls_fixed && !acls.empty()) return -EPERM;
  acls[*inode] = std::string(value, size);
  return 0;
}
int no_ioctl(const char*, unsigned int, void*, fuse_file_info*, unsigned int, void*) { return -ENOTTY; }

void* start(fuse_conn_info*, fuse_config* config) {
  // Every call reaches the backing folder as it comes.
  config->use_ino = 1;
  config->direct_io = 1;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BACKING /dev/fd/N [no-new-files|no-links|nfs4-acl|nfs4-acl-fixed]\n", argv[0]);
    return 2;
  }
  backing = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (backing < 0) {
    std::perror(argv[1]);
    return 1;
  }
  no_new_files = argc > 3 && std::strcmp(argv[3], "no-new-files") == 0;
  // Without a link operation FUSE answers every link with ENOSYS.
  no_links = argc > 3 && std::strcmp(argv[3], "no-links") == 0;
  nfs4_acls_fixed = argc > 3 && std::strcmp(argv[3], "nfs4-acl-fixed") == 0;
  nfs4_acls = nfs4_acls_fixed || (argc > 3 && std::strcmp(argv[3], "nfs4-acl") == 0);
  fuse_operations operations{};
  operations.init = start;
  operations.getattr = get_attributes;
  operations.open = open_file;
  operations.create = create_file;
  operations.read = read_file;
  operations.write = write_file;
  operations.fsync = sync_file;
  operations.release = release_file;
  operations.truncate = truncate_file;
  operations.rename = rename_file;
  operations.unlink = unlink_file;
  operations.chmod = change_mode;
  operations.chown = change_owner;
  operations.readdir = read_folder;
  operations.listxattr = list_attributes;
  operations.getxattr = get_attribute;
  operations.setxattr = set_attribute;
  operations.ioctl = no_ioctl;
  char* fuse_argv[] = {argv[0], nullptr};
  fuse_args arguments = FUSE_ARGS_INIT(1, fuse_argv);
  fuse* file_system = fuse_new(&arguments, &operations, sizeof operations, nullptr);
  if (!file_system || fuse_mount(file_system, argv[2]) != 0) return 1;
  // Many threads, so that the rest of the folder still answers while an fsync hangs.
  fuse_loop_config config{};
  config.max_idle_threads = 10;
  return fuse_loop_mt(file_system, &config);
}
