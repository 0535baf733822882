#include "settings/settings_file.h"

#include <QDir>
#include <atomic>
#include <thread>
#include <variant>

#include "settings/in_place_rewrite.h"
#include "settings/settings_text.h"
#include "settings/unreadable_copy.h"

namespace sorvani {

namespace {

// Another program may move the file away or put something else under its name between a look
// and the lock; the save starts over that often at most.
constexpr int most_attempts = 3;

// An editor that saves in place empties the file for a moment before it writes the new text; an
// empty file is read again after this pause before it counts as empty.
constexpr std::chrono::milliseconds editor_save_pause{100};

std::atomic<int> saves_under_way{0};

// Counts a save for as long as it lasts.
class SaveUnderWay {
 public:
  SaveUnderWay() { ++saves_under_way; }
  ~SaveUnderWay() { --saves_under_way; }
  SaveUnderWay(const SaveUnderWay&) = delete;
  SaveUnderWay& operator=(const SaveUnderWay&) = delete;
};

}  // namespace

QString settings_path() { return QStringLiteral("Sorvani配置文件.json"); }

QString settings_folder_words() { return QStringLiteral("文件夹：") + QDir::toNativeSeparators(QDir::currentPath()); }

LockWait start_up_lock_wait() {
  return {.tries = 5, .between_tries = std::chrono::milliseconds(20), .pause = [](std::chrono::milliseconds time) {
            std::this_thread::sleep_for(time);
            return true;
          }};
}

namespace {

std::string_view step_text(Saved::Step step) {
  using Step = Saved::Step;
  switch (step) {
    case Step::none:
      break;
    case Step::open:
      return "无法打开（不是普通文件，或没有权限）";
    case Step::lock:
      return "另一个程序一直锁着它";
    case Step::given_up:
      return "程序正在关闭，保存已放弃";
    case Step::read:
      return "锁定后无法再次读取";
    case Step::keep_copy:
      return "无法读取的原文件未能另存副本";
    case Step::no_room_for_copy:
      return "无法读取的原文件已有十份副本，没有再另存";
    case Step::create:
      return "无法创建新文件";
    case Step::replace:
      return "新文件未能替换原文件";
    case Step::write_in_place:
      return "无法在原处改写";
    case Step::kept_changing:
      return "保存期间文件一再被移动或替换";
    case Step::too_large:
      return "要写入的内容超过 1 MiB，程序下次启动时将无法读取，所以没有写入";
    case Step::open_elsewhere:
      return "文件是空的，另一个程序还开着它（可能正在保存），这次不写，留到下次保存";
    case Step::written_meanwhile:
      return "文件读到时是空的，随后被另一个程序写入了内容，这次不写，留到下次保存";
    case Step::too_large_in_place:
      return "文件夹里不能新建文件，而文件超过 4 KiB，无法一次在原处写完；为免新旧内容混在一起，没有改写";
  }
  return {};
}

}  // namespace

std::string Saved::cause() const {
  std::string text(step_text(failed_at));
  if (system_error != 0) text += "：" + system_error_text(system_error).toStdString();
  return text;
}

Saved Saved::failed_by_system(Step step) { return Saved{Outcome::failed, step, last_system_error()}; }

bool settings_save_under_way() { return saves_under_way > 0; }

namespace {

using Step = Saved::Step;
// One try at a save ends with how the save ends, or with nothing where the file was moved or
// replaced under it, and the save starts over.
using Try = std::optional<Saved>;
const Saved written{Saved::Outcome::written};
const Saved left_alone{Saved::Outcome::left_alone};

// A file made where none was.
Try create_file(NamedFile& named, const SettingsUpdate& update) {
  const auto record = update(std::nullopt);
  if (!record) return left_alone;
  const QByteArray text = file_text(*record);
  if (text.size() > largest_settings_file) return Saved::failed_of_itself(Step::too_large);
  switch (named.create(text)) {
    case Created::yes:
      return written;
    case Created::name_taken:
      return std::nullopt;
    case Created::failed:
    case Created::not_here:
      break;
  }
  return Saved::failed_by_system(Step::create);
}

// Takes the file's lock, held until the new text is in, so that another instance saving at the
// same moment waits: nothing where it is taken, or how the save ends.
Try lock_file(NamedFile& named, const LockWait& wait) {
  switch (named.lock(wait)) {
    case Locked::taken:
      return std::nullopt;
    case Locked::held_elsewhere:
      return Saved::failed_of_itself(Step::lock);
    case Locked::given_up:
      return Saved::failed_of_itself(Step::given_up);
    case Locked::refused:
      break;
  }
  return Saved::failed_by_system(Step::lock);
}

// The file's text, read again under the lock; an empty file once more after an editor's pause.
// Or how the save ends.
std::variant<std::optional<QByteArray>, Saved> read_under_lock(QFile& file, const LockWait& wait) {
  auto bytes = read_bounded(file);
  if (bytes && bytes->isEmpty()) {
    if (!wait.pause(editor_save_pause)) return Saved::failed_of_itself(Step::given_up);
    if (!file.seek(0)) return Saved::failed_by_system(Step::read);
    bytes = read_bounded(file);
  }
  return bytes;
}

// An empty file is most likely an editor's in the middle of saving in place, with the file still
// open: a new file under the name would leave that editor writing into an unlinked one. So it is
// written into, and only while no other program has it open: an editor still holding it may
// write after us, laying a shorter text over ours. The lease that says so knows only the programs
// that have the file open as it is granted: an editor that wrote its text and closed the file
// since it was read is seen by the file's size, and a file put under the name since, by its
// identity. The record then waits in memory for a later save.
Try write_into_empty(NamedFile& named, const QByteArray& text) {
  if (!named.alone_with_file()) return Saved{Saved::Outcome::left_alone, Step::open_elsewhere};
  if (named.file().size() != 0) return Saved{Saved::Outcome::left_alone, Step::written_meanwhile};
  if (!named.still_named()) return std::nullopt;
  return rewrite_in_place(named.file(), text);
}

// The file replaced as a whole by the new text, or written in place where the folder takes no
// new file.
Try replace_file(NamedFile& named, const QByteArray& text) {
  switch (named.replace(text)) {
    case Replaced::yes:
      return written;
    case Replaced::moved:
      return std::nullopt;
    case Replaced::not_here:
      if (!named.writable_in_place()) return Saved::failed_of_itself(Step::replace);
      return rewrite_in_place(named.file(), text);
    case Replaced::failed:
      break;
  }
  return Saved::failed_by_system(Step::replace);
}

Try save_once(NamedFile& named, const SettingsUpdate& update, const LockWait& wait, QString* unreadable_copy) {
  switch (named.open(QIODevice::ReadWrite)) {
    case Opened::missing:
      return create_file(named, update);
    case Opened::regular:
      break;
    case Opened::not_regular:
      return Saved::failed_of_itself(Step::open);
    case Opened::refused:
      return Saved::failed_by_system(Step::open);
  }
  if (Try refused = lock_file(named, wait)) return refused;
  if (!named.still_named()) return std::nullopt;
  const auto read = read_under_lock(named.file(), wait);
  if (const auto* ended = std::get_if<Saved>(&read)) return *ended;
  const std::optional<QByteArray>& bytes = std::get<std::optional<QByteArray>>(read);
  const bool empty = bytes && bytes->isEmpty();
  const auto on_disk = usable_record(bytes);
  const auto record = update(on_disk);
  if (!record) return left_alone;
  const QByteArray text = file_text(*record);
  if (text.size() > largest_settings_file) return Saved::failed_of_itself(Step::too_large);
  // Nothing the user wrote is lost: a file that does not read is kept beside, or not replaced.
  if (!on_disk && !empty) {
    const auto copy = keep_unreadable_copy(named);
    if (const auto* ended = std::get_if<Saved>(&copy)) return *ended;
    if (unreadable_copy) *unreadable_copy = std::get<QString>(copy);
  }
  if (empty && named.writable_in_place()) return write_into_empty(named, text);
  return replace_file(named, text);
}

}  // namespace

Saved update_settings(const SettingsUpdate& update, const LockWait& wait, QString* unreadable_copy) {
  const SaveUnderWay counted;
  for (int attempt = 0; attempt < most_attempts; ++attempt) {
    NamedFile named(settings_path());
    if (Try ended = save_once(named, update, wait, unreadable_copy)) return *ended;
  }
  return Saved::failed_of_itself(Step::kept_changing);
}

}  // namespace sorvani
