#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "drill/random_source.h"
#include "drill/session.h"
#include "drill/sleeper.h"
#include "settings/settings_file.h"

namespace sorvani {

// A settings text written with "$VERSION" where the program's version stands, so that what the
// tests expect follows the one place the version is set: R"j({"version": "$VERSION"})j"_versioned.
inline std::string operator""_versioned(const char* text, std::size_t size) {
  std::string out(text, size);
  static constexpr std::string_view placeholder = "$VERSION";
  for (auto at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + version.size())) {
    out.replace(at, placeholder.size(), version);
  }
  return out;
}

// Writes `settings` as they are, through the program's one writer; false when the file could not
// be written.
inline bool dump_json(const SettingsRecord& settings, const LockWait& wait = start_up_lock_wait()) {
  return update_settings([&](const std::optional<SettingsRecord>&) { return settings; }, wait).written();
}

}  // namespace sorvani

namespace sorvani::testing {

// Makes a fresh temporary folder the working directory, where the settings file lives, for the
// lifetime of the object.
class TempWorkDir {
 public:
  TempWorkDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~TempWorkDir() { QDir::setCurrent(previous_); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

// The session of a program whose disclaimer was accepted.
// Collects what the program says in its own log categories (sorvani.*) while it exists, a line
// each; what anyone else logs goes on as before. One at a time.
class CapturedLog {
 public:
  CapturedLog() {
    const std::lock_guard guard(lock());
    current() = this;
    previous() = qInstallMessageHandler(&take);
  }
  ~CapturedLog() {
    qInstallMessageHandler(previous());
    const std::lock_guard guard(lock());
    current() = nullptr;
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::string text() const {
    const std::lock_guard guard(lock());
    return text_;
  }

 private:
  // The program's threads log too: the handler may run on any of them.
  static std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
  }
  static CapturedLog*& current() {
    static CapturedLog* log = nullptr;
    return log;
  }
  static QtMessageHandler& previous() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void take(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QtMessageHandler pass_on = nullptr;
    {
      const std::lock_guard guard(lock());
      if (current() && context.category && std::string_view(context.category).starts_with("sorvani.")) {
        current()->text_ += message.toStdString() + "\n";
        return;
      }
      pass_on = previous();
    }
    if (pass_on) pass_on(type, context, message);
  }

  std::string text_;
};

inline Session accepted() {
  Session session;
  session.disclaimer_accepted = true;
  return session;
}

// Checks the text of one or more answer windows: the totals 0, 1, 2 ... come out oldest first,
// each exactly once, `count` in all. Each window numbers its entries from 1.
inline void expect_each_total_once_in_order(const QString& shown, int count) {
  int expected = 0;
  for (const auto& entry : QRegularExpression(R"j(\d+\)  (\d+))j").globalMatch(shown)) {
    ASSERT_EQ(entry.captured(1).toInt(), expected++);
  }
  EXPECT_EQ(expected, count);
}

inline std::string read_file(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

inline std::string read_settings_file() { return read_file(settings_path()); }

inline void write_settings_file(const std::string& bytes) {
  QFile file(settings_path());
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A clock that stands still but for the waits, each of which passes at once and moves it to the
// wait's end; every wait is recorded, in seconds. `on_sleep` may act at a given wait.
class FakeSleeper final : public Sleeper {
 public:
  TimePoint now() const override { return now_; }
  bool sleep_until(TimePoint deadline) override {
    waits.push_back(std::chrono::duration<double>(deadline - now_).count());
    deadlines.push_back(deadline);
    now_ = std::max(now_, deadline);
    if (on_sleep) on_sleep(waits.size());
    return !interrupted;
  }
  void interrupt() override { interrupted = true; }
  // Moves the clock on without a wait, as a stall of the system would.
  void stall(std::chrono::nanoseconds time) { now_ += time; }

  std::vector<double> waits;
  std::vector<TimePoint> deadlines;
  std::function<void(std::size_t)> on_sleep;
  bool interrupted = false;

 private:
  // Far enough from the clock's start that moments before it can be planned too.
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
};

// Draws from a seeded engine, remembering every range asked for.
class RecordingRandom final : public RandomSource {
 public:
  explicit RecordingRandom(std::uint64_t seed = 1) : engine_(seed) {}
  std::int64_t draw(std::int64_t low, std::int64_t high) override {
    ranges.emplace_back(low, high);
    return engine_.draw(low, high);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;

 private:
  UniformRandom engine_;
};

// Always draws the top of the range: the largest numbers the rules allow.
class HighestRandom final : public RandomSource {
 public:
  std::int64_t draw(std::int64_t, std::int64_t high) override { return high; }
};

}  // namespace sorvani::testing
