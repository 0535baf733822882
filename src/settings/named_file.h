#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace sorvani {

// How long a save waits for another program's lock on the file, and how.
struct LockWait {
  // Tries to take the lock this many times, with a pause before each further try.
  int tries;
  std::chrono::milliseconds between_tries;
  // Makes one pause; false when the save is to be given up (the program is closing).
  std::function<bool(std::chrono::milliseconds)> pause;

  // Whether the save is still wanted, for a wait that paused by other means: a pause of no time.
  bool still_wanted() const { return pause(std::chrono::milliseconds(0)); }
};

// What opening the file a name stands for found there.
enum class Opened {
  regular,      // a regular file, directly or through a link: open
  missing,      // nothing there, or a link to nothing, that the program may create
  not_regular,  // a FIFO, a device, a socket, a folder, or a link another user planted: left alone
  refused,      // there, but not to be opened this way (permissions, a read-only medium)
};

// What asking for the file's lock came to.
enum class Locked {
  taken,
  held_elsewhere,  // another program held it for longer than the wait
  given_up,        // the wait was given up: the program is closing
  refused,         // the system would not lock the file
};

// The system's own code for why its last call failed (errno, or GetLastError on Windows), and
// its words for a code.
int last_system_error();
QString system_error_text(int code);

// What replacing the file came to.
enum class Replaced {
  yes,
  failed,
  not_here,  // the folder, or the file system, takes no new file there
  moved,     // the name no longer stood for the open file when it came to replacing it
};

// What putting a new file under a name that stood for nothing came to.
enum class Created {
  yes,
  failed,
  not_here,    // the folder, or the file system, takes no new file there
  name_taken,  // something stood under the name, or came there first
};

// The file that a name in the working folder stands for, opened as careful Unix tools open
// files that others may control. A link is followed only when it belongs to the user the program
// runs as, or to root; one that another user planted is left alone like a FIFO, so that nobody can
// point the program at a file of theirs to overwrite. The file is opened without waiting on a
// FIFO or a device and without making a terminal the program's own, and checked on the open
// descriptor for being a regular file. Once it is locked, its name is checked to still stand for
// it, and it is replaced or rewritten only as the very file that was opened and locked.
class NamedFile {
 public:
  explicit NamedFile(QString name);
  ~NamedFile();
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  Opened open(QIODevice::OpenMode mode);
  // The open file, for ordinary blocking reads and writes.
  QFile& file() { return file_; }

  // Takes the instances' turn at the open file, held until this object goes, so that two
  // instances never rewrite it at once; the folder may take no lock file. On Unix an advisory
  // lock on the file itself; on Windows a kernel mutex named after the file, which stays held
  // while the file is closed to be replaced, and is waited for with the file closed and then the
  // file the name stands for opened again: where that file is another one, its turn is waited
  // for instead, and where nothing regular opens there any more, `refused`. Waits as `wait` says;
  // on Windows every wait for a turn counts against its tries, and what is left of them is how
  // often the replace is tried again while another program holds the file. Where the file system
  // has no locks, `taken` without one.
  Locked lock(const LockWait& wait);
  // Whether the name still stands for the open file, after it was locked: another program may
  // have moved it away, or put something else under its name.
  bool still_named() const;

  // Whether the open file may be written over in place: not where it has a second name, which
  // may be another user's file hard-linked into this folder.
  bool writable_in_place() const;
  // Whether no other program has the file open, and none may open it until this object goes: on
  // Linux a write lease, which the kernel grants only then, and which makes any other program's
  // open wait for it. False where another program has it open (an editor in the middle of its
  // save), or where no lease can be had (another user's file, a network file system). Windows
  // keeps no such thing, and answers true.
  bool alone_with_file();

  // Replaces the open file as a whole through a temporary file beside it, so that readers only
  // ever see the old file or the new one; the new file gets the old one's owner, group, mode,
  // access control list, extended attributes and file flags. `not_here` where the folder takes no
  // new file, where any of those cannot be kept, or where the name is a mount point; `moved` where
  // the name no longer stood for the open file when it came to replacing it; the old file is
  // untouched then, and after `failed`.
  Replaced replace(const QByteArray& text);
  // Puts a new file under a name that stood for nothing; `name_taken` where something came there
  // first. Run as root in another user's folder, the new file goes to the folder's owner.
  Created create(const QByteArray& text);
  // Removes the temporary files that saves interrupted long ago left beside the file: names with
  // the program's own mark only, regular files of the user's with no second name only, never
  // through a link.
  void remove_stale_temporaries();
  // Copies the open file, all of it, to a new file `name` beside it, with its owner, group, mode
  // and access control list, and never wider open than the file; `name_taken` where that name
  // stands for something, which is never overwritten. `failed`, with no copy left, where the file
  // holds more than `most_bytes`, however it grows meanwhile. The copy takes its name only once
  // it is whole and on the disk: a kill meanwhile leaves a temporary that start-up removes.
  Created keep_copy(const QString& name, qint64 most_bytes);

 private:
  // What each platform keeps of the file beside it, in its own file.
  struct PlatformState;

  QString name_;
  QFile file_;
  std::unique_ptr<PlatformState> platform_;
};

}  // namespace sorvani
