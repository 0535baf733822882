// The settings file on Windows, where the trainee runs the program: another program holding the
// file open, and two instances saving at once.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <future>
#include <thread>
#include <vector>

#include "settings/settings_reader.h"
#include "support.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

const std::string edited = R"j({"version": "$VERSION", "最大数值": 7})j"_versioned;

HANDLE open_as_another_program(DWORD share) {
  return CreateFileW(settings_path().toStdWString().c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A lock wait that counts its pauses and runs `at_pause` at each, without waiting.
LockWait scripted(int& pauses, std::function<void(int)> at_pause) {
  return {.tries = 200,
          .between_tries = std::chrono::milliseconds(10),
          .pause = [&pauses, at_pause](std::chrono::milliseconds) {
            at_pause(++pauses);
            return true;
          }};
}

// A virus scanner or an editor that holds the file open without letting it be replaced: the save
// tries again until it lets go, and nothing is lost; held for longer than the wait, the file is
// left as it was.
TEST(SettingsWindows, AFileHeldByAnotherProgramIsReplacedOnceItLetsGo) {
  struct Case {
    const char* name;
    int lets_go_at;  // the pause at which it lets go; 0: never
  };
  for (const Case& c : {Case{"lets go", 3}, Case{"holds on", 0}}) {
    SCOPED_TRACE(c.name);
    TempWorkDir dir;
    write_settings_file(edited);
    HANDLE held = open_as_another_program(FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    int pauses = 0;
    const bool saved = dump_json(SettingsRecord::defaults(), scripted(pauses, [&](int pause) {
                                   if (pause == c.lets_go_at) CloseHandle(held);
                                 }));
    if (c.lets_go_at == 0) CloseHandle(held);
    EXPECT_EQ(saved, c.lets_go_at != 0);
    EXPECT_EQ(read_settings_file(), saved ? SettingsRecord::defaults().to_json() : edited);
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
  }
}

// Another instance's turn at the file, taken on a thread of its own (a turn belongs to the thread
// that took it) and held until `release()`.
class OtherInstance {
 public:
  OtherInstance()
      : holder_([this] {
          NamedFile file(settings_path());
          const bool opened = file.open(QIODevice::ReadOnly) == Opened::regular;
          const LockWait at_once{.tries = 1, .between_tries = {}, .pause = {}};
          took_.set_value(opened && file.lock(at_once) == Locked::taken);
          released_.get_future().wait();
        }) {}
  ~OtherInstance() { release(); }
  bool took_turn() { return took_turn_.get(); }
  void release() {
    if (holder_.joinable()) {
      released_.set_value();
      holder_.join();
    }
  }

 private:
  std::promise<bool> took_;
  std::future<bool> took_turn_ = took_.get_future();
  std::promise<void> released_;
  std::thread holder_;
};

// Two instances take turns: a save waits while the other has its turn, and readers are never
// kept out.
TEST(SettingsWindows, ASaveWaitsForAnotherInstancesTurn) {
  TempWorkDir dir;
  write_settings_file(edited);
  OtherInstance other;
  ASSERT_TRUE(other.took_turn());
  EXPECT_EQ(read_settings_file(), edited) << "the turn keeps no reader out";
  int pauses = 0;
  EXPECT_TRUE(dump_json(SettingsRecord::defaults(), scripted(pauses, [&](int pause) {
                          if (pause == 2) other.release();
                        })));
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
  EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden).size(), 1) << "no lock file";
}

// The file the save waited for is gone when its turn comes, and a folder stands under the name:
// the save ends there, with the folder as it was, rather than go on with no file open.
TEST(SettingsWindows, ASaveWhoseFileWentWhileItWaitedEnds) {
  TempWorkDir dir;
  write_settings_file(edited);
  OtherInstance other;
  ASSERT_TRUE(other.took_turn());
  int pauses = 0;
  const bool saved = dump_json(SettingsRecord::defaults(), scripted(pauses, [&](int pause) {
                                 if (pause != 2) return;
                                 ASSERT_TRUE(QDir().rename(settings_path(), QStringLiteral("moved.json")));
                                 ASSERT_TRUE(QDir().mkdir(settings_path()));
                                 other.release();
                               }));
  EXPECT_FALSE(saved);
  EXPECT_TRUE(QFileInfo(settings_path()).isDir());
  EXPECT_TRUE(QDir(settings_path()).isEmpty());
}

// One bound for the whole save: the tries the wait for the turn took are not given again to the
// replace, which another program holding the file keeps failing.
TEST(SettingsWindows, TheReplaceTriesOnlyWhatTheLockLeft) {
  TempWorkDir dir;
  write_settings_file(edited);
  OtherInstance other;
  ASSERT_TRUE(other.took_turn());
  HANDLE held = INVALID_HANDLE_VALUE;
  int pauses = 0;
  LockWait wait = scripted(pauses, [&](int pause) {
    if (pause != 3) return;
    // The turn comes free, and a virus scanner holds the file from now on.
    held = open_as_another_program(FILE_SHARE_READ | FILE_SHARE_WRITE);
    other.release();
  });
  wait.tries = 6;
  EXPECT_FALSE(dump_json(SettingsRecord::defaults(), wait));
  CloseHandle(held);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_LT(pauses, wait.tries) << "every try counted once, the lock's and the replace's";
  EXPECT_EQ(read_settings_file(), edited);
}

// Start-up removes what saves that never finished left (a kill while the new file or a copy was
// written), however young, and nothing else: not a user's own backups, a save under way whatever
// its write time says (a clock put back, a file server's clock ahead), a folder, or a file with a
// second name.
TEST(SettingsWindows, StartUpRemovesOnlyItsOwnStaleTemporaryFiles) {
  TempWorkDir dir;
  write_settings_file(edited);
  const auto make = [](const char* name, bool old) {
    QFile file(QString::fromUtf8(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    if (old) {
      ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
  };
  make(".Sorvani配置文件.json.sorvani-save-3kq9z1", true);
  // Left a moment ago by a save whose program was killed: nobody holds it.
  make(".Sorvani配置文件.json.sorvani-save-8f2c", false);
  // A save under way in another instance, which holds its temporary as a save does, written an hour
  // from now by the clock of this machine.
  make(".Sorvani配置文件.json.sorvani-save-7h0", false);
  {
    QFile file(QStringLiteral(".Sorvani配置文件.json.sorvani-save-7h0"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
  }
  const HANDLE under_way = CreateFileW(L".Sorvani配置文件.json.sorvani-save-7h0", GENERIC_READ | GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(under_way, INVALID_HANDLE_VALUE);
  make(".Sorvani配置文件.json.sorvani-save-not-ours", true);
  make(".Sorvani配置文件.json.bak", true);
  make("x.Sorvani配置文件.json.sorvani-save-3kq9z1", true);
  make(".Sorvani配置文件.json.sorvani-save-5ab", true);
  ASSERT_TRUE(CreateHardLinkW(L"backup-of-a-link", L".Sorvani配置文件.json.sorvani-save-5ab", nullptr));
  ASSERT_TRUE(QDir().mkdir(QStringLiteral(".Sorvani配置文件.json.sorvani-save-a1")));
  load_settings();
  CloseHandle(under_way);
  QStringList left = QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  left.sort();
  QStringList kept{".Sorvani配置文件.json.bak",
                   ".Sorvani配置文件.json.sorvani-save-5ab",
                   ".Sorvani配置文件.json.sorvani-save-7h0",
                   ".Sorvani配置文件.json.sorvani-save-a1",
                   ".Sorvani配置文件.json.sorvani-save-not-ours",
                   "Sorvani配置文件.json",
                   "backup-of-a-link",
                   "x.Sorvani配置文件.json.sorvani-save-3kq9z1"};
  kept.sort();
  EXPECT_EQ(left, kept);
}

// One instance's part in the test below: adds one to the number of questions, many times.
TEST(SettingsWindowsInstance, AddsOneToTheQuestionsManyTimes) {
  const int times = qEnvironmentVariableIntValue("SORVANI_ADD_ONE_TIMES");
  if (times == 0) GTEST_SKIP() << "an instance of SettingsWindows.TwoInstancesSavingAtOnceLoseNoUpdate";
  // Far longer than the program waits: the other instance saves as fast as this one, over and
  // over, which no trainee does.
  const LockWait wait{
      .tries = 3000, .between_tries = std::chrono::milliseconds(5), .pause = [](std::chrono::milliseconds time) {
        std::this_thread::sleep_for(time);
        return true;
      }};
  for (int i = 0; i < times; ++i) {
    // A breath between saves, as between two practices, so that the other instance gets its turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const Saved saved = update_settings(
        [](const std::optional<SettingsRecord>& on_disk) {
          SettingsRecord record = on_disk.value_or(SettingsRecord::defaults());
          record.set(keys::questions, std::get<std::int64_t>(record.number(keys::questions)) + 1);
          return std::optional(record);
        },
        wait);
    ASSERT_TRUE(saved.written()) << saved.cause();
  }
}

// Two instances that save at once, each reading the file and writing back one more: no update is
// lost, because the turn is held across the moment the new file moves in.
TEST(SettingsWindows, TwoInstancesSavingAtOnceLoseNoUpdate) {
  TempWorkDir dir;
  write_settings_file(R"j({"version": "$VERSION", "上一次题数": 0})j"_versioned);
  constexpr int times = 40;
  std::vector<std::unique_ptr<QProcess>> instances;
  for (int i = 0; i < 2; ++i) {
    auto instance = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SORVANI_ADD_ONE_TIMES"), QString::number(times));
    // No windows to show: the plainest platform, which needs no screen described beside the tests.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    instance->setProcessEnvironment(environment);
    instance->setWorkingDirectory(dir.path());
    instance->setProcessChannelMode(QProcess::MergedChannels);
    instance->start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SettingsWindowsInstance.*")});
    instances.push_back(std::move(instance));
  }
  for (const auto& instance : instances) {
    ASSERT_TRUE(instance->waitForFinished(100'000));
    EXPECT_EQ(instance->exitCode(), 0) << instance->readAll().toStdString();
  }
  const auto record = parse_settings(read_settings_file());
  ASSERT_TRUE(record);
  EXPECT_EQ(std::get<std::int64_t>(record->number(keys::questions)), 2 * times);
}

}  // namespace
}  // namespace sorvani
