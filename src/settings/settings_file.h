#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "settings/named_file.h"
#include "settings/settings_record.h"

namespace sorvani {

// The settings file lives in the working directory, under this relative name.
QString settings_path();

// The folder that holds the settings file, in words for a warning: "文件夹：" and its path as
// the system writes paths.
QString settings_folder_words();

// Start-up waits no longer than a tenth of a second for another program's lock: the window
// must come without delay, and the defaults serve as well in memory.
LockWait start_up_lock_wait();

// What a save makes of the record the file holds under its lock: `on_disk` is that record, or
// nothing when the file is missing or no longer reads as a settings file of this version. It
// returns the record to write, or nothing to leave the file as it is.
using SettingsUpdate = std::function<std::optional<SettingsRecord>(const std::optional<SettingsRecord>& on_disk)>;

// What a save came to, and where one that failed stopped.
struct Saved {
  // Left alone as the update asked, or, with `open_elsewhere` or `written_meanwhile`, until a
  // later save.
  enum class Outcome { written, left_alone, failed };
  enum class Step {
    none,                // written, or left alone as the update asked
    open,                // the file could not be opened: no regular file, or refused
    lock,                // another program held its lock too long, or the system refused it
    given_up,            // the wait for the lock or for an editor was given up: the program is closing
    read,                // it could not be read again under the lock
    keep_copy,           // a file that did not read could not be copied beside it
    no_room_for_copy,    // a file that did not read has ten copies beside it already
    create,              // no new file could be made under the name
    replace,             // the new file could not take the old one's place
    write_in_place,      // it could not be written over where it stands
    kept_changing,       // it was moved or replaced under the save at every try
    too_large,           // the text would be larger than the program reads back: not written
    too_large_in_place,  // it would have been written in place, but needs more than one write
    open_elsewhere,      // empty, and open in another program, which may still write: left alone
    written_meanwhile,   // empty when read, and written by another program since: left alone
  };
  Outcome outcome;
  Step failed_at = Step::none;
  // The system's code for why the step failed (errno, or GetLastError on Windows); 0 where the
  // system had no part in it.
  int system_error = 0;

  // A save that failed at `step`: where the system had part in it, with its reason, read the
  // moment the step failed; or of itself.
  static Saved failed_by_system(Step step);
  static Saved failed_of_itself(Step step) { return Saved{Outcome::failed, step}; }

  bool written() const { return outcome == Outcome::written; }
  // Where the save failed and, where the system said, why, in words for the program's error output.
  std::string cause() const;
};

// The one writer of the settings file. Takes the file's lock, reads it again and writes what
// `update` makes of it; `failed` when it could not be written, and the previous file is then left
// byte for byte as it was. A text larger than the reader accepts is never written: the next
// start-up would take the file for unreadable. Replaces the file as a whole through a temporary file; where the
// folder takes no new files, or the new file could not keep the owner, but the file is writable,
// writes over it in place, where the old text and the new one each fit in one write (a page),
// which no signal or kill can leave half done: a larger file is then left as it is. An empty file, which may be an
// editor's in the middle of a save in place, is always written over in place, so that the editor's next write still
// lands in the named file. A file that does not read as a settings file of this version is first copied beside it under
// a name of its own, given in `unreadable_copy`; where no copy can be made it is not replaced.
Saved update_settings(const SettingsUpdate& update, const LockWait& wait, QString* unreadable_copy = nullptr);

// Whether a save is under way, on any thread.
bool settings_save_under_way();

// Reads the settings file at start-up. A file that is missing, unreadable, not a JSON object or
// not of this version is replaced by the defaults, which are then used; where it held anything,
// it is first copied beside it, and `unreadable_copy` names the copy; where ten copies are there
// already it is left as it is, and `no_room_for_copy` says so. An empty file is left as it is,
// with the defaults in memory: it may be an editor's, caught between emptying the file and
// writing its text.
SettingsRecord load_settings(QString* unreadable_copy = nullptr, bool* no_room_for_copy = nullptr);

}  // namespace sorvani
