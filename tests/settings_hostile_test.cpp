// The settings file on file systems and in folders that make a plain save impossible or unsafe:
// hard links, access control lists and attributes, mount points, another user's folder, an editor saving in place, and
// what interrupted saves left behind. Built on Linux; the cases that need root say so and skip without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <utime.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_faults.h"
#include "settings/settings_reader.h"
#include "settings/settings_text.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

const std::string edited = R"j({"version": "$VERSION", "最大数值": 7})j"_versioned;

// Runs a program of the system, saying whether it succeeded. Started with a plain fork, which
// ThreadSanitizer follows (QProcess's clone it does not).
bool run(const char* program, std::vector<std::string> arguments) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(program, argv.data());
    _exit(127);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QByteArray attribute_of(const QString& path, const char* name) {
  char value[256] = {};
  const ssize_t size = lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
  return size < 0 ? QByteArray("<none>") : QByteArray(value, size);
}

// The file flags (chattr's) of a file or a folder.
int flags_of(const QString& path) {
  const int descriptor = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  EXPECT_EQ(ioctl(descriptor, FS_IOC_GETFLAGS, &flags), 0);
  close(descriptor);
  return flags;
}

void set_flags(const QString& path, int flags) {
  const int descriptor = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(ioctl(descriptor, FS_IOC_SETFLAGS, &flags), 0);
  close(descriptor);
}

// A settings file saved as root keeps who may read it and its attributes: its access list, user
// attributes and flags are carried to the new file; the system's own attributes go where the
// user may set them, and never keep the file from being replaced.
TEST(SettingsHostile, ASaveKeepsTheAccessListUserAttributesAndFlags) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for other users and security attributes";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool as_nobody;
    bool replaced;
    std::function<void()> check;
  };
  const QString file = settings_path();
  const Case cases[] = {
      {"an access list that keeps nobody out, a user attribute and the no-dump flag",
       [&] {
         ASSERT_TRUE(run("setfacl", {"-m", "u:nobody:---", file.toStdString()}));
         ASSERT_EQ(setxattr(QFile::encodeName(file).constData(), "user.sorvani", "kept", 4, 0), 0);
         set_flags(file, flags_of(file) | FS_NODUMP_FL);
       },
       false, true,
       [&] {
         EXPECT_NE(attribute_of(file, "system.posix_acl_access"), "<none>");
         EXPECT_EQ(attribute_of(file, "user.sorvani"), "kept");
         EXPECT_TRUE(flags_of(file) & FS_NODUMP_FL);
         AsUnprivilegedUser user;
         EXPECT_FALSE(QFile(file).open(QIODevice::ReadOnly)) << "still kept out";
       }},
      {"a security attribute the user may not set: the system's own, left behind",
       [&] {
         ASSERT_EQ(setxattr(QFile::encodeName(file).constData(), "security.sorvani", "kept", 4, 0), 0);
         AsUnprivilegedUser::give(file);
         AsUnprivilegedUser::give(".");
       },
       true, true, [&] { EXPECT_EQ(attribute_of(file, "security.sorvani"), "<none>"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkDir dir;
    write_settings_file(edited);
    c.prepare();
    const ino_t before = status_of(file).st_ino;
    if (c.as_nobody) {
      AsUnprivilegedUser user;
      EXPECT_TRUE(dump_json(SettingsRecord::defaults()));
    } else {
      EXPECT_TRUE(dump_json(SettingsRecord::defaults()));
    }
    EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
    EXPECT_EQ(status_of(file).st_ino != before, c.replaced);
    c.check();
  }
}

// Root saves in a folder that takes no new files, where the settings file is another name of a
// file of root's: the file is never written through that name.
TEST(SettingsHostile, AFileWithASecondNameIsNeverWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the folder immutable";
  HostileFolder folder;
  ASSERT_EQ(link(QFile::encodeName(folder.secret_file()).constData(), QFile::encodeName(settings_path()).constData()),
            0);
  set_flags(".", flags_of(".") | FS_IMMUTABLE_FL);
  EXPECT_FALSE(dump_json(SettingsRecord::defaults()));
  set_flags(".", flags_of(".") & ~FS_IMMUTABLE_FL);
  folder.expect_secret_untouched();
}

// A file mounted over the name (a bind mount of a single file) cannot be exchanged: it is written
// in place.
TEST(SettingsHostile, AFileMountedOverTheNameIsWrittenInPlace) {
  TempWorkDir dir;
  write_settings_file(edited);
  QFile elsewhere("elsewhere.json");
  ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
  elsewhere.write(edited.c_str());
  elsewhere.close();
  if (mount("elsewhere.json", QFile::encodeName(settings_path()).constData(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here";
  }
  EXPECT_TRUE(dump_json(SettingsRecord::defaults()));
  EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
  EXPECT_EQ(umount(QFile::encodeName(settings_path()).constData()), 0);
  ASSERT_TRUE(elsewhere.open(QIODevice::ReadOnly));
  EXPECT_EQ(elsewhere.readAll().toStdString(), SettingsRecord::defaults().to_json()) << "the mounted file itself";
}

// Root's first run in a user's folder makes the file the user's, so that the user can save too.
TEST(SettingsHostile, RootsNewFileInAUsersFolderIsTheUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempWorkDir dir;
  AsUnprivilegedUser::give(".");
  load_settings();
  const struct stat made = status_of(settings_path());
  EXPECT_EQ(made.st_uid, AsUnprivilegedUser::nobody);
  EXPECT_EQ(made.st_gid, AsUnprivilegedUser::nogroup);
  AsUnprivilegedUser user;
  EXPECT_TRUE(dump_json(SettingsRecord::defaults()));
}

// A user's own link, absolute or up through "..", into a sticky folder all users share (as /tmp):
// to another user's file there, which that user may have put under a name the link once led to
// a file of the user's, it reads nothing and writes nothing; to the user's own file there, it is
// followed either way.
TEST(SettingsHostile, AUsersLinkIntoAStickyFolderReachesOnlyTheUsersOwnFile) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  constexpr uid_t another_user = 4242;
  const QTemporaryDir scratch;
  const QDir top(scratch.path());
  ASSERT_TRUE(top.mkdir("home") && top.mkdir("shared"));
  set_mode(scratch.path(), 0755);
  set_mode(top.filePath("shared"), 01777);
  AsUnprivilegedUser::give(top.filePath("home"));
  const std::string others = R"j({"version": "$VERSION", "最大数值": 99})j"_versioned;
  const auto put = [&](const char* name, uid_t owner, const std::string& text) {
    const QString path = top.filePath(QStringLiteral("shared/") + name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), owner, owner), 0);
    set_mode(path, 0666);
  };
  put("others.json", another_user, others);
  struct Case {
    const char* what;
    QString target;
    bool followed;
  } cases[] = {
      {"absolute, to another user's file", top.filePath("shared/others.json"), false},
      {"through \"..\", to another user's file", QStringLiteral("../shared/others.json"), false},
      {"absolute, to the user's own file", top.filePath("shared/own.json"), true},
      {"through \"..\", to the user's own file", QStringLiteral("../shared/own.json"), true},
  };
  const auto own_record = usable_record(QByteArray::fromStdString(edited));
  ASSERT_TRUE(own_record);
  const QString previous = QDir::currentPath();
  QDir::setCurrent(top.filePath("home"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(settings_path());
    put("own.json", AsUnprivilegedUser::nobody, edited);
    AsUnprivilegedUser user;
    ASSERT_TRUE(QFile::link(c.target, settings_path()));
    EXPECT_EQ(load_settings().to_json(),
              c.followed ? own_record->to_json() : SettingsRecord::defaults().to_json());
    EXPECT_EQ(dump_json(SettingsRecord::defaults()), c.followed);
    EXPECT_TRUE(QFileInfo(settings_path()).isSymLink()) << "the link stays";
  }
  QDir::setCurrent(previous);
  EXPECT_EQ(read_file(top.filePath("shared/others.json")), others) << "the other user's file untouched";
  EXPECT_EQ(read_file(top.filePath("shared/own.json")), SettingsRecord::defaults().to_json());
}

ino_t inode_of_settings_file() { return status_of(settings_path()).st_ino; }

// An empty file may be an editor's, caught between emptying it and writing its text, with the file
// still open: start-up leaves it alone, and the first save writes into that very file.
TEST(SettingsHostile, AnEmptyFileIsLeftToItsEditorAndTheFirstSaveWritesIntoIt) {
  TempWorkDir dir;
  write_settings_file("");
  const ino_t editors_file = inode_of_settings_file();
  QString copy;
  EXPECT_EQ(load_settings(&copy).to_json(), SettingsRecord::defaults().to_json());
  EXPECT_TRUE(copy.isEmpty());
  EXPECT_EQ(read_settings_file(), "");
  ASSERT_TRUE(dump_json(SettingsRecord::defaults()));
  EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
  EXPECT_EQ(inode_of_settings_file(), editors_file);
}

// An editor that still holds the empty file open may write its text after 开始 wrote ours, and
// lay a shorter text over it: 开始 leaves the file to it, without a warning, and keeps the
// parameters for a later save, which finds the editor's text and keeps that with them.
TEST(SettingsHostile, AnEmptyFileAnEditorHoldsOpenIsLeftToIt) {
  TempWorkDir dir;
  write_settings_file("");
  QFile editor(settings_path());
  ASSERT_TRUE(editor.open(QIODevice::ReadWrite));
  SettingsRecord record = SettingsRecord::defaults();
  record.set(keys::questions, std::int64_t{9});
  const Saved saved = update_settings([&](const auto&) { return std::optional(record); }, start_up_lock_wait());
  EXPECT_EQ(saved.outcome, Saved::Outcome::left_alone);
  EXPECT_EQ(saved.failed_at, Saved::Step::open_elsewhere);
  EXPECT_EQ(read_settings_file(), "") << "left to the editor";
  editor.write(edited.c_str());
  editor.close();
  const auto with_questions = [](SettingsRecord on_disk) {
    on_disk.set(keys::questions, std::int64_t{9});
    return on_disk;
  };
  EXPECT_TRUE(update_settings([&](const auto& on_disk) { return std::optional(with_questions(*on_disk)); },
                              start_up_lock_wait())
                  .written());
  EXPECT_EQ(read_settings_file(), with_questions(*parse_settings(edited)).to_json())
      << "the editor's text, found by the next save, with the parameters";
}

// An editor that writes its text into the empty file and closes it after the save read the file
// and before it asks for the lease, which knows only the programs that have the file open: the
// editor's text stays, and the parameters wait for a later save.
TEST(SettingsHostile, AnEditorThatWroteIntoTheEmptyFileSinceItWasReadKeepsItsText) {
  TempWorkDir dir;
  write_settings_file("");
  SettingsRecord record = SettingsRecord::defaults();
  record.set(keys::questions, std::int64_t{9});
  const Saved saved = update_settings(
      [&](const auto&) {
        QFile editor(settings_path());
        EXPECT_TRUE(editor.open(QIODevice::ReadWrite));
        editor.write(edited.c_str());
        editor.close();
        return std::optional(record);
      },
      start_up_lock_wait());
  EXPECT_EQ(saved.outcome, Saved::Outcome::left_alone);
  EXPECT_EQ(saved.failed_at, Saved::Step::written_meanwhile);
  EXPECT_EQ(read_settings_file(), edited);
}

// Another instance writing into the file in place holds a write lease on it for that moment. A
// start-up that opens the file then waits it out, and reads the file, rather than running with the
// defaults; so does a save, rather than failing to open it.
TEST(SettingsHostile, AnotherInstancesWriteLeaseIsWaitedOut) {
  for (const bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "a save" : "start-up");
    TempWorkDir dir;
    write_settings_file(edited);
    const int held = open(QFile::encodeName(settings_path()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The kernel tells a lease's holder with a signal that another program wants the file: one
    // that is ignored unless handled, as the program sets for its own leases.
    ASSERT_EQ(fcntl(held, F_SETSIG, SIGURG), 0);
    ASSERT_EQ(fcntl(held, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
    // Let go once the other open has asked for the file, as the writing instance does when its
    // write is done.
    std::thread writer([held] {
      // Bounded, so that an open that never comes ends the test red rather than stuck.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (fcntl(held, F_GETLEASE) == F_WRLCK && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
      }
      close(held);
    });
    if (saving) {
      SettingsRecord record = *parse_settings(edited);
      record.set(keys::questions, std::int64_t{9});
      EXPECT_TRUE(update_settings([&](const auto&) { return std::optional(record); }, start_up_lock_wait()).written());
      writer.join();
      EXPECT_EQ(read_settings_file(), record.to_json());
    } else {
      EXPECT_EQ(load_settings().to_json(), parse_settings(edited)->to_json());
      writer.join();
    }
  }
}

// An editor that keeps the file open and saves in place (empty it, then write) every few
// milliseconds, all through start-up, hundreds of times: its text always ends in the named file,
// never only in a file that start-up unlinked.
TEST(SettingsHostile, AnEditorSavingInPlaceDuringStartUpKeepsItsText) {
  const QByteArray text =
      QByteArray::fromStdString(R"j({"version": "$VERSION", "最大数值": 999, "mine": 1})j"_versioned);
  TempWorkDir dir;
  for (int run = 0; run < 300; ++run) {
    write_settings_file(text.toStdString());
    const int editors_file = open(QFile::encodeName(settings_path()).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(editors_file, 0);
    std::atomic<bool> editing{true};
    std::thread editor([&] {
      do {
        ASSERT_EQ(ftruncate(editors_file, 0), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ASSERT_EQ(pwrite(editors_file, text.constData(), text.size(), 0), text.size());
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      } while (editing);
    });
    QString copy;
    load_settings(&copy);
    editing = false;
    editor.join();
    close(editors_file);
    ASSERT_EQ(read_settings_file(), text.toStdString()) << "run " << run << "; copy: " << copy.toStdString();
  }
}

// The copy of a file that did not read stops at its bound, however the file grows meanwhile (its
// owner makes it sparse and huge after the program has opened it): no copy is left, and the file
// is as its owner left it.
TEST(SettingsHostile, ACopyStopsAtItsBoundHoweverTheFileGrows) {
  TempWorkDir dir;
  const std::string broken(1000, 'x');
  write_settings_file(broken);
  const QString copy_name = QStringLiteral("copy.json");
  {
    NamedFile named(settings_path());
    ASSERT_EQ(named.open(QIODevice::ReadOnly), Opened::regular);
    EXPECT_EQ(named.keep_copy(copy_name, 4096), Created::yes) << "within its bound";
    EXPECT_EQ(read_file(copy_name), broken);
    ASSERT_TRUE(QFile::remove(copy_name));
    ASSERT_EQ(truncate(QFile::encodeName(settings_path()).constData(), qint64(1) << 30), 0);
    EXPECT_EQ(named.keep_copy(copy_name, 4096), Created::failed);
  }
  EXPECT_FALSE(QFile::exists(copy_name)) << "no partial copy left";
  EXPECT_EQ(QFileInfo(settings_path()).size(), qint64(1) << 30);
}

// A file whose access list gives its own group nothing (the mode's group bits are then the list's
// mask, here read and write) is copied with that list, so the group cannot read the copy either.
TEST(SettingsHostile, TheCopyOfAFileIsNoWiderThanTheFile) {
  TempWorkDir dir;
  write_settings_file("broken");
  const QString file = settings_path();
  ASSERT_TRUE(run("setfacl", {"-m", "u:nobody:rw-,g::---,o::---", file.toStdString()}));
  const QByteArray access_list = attribute_of(file, "system.posix_acl_access");
  ASSERT_NE(access_list, "<none>");
  QString copy;
  load_settings(&copy);
  ASSERT_FALSE(copy.isEmpty());
  EXPECT_EQ(read_file(copy), "broken");
  EXPECT_EQ(attribute_of(copy, "system.posix_acl_access"), access_list);
}

// A folder's default access list goes on every file made in it. A file of mode 0640 with no list
// of its own, saved or copied, gives nobody more than it did: the new file and the copy carry its
// permissions exactly, which means no list at all.
TEST(SettingsHostile, AFoldersDefaultAccessListNeverWidensTheFile) {
  const QString file = settings_path();
  struct Case {
    const char* name;
    const char* text;  // a settings file, or one that does not read and is copied
    QString made;
  } cases[] = {
      {"the new file of a save", R"j({"version": "0.9"})j", file},
      {"the copy of a file that does not read", "broken", QStringLiteral("Sorvani配置文件-无法读取的副本1.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkDir dir;
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_TRUE(run("setfacl", {"-d", "-m", "u:nobody:rw", "."}));
    write_settings_file(c.text);
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_TRUE(run("setfacl", {"-b", file.toStdString()})) << "no list of its own";
    ASSERT_EQ(status_of(file).st_mode & 07777, 0640u);
    load_settings();
    ASSERT_TRUE(QFile::exists(c.made));
    EXPECT_EQ(status_of(c.made).st_mode & 07777, 0640u);
    EXPECT_EQ(attribute_of(c.made, "system.posix_acl_access"), "<none>") << "nobody named on it";
  }
}

// Start-up removes what saves that never finished left, however young, and nothing else: not a
// user's own backups, a save under way however old, a folder or a link, a name with a second
// link, or, in a sticky folder that others share, another user's file.
TEST(SettingsHostile, StartUpRemovesOnlyItsOwnStaleTemporaryFiles) {
  TempWorkDir dir;
  write_settings_file(edited);
  const auto make = [](const char* name, bool old) {
    QFile file(QString::fromUtf8(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    if (old) {
      const utimbuf long_ago{.actime = time(nullptr) - 3600, .modtime = time(nullptr) - 3600};
      ASSERT_EQ(utime(QFile::encodeName(file.fileName()).constData(), &long_ago), 0);
    }
  };
  make(".Sorvani配置文件.json.sorvani-save-3kq9z1", true);
  // Left a moment ago by a save whose program was killed: nobody holds it.
  make(".Sorvani配置文件.json.sorvani-save-8f2c", false);
  // A save under way in another instance, however long it has taken: it holds its mark.
  make(".Sorvani配置文件.json.sorvani-save-7h0", true);
  const int under_way = open(".Sorvani配置文件.json.sorvani-save-7h0", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(under_way, LOCK_EX), 0);
  make(".Sorvani配置文件.json.sorvani-save-not-ours", true);
  make(".Sorvani配置文件.json.bak", true);
  make(".Sorvani配置文件.json.orig", true);
  make("x.Sorvani配置文件.json.sorvani-save-3kq9z1", true);
  make(".Sorvani配置文件.json.sorvani-save-linked", true);
  ASSERT_EQ(link(".Sorvani配置文件.json.sorvani-save-linked", "backup-of-a-link"), 0);
  ASSERT_EQ(rename(".Sorvani配置文件.json.sorvani-save-linked", ".Sorvani配置文件.json.sorvani-save-5ab"), 0);
  ASSERT_TRUE(QDir().mkdir(".Sorvani配置文件.json.sorvani-save-a1"));
  ASSERT_EQ(symlink("Sorvani配置文件.json", ".Sorvani配置文件.json.sorvani-save-b2"), 0);
  const bool root = geteuid() == 0;
  if (root) {
    // Shared like /tmp, and another user's file in it.
    set_mode(".", 01777);
    make(".Sorvani配置文件.json.sorvani-save-9zz", true);
    ASSERT_EQ(chown(".Sorvani配置文件.json.sorvani-save-9zz", AsUnprivilegedUser::nobody, AsUnprivilegedUser::nogroup),
              0);
  }
  load_settings();
  close(under_way);
  QStringList left = QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  left.sort();
  QStringList kept{".Sorvani配置文件.json.bak",
                   ".Sorvani配置文件.json.orig",
                   ".Sorvani配置文件.json.sorvani-save-5ab",
                   ".Sorvani配置文件.json.sorvani-save-7h0",
                   ".Sorvani配置文件.json.sorvani-save-a1",
                   ".Sorvani配置文件.json.sorvani-save-b2",
                   ".Sorvani配置文件.json.sorvani-save-not-ours",
                   "Sorvani配置文件.json",
                   "backup-of-a-link",
                   "x.Sorvani配置文件.json.sorvani-save-3kq9z1"};
  if (root) kept << ".Sorvani配置文件.json.sorvani-save-9zz";
  kept.sort();
  EXPECT_EQ(left, kept);
}

// A program holds marked temporaries of the user's under write leases, one that gives its lease up
// the moment another program asks for the file, and goes on using the file: start-up's clean-up
// asks once, finds each held and leaves it, however many there are. Waiting out the lease, as an
// open of the settings file itself does, it would have found the file free and removed it from
// under that program. In a shared folder, as root, the files are those of the user root also
// saves as, and the leases that user's.
TEST(SettingsHostile, StartUpsCleanUpWaitsOnNoLeaseAndLeavesWhatALeaseHolds) {
  TempWorkDir dir;
  write_settings_file(edited);
  const bool root = geteuid() == 0;
  if (root) {
    set_mode(".", 01777);
    AsUnprivilegedUser::give(settings_path());
  }
  constexpr int held_files = 6;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Safe after fork: system calls only.
    if (root &&
        (setresgid(AsUnprivilegedUser::nogroup, AsUnprivilegedUser::nogroup, AsUnprivilegedUser::nogroup) != 0 ||
         setresuid(AsUnprivilegedUser::nobody, AsUnprivilegedUser::nobody, AsUnprivilegedUser::nobody) != 0)) {
      _exit(1);
    }
    sigset_t breaks;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGUSR1);
    sigprocmask(SIG_BLOCK, &breaks, nullptr);
    int files[held_files];
    for (int i = 0; i < held_files; ++i) {
      char name[64];
      snprintf(name, sizeof name, ".Sorvani配置文件.json.sorvani-save-lease%d", i);
      files[i] = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (files[i] < 0 || fcntl(files[i], F_SETSIG, SIGUSR1) != 0 || fcntl(files[i], F_SETLEASE, F_WRLCK) != 0)
        _exit(2);
    }
    if (write(ready[1], "r", 1) != 1) _exit(3);
    // Each lease given up as soon as someone asks for its file; the files stay open, in use.
    for (;;) {
      siginfo_t asked{};
      if (sigwaitinfo(&breaks, &asked) == SIGUSR1) fcntl(asked.si_fd, F_SETLEASE, F_UNLCK);
    }
  }
  ASSERT_GT(holder, 0);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the lease holder did not start";
  load_settings();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  for (int i = 0; i < held_files; ++i) {
    EXPECT_TRUE(QFile::exists(QStringLiteral(".Sorvani配置文件.json.sorvani-save-lease%1").arg(i))) << i;
  }
}

// SIGTERM at any moment of a start-up that copies a large file that does not read, before it
// puts the defaults in its place: whatever the signal cut, the next start leaves no temporary, and
// nothing of the file is lost.
TEST(SettingsHostile, ASignalDuringTheCopyOfAnUnreadableFileLeavesNothingAfterTheNextStart) {
  TempWorkDir dir;
  const QByteArray unreadable = QByteArray("{ 这不是 JSON") + QByteArray(20 << 20, 'x');
  const auto names = [] { return QDir().entryList(QDir::Files | QDir::Hidden | QDir::System); };
  for (const int after_ms : {0, 25, 50, 75, 100, 200, 400, 600}) {
    SCOPED_TRACE(std::to_string(after_ms) + " ms into start-up");
    for (const QString& name : names()) QFile::remove(name);
    write_settings_file(unreadable.toStdString());
    const ChildEnd end = run_in_child([] { load_settings(); }, std::chrono::seconds(20), [&](pid_t child) {
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
      kill(child, SIGTERM);
    });
    EXPECT_FALSE(end.stuck);
    load_settings();
    EXPECT_TRUE(names().filter(QStringLiteral(".sorvani-save-")).isEmpty()) << names().join(' ').toStdString();
    const QStringList copies = names().filter(QStringLiteral("无法读取的副本"));
    ASSERT_FALSE(copies.isEmpty()) << "the file kept beside";
    EXPECT_EQ(QByteArray::fromStdString(read_file(copies.front())), unreadable);
  }
}

}  // namespace
}  // namespace sorvani
