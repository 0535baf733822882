// A save into a folder whose disk stalls (a network or FUSE folder whose server has gone away):
// the program stays killable, and the file is the old record or the new one; and into a folder
// that keeps no second name for a file and knows no rename flags (FAT, many network folders). The
// folder is a FUSE file system of the test's own (stalled_folder/stalling_fs.cpp), mounted through
// a device node made in a scratch folder. Needs root to mount.
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <QDir>
#include <QTemporaryDir>
#include <thread>

#include "child_process.h"
#include "file_faults.h"
#include "settings/save_signals.h"
#include "settings/settings_reader.h"

namespace sorvani {
namespace {

using namespace std::chrono_literals;
using namespace sorvani::testing;

// The tests' FUSE file system over a backing folder, mounted for the life of the object: one
// that stalls at every fsync ("", or "no-new-files" where it makes no files either), or one with
// neither hard links nor rename flags ("no-links").
class FuseFolder {
 public:
  explicit FuseFolder(const char* kind) {
    QDir(scratch_.path()).mkdir(QStringLiteral("backing"));
    QDir(scratch_.path()).mkdir(QStringLiteral("mounted"));
    const QByteArray device = QFile::encodeName(scratch_.filePath(QStringLiteral("fuse")));
    if (mknod(device.constData(), S_IFCHR | 0600, makedev(10, 229)) != 0) return;
    const int fuse = open(device.constData(), O_RDWR);
    if (fuse < 0) return;
    const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("sorvani-stalled", QFile::encodeName(mounted()).constData(), "fuse.sorvani-stalled", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
      close(fuse);
      return;
    }
    mounted_ = true;
    int said[2];
    if (pipe(said) != 0) return;
    daemon_ = fork();
    if (daemon_ == 0) {
      dup2(said[1], STDOUT_FILENO);
      const std::string descriptor = "/dev/fd/" + std::to_string(fuse);
      const QByteArray backing_folder = QFile::encodeName(backing());
      execl(SORVANI_STALLING_FS, SORVANI_STALLING_FS, backing_folder.constData(), descriptor.c_str(), kind,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(said[1]);
    close(fuse);
    said_ = said[0];
  }
  ~FuseFolder() {
    abort();
    if (mounted_) umount2(QFile::encodeName(mounted()).constData(), MNT_DETACH);
    if (said_ >= 0) close(said_);
  }
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;

  bool ready() const { return mounted_ && daemon_ > 0; }
  // Ends the file system's server: every call still waiting on it fails, as when a network
  // folder's connection is finally dropped.
  void abort() {
    if (daemon_ <= 0) return;
    kill(daemon_, SIGKILL);
    waitpid(daemon_, nullptr, 0);
    daemon_ = -1;
  }
  QString backing() const { return scratch_.filePath(QStringLiteral("backing")); }
  QString mounted() const { return scratch_.filePath(QStringLiteral("mounted")); }
  // Whether an fsync began to hang within the time given.
  bool stalled_within(std::chrono::milliseconds time) const {
    pollfd waiting{.fd = said_, .events = POLLIN, .revents = 0};
    char line[16];
    return poll(&waiting, 1, static_cast<int>(time.count())) == 1 && read(said_, line, sizeof line) > 0;
  }

 private:
  QTemporaryDir scratch_;
  bool mounted_ = false;
  pid_t daemon_ = -1;
  int said_ = -1;
};

// Whether the process's main thread has ended, or is being ended, within the time given. A thread
// stuck on the stalled disk keeps the process from being reaped, as the kernel waits for the file
// system's answer to a call it has already handed over, whatever the signal; once the program's
// signal has acted, every other thread is gone, and a main thread stuck so has the kernel's kill
// pending, which it carries out the moment the call returns.
bool main_thread_ended_within(pid_t process, std::chrono::milliseconds time) {
  const auto give_up = std::chrono::steady_clock::now() + time;
  const QString status_path = QStringLiteral("/proc/%1/status").arg(process);
  while (std::chrono::steady_clock::now() < give_up) {
    QFile file(status_path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (line.startsWith("State:") && line.contains("zombie")) return true;
      constexpr unsigned long long kill_bit = 1ull << (SIGKILL - 1);
      if (line.startsWith("SigPnd:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) & kill_bit)) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

std::string read_backing_file(const FuseFolder& folder) {
  QFile file(QDir(folder.backing()).filePath(settings_path()));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

TEST(StalledFolder, ASaveStuckOnAStalledDiskNeverKeepsTheProgramFromEnding) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const std::string old = R"j({"version": "$VERSION", "最大数值": 7})j"_versioned;
  const std::string updated = SettingsRecord::defaults().to_json();
  struct Case {
    const char* name;
    bool no_new_files;
    bool on_ui_thread;  // as start-up saves, else on a thread of its own as a practice saves
    int signal;
    // How long the signal may wait at most, and the records the file may then hold.
    std::chrono::milliseconds at_most;
    std::vector<std::string> file_holds;
  };
  const Case cases[] = {
      // The new file's own fsync, before anything is exchanged: nothing holds the signal.
      {"stuck writing the new file", false, false, SIGTERM, 500ms, {old}},
      {"stuck writing the new file, and the terminal closed", false, false, SIGHUP, 500ms, {old}},
      {"stuck writing the new file, and Ctrl+C", false, false, SIGINT, 500ms, {old}},
      // In the middle of the rewrite in place, which holds the signal, but not past its bound.
      {"stuck rewriting in place", true, false, SIGTERM, longest_deferred_signal + 1s, {old, updated}},
      // The thread stuck on the disk is the one the kernel would hand the signal to first: the
      // bound holds all the same.
      {"stuck rewriting in place on the UI thread", true, true, SIGTERM, longest_deferred_signal + 1s, {old, updated}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FuseFolder folder(c.no_new_files ? "no-new-files" : "");
    if (!folder.ready()) GTEST_SKIP() << "cannot mount a FUSE file system here";
    {
      QFile file(QDir(folder.backing()).filePath(settings_path()));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(old.c_str());
    }
    std::chrono::milliseconds took{};
    const ChildEnd end = run_in_child(
        [&] {
          if (chdir(QFile::encodeName(folder.mounted()).constData()) != 0) _exit(2);
          const auto save = [] {
            update_settings([](const auto&) { return std::optional(SettingsRecord::defaults()); },
                            start_up_lock_wait());
          };
          if (c.on_ui_thread) {
            save();
          } else {
            std::thread(save).join();
          }
        },
        10s,
        [&](pid_t child) {
          const bool stalled = folder.stalled_within(5s);
          EXPECT_TRUE(stalled) << "the save reached the stalled disk";
          const auto signalled = std::chrono::steady_clock::now();
          kill(child, c.signal);
          EXPECT_TRUE(main_thread_ended_within(child, c.at_most));
          took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
          // Now the stuck call may fail, and the process be reaped.
          folder.abort();
        });
    EXPECT_FALSE(end.stuck);
    EXPECT_EQ(end.signal, c.signal) << "ended by the signal, " << took.count() << " ms after it";
    const std::string holds = read_backing_file(folder);
    const auto record = parse_settings(holds);
    ASSERT_TRUE(record) << holds;
    const std::string as_written = record->to_json();
    EXPECT_NE(std::find(c.file_holds.begin(), c.file_holds.end(), as_written), c.file_holds.end()) << holds;
    // The next start, at once, leaves nothing of the cut save.
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.backing());
    load_settings();
    QDir::setCurrent(before);
    EXPECT_EQ(QDir(folder.backing()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{settings_path()});
  }
}

// Killed while it copies a file that did not read (here stuck at the copy's fsync): the copy is
// under no copy's name, only under a temporary one, which the next start-up removes at once,
// before it keeps a whole copy.
TEST(StalledFolder, AKillDuringTheCopyOfAnUnreadableFileLeavesNoPartialCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  FuseFolder folder("");
  if (!folder.ready()) GTEST_SKIP() << "cannot mount a FUSE file system here";
  const std::string unreadable = "{ 这不是 JSON";
  {
    QFile file(QDir(folder.backing()).filePath(settings_path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(unreadable.c_str());
  }
  const ChildEnd end = run_in_child(
      [&] {
        if (chdir(QFile::encodeName(folder.mounted()).constData()) != 0) _exit(2);
        load_settings();
      },
      10s,
      [&](pid_t child) {
        EXPECT_TRUE(folder.stalled_within(5s)) << "the copy reached the stalled disk";
        kill(child, SIGKILL);
        folder.abort();
      });
  EXPECT_EQ(end.signal, SIGKILL);
  QDir backing(folder.backing());
  const auto names = [&] { return backing.entryList(QDir::Files | QDir::Hidden | QDir::System); };
  ASSERT_EQ(names().size(), 2) << names().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(names().contains(settings_path())) << "the file as it was";
  const QStringList temporaries = names().filter(QStringLiteral(".sorvani-save-"));
  ASSERT_EQ(temporaries.size(), 1) << "only a temporary, under no copy's name";

  // The next start-up clears it, young as it is, and keeps a whole copy.
  const QString before = QDir::currentPath();
  QDir::setCurrent(folder.backing());
  load_settings();
  QDir::setCurrent(before);
  EXPECT_TRUE(names().filter(QStringLiteral(".sorvani-save-")).isEmpty());
  QFile copy(backing.filePath(QStringLiteral("Sorvani配置文件-无法读取的副本1.json")));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll().toStdString(), unreadable);
}

// On NFSv4 a file's access list is the attribute system.nfs4_acl: a save carries it to the new
// file, and where the new file cannot take it, writes the file in place, which keeps it.
TEST(StalledFolder, AnNfs4AccessListStaysWithTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const QByteArray list("\x00\x00\x00\x01 an access list", 20);
  for (const char* kind : {"nfs4-acl", "nfs4-acl-fixed"}) {
    SCOPED_TRACE(kind);
    FuseFolder folder(kind);
    if (!folder.ready()) GTEST_SKIP() << "cannot mount a FUSE file system here";
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.mounted());
    write_settings_file(R"j({"version": "$VERSION", "最大数值": 7})j"_versioned);
    const QByteArray file = QFile::encodeName(settings_path());
    ASSERT_EQ(setxattr(file.constData(), "system.nfs4_acl", list.constData(), list.size(), 0), 0);
    const ino_t inode = status_of(settings_path()).st_ino;
    EXPECT_TRUE(dump_json(SettingsRecord::defaults()));
    EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
    QByteArray kept(64, '\0');
    const ssize_t size = getxattr(file.constData(), "system.nfs4_acl", kept.data(), kept.size());
    EXPECT_EQ(kept.left(static_cast<qsizetype>(std::max<ssize_t>(size, 0))), list);
    EXPECT_EQ(status_of(settings_path()).st_ino == inode, std::string(kind) == "nfs4-acl-fixed")
        << "replaced where the new file takes the list, else written in place";
    QDir::setCurrent(before);
  }
}

// Without hard links or rename flags a new file is still made, saves replace it, and a file that
// does not read is still copied.
TEST(StalledFolder, AFileSystemWithoutHardLinksOrRenameFlagsStillGetsItsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  FuseFolder folder("no-links");
  if (!folder.ready()) GTEST_SKIP() << "cannot mount a FUSE file system here";
  const QString before = QDir::currentPath();
  QDir::setCurrent(folder.mounted());
  EXPECT_EQ(load_settings().to_json(), SettingsRecord::defaults().to_json());
  EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json()) << "made";
  SettingsRecord record = SettingsRecord::defaults();
  record.set(keys::questions, std::int64_t{9});
  EXPECT_TRUE(dump_json(record));
  EXPECT_EQ(read_settings_file(), record.to_json()) << "replaced";
  write_settings_file("broken");
  QString copy;
  load_settings(&copy);
  EXPECT_EQ(read_file(copy), "broken") << "copied";
  EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
  EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
  QDir::setCurrent(before);
}

}  // namespace
}  // namespace sorvani
