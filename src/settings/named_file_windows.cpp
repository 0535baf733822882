// The settings file on Windows: a folder holds no FIFOs or devices, links are for administrators
// to make, and a new file takes its owner from the account that writes it, which is the account
// whose Documents folder holds it. The file is locked on a byte range past its end, so that two
// instances take turns without keeping any reader out; each save then checks that the name still
// stands for the file it locked.
// clang-format off
#include <windows.h>
#include <io.h>
#include <fcntl.h>
// clang-format on

#include <QRandomGenerator>

#include "settings/bounded_copy.h"
#include "settings/named_file.h"

namespace sorvani {

namespace {

bool write_all(QFileDevice& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size() && file.flush(); }

HANDLE handle_of(const QFileDevice& file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())); }

std::wstring wide(const QString& name) { return name.toStdWString(); }

// Open to other programs for reading, writing and replacing, as the program opens it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock takes one byte far past any settings file's end: it keeps another instance's lock
// out, and no reader's reads.
constexpr DWORD lock_offset_low = 0xfffffffe;
constexpr DWORD lock_offset_high = 0x7fffffff;

// What Windows says when another program (a virus scanner, an editor) holds the file for a
// moment: worth trying again.
bool held_by_another_program(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// A temporary file of `text` beside `name`, on the disk; its name, or nothing.
QString write_temporary(const QString& name, const QByteArray& text) {
  const QString temporary =
      name + QStringLiteral(".") + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
  QFile file(temporary);
  if (!file.open(QIODevice::NewOnly | QIODevice::Unbuffered)) return {};
  // A disk that fills up part-way can cut the write short without reporting an error.
  if (!write_all(file, text) || file.size() != text.size() || !sync_to_disk(file)) {
    file.close();
    file.remove();
    return {};
  }
  file.close();
  return temporary;
}

// Moves `temporary` to `name` as `flags` say, trying again as `wait` says while another program
// holds the file; the temporary file is gone afterwards either way.
Replaced move_in(const QString& temporary, const QString& name, DWORD flags, const LockWait& wait) {
  for (int tried = 1;; ++tried) {
    if (MoveFileExW(wide(temporary).c_str(), wide(name).c_str(), flags | MOVEFILE_WRITE_THROUGH)) return Replaced::yes;
    const DWORD error = GetLastError();
    if (!held_by_another_program(error) || tried >= wait.tries || !wait.pause(wait.between_tries)) {
      QFile::remove(temporary);
      // The move's own reason, for the save's failure.
      SetLastError(error);
      return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Replaced::name_taken : Replaced::failed;
    }
  }
}

}  // namespace

bool sync_to_disk(QFileDevice& file) { return FlushFileBuffers(handle_of(file)) != 0; }

int last_system_error() { return static_cast<int>(GetLastError()); }

QString system_error_text(int code) { return qt_error_string(code); }

NamedFile::NamedFile(QString name) : name_(std::move(name)) {}

NamedFile::~NamedFile() = default;

Opened NamedFile::open(QIODevice::OpenMode mode) {
  const bool writing = mode.testFlag(QIODevice::WriteOnly);
  const HANDLE opened = CreateFileW(wide(name_).c_str(), GENERIC_READ | (writing ? GENERIC_WRITE : 0), share_all,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Opened::missing;
    const DWORD attributes = GetFileAttributesW(wide(name_).c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return folder ? Opened::not_regular : Opened::refused;
  }
  if (GetFileType(opened) != FILE_TYPE_DISK) {
    CloseHandle(opened);
    return Opened::not_regular;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(opened), (writing ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(opened);
    return Opened::refused;
  }
  if (!file_.open(descriptor, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    _close(descriptor);
    return Opened::refused;
  }
  return Opened::regular;
}

Locked NamedFile::lock(const LockWait& wait) {
  retry_ = wait;
  for (int tried = 1;; ++tried) {
    OVERLAPPED range{};
    range.Offset = lock_offset_low;
    range.OffsetHigh = lock_offset_high;
    if (LockFileEx(handle_of(file_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
      return Locked::taken;
    }
    const DWORD error = GetLastError();
    // A file system without byte-range locks: the save goes on without one.
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return Locked::taken;
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return Locked::refused;
    if (tried >= wait.tries) return Locked::held_elsewhere;
    if (!wait.pause(wait.between_tries)) return Locked::given_up;
  }
}

bool NamedFile::still_named() const {
  const HANDLE named = CreateFileW(wide(name_).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = same_file(named, handle_of(file_));
  CloseHandle(named);
  return same;
}

bool NamedFile::writable_in_place() const { return true; }

// A save's temporary file is removed whether it finishes or not.
void NamedFile::remove_stale_temporaries() {}

Replaced NamedFile::replace(const QByteArray& text) {
  const QString temporary = write_temporary(name_, text);
  if (temporary.isEmpty()) return Replaced::not_here;
  // Windows, and Wine, refuse to replace a file that is open, even one opened to be replaced, so
  // the file is closed and its lock let go the moment before the new one moves in. Another
  // instance that takes the lock then finds the name standing for the new file and starts over.
  file_.close();
  return move_in(temporary, name_, MOVEFILE_REPLACE_EXISTING, retry_);
}

Replaced NamedFile::keep_copy(const QString& name, qint64 most_bytes) {
  QFile copy(name);
  // Made only where nothing stands under the name (CREATE_NEW), in one step.
  if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    return copy.exists() ? Replaced::name_taken : Replaced::failed;
  }
  if (copy_bounded(file_, copy, most_bytes) && sync_to_disk(copy)) return Replaced::yes;
  copy.close();
  copy.remove();
  return Replaced::failed;
}

Replaced NamedFile::create(const QByteArray& text) {
  const QString temporary = write_temporary(name_, text);
  if (temporary.isEmpty()) return Replaced::failed;
  // Without MOVEFILE_REPLACE_EXISTING the name is taken only where nothing stands.
  return move_in(temporary, name_, 0, {.tries = 1, .between_tries = {}, .pause = {}});
}

}  // namespace sorvani
