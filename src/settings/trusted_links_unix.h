#pragma once

#include <fcntl.h>

#include <QByteArray>

#include "settings/named_file.h"

namespace sorvani {

// Descriptors of folders are opened this way: for looking things up in, never for reading.
inline constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Where following a name through its links ended.
enum class Followed {
  arrived,    // at a name that is no link; what stands there, the caller checks on the open file
  missing,    // at a name that stands for nothing, where a file may be made
  untrusted,  // at a link that may not be followed, a folder's name, or a folder missing on the way
  refused,    // the system refused a look on the way
};

// Follows `leaf` in `folder` through links to where they end, moving both there. A link is followed only when
// it may be trusted: it belongs to the user the program runs as, or to root; it has no second
// name (another user can hard-link root's link into a folder of theirs); and, as the kernel's
// protected_symlinks rule has it, where others may write into its folder it belongs to the user or
// to the folder's owner. Each link's owner and target are read from one handle, and every folder
// on the way to its target is entered one at a time under the same rule, so that nobody can turn
// a followed link towards a file of theirs between two looks.
Followed follow_trusted_links(int& folder, QByteArray& leaf);

}  // namespace sorvani
