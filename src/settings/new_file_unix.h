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

// Whether `name` in `folder`, never through a link, stands for the open file `descriptor`.
bool names_file(int folder, const QByteArray& name, int descriptor);

// Nothing to lock with on this file system (NFS without its lock service, some FUSE ones), as
// errno says after a lock was refused.
bool no_locks();

// A temporary file of a save, under its name beside the settings file, locked for as long as
// this object lives: the mark of a save still under way, which start-up's clean-up leaves alone,
// and which goes with the program however it ends. Empty where no file was made.
class HeldTemporary {
 public:
  HeldTemporary() = default;
  // Keeps the mark of the file `descriptor`, opened by open_new() as `name`, however that
  // descriptor is closed; empty where the system gives no second descriptor.
  static HeldTemporary keeping(const QByteArray& name, int descriptor);
  ~HeldTemporary();
  HeldTemporary(HeldTemporary&& other) noexcept;
  HeldTemporary& operator=(HeldTemporary&& other) noexcept;
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;

  const QByteArray& name() const { return name_; }
  bool made() const { return !name_.isEmpty(); }

 private:
  HeldTemporary(QByteArray name, int descriptor) : name_(std::move(name)), descriptor_(descriptor) {}

  QByteArray name_;
  int descriptor_ = -1;
};

// Opens the new file `name` in `folder` where nothing stands there, with `access` and `mode`;
// where `marked`, marks it as a save's under way from that moment, until its last descriptor
// closes (where the file system has no locks, without a mark). The descriptor, or -1 and errno:
// EEXIST where the name stood for something, or another instance's clean-up took it in the
// moment before the mark.
int open_new(int folder, const QByteArray& name, int access, mode_t mode, bool marked);

// A new file of `text` named `name` in `folder`, with `mode` and made like `like`, on the disk:
// `yes`; `not_here` where it could not be made so, `name_taken` where the name was, `failed`
// where the text could not be written. Where `held` is given, the file is marked as a save's
// under way from the moment it is made, and `held` keeps it so.
Created write_new(int folder, const QByteArray& name, const QByteArray& text, mode_t mode, const Likeness& like,
                  HeldTemporary* held = nullptr);

// A new file of `text` under a temporary name beside `leaf`, held: the temporary, or an empty one
// and why (`not_here` or `failed`).
HeldTemporary write_temporary(int folder, const QByteArray& leaf, const QByteArray& text, mode_t mode,
                              const Likeness& like, Created& why_not);

}  // namespace sorvani
