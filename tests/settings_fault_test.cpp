// The settings file on a file system that refuses the write. Built on Unix only: the faults are
// made with file modes, user ids and a file-size limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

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

enum class Fault { read_only_folder, read_only_file, full_disk };

// Runs `act` in `folder`, which holds the settings file, with `fault` in place; afterwards the
// folder is writable again so that it can be removed.
template <typename Act>
void under(Fault fault, const QString& folder, Act act) {
  const QString file = QDir(folder).filePath(settings_path());
  switch (fault) {
    case Fault::read_only_folder: {
      // The file itself stays writable: only the folder refuses.
      AsUnprivilegedUser::give(file);
      set_mode(file, 0644);
      set_mode(folder, 0555);
      AsUnprivilegedUser user;
      act();
      break;
    }
    case Fault::read_only_file: {
      set_mode(file, 0444);
      set_mode(folder, 0777);
      AsUnprivilegedUser user;
      act();
      break;
    }
    case Fault::full_disk: {
      NearlyFullDisk disk;
      act();
      break;
    }
  }
  set_mode(folder, 0700);
}

TEST(SettingsFaults, PracticeStartWarnsAndKeepsThePreviousFileByteForByte) {
  const std::pair<const char*, Fault> cases[] = {
      {"read-only folder", Fault::read_only_folder},
      {"read-only file", Fault::read_only_file},
      {"full disk", Fault::full_disk},
  };
  const std::string previous = R"j({"version": "1.4.1", "最大数值": 7, "上一次题数": 9})j";
  for (const auto& [name, fault] : cases) {
    RunnerRig rig;
    write_settings_file(previous);
    rig.window.quests = "3";
    rig.window.mode = 1;
    under(fault, rig.dir.path(), [&] { rig.runner.start(); });
    EXPECT_EQ(rig.window.warnings, std::vector<std::string>{"pack_error"}) << name;
    EXPECT_TRUE(rig.window.shown.empty()) << name << ": no question after a failed save";
    EXPECT_EQ(read_settings_file(), previous) << name;
    EXPECT_EQ(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << name << ": no temporary file";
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
