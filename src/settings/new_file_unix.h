#pragma once

// Making new files beside the settings file on Unix: each written in full and on the disk before
// it takes a name, with the owner, group, mode and attributes of the file it stands in for.
#include <sys/stat.h>

#include <QByteArray>
#include <QFileDevice>
#include <cerrno>

#include "settings/file_identity.h"
#include "settings/named_file.h"

namespace sorvani {

// Runs `undo` (a clean-up after a failed call) without losing why the call failed.
template <typename Undo>
void keeping_errno(Undo undo) {
  const int error = errno;
  undo();
  errno = error;
}

// Makes a change of the names in `folder` last through a power cut.
void sync_folder(int folder);

// Which file a look at one saw.
FileIdentity identity_of(const struct stat& status);

// Gives the new file `descriptor` the owner and group of `owner`; false where the system refuses.
bool take_owner(int descriptor, const struct stat& owner);

// A fresh name beside `leaf` for a temporary file of a save (temporary_name_beside()).
QByteArray temporary_beside(const QByteArray& leaf);

// Who a new file stands in for: the old file it replaces, open as `descriptor`, whose owner,
// group, mode and attributes it takes; or the folder it is the first file in, whose owner and
// group it takes where the program runs as root in another user's folder.
struct Likeness {
  const struct stat* old = nullptr;
  int descriptor = -1;
  const struct stat* folder = nullptr;
};

// Gives the new file `descriptor` what `like` says it takes; false where the system refuses.
bool take_likeness(int descriptor, const Likeness& like);

// A new file of `text` named `name` in `folder`, with `mode` and made like `like`, on the disk:
// `yes`; `not_here` where it could not be made so, `name_taken` where the name was, `failed`
// where the text could not be written.
Created write_new(int folder, const QByteArray& name, const QByteArray& text, mode_t mode, const Likeness& like);

// A new file of `text` under a temporary name beside `leaf`: its name, or nothing and why
// (`not_here` or `failed`).
QByteArray write_temporary(int folder, const QByteArray& leaf, const QByteArray& text, mode_t mode,
                           const Likeness& like, Created& why_not);

}  // namespace sorvani
