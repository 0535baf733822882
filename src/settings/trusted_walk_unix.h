#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QString>

namespace sorvani {

// Descriptors of folders are opened this way: for looking things up in, never for reading.
inline constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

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
// in the program's words where an untrusted walk stopped.
Walked walk_trusted(int& folder, QByteArray& leaf, QString* why = nullptr, int* file = nullptr);

// Why the file `file`, found in the folder open as `folder`, may not be trusted with code the
// program runs, or nothing where it may: the rule of the walk's steps, and writable by nobody
// else.
QString untrusted_file(int folder, const struct stat& file, const QString& name);

}  // namespace sorvani
