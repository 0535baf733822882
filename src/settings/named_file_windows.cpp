// The settings file on Windows: a folder holds no FIFOs or devices, links are for administrators
// to make, and a new file takes its owner from the account that writes it, which is the account
// whose Documents folder holds it.
// clang-format off
#include <windows.h>
#include <io.h>
// clang-format on

#include <QSaveFile>

#include "settings/named_file.h"

namespace sorvani {

namespace {

bool write_all(QFileDevice& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size() && file.flush(); }

}  // namespace

bool sync_to_disk(QFileDevice& file) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
}

NamedFile::NamedFile(QString name) : name_(std::move(name)) {}

NamedFile::~NamedFile() = default;

Opened NamedFile::open(QIODevice::OpenMode mode) {
  file_.setFileName(name_);
  if (!file_.exists()) return Opened::missing;
  return file_.open(mode | QIODevice::Unbuffered) ? Opened::regular : Opened::refused;
}

bool NamedFile::lock(const LockWait&) { return true; }

bool NamedFile::still_named() const { return true; }

bool NamedFile::writable_in_place() const { return true; }

// QSaveFile removes its own temporary file whenever a save does not finish.
void NamedFile::remove_stale_temporaries() {}

Replaced NamedFile::replace(const QByteArray& text) {
  QSaveFile file(name_);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return Replaced::not_here;
  if (!write_all(file, text) || file.size() != text.size()) {
    file.cancelWriting();
    return Replaced::failed;
  }
  // Windows refuses to replace a file that is open.
  file_.close();
  return file.commit() ? Replaced::yes : Replaced::failed;
}

Replaced NamedFile::keep_copy(const QString& name) {
  if (QFile::exists(name)) return Replaced::moved;
  return QFile::copy(name_, name) ? Replaced::yes : Replaced::failed;
}

Replaced NamedFile::create(const QByteArray& text) { return replace(text); }

}  // namespace sorvani
