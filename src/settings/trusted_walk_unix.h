#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <optional>

namespace sorvani {

// Descriptors of folders are opened this way: for looking things up in, never for reading.
inline constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// What a walk, or the file at its end, was not trusted for: the rule it broke and the name it
// broke it at, with the owners judged and the system's error where the system refused a look.
// The words a user reads are made where it is said.
struct Untrusted {
  enum class Reason {
    another_users,     // `name` belongs to `owner`, who is neither root nor the program's user
    between_owners,    // run as root: `name` belongs to `owner`, in a folder or link of `holder`'s
    shared_folder,     // the folder `name` stands in is writable by others, and not sticky
    link_named_twice,  // the link `name` has a second name
    a_folder,          // `name`, the end of the path, is a folder
    missing_folder,    // the folder `name` on the way does not exist
    not_a_folder,      // `name` on the way is neither a folder nor a link
    too_many_links,    // `name` leads through more links than the walk follows
    not_regular,       // the file `name` is no regular file
    others_may_write,  // the file `name` is writable by others
    system_refused,    // the system refused a look at `name`: `error`
  };
  Reason reason;
  QString name;
  uid_t owner = 0;
  uid_t holder = 0;
  int error = 0;
};

// Where a walk through trusted names ended.
enum class Walked {
  arrived,    // at a name that is no link; what stands there, the caller checks on the open file
  missing,    // at a name that stands for nothing, where a file may be made
  untrusted,  // at a step the rule below refuses, a folder's name, or a folder missing on the way
  refused,    // the system refused a look on the way
};

// The one walk for every name the program trusts, its settings file and the code it loads, as
// systemd's chase() walks with CHASE_SAFE: from `folder` (or from the root, where `leaf` starts
// with a slash) one name at a time, each opened without following it, links read and followed by
// the walk itself, at most a handful of them. Each step, into a folder, through a link, up to a
// parent, over to the root where a link names an absolute path, and to the file a link leads to,
// must be one that nobody but root and the user the program runs as could have made or can swap:
// - what it steps to belongs to root or to that user;
// - run as root, ownership never passes from an ordinary user to root or to another user (a
//   folder or link of an ordinary user's leads only to that user's);
// - into a folder or through a link: the folder it steps from is writable by nobody else, unless
//   it is sticky like /tmp, where only the owner of an entry may rename or remove it, and a link
//   has no second name (another user can hard-link root's link into a folder of theirs).
// On `arrived` and `missing`, `folder` is the folder that holds the last name and `leaf` that
// name; the walk never goes back to a path, so what it checked is what the caller opens from
// `folder`. On `arrived`, `file`, where given, takes the handle the file at the end was judged by
// (O_PATH: it opens nothing), for the caller to open through and close. `why`, where given, says
// where an untrusted or refused walk stopped, and why.
Walked walk_trusted(int& folder, QByteArray& leaf, Untrusted* why = nullptr, int* file = nullptr);

// Why the file `file`, found in the folder open as `folder`, may not be trusted with code the
// program runs, or nothing where it may: the rule of the walk's steps, and writable by nobody
// else.
std::optional<Untrusted> untrusted_file(int folder, const struct stat& file, const QString& name);

}  // namespace sorvani
