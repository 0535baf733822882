#include "settings/settings_file.h"

#include <QDir>
#include <atomic>
#include <thread>
#include <variant>

#include "settings/in_place_rewrite.h"
#include "settings/save_signals.h"
#include "settings/settings_log.h"
#include "settings/settings_reader.h"

namespace sorvani {

namespace {

// The program writes a few hundred bytes, and hand-written extra members rarely add more than a
// few thousand; a mebibyte is far above any real settings file, yet reads and parses in
// milliseconds. A larger file counts as unreadable, so that a huge or endless one can take
// neither the program's memory nor its time.
constexpr qint64 largest_settings_file = qint64(1) << 20;

// Another program may move the file away or put something else under its name between a look
// and the lock; the save starts over that often at most.
constexpr int most_attempts = 3;

// Copies kept of files that did not read, at most; beyond them a file that does not read is left
// as it is, rather than lose it.
constexpr int most_copies = 10;

// An editor that saves in place empties the file for a moment before it writes the new text; an
// empty file is read again after this pause before it counts as empty.
constexpr std::chrono::milliseconds editor_save_pause{100};

// The whole file, or nothing if it holds more than the limit or cannot be read.
std::optional<QByteArray> read_bounded(QFile& file) {
  QByteArray bytes = file.read(largest_settings_file + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > largest_settings_file) return std::nullopt;
  return bytes;
}

// The settings record the bytes hold, if they are a settings file of this version.
std::optional<SettingsRecord> usable_record(const std::optional<QByteArray>& bytes) {
  if (!bytes) return std::nullopt;
  auto record = parse_settings(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
  if (!record || !record->has_current_version()) return std::nullopt;
  return record;
}

// Where the copy number `n` of a file that did not read goes: beside it, named so a user sees why.
QString copy_name(int n) { return QStringLiteral("Sorvani配置文件-无法读取的副本%1.json").arg(n); }

// Copied in well under the two seconds start-up may take; a larger file is no settings file the
// program made, and is left as it is, also one that grows past it while it is copied.
constexpr qint64 largest_copied_file = qint64(64) << 20;

// Why no copy of a file that did not read could be kept.
enum class NoCopy { refused_by_system, too_large, no_free_name };

// Keeps a copy of the open file, which did not read, under the first free copy name: its name, or
// why there is none.
std::variant<QString, NoCopy> keep_copy(NamedFile& named) {
  if (named.file().size() > largest_copied_file) return NoCopy::too_large;
  for (int n = 1; n <= most_copies; ++n) {
    const QString name = copy_name(n);
    switch (named.keep_copy(name, largest_copied_file)) {
      case Replaced::yes:
        return name;
      case Replaced::name_taken:
        continue;
      case Replaced::failed:
      case Replaced::not_here:
      case Replaced::moved:
        return NoCopy::refused_by_system;
    }
  }
  return NoCopy::no_free_name;
}

std::atomic<int> saves_under_way{0};

// Counts a save for as long as it lasts.
class SaveUnderWay {
 public:
  SaveUnderWay() { ++saves_under_way; }
  ~SaveUnderWay() { --saves_under_way; }
  SaveUnderWay(const SaveUnderWay&) = delete;
  SaveUnderWay& operator=(const SaveUnderWay&) = delete;
};

QByteArray file_text(const SettingsRecord& settings) {
  const std::string json = settings.to_json();
  return QByteArray::fromStdString(json);
}

// The most a rewrite in place writes: one page, which the system writes whole or not at all,
// even when a kill comes; a larger write may be cut between pages, the new text's start then
// joined to the old text's end.
constexpr qint64 largest_rewrite_in_place = 4096;

// Writes over the open file where it cannot be replaced, so that a kill leaves it reading as the
// old record or the new one: only where the old text and the new one each fit in one write.
Saved::Step overwrite_in_place(QFile& file, const QByteArray& text) {
  using Step = Saved::Step;
  if (file.size() > largest_rewrite_in_place || text.size() > largest_rewrite_in_place) return Step::too_large_in_place;
  if (!file.seek(0)) return Step::write_in_place;
  const std::optional<QByteArray> old = read_bounded(file);
  // Held for the rewrite as a whole: cut at any step the file reads as the old record or the
  // new one, but a rewrite that fails puts the old text back, and that must run to its end.
  const SignalsHeldForStep held;
  return old && InPlaceRewrite(file, *old, text).run() ? Step::none : Step::write_in_place;
}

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

bool settings_save_under_way() { return saves_under_way > 0; }

Saved update_settings(const SettingsUpdate& update, const LockWait& wait, QString* unreadable_copy) {
  const SaveUnderWay counted;
  using Step = Saved::Step;
  // Read the moment a step fails, before anything else can change it.
  const auto failed = [](Step step) { return Saved{Saved::Outcome::failed, step, last_system_error()}; };
  const auto failed_of_itself = [](Step step) { return Saved{Saved::Outcome::failed, step}; };
  const Saved written{Saved::Outcome::written};
  const Saved left_alone{Saved::Outcome::left_alone};
  const auto written_in_place = [&](QFile& file, const QByteArray& text) {
    const Step step = overwrite_in_place(file, text);
    if (step == Step::none) return written;
    return step == Step::write_in_place ? failed(step) : failed_of_itself(step);
  };
  for (int attempt = 0; attempt < most_attempts; ++attempt) {
    NamedFile named(settings_path());
    switch (named.open(QIODevice::ReadWrite)) {
      case Opened::missing: {
        const auto record = update(std::nullopt);
        if (!record) return left_alone;
        const QByteArray text = file_text(*record);
        if (text.size() > largest_settings_file) return failed_of_itself(Step::too_large);
        const Replaced created = named.create(text);
        if (created == Replaced::name_taken) continue;
        return created == Replaced::yes ? written : failed(Step::create);
      }
      case Opened::regular:
        break;
      case Opened::not_regular:
        return failed_of_itself(Step::open);
      case Opened::refused:
        return failed(Step::open);
    }
    // Held until the new text is in, so that another instance saving at the same moment waits.
    switch (named.lock(wait)) {
      case Locked::taken:
        break;
      case Locked::held_elsewhere:
        return failed_of_itself(Step::lock);
      case Locked::given_up:
        return failed_of_itself(Step::given_up);
      case Locked::refused:
        return failed(Step::lock);
    }
    if (!named.still_named()) continue;
    auto bytes = read_bounded(named.file());
    if (bytes && bytes->isEmpty()) {
      if (!wait.pause(editor_save_pause)) return failed_of_itself(Step::given_up);
      if (!named.file().seek(0)) return failed(Step::read);
      bytes = read_bounded(named.file());
    }
    const auto on_disk = usable_record(bytes);
    const auto record = update(on_disk);
    if (!record) return left_alone;
    const QByteArray text = file_text(*record);
    if (text.size() > largest_settings_file) return failed_of_itself(Step::too_large);
    // Nothing the user wrote is lost: a file that does not read is kept beside, or not replaced.
    if (!on_disk && !(bytes && bytes->isEmpty())) {
      const auto copy = keep_copy(named);
      if (const auto* why_not = std::get_if<NoCopy>(&copy)) {
        switch (*why_not) {
          case NoCopy::refused_by_system:
            return failed(Step::keep_copy);
          case NoCopy::too_large:
            return failed_of_itself(Step::keep_copy);
          case NoCopy::no_free_name:
            return failed_of_itself(Step::no_room_for_copy);
        }
      }
      if (unreadable_copy) *unreadable_copy = std::get<QString>(copy);
    }
    // An empty file is most likely an editor's in the middle of saving in place, with the file
    // still open: a new file under the name would leave that editor writing into an unlinked one.
    if (bytes && bytes->isEmpty() && named.writable_in_place()) {
      // Only while no other program has it open: an editor still holding it may write after us,
      // laying a shorter text over ours. The record waits in memory for a later save.
      if (!named.alone_with_file()) return Saved{Saved::Outcome::left_alone, Step::open_elsewhere};
      return written_in_place(named.file(), text);
    }
    switch (named.replace(text)) {
      case Replaced::yes:
        return written;
      case Replaced::moved:
        continue;
      case Replaced::not_here:
        if (!named.writable_in_place()) return failed_of_itself(Step::replace);
        return written_in_place(named.file(), text);
      case Replaced::failed:
      case Replaced::name_taken:
        return failed(Step::replace);
    }
  }
  return failed_of_itself(Step::kept_changing);
}

SettingsRecord load_settings(QString* unreadable_copy, bool* no_room_for_copy) {
  std::optional<QByteArray> bytes;
  {
    NamedFile named(settings_path());
    const Opened opened = named.open(QIODevice::ReadOnly);
    // Only beside the program's own file: nothing in a folder a refused link led to.
    if (opened == Opened::regular || opened == Opened::missing) named.remove_stale_temporaries();
    switch (opened) {
      case Opened::regular:
        bytes = read_bounded(named.file());
        break;
      case Opened::not_regular:
        // A FIFO, a device, a folder or a link another user planted is none of the program's:
        // start-up goes on at once with the defaults, and leaves it as it is.
        return SettingsRecord::defaults();
      case Opened::missing:
      case Opened::refused:
        break;
    }
  }
  if (auto record = usable_record(bytes)) return std::move(*record);
  // An empty file holds nothing to lose but may be an editor's, caught in the middle of a save in
  // place: it is left as it is, for the editor's text to land in, and the first practice writes
  // into it.
  if (bytes && bytes->isEmpty()) return SettingsRecord::defaults();
  // Replaced by the defaults unless another program has meanwhile written a usable file; start-up
  // goes on with the defaults in memory where they cannot be written.
  std::optional<SettingsRecord> written_meanwhile;
  const Saved saved = update_settings(
      [&](const std::optional<SettingsRecord>& on_disk) -> std::optional<SettingsRecord> {
        if (on_disk) {
          written_meanwhile = on_disk;
          return std::nullopt;
        }
        return SettingsRecord::defaults();
      },
      start_up_lock_wait(), unreadable_copy);
  if (no_room_for_copy) *no_room_for_copy = saved.failed_at == Saved::Step::no_room_for_copy;
  // Start-up goes on with the defaults in memory.
  if (saved.outcome == Saved::Outcome::failed) {
    qCWarning(settings_log).noquote() << QStringLiteral("启动时配置文件未能写入默认值：") +
                                             QString::fromStdString(saved.cause());
  }
  return written_meanwhile ? std::move(*written_meanwhile) : SettingsRecord::defaults();
}

}  // namespace sorvani
