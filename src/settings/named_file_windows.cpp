// The settings file on Windows: a folder holds no FIFOs or devices, links are for administrators
// to make, and a new file takes its owner from the account that writes it, which is the account
// whose Documents folder holds it. Two instances take turns at the file through a kernel mutex
// named after it, which keeps no reader out, litters no folder with a lock file, and, unlike a
// lock on the file, stays held while the file is closed to be replaced; each save then checks
// that the name still stands for the file it waited for.
// clang-format off
#include <windows.h>
#include <io.h>
#include <fcntl.h>
// clang-format on

#include <QRandomGenerator>
#include <optional>
#include <string>

#include "settings/bounded_copy.h"
#include "settings/named_file.h"

namespace sorvani {

namespace {

bool write_all(QFileDevice& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size() && file.flush(); }

HANDLE handle_of(const QFileDevice& file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())); }

std::wstring wide(const QString& name) { return name.toStdWString(); }

// Open to other programs for reading, writing and replacing, as the program opens it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The name of the instances' turn at the file open as `file`: its volume and its index on the
// volume, which every name and link of the file shares. Local to the user's session, as the file
// is the user's.
std::optional<std::wstring> turn_name(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  const auto hex = [](DWORD value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); };
  return (QStringLiteral("Local\\Sorvani-settings-") + hex(info.dwVolumeSerialNumber) + QStringLiteral("-") +
          hex(info.nFileIndexHigh) + hex(info.nFileIndexLow))
      .toStdWString();
}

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
  const QString temporary = name + QStringLiteral(".") + QString::number(QRandomGenerator::global()->generate64(), 36) +
                            QStringLiteral(".tmp");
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

// Lets go of the turn only now, after the new file has moved in.
NamedFile::~NamedFile() { let_go_of_turn(); }

Opened NamedFile::open(QIODevice::OpenMode mode) {
  open_mode_ = mode;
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
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(opened), (writing ? _O_RDWR : _O_RDONLY) | _O_BINARY);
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
  int tried = 0;
  for (;;) {
    const auto name = turn_name(handle_of(file_));
    if (!name) return Locked::refused;
    // The turn is waited for with the file closed: whoever has it replaces the file, which Windows
    // refuses while another program holds it open, so a waiter holding it open would stall the
    // very save it waits for.
    file_.close();
    turn_ = CreateMutexW(nullptr, FALSE, name->c_str());
    if (!turn_) return Locked::refused;
    const Locked taken = take_turn(wait, tried);
    if (taken != Locked::taken) return taken;
    // The file the name stands for now; where that is no regular file any more, still_named()
    // says so and the save starts over.
    if (open(open_mode_) != Opened::regular || turn_name(handle_of(file_)) == name) return Locked::taken;
    // Replaced while this save waited: the turn it holds is the old file's, so it waits again
    // for the turn of the file that stands under the name now.
    let_go_of_turn();
  }
}

Locked NamedFile::take_turn(const LockWait& wait, int& tried) {
  for (;;) {
    ++tried;
    // Each try waits on the turn itself for the time between tries, rather than asking once and
    // pausing: Windows hands a mutex that is let go to a thread waiting on it, so an instance
    // that saves over and over cannot take the turn again from under one that waits.
    const DWORD waited = WaitForSingleObject(turn_, static_cast<DWORD>(wait.between_tries.count()));
    // Abandoned: the other instance ended in the middle of its save, which leaves the file the old
    // one or the new one.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      turn_held_ = true;
      return Locked::taken;
    }
    if (waited != WAIT_TIMEOUT) return Locked::refused;
    if (tried >= wait.tries) return Locked::held_elsewhere;
    // No further pause: only whether the wait is to be given up.
    if (!wait.pause(std::chrono::milliseconds(0))) return Locked::given_up;
  }
}

void NamedFile::let_go_of_turn() {
  if (turn_held_) ReleaseMutex(turn_);
  if (turn_) CloseHandle(turn_);
  turn_ = nullptr;
  turn_held_ = false;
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

bool NamedFile::alone_with_file() { return true; }

// A save's temporary file is removed whether it finishes or not.
void NamedFile::remove_stale_temporaries() {}

Replaced NamedFile::replace(const QByteArray& text) {
  const QString temporary = write_temporary(name_, text);
  if (temporary.isEmpty()) return Replaced::not_here;
  // Windows, and Wine, refuse to replace a file that is open, even one opened to be replaced, so
  // the file is closed the moment before the new one moves in; the turn stays held until then.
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
