#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "drill/random_source.h"
#include "drill/sleeper.h"
#include "settings/settings_file.h"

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

inline std::string read_settings_file() {
  QFile file(settings_path());
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

inline void write_settings_file(const std::string& bytes) {
  QFile file(settings_path());
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Records every wait instead of waiting; `on_sleep` may act at a given wait.
class FakeSleeper final : public Sleeper {
 public:
  bool sleep(double seconds) override {
    waits.push_back(seconds);
    if (on_sleep) on_sleep(waits.size());
    return !interrupted && seconds >= 0 && seconds == seconds && seconds != 1.0 / 0.0;
  }
  void interrupt() override { interrupted = true; }

  std::vector<double> waits;
  std::function<void(std::size_t)> on_sleep;
  bool interrupted = false;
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
