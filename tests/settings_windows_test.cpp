// The settings file on Windows, where the trainee runs the program: another program holding the
// file open, and two instances saving at once.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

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
  return {.tries = 200, .between_tries = std::chrono::milliseconds(10), .pause = [&pauses, at_pause](std::chrono::milliseconds) {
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

// Two instances take turns: a save waits while the other holds the file's lock, and readers are
// never kept out.
TEST(SettingsWindows, ASaveWaitsForAnotherInstancesLock) {
  TempWorkDir dir;
  write_settings_file(edited);
  HANDLE other = open_as_another_program(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED range{};
  range.Offset = 0xfffffffe;
  range.OffsetHigh = 0x7fffffff;
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));
  EXPECT_EQ(read_settings_file(), edited) << "the lock keeps no reader out";
  int pauses = 0;
  EXPECT_TRUE(dump_json(SettingsRecord::defaults(), scripted(pauses, [&](int pause) {
                          if (pause == 2) CloseHandle(other);
                        })));
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(read_settings_file(), SettingsRecord::defaults().to_json());
}

}  // namespace
}  // namespace sorvani
