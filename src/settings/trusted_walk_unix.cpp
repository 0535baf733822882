#include "settings/trusted_walk_unix.h"

#include <limits.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <optional>

namespace sorvani {

namespace {

// Links followed from the name to the file, at most, as the system itself allows.
constexpr int most_links = 8;

bool others_may_write(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

QString shown(const QByteArray& name) { return QFile::decodeName(name); }

// Why going from `from` (a folder, or a link in it) to `to` hands the walk to someone the program
// does not trust, or nothing where the step may be taken:
// - `to` belongs to neither root nor the program's user;
// - run as root, ownership passes from an ordinary user to root or to another user: that user
//   could point root's writes at root's files. An ordinary user's walk may pass from the user's
//   own things to root's, which the user may read anyway and cannot write unless root lets them.
std::optional<Untrusted> untrusted_owner(const struct stat& from, const struct stat& to, const QString& name) {
  const uid_t me = geteuid();
  if (to.st_uid != 0 && to.st_uid != me) {
    return Untrusted{.reason = Untrusted::Reason::another_users, .name = name, .owner = to.st_uid};
  }
  if (me == 0 && from.st_uid != 0 && to.st_uid != from.st_uid) {
    return Untrusted{
        .reason = Untrusted::Reason::between_owners, .name = name, .owner = to.st_uid, .holder = from.st_uid};
  }
  return std::nullopt;
}

// The whole rule for a step down from the folder `from` to its entry `to`.
std::optional<Untrusted> untrusted_step(const struct stat& from, const struct stat& to, const QString& name) {
  if (auto why = untrusted_owner(from, to, name)) return why;
  // In a sticky folder only an entry's owner (root or the user, as checked above) may rename it.
  if (others_may_write(from) && !(from.st_mode & S_ISVTX)) {
    return Untrusted{.reason = Untrusted::Reason::shared_folder, .name = name};
  }
  if (S_ISLNK(to.st_mode) && to.st_nlink != 1)
    return Untrusted{.reason = Untrusted::Reason::link_named_twice, .name = name};
  return std::nullopt;
}

// `name` in `folder`, opened as a handle to look at without following it, with its status.
struct Looked {
  int node = -1;
  struct stat status {};
  bool missing = false;
};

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

// One walk: the folder it stands in, the links it may still follow, and why it stopped.
class Walk {
 public:
  Walk(int& folder, Untrusted* why) : folder_(folder), why_(why) {}

  // Moves to the folder that holds the last part of `path`, and `leaf` to that part. An absolute
  // path starts over at the root; that step is judged as a step up (`..`) is, by owner only,
  // from `from`, the link that names the path, where there is one.
  Walked to_holder(const QByteArray& path, QByteArray& leaf, const struct stat* from = nullptr) {
    if (path.startsWith('/')) {
      const int root = open("/", folder_flags);
      if (root < 0) return refused(QStringLiteral("/"));
      struct stat root_status {};
      if (from && fstat(root, &root_status) != 0) {
        close(root);
        return refused(QStringLiteral("/"));
      }
      if (const auto why = from ? untrusted_owner(*from, root_status, QStringLiteral("/")) : std::nullopt) {
        close(root);
        return untrusted(*why);
      }
      move_to(root);
    }
    const QList<QByteArray> parts = path.split('/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
      if (const Walked entered = enter(parts[i]); entered != Walked::arrived) return entered;
    }
    leaf = parts.last();
    return Walked::arrived;
  }

  // Follows `leaf` through its links to a name that is none; what stands there at the end of a
  // link is judged by its owner, as every step before. `file`, where given, takes the handle it
  // was judged by.
  Walked through_links(QByteArray& leaf, int* file) {
    for (;;) {
      if (leaf.isEmpty() || leaf == "." || leaf == "..") return untrusted(Untrusted::Reason::a_folder, leaf);
      const auto [node, status, missing] = look_at(folder_, leaf);
      if (node < 0) return missing ? Walked::missing : refused(shown(leaf));
      if (!S_ISLNK(status.st_mode)) return arrive(node, status, shown(leaf), file);
      const auto target = followed(node, status, shown(leaf));
      if (!target) return Walked::untrusted;
      if (const Walked walked = to_holder(*target, leaf, &*target_link_); walked != Walked::arrived) return walked;
    }
  }

 private:
  // Moves into the folder `name`, through trusted links.
  Walked enter(const QByteArray& name) {
    if (name.isEmpty() || name == ".") return Walked::arrived;
    const auto [node, status, missing] = look_at(folder_, name);
    if (node < 0) return missing ? untrusted(Untrusted::Reason::missing_folder, name) : refused(shown(name));
    struct stat here {};
    if (fstat(folder_, &here) != 0) {
      close(node);
      return refused(shown(name));
    }
    // Up to a folder's parent, whose entries were never the walk's to judge: only its owner, as
    // for the root an absolute link starts over at.
    const auto why =
        name == ".." ? untrusted_owner(here, status, shown(name)) : untrusted_step(here, status, shown(name));
    if (why) {
      close(node);
      return untrusted(*why);
    }
    if (S_ISDIR(status.st_mode)) {
      move_to(node);
      return Walked::arrived;
    }
    if (!S_ISLNK(status.st_mode)) {
      close(node);
      return untrusted(Untrusted::Reason::not_a_folder, name);
    }
    const auto target = followed(node, status, shown(name));
    if (!target) return Walked::untrusted;
    QByteArray last;
    const Walked walked = to_holder(*target, last, &*target_link_);
    return walked == Walked::arrived ? enter(last) : walked;
  }

  // The file at the end of the walk, open as `node` with `status` in the walk's folder. Where a
  // link led there, judged by its owner, as every step into a folder is: nobody else's file is
  // reached through a link. A name in the folder the walk started in stands for what that folder
  // holds, as the folder itself does. What else makes the file usable, the caller judges.
  Walked arrive(int node, const struct stat& status, const QString& name, int* file) {
    struct stat here {};
    if (target_link_ && fstat(folder_, &here) != 0) {
      close(node);
      return refused(name);
    }
    if (const auto why = target_link_ ? untrusted_owner(here, status, name) : std::nullopt) {
      close(node);
      return untrusted(*why);
    }
    if (file) {
      *file = node;
    } else {
      close(node);
    }
    return Walked::arrived;
  }

  // The target of the link open as `link` (with `status`) in the walk's folder, if it may be
  // followed; its owner and target are read from the one handle. Closes `link`.
  std::optional<QByteArray> followed(int link, const struct stat& status, const QString& name) {
    std::optional<QByteArray> target;
    struct stat here {};
    if (--links_left_ < 0) {
      untrusted(Untrusted{.reason = Untrusted::Reason::too_many_links, .name = name});
    } else if (fstat(folder_, &here) != 0) {
      refused(name);
    } else if (const auto why = untrusted_step(here, status, name)) {
      untrusted(*why);
    } else {
      QByteArray read(PATH_MAX, '\0');
      const ssize_t length = readlinkat(link, "", read.data(), read.size());
      if (length > 0 && length < read.size()) {
        target = read.left(length);
        target_link_ = status;
      } else {
        refused(name);
      }
    }
    close(link);
    return target;
  }

  void move_to(int next) {
    close(folder_);
    folder_ = next;
  }

  Walked untrusted(const Untrusted& why) {
    if (why_) *why_ = why;
    return Walked::untrusted;
  }
  Walked untrusted(Untrusted::Reason reason, const QByteArray& name) {
    return untrusted(Untrusted{.reason = reason, .name = shown(name)});
  }

  // With the system's reason, as errno has it now.
  Walked refused(const QString& name) {
    if (why_) *why_ = Untrusted{.reason = Untrusted::Reason::system_refused, .name = name, .error = errno};
    return Walked::refused;
  }

  int& folder_;
  Untrusted* why_;
  int links_left_ = most_links;
  // The link last followed, which the walk then steps from.
  std::optional<struct stat> target_link_;
};

}  // namespace

Walked walk_trusted(int& folder, QByteArray& leaf, Untrusted* why, int* file) {
  Walk walk(folder, why);
  const QByteArray path = leaf;
  if (const Walked walked = walk.to_holder(path, leaf); walked != Walked::arrived) return walked;
  return walk.through_links(leaf, file);
}

std::optional<Untrusted> untrusted_file(int folder, const struct stat& file, const QString& name) {
  struct stat holder {};
  if (fstat(folder, &holder) != 0)
    return Untrusted{.reason = Untrusted::Reason::system_refused, .name = name, .error = errno};
  if (auto why = untrusted_step(holder, file, name)) return why;
  if (!S_ISREG(file.st_mode)) return Untrusted{.reason = Untrusted::Reason::not_regular, .name = name};
  if (others_may_write(file)) return Untrusted{.reason = Untrusted::Reason::others_may_write, .name = name};
  return std::nullopt;
}

}  // namespace sorvani
