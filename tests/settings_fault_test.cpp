// The settings file on a file system that refuses the write, and in folders where something other
// than a plain file of the program's bears its name. Built on Unix only: the faults are made with
// file modes, user ids, a file-size limit, FIFOs, device nodes and advisory locks.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>

#include "file_faults.h"
#include "panel_rig.h"
#include "runner_rig.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

// Files may grow to a few bytes only: a disk that fills up part-way through the write.
class NearlyFullDisk {
 public:
  NearlyFullDisk() : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit tiny = old_limit_;
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~NearlyFullDisk() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  NearlyFullDisk(const NearlyFullDisk&) = delete;
  NearlyFullDisk& operator=(const NearlyFullDisk&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int);
};

// What refuses the write; read_only_folder and full_disk may come together.
enum Fault { read_only_folder = 1, read_only_file = 2, full_disk = 4 };

// Runs `act` in `folder`, which may hold the settings file, with the faults in place; afterwards
// the folder is writable again so that it can be removed.
template <typename Act>
void under(int faults, const QString& folder, Act act) {
  const QString file = QDir(folder).filePath(settings_path());
  const bool has_file = QFile::exists(file);
  if (has_file) {
    // The file stays writable unless it is the fault: only the folder refuses.
    AsUnprivilegedUser::give(file);
    set_mode(file, faults & read_only_file ? 0444 : 0644);
  }
  set_mode(folder, faults & read_only_folder ? 0555 : 0777);
  {
    std::optional<NearlyFullDisk> disk;
    if (faults & full_disk) disk.emplace();
    AsUnprivilegedUser user;
    act();
  }
  set_mode(folder, 0700);
}

TEST(SettingsFaults, PracticeStartSavesWhereTheFileCanBeWrittenAndOtherwiseKeepsItByteForByte) {
  struct Case {
    const char* name;
    int faults;
    std::optional<std::string> previous;
    Saved::Step failed_at;  // none where it is saved
    int system_error = 0;   // why the system said the step failed
  };
  // Shorter than the nearly full disk allows, so that only the new text's extra length fails.
  const std::string short_file = R"j({"version": "$VERSION"})j"_versioned;
  const std::string previous = R"j({"version": "$VERSION", "最大数值": 7, "上一次题数": 9})j"_versioned;
  const std::string long_file = R"j({"version": "$VERSION", "备注": ")j"_versioned + std::string(48'000, 'x') + "\"}";
  const Case cases[] = {
      {"read-only folder, writable file: written in place", read_only_folder, previous, Saved::Step::none},
      {"read-only folder, no file", read_only_folder, std::nullopt, Saved::Step::create, EACCES},
      {"read-only file", read_only_file, previous, Saved::Step::open, EACCES},
      {"full disk", full_disk, previous, Saved::Step::replace, EFBIG},
      {"read-only folder on a full disk", read_only_folder | full_disk, short_file, Saved::Step::write_in_place, EFBIG},
      // More than one write, which a signal or a kill could cut between its pages.
      {"read-only folder, a file of 48,000 characters: not written in place", read_only_folder, long_file,
       Saved::Step::too_large_in_place},
  };
  for (const Case& c : cases) {
    RunnerRig rig;
    const CapturedLog log;
    if (c.previous) write_settings_file(*c.previous);
    rig.window.questions = "3";
    rig.window.numbers_per_question = "1";
    rig.window.mode = 1;
    under(c.faults, rig.dir.path(), [&] { rig.runner.run_practice(); });
    if (c.failed_at == Saved::Step::none) {
      EXPECT_TRUE(rig.window.warnings.empty()) << c.name;
      EXPECT_EQ(read_settings_file(), rig.session.settings.to_json()) << c.name;
      EXPECT_EQ(rig.answers.take_all().size(), 3u) << c.name << ": the practice runs";
    } else {
      EXPECT_EQ(rig.window.warnings, std::vector{MessageKey::settings_not_saved}) << c.name;
      const std::string why = "配置文件未能保存：" + Saved{{}, c.failed_at, c.system_error}.cause();
      EXPECT_NE(log.text().find(why), std::string::npos) << c.name << ": " << log.text();
      EXPECT_TRUE(rig.window.shown.empty()) << c.name << ": no question after a failed save";
      EXPECT_EQ(read_settings_file(), c.previous.value_or("<missing>")) << c.name;
    }
    EXPECT_EQ(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), c.previous ? 1 : 0)
        << c.name << ": no temporary file";
  }
}

TEST(SettingsFaults, StartUpInAReadOnlyFolderGoesOnWithTheDefaults) {
  TempWorkDir dir;
  set_mode(dir.path(), 0555);
  SettingsRecord record;
  {
    AsUnprivilegedUser user;
    record = load_settings();
  }
  set_mode(dir.path(), 0700);
  EXPECT_EQ(record.to_json(), SettingsRecord::defaults().to_json());
  EXPECT_EQ(read_settings_file(), "<missing>");
}

// Something that is no regular file, made in the scratch folder under `name`.
using Maker = std::function<bool(const QByteArray& name)>;

bool make_socket(const QByteArray& name) {
  const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.constData());
  const bool made = bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(descriptor);
  return made;
}

// A FIFO would block an ordinary open for ever, a device could be destroyed by a replacing save,
// and an endless one would fill memory: start-up passes each by at once with the defaults in
// memory, a save refuses it, and both leave it as it was, reached directly or through a link.
TEST(SettingsFaults, WhatIsNoRegularFileIsLeftAloneByStartUpAndRefusedBySaving) {
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    bool needs_root;
    Maker make;
  } kinds[] = {
      {"FIFO", false, [](const QByteArray& name) { return mkfifo(name, 0666) == 0; }},
      {"null device", true, [](const QByteArray& name) { return mknod(name, S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"endless zero device", true,
       [](const QByteArray& name) { return mknod(name, S_IFCHR | 0666, makedev(1, 5)) == 0; }},
      {"socket", false, make_socket},
      {"folder", false, [](const QByteArray& name) { return mkdir(name, 0777) == 0; }},
  };
  for (const auto& kind : kinds) {
    if (kind.needs_root && !root) continue;
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (through_link ? " through a link" : ""));
      [&] {
        TempWorkDir dir;
        const QByteArray file_name = QFile::encodeName(settings_path());
        const QByteArray made = through_link ? QByteArray("elsewhere") : file_name;
        ASSERT_TRUE(kind.make(made));
        if (through_link) {
          ASSERT_EQ(symlink(made, file_name), 0);
        }
        const struct stat before = status_of(QString::fromLocal8Bit(made));

        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(load_settings().to_json(), SettingsRecord::defaults().to_json());
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_FALSE(dump_json(SettingsRecord::defaults()));

        const struct stat after = status_of(QString::fromLocal8Bit(made));
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(S_ISLNK(status_of(settings_path()).st_mode), through_link);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                  through_link ? 2 : 1);
      }();
    }
  }
}

// A link to a regular file stays a link; the file it names is what a save replaces.
TEST(SettingsFaults, ALinkToARegularFileStaysALinkToTheSavedFile) {
  TempWorkDir dir;
  QDir().mkdir("kept");
  write_settings_file("{}");
  QFile::rename(settings_path(), "kept/target.json");
  ASSERT_EQ(symlink("kept/target.json", QFile::encodeName(settings_path()).constData()), 0);
  EXPECT_EQ(load_settings().to_json(), SettingsRecord::defaults().to_json());
  EXPECT_TRUE(S_ISLNK(status_of(settings_path()).st_mode));
  EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
}

// A file the program reads, whose long array the program's own form writes out wider, past the
// mebibyte it reads back: the save does not write it, and says why, so that the next start-up
// does not take the file for unreadable and put the defaults in its place.
TEST(SettingsFaults, ASaveLargerThanTheReaderAcceptsIsNotWritten) {
  TempWorkDir dir;
  std::string array = "[1";
  while (array.size() < 800'000) array += ",1";
  const std::string file = R"j({"version": "$VERSION", "备注": )j"_versioned + array + "]}";
  write_settings_file(file);
  const SettingsRecord loaded = load_settings();
  ASSERT_EQ(read_settings_file(), file) << "read at start-up as it is";
  const Saved saved = update_settings([](const auto& on_disk) { return on_disk; }, start_up_lock_wait());
  EXPECT_EQ(saved.failed_at, Saved::Step::too_large);
  EXPECT_NE(saved.cause().find("1 MiB"), std::string::npos);
  EXPECT_EQ(read_settings_file(), file) << "left as it is";
  EXPECT_FALSE(dump_json(loaded)) << "开始 warns";
  EXPECT_EQ(read_settings_file(), file);
}

// Start-up reads at most a mebibyte, so no file can take its memory or time; a file beyond that
// is unreadable and replaced by the defaults like any other.
TEST(SettingsFaults, AFileBeyondAMebibyteIsUnreadable) {
  const std::string usable = R"j({"version": "$VERSION", "最大数值": 7})j"_versioned;
  const struct {
    const char* name;
    qsizetype size;
    bool kept;
  } cases[] = {{"exactly a mebibyte", 1 << 20, true}, {"a byte more", (1 << 20) + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkDir dir;
    // Blanks after the value are valid JSON.
    const std::string file = usable + std::string(std::size_t(c.size) - usable.size(), ' ');
    write_settings_file(file);
    const auto record = load_settings();
    EXPECT_EQ(record.to_json() == SettingsRecord::defaults().to_json(), !c.kept);
    EXPECT_EQ(read_settings_file() == file, c.kept);
    QFile copy(QStringLiteral("Sorvani配置文件-无法读取的副本1.json"));
    EXPECT_EQ(copy.exists(), !c.kept);
    if (!c.kept) {
      EXPECT_EQ(copy.size(), c.size) << "kept whole";
    }
  }
}

// Root starting the program in a user's folder keeps the copy of the user's unreadable file for
// the user, readable by no more than the file was.
TEST(SettingsFaults, ACopyOfAnUnreadableFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "owners are given away as root only";
  TempWorkDir dir;
  write_settings_file("{\"最大数值\"：999}");
  ASSERT_EQ(chown(QFile::encodeName(settings_path()), AsUnprivilegedUser::nobody, AsUnprivilegedUser::nogroup), 0);
  set_mode(settings_path(), 0640);
  QString copy;
  load_settings(&copy);
  ASSERT_FALSE(copy.isEmpty());
  const struct stat kept = status_of(copy);
  EXPECT_EQ(kept.st_uid, AsUnprivilegedUser::nobody);
  EXPECT_EQ(kept.st_gid, AsUnprivilegedUser::nogroup);
  EXPECT_EQ(kept.st_mode & 07777, 0640u);
}

// A save keeps the file's owner, group and mode: run as root in a user's folder, it gives the new
// file to the old one's owner; where it may not, as a user whose file's group is not theirs, it
// writes in place instead.
TEST(SettingsFaults, ASaveKeepsTheFilesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "owners are given away as root only";
  const struct {
    const char* name;
    gid_t group;
    bool as_root;
    bool replaced;
  } cases[] = {
      {"root saves a user's file: replaced, given to the user", AsUnprivilegedUser::nogroup, true, true},
      {"a user saves a file of a group not theirs: written in place", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    [&] {
      TempWorkDir dir;
      set_mode(dir.path(), 0777);
      write_settings_file(R"j({"version": "$VERSION", "最大数值": 7})j"_versioned);
      const QByteArray file = QFile::encodeName(settings_path());
      ASSERT_EQ(chown(file, AsUnprivilegedUser::nobody, c.group), 0);
      set_mode(settings_path(), 0664);
      const struct stat before = status_of(settings_path());
      if (c.as_root) {
        EXPECT_TRUE(dump_json(SettingsRecord::defaults()));
      } else {
        AsUnprivilegedUser user;
        EXPECT_TRUE(dump_json(SettingsRecord::defaults()));
      }
      const struct stat after = status_of(settings_path());
      EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
      EXPECT_EQ(after.st_uid, AsUnprivilegedUser::nobody);
      EXPECT_EQ(after.st_gid, c.group);
      EXPECT_EQ(after.st_mode & 07777, 0664u);
      EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
      set_mode(dir.path(), 0700);
    }();
  }
}

// A lock wait that counts its pauses and does what `at_pause` says at each, without waiting.
struct ScriptedLockWait {
  int pauses = 0;
  std::function<void(int)> at_pause;
  LockWait wait(int tries) {
    return {.tries = tries, .between_tries = std::chrono::milliseconds(10), .pause = [this](std::chrono::milliseconds) {
              ++pauses;
              if (at_pause) at_pause(pauses);
              return true;
            }};
  }
};

// Another program's lock on the settings file, as `flock` takes it on a descriptor of its own.
class HeldLock {
 public:
  HeldLock() : descriptor_(open(QFile::encodeName(settings_path()).constData(), O_RDONLY)) {
    EXPECT_EQ(flock(descriptor_, LOCK_EX), 0);
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void release() {
    if (descriptor_ < 0) return;
    flock(descriptor_, LOCK_UN);
    close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

// Two instances saving at once take turns: a save waits while another holds the file's lock.
TEST(SettingsFaults, ASaveWaitsForAnotherInstancesSaveToFinish) {
  TempWorkDir dir;
  const std::string old = R"j({"version": "$VERSION"})j"_versioned;
  write_settings_file(old);
  HeldLock other;
  ScriptedLockWait wait;
  wait.at_pause = [&](int pause) {
    EXPECT_EQ(read_settings_file(), old) << "nothing written while the other holds the lock";
    if (pause == 3) other.release();
  };
  EXPECT_TRUE(dump_json(SettingsRecord::defaults(), wait.wait(200)));
  EXPECT_EQ(wait.pauses, 3);
  EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
}

// A wait for the lock that the program gives up, as it closes, is no other program's doing.
TEST(SettingsFaults, AGivenUpWaitForTheLockSaysSo) {
  TempWorkDir dir;
  write_settings_file(R"j({"version": "$VERSION"})j"_versioned);
  HeldLock other;
  const auto saved_with = [](const LockWait& wait) {
    return update_settings([](const auto&) { return std::optional(SettingsRecord::defaults()); }, wait);
  };
  const auto pause_answers = [](bool goes_on) {
    return LockWait{
        .tries = 200, .between_tries = std::chrono::milliseconds(10), .pause = [goes_on](auto) { return goes_on; }};
  };
  EXPECT_EQ(saved_with(pause_answers(false)).failed_at, Saved::Step::given_up);
  EXPECT_EQ(saved_with(pause_answers(true)).failed_at, Saved::Step::lock);
}

// Root runs the program in a folder that another user controls: whatever that user plants or
// holds there, nothing changes outside the settings file's own name.
TEST(SettingsFaults, NothingOutsideTheNameChangesWhenAnotherUserControlsTheFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "other users' links and files need root to make";
  struct Case {
    const char* name;
    std::function<void(const HostileFolder&)> plant;
  };
  const Case cases[] = {
      {"a link to root's file", [](const HostileFolder& folder) { HostileFolder::plant_link(folder.secret_file()); }},
      {"a dangling link into root's folder",
       [](const HostileFolder& folder) { HostileFolder::plant_link(QDir(folder.secret_folder()).filePath("new")); }},
      {"a link to a link of root's",
       [](const HostileFolder& folder) {
         ASSERT_EQ(symlink(QFile::encodeName(folder.secret_file()).constData(), "roots-link"), 0);
         HostileFolder::plant_link("roots-link");
       }},
      // With fs.protected_hardlinks at 0, the kernel's default, the user may do this himself.
      {"root's own link, given a second name in the folder",
       [](const HostileFolder& folder) {
         ASSERT_EQ(symlink(QFile::encodeName(folder.secret_file()).constData(), "roots-link"), 0);
         ASSERT_EQ(link("roots-link", QFile::encodeName(settings_path()).constData()), 0);
       }},
      {"root's link whose target goes through a link of the user's",
       [](const HostileFolder& folder) {
         HostileFolder::plant_link(folder.secret_folder(), "through");
         ASSERT_EQ(symlink("through/root-only", QFile::encodeName(settings_path()).constData()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileFolder folder;
    c.plant(folder);
    EXPECT_EQ(load_settings().to_json(), SettingsRecord::defaults().to_json()) << "start-up goes on with the defaults";
    EXPECT_FALSE(dump_json(SettingsRecord::defaults())) << "开始 warns";
    EXPECT_TRUE(QFileInfo(settings_path()).isSymLink()) << "the link stays as planted";
    folder.expect_secret_untouched();
  }
}

TEST(SettingsFaults, AFileSwappedWhileASaveWaitsForItsLockIsNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "other users' links and files need root to make";
  HostileFolder folder;
  const std::string own = R"j({"version": "$VERSION", "最大数值": 7})j"_versioned;
  write_settings_file(own);
  AsUnprivilegedUser::give(settings_path());
  HeldLock nobodys;
  ScriptedLockWait wait;
  // While root waits, nobody moves the file away and plants a link to root's file in its place.
  wait.at_pause = [&](int pause) {
    if (pause != 1) return;
    ASSERT_EQ(rename(QFile::encodeName(settings_path()).constData(), "moved"), 0);
    HostileFolder::plant_link(folder.secret_file());
    nobodys.release();
  };
  EXPECT_FALSE(dump_json(SettingsRecord::defaults(), wait.wait(200)));
  folder.expect_secret_untouched();
  QFile moved("moved");
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  EXPECT_EQ(moved.readAll().toStdString(), own) << "the file nobody moved away is not written either";
  EXPECT_EQ(status_of("moved").st_uid, AsUnprivilegedUser::nobody);
}

TEST(SettingsFaults, ALockNeverReleasedStopsNeitherStartUpNorTheWindow) {
  TempWorkDir dir;
  const std::string old = R"j({"version": "0.9", "最大数值": 7})j";
  write_settings_file(old);
  HeldLock forever;
  EXPECT_EQ(load_settings().to_json(), SettingsRecord::defaults().to_json()) << "start-up goes on at once";
  EXPECT_EQ(read_settings_file(), old) << "and leaves the file alone";

  // At 开始 the save waits its bounded time, then warns as for a file that cannot be written.
  RunnerRig rig;
  write_settings_file(R"j({"version": "$VERSION"})j"_versioned);
  HeldLock held;
  rig.window.mode = 1;
  rig.window.numbers_per_question = "1";
  rig.runner.run_practice();
  EXPECT_EQ(rig.window.warnings, std::vector{MessageKey::settings_not_saved});
  EXPECT_TRUE(rig.window.shown.empty());
  EXPECT_EQ(read_settings_file(), R"j({"version": "$VERSION"})j"_versioned);
  EXPECT_GE(rig.sleeper.waits.size(), 100u) << "pauses of the practice's own clock, no real wait";
}

// Closing the main window while a practice's save waits for another program's lock ends the
// program at once, and nothing is written after it has gone.
TEST(SettingsFaults, ClosingTheWindowAbandonsASaveThatWaitsForALock) {
  CountingSleeper sleeper;
  PanelRig rig({.sleeper = &sleeper});
  const std::string file = R"j({"version": "$VERSION", "最大数值": 7})j"_versioned;
  write_settings_file(file);
  HeldLock other;
  rig.fill("1", "100", "1", 1);
  rig.ui().button_start->click();
  ASSERT_TRUE(serve_until([&] { return sleeper.waits >= 1; })) << "the save waits for the lock";
  QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
  rig.root.close();
  ASSERT_TRUE(serve_until([&] { return closed.count() == 1; }));
  EXPECT_FALSE(rig.panel->practice_running());
  EXPECT_TRUE(open_windows("warning").empty());
  other.release();
  EXPECT_EQ(read_settings_file(), file);
}

// A save stuck in a system call (a stalled network folder: here a wait that closing the window
// does not cut) does not keep the windowless program alive: once its bound has passed after the
// main window closed, it is abandoned.
TEST(SettingsFaults, ASaveStuckAfterTheWindowClosedIsAbandoned) {
  // Waits until the test lets it go, whatever closing the window asks.
  class StuckSleeper final : public Sleeper {
   public:
    bool sleep_until(TimePoint) override {
      ++waits;
      let_go.wait();
      return false;
    }
    void interrupt() override {}
    std::atomic<int> waits{0};
    std::promise<void> released;
    std::shared_future<void> let_go = released.get_future().share();
  } sleeper;
  std::atomic<bool> abandoned{false};
  PanelRig rig({.sleeper = &sleeper, .stuck_save_bound = std::chrono::milliseconds(0), .abandon_stuck_save = [&] {
                  abandoned = true;
                  sleeper.released.set_value();
                }});
  write_settings_file(R"j({"version": "$VERSION"})j"_versioned);
  HeldLock other;
  rig.fill("1", "100", "1", 1);
  rig.ui().button_start->click();
  ASSERT_TRUE(serve_until([&] { return sleeper.waits >= 1; })) << "the save is stuck";
  EXPECT_FALSE(abandoned) << "not while the window is open";
  rig.root.close();
  EXPECT_TRUE(serve_until([&] { return abandoned.load(); }));
  EXPECT_TRUE(rig.practice_done());
}

}  // namespace
}  // namespace sorvani
