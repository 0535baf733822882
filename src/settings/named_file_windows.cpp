// The settings file on Windows: a folder holds no FIFOs or devices, links are for administrators
// to make, and a new file takes its owner from the account that writes it, which is the account
// whose Documents folder holds it. Two instances take turns at the file through a kernel mutex
// named after it, which keeps no reader out, litters no folder with a lock file, and, unlike a
// lock on the file, stays held while the file is closed to be replaced; each save then checks
// that the name still stands for the file it waited for.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <io.h>
#include <fcntl.h>
// clang-format on

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/bounded_copy.h"
#include "settings/file_identity.h"
#include "settings/file_writes.h"
#include "settings/named_file.h"
#include "settings/temporary_name.h"

namespace sorvani {

namespace {

HANDLE handle_of(const QFileDevice& file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())); }

std::wstring wide(const QString& name) { return name.toStdWString(); }

// Open to other programs for reading, writing and replacing, as the program opens it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<FileIdentity> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileIdentity{.volume = info.dwVolumeSerialNumber,
                      .index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The name of the instances' turn at the file `file`: its volume and its index on the volume,
// which every name and link of the file shares. Local to the user's session, as the file is the
// user's.
std::wstring turn_name(const FileIdentity& file) {
  return (QStringLiteral("Local\\Sorvani-settings-%1-%2")
              .arg(file.volume, 8, 16, QLatin1Char('0'))
              .arg(file.index, 16, 16, QLatin1Char('0')))
      .toStdWString();
}

// What Windows says when another program (a virus scanner, an editor) holds the file for a
// moment: worth trying again.
bool held_by_another_program(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// A fresh name for a temporary file of a save beside the file `name`, in its folder.
QString temporary_beside(const QString& name) {
  const QFileInfo file(name);
  return file.dir().filePath(temporary_name_beside(file.fileName()));
}

// A temporary file of a save, open for as long as the object lives, with a share mode that lets
// nobody else delete or move it: the mark of a save under way, which start-up's clean-up cannot
// take, and which goes with the program however it ends. It moves to its name through the same
// handle, and is deleted through it where it does not.
class HeldTemporary {
 public:
  // Makes the file `name`, where nothing stands; nothing held where it cannot be made.
  explicit HeldTemporary(const QString& name) {
    const HANDLE made = CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) return;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(made), _O_RDWR | _O_BINARY);
    if (descriptor < 0) {
      CloseHandle(made);
      return;
    }
    if (!file_.open(descriptor, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
      _close(descriptor);
    }
  }
  // Deleted unless it moved to its name.
  ~HeldTemporary() {
    if (!file_.isOpen()) return;
    if (!moved_) {
      FILE_DISPOSITION_INFO remove{.DeleteFile = TRUE};
      SetFileInformationByHandle(handle_of(file_), FileDispositionInfo, &remove, sizeof remove);
    }
    file_.close();
  }
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;

  bool made() const { return file_.isOpen(); }
  QFile& file() { return file_; }

  // Moves the file to `name`, replacing what stands there where `replace` says; false, with
  // GetLastError saying why, where Windows refuses.
  bool move_to(const QString& name, bool replace) {
    const std::wstring target = wide(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()));
    const DWORD name_bytes = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = name_bytes;
    std::copy(target.begin(), target.end(), rename->FileName);
    moved_ = SetFileInformationByHandle(handle_of(file_), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
    // On the disk, as a move made with MOVEFILE_WRITE_THROUGH.
    if (moved_) FlushFileBuffers(handle_of(file_));
    return moved_;
  }

 private:
  QFile file_;
  bool moved_ = false;
};

// A new temporary file of `text` beside `name`, on the disk, held; nothing held where it could not
// be made so.
std::unique_ptr<HeldTemporary> write_temporary(const QString& name, const QByteArray& text) {
  auto held = std::make_unique<HeldTemporary>(temporary_beside(name));
  // A disk that fills up part-way can cut the write short without reporting an error.
  if (!held->made() || !write_all(held->file(), text) || held->file().size() != text.size() ||
      !sync_to_disk(held->file())) {
    return nullptr;
  }
  return held;
}

// Moves `temporary` to `name`, replacing what stands there where `replace` says, trying again
// while another program holds the file, each further try counted in `tried` against `wait`'s.
Created move_in(HeldTemporary& temporary, const QString& name, bool replace, const LockWait& wait, int& tried) {
  for (;;) {
    if (temporary.move_to(name, replace)) return Created::yes;
    const DWORD error = GetLastError();
    if (!held_by_another_program(error) || ++tried >= wait.tries || !wait.pause(wait.between_tries)) {
      // The move's own reason, for the save's failure.
      SetLastError(error);
      return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Created::name_taken : Created::failed;
    }
  }
}

// Moves `temporary` to `name` where nothing stands there, at once.
Created move_in_without_replacing(HeldTemporary& temporary, const QString& name) {
  int tried = 0;
  return move_in(temporary, name, false, {.tries = 1, .between_tries = {}, .pause = {}}, tried);
}

// The security identifier of the account the program runs as, copied into a buffer of its own;
// empty where it cannot be read.
std::vector<BYTE> this_users_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool read = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!read) return {};
  // The identifier lies inside the token's answer; copied out, it needs nothing else.
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  std::vector<BYTE> copy(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
  return copy;
}

// Whether `file` belongs to the account whose identifier is `sid`.
bool owned_by(HANDLE file, const std::vector<BYTE>& sid) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // EqualSid only reads, though its parameters are not const.
  const bool same = owner && EqualSid(owner, const_cast<BYTE*>(sid.data()));
  LocalFree(descriptor);
  return same;
}

// Removes the file at `path` where a save of the account `sid` left it, however young: a regular
// file of that account's, no link, with no second name, that nobody holds open (a save under way
// holds its temporary with a share mode that refuses this very open). Checked and removed through
// one handle, which nobody else may share meanwhile, so that what is removed is what was checked.
void remove_if_left_by_an_ended_save(const QString& path, const std::vector<BYTE>& sid) {
  const HANDLE file = CreateFileW(wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool left = GetFileInformationByHandle(file, &info) &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                    info.nNumberOfLinks == 1 && owned_by(file, sid);
  if (left) {
    FILE_DISPOSITION_INFO remove{.DeleteFile = TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
  }
  CloseHandle(file);
}

}  // namespace

bool sync_to_disk(QFileDevice& file) { return FlushFileBuffers(handle_of(file)) != 0; }

int last_system_error() { return static_cast<int>(GetLastError()); }

QString system_error_text(int code) { return qt_error_string(code); }

// The instances' turn at the file, and the bound on waiting for it, which a replace shares.
struct NamedFile::PlatformState {
  // The mutex of the file's turn, and whether this save holds it.
  HANDLE turn = nullptr;
  bool turn_held = false;
  // How the file was opened, to open it again once the turn is taken.
  QIODevice::OpenMode open_mode;
  // How long the lock may be waited for, and the tries taken so far; a replace tried again while
  // another program holds the file for a moment (a virus scanner, an editor) takes what is left.
  LockWait wait{.tries = 1, .between_tries = {}, .pause = {}};
  int tried = 0;

  ~PlatformState() { let_go_of_turn(); }

  Locked take_turn(const FileIdentity& file);
  void let_go_of_turn();
};

Locked NamedFile::PlatformState::take_turn(const FileIdentity& file) {
  turn = CreateMutexW(nullptr, FALSE, turn_name(file).c_str());
  if (!turn) return Locked::refused;
  for (;;) {
    ++tried;
    // Each try waits on the turn itself for the time between tries, rather than asking once and
    // pausing: Windows hands a mutex that is let go to a thread waiting on it, so an instance
    // that saves over and over cannot take the turn again from under one that waits.
    const DWORD waited = WaitForSingleObject(turn, static_cast<DWORD>(wait.between_tries.count()));
    // Abandoned: the other instance ended in the middle of its save, which leaves the file the old
    // one or the new one.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      turn_held = true;
      return Locked::taken;
    }
    if (waited != WAIT_TIMEOUT) return Locked::refused;
    if (tried >= wait.tries) return Locked::held_elsewhere;
    if (!wait.still_wanted()) return Locked::given_up;
  }
}

void NamedFile::PlatformState::let_go_of_turn() {
  if (turn_held) ReleaseMutex(turn);
  if (turn) CloseHandle(turn);
  turn = nullptr;
  turn_held = false;
}

NamedFile::NamedFile(QString name) : name_(std::move(name)), platform_(std::make_unique<PlatformState>()) {}

// Lets go of the turn only now, after the new file has moved in.
NamedFile::~NamedFile() = default;

Opened NamedFile::open(QIODevice::OpenMode mode) {
  platform_->open_mode = mode;
  const bool writing = mode.testFlag(QIODevice::WriteOnly);
  const HANDLE opened = CreateFileW(wide(name_).c_str(), GENERIC_READ | (writing ? GENERIC_WRITE : 0), share_all,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Opened::missing;
    const DWORD attributes = GetFileAttributesW(wide(name_).c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    SetLastError(error);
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
  PlatformState& here = *platform_;
  here.wait = wait;
  here.tried = 0;
  for (;;) {
    const std::optional<FileIdentity> waited_for = identity_of(handle_of(file_));
    if (!waited_for) return Locked::refused;
    // The turn is waited for with the file closed: whoever has it replaces the file, which Windows
    // refuses while another program holds it open, so a waiter holding it open would stall the
    // very save it waits for.
    file_.close();
    const Locked taken = here.take_turn(*waited_for);
    if (taken != Locked::taken) return taken;
    // The file the name stands for now. Where nothing regular opens there any more, the save
    // ends: it has no file to read or to lock.
    if (open(here.open_mode) != Opened::regular) return Locked::refused;
    if (identity_of(handle_of(file_)) == waited_for) return Locked::taken;
    // Replaced while this save waited: the turn it holds is the old file's, so it waits again for
    // the turn of the file that stands under the name now. That wait counts against the same
    // tries, also where the turn came at once: an instance that saves over and over cannot keep
    // this one here.
    here.let_go_of_turn();
    if (here.tried >= wait.tries) return Locked::held_elsewhere;
  }
}

bool NamedFile::still_named() const {
  const HANDLE named = CreateFileW(wide(name_).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const std::optional<FileIdentity> identity = identity_of(named);
  CloseHandle(named);
  return identity && identity == identity_of(handle_of(file_));
}

bool NamedFile::writable_in_place() const { return true; }

bool NamedFile::alone_with_file() { return true; }

void NamedFile::remove_stale_temporaries() {
  const std::vector<BYTE> sid = this_users_sid();
  if (sid.empty()) return;
  const QFileInfo file(name_);
  const QDir folder = file.absoluteDir();
  for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (is_temporary_name_beside(entry, file.fileName())) remove_if_left_by_an_ended_save(folder.filePath(entry), sid);
  }
}

Replaced NamedFile::replace(const QByteArray& text) {
  const std::unique_ptr<HeldTemporary> temporary = write_temporary(name_, text);
  if (!temporary) return Replaced::not_here;
  // Windows, and Wine, refuse to replace a file that is open, even one opened to be replaced, so
  // the file is closed the moment before the new one moves in; the turn stays held until then.
  file_.close();
  PlatformState& here = *platform_;
  return move_in(*temporary, name_, true, here.wait, here.tried) == Created::yes ? Replaced::yes : Replaced::failed;
}

Created NamedFile::keep_copy(const QString& name, qint64 most_bytes) {
  // Named only once whole and on the disk: a kill meanwhile leaves a marked temporary, which the
  // next start-up removes, never part of a copy under a copy's name.
  HeldTemporary copy(temporary_beside(name_));
  if (!copy.made() || !copy_bounded(file_, copy.file(), most_bytes) || !sync_to_disk(copy.file())) {
    return Created::failed;
  }
  return move_in_without_replacing(copy, name);
}

Created NamedFile::create(const QByteArray& text) {
  const std::unique_ptr<HeldTemporary> temporary = write_temporary(name_, text);
  if (!temporary) return Created::failed;
  return move_in_without_replacing(*temporary, name_);
}

}  // namespace sorvani
