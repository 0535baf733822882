#include "settings/trusted_links_unix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace sorvani {

namespace {

// Links followed from the name to the file, at most, as the system itself allows.
constexpr int most_links = 8;

// `name` in `folder`, opened as a handle to look at without following it, with its status.
struct Looked {
  int node = -1;
  struct stat status {};
  bool missing = false;
};

// Opens `name` to look at it; no handle where that fails, and `missing` where nothing is there.
Looked look_at(int folder, const QByteArray& name) {
  Looked looked;
  looked.node = openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (looked.node < 0) {
    looked.missing = errno == ENOENT;
  } else if (fstat(looked.node, &looked.status) != 0) {
    close(looked.node);
    looked.node = -1;
  }
  return looked;
}

// Moves `folder` to `next`, which it then owns.
void move_to(int& folder, int next) {
  close(folder);
  folder = next;
}

bool trusted(const struct stat& link, int folder) {
  const uid_t me = geteuid();
  if (link.st_nlink != 1 || (link.st_uid != me && link.st_uid != 0)) return false;
  struct stat holder {};
  if (fstat(folder, &holder) != 0) return false;
  const bool others_may_write = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return link.st_uid == me || !others_may_write || link.st_uid == holder.st_uid;
}

// The target of the link open as `link`, read from the handle its owner was read from.
std::optional<QByteArray> target_of(int link) {
  QByteArray target(PATH_MAX, '\0');
  const ssize_t length = readlinkat(link, "", target.data(), target.size());
  if (length <= 0 || length >= target.size()) return std::nullopt;
  target.truncate(length);
  return target;
}

Followed walk(int& folder, const QByteArray& path, QByteArray& leaf, int& links_left);

// The link open as `link` (with `status`) in `folder`, if it may be followed: its target, and one
// link fewer left. Closes `link`.
std::optional<QByteArray> followed(int link, const struct stat& status, int folder, int& links_left) {
  std::optional<QByteArray> target;
  if (--links_left >= 0 && trusted(status, folder)) target = target_of(link);
  close(link);
  return target;
}

// Moves `folder` into its folder `name`, through trusted links.
Followed enter(int& folder, const QByteArray& name, int& links_left) {
  if (name.isEmpty() || name == ".") return Followed::arrived;
  // A folder missing on the way: nothing can be made there either.
  const auto [node, status, missing] = look_at(folder, name);
  if (node < 0) return missing ? Followed::untrusted : Followed::refused;
  if (S_ISDIR(status.st_mode)) {
    move_to(folder, node);
    return Followed::arrived;
  }
  if (!S_ISLNK(status.st_mode)) {
    close(node);
    return Followed::untrusted;
  }
  const auto target = followed(node, status, folder, links_left);
  if (!target) return Followed::untrusted;
  QByteArray last;
  const Followed walked = walk(folder, *target, last, links_left);
  return walked == Followed::arrived ? enter(folder, last, links_left) : walked;
}

// Moves `folder` to the folder that holds the last part of `path`, and `leaf` to that part.
Followed walk(int& folder, const QByteArray& path, QByteArray& leaf, int& links_left) {
  if (path.startsWith('/')) {
    const int root = open("/", folder_flags);
    if (root < 0) return Followed::refused;
    move_to(folder, root);
  }
  const QList<QByteArray> parts = path.split('/');
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    const Followed entered = enter(folder, parts[i], links_left);
    if (entered != Followed::arrived) return entered;
  }
  leaf = parts.last();
  return Followed::arrived;
}

}  // namespace

Followed follow_trusted_links(int& folder, QByteArray& leaf) {
  int links_left = most_links;
  for (;;) {
    // A name with nothing after its last slash, ".", or "..": a folder.
    if (leaf.isEmpty() || leaf == "." || leaf == "..") return Followed::untrusted;
    const auto [node, status, missing] = look_at(folder, leaf);
    if (node < 0) return missing ? Followed::missing : Followed::refused;
    if (!S_ISLNK(status.st_mode)) {
      close(node);
      return Followed::arrived;
    }
    const auto target = followed(node, status, folder, links_left);
    if (!target) return Followed::untrusted;
    const Followed walked = walk(folder, *target, leaf, links_left);
    if (walked != Followed::arrived) return walked;
  }
}

}  // namespace sorvani
