#pragma once

#include <QFile>
#include <QString>

namespace sorvani {

// What opening a file that the program reads or rewrites found there.
enum class Opened {
  regular,      // a regular file, directly or through a link: open
  missing,      // nothing there
  not_regular,  // a FIFO, a device, a socket or a folder: left alone
  refused,      // there, but not to be opened this way (permissions, a read-only medium)
};

// Opens `path` as careful Unix tools do: without waiting on a FIFO or a device and without
// making a terminal the program's own, then checks on the open descriptor that it is a regular
// file. Only then is `file` left open, for ordinary blocking reads and writes.
Opened open_regular(QFile& file, const QString& path, QIODevice::OpenMode mode);

// Waits for, then holds, an advisory lock on the open file itself, so that two instances never
// rewrite it at once; released when the file is closed. The folder may take no lock file.
bool lock_exclusively(QFile& file);

// Lets `original` be replaced by a new file while it is still open. Windows refuses to replace a
// file that is open, so there it is closed; elsewhere it stays open, and locked, until the new
// file is in.
void allow_replacing(QFile& original);

// Gives the new copy that is to replace `original` the original's owner and group. False where
// that is not allowed, so that the original is not replaced by a file of another owner.
bool take_owner_of(QFileDevice& copy, const QFile& original);

}  // namespace sorvani
