// A folder whose disk stalls: a FUSE file system that passes every call through to a backing
// folder, but never answers an fsync, as a network folder whose server has gone away. With
// "no-new-files" it also refuses to make files, as a folder the user may write files in but not
// add files to. With "no-links" it does not stall, but keeps no second name for a file and knows
// no rename flags, as FAT and many network file systems.
//
//   sorvani_stalling_fs BACKING /dev/fd/N [no-new-files|no-links]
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
#include <string>

namespace {

int backing = -1;
bool no_new_files = false;
bool no_links = false;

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
  if (no_links) return result(fsync(static_cast<int>(file->fh)));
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

// No extended attributes and no file flags, as many network file systems.
int list_attributes(const char*, char*, size_t) { return 0; }
int get_attribute(const char*, const char*, char*, size_t) { return -ENODATA; }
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
    std::fprintf(stderr, "usage: %s BACKING /dev/fd/N [no-new-files|no-links]\n", argv[0]);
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
