#include "settings/new_file_unix.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>

#include "settings/file_attributes_linux.h"

namespace sorvani {

bool write_all(QFileDevice& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size() && file.flush(); }

void sync_folder(int folder) {
  const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  fsync(readable);
  close(readable);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool take_owner(int descriptor, const struct stat& owner) {
  struct stat made {};
  if (fstat(descriptor, &made) != 0) return false;
  return (made.st_uid == owner.st_uid && made.st_gid == owner.st_gid) ||
         fchown(descriptor, owner.st_uid, owner.st_gid) == 0;
}

namespace {

// Between the file's name and the random part: a mark no editor or backup tool gives a name, so
// that the clean-up of stale temporaries never takes a user's `.bak` or `.orig` for one.
QByteArray temporary_start(const QByteArray& leaf) { return "." + leaf + ".sorvani-save-"; }

}  // namespace

QByteArray temporary_beside(const QByteArray& leaf) {
  return temporary_start(leaf) + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

bool is_temporary_beside(const QByteArray& name, const QByteArray& leaf) {
  const QByteArray start = temporary_start(leaf);
  // 2^64 in base 36 takes 13 digits.
  if (!name.startsWith(start) || name.size() == start.size() || name.size() > start.size() + 13) return false;
  for (const char c : name.mid(start.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

bool take_likeness(int descriptor, const Likeness& like) {
  if (like.old) {
    return take_owner(descriptor, *like.old) && carry_permissions(like.descriptor, descriptor) &&
           carry_attributes(like.descriptor, descriptor);
  }
  if (like.folder && geteuid() == 0 && like.folder->st_uid != 0) return take_owner(descriptor, *like.folder);
  return true;
}

Replaced write_new(int folder, const QByteArray& name, const QByteArray& text, mode_t mode, const Likeness& like) {
  const int descriptor = openat(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (descriptor < 0) return errno == EEXIST ? Replaced::name_taken : Replaced::not_here;
  QFile file;
  const bool opened = file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
  // Undone without losing why the step failed.
  const auto discard = [&](Replaced why) {
    keeping_errno([&] {
      if (opened) {
        file.close();
      } else {
        close(descriptor);
      }
      unlinkat(folder, name.constData(), 0);
    });
    return why;
  };
  if (!opened) return discard(Replaced::failed);
  // The new file stands in for the old one: it gets what the old one has, or the old one is not
  // replaced at all.
  if (!take_likeness(descriptor, like)) return discard(Replaced::not_here);
  // A disk that fills up part-way can cut the write short without reporting an error, so the
  // written size is checked before the new file takes the name.
  if (!write_all(file, text) || file.size() != text.size() || fsync(descriptor) != 0) {
    return discard(Replaced::failed);
  }
  return Replaced::yes;
}

QByteArray write_temporary(int folder, const QByteArray& leaf, const QByteArray& text, mode_t mode,
                           const Likeness& like, Replaced& why_not) {
  const QByteArray temporary = temporary_beside(leaf);
  why_not = write_new(folder, temporary, text, mode, like);
  if (why_not == Replaced::name_taken) why_not = Replaced::failed;
  return why_not == Replaced::yes ? temporary : QByteArray();
}

}  // namespace sorvani
