// The settings file on a file system that refuses the write. Built on Unix only: the faults are
// made with file modes, user ids and a file-size limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "runner_rig.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

// Root writes through any file mode, so as root the faults are met as the user "nobody". The
// saved user id stays root's so that the test can take it back.
class AsUnprivilegedUser {
 public:
  static constexpr uid_t nobody = 65534;
  static constexpr gid_t nogroup = 65534;

  AsUnprivilegedUser() {
    if (!root_) return;
    EXPECT_EQ(setresgid(nogroup, nogroup, 0), 0);
    EXPECT_EQ(setresuid(nobody, nobody, 0), 0);
  }
  ~AsUnprivilegedUser() {
    if (!root_) return;
    EXPECT_EQ(setresuid(0, 0, 0), 0);
    EXPECT_EQ(setresgid(0, 0, 0), 0);
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

  // Gives `path` to the user the faults are met as, so that its own mode decides.
  static void give(const QString& path) {
    if (geteuid() == 0) {
      EXPECT_EQ(chown(QFile::encodeName(path).constData(), nobody, nogroup), 0);
    }
  }

 private:
  const bool root_ = geteuid() == 0;
};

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

void set_mode(const QString& path, mode_t mode) { EXPECT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0); }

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
    bool saved;
  };
  // Shorter than the nearly full disk allows, so that only the new text's extra length fails.
  const std::string short_file = R"j({"x": 1})j";
  const std::string previous = R"j({"version": "1.4.1", "最大数值": 7, "上一次题数": 9})j";
  const Case cases[] = {
      {"read-only folder, writable file: written in place", read_only_folder, previous, true},
      {"read-only folder, no file", read_only_folder, std::nullopt, false},
      {"read-only file", read_only_file, previous, false},
      {"full disk", full_disk, previous, false},
      {"read-only folder on a full disk", read_only_folder | full_disk, short_file, false},
  };
  for (const Case& c : cases) {
    RunnerRig rig;
    if (c.previous) write_settings_file(*c.previous);
    rig.window.quests = "3";
    rig.window.count = "1";
    rig.window.mode = 1;
    under(c.faults, rig.dir.path(), [&] { rig.runner.start(); });
    if (c.saved) {
      EXPECT_TRUE(rig.window.warnings.empty()) << c.name;
      EXPECT_EQ(read_settings_file(), rig.session.iniDict.to_json()) << c.name;
      EXPECT_EQ(rig.answers.take_all().size(), 3u) << c.name << ": the practice runs";
    } else {
      EXPECT_EQ(rig.window.warnings, std::vector<std::string>{"pack_error"}) << c.name;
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

}  // namespace
}  // namespace sorvani
