#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drill/practice_window.h"

namespace sorvani::testing {

// The log line of a warning: its text, as the user reads it.
inline std::string warned(MessageKey key) { return "warn " + std::string(message(key).text); }

// Stands in for the main window: serves fixed inputs and logs every access in order.
class FakeWindow final : public PracticeWindow {
 public:
  QString entry_text(Entry entry) override {
    note(entry == Entry::questions ? "read quests" : entry == Entry::time ? "read time" : "read count");
    return entry == Entry::questions ? questions : entry == Entry::time ? time : numbers_per_question;
  }
  std::optional<int> selected_mode() override {
    note("read mode");
    return mode;
  }
  DisplayTimes display(std::string_view color, const std::string& text) override {
    note("show " + std::string(color) + " " + text);
    shown.push_back(text);
    return times ? times() : DisplayTimes{};
  }
  std::optional<DisplayTimes> queue(std::string_view color, const std::string& text,
                                    const CountedBlank& blank) override {
    if (!takes_ahead) return std::nullopt;
    note("queue " + std::string(color) + " " + text + " for " + std::to_string(blank.msc));
    shown.push_back(text);
    return DisplayTimes{};
  }
  void show_warning(MessageKey key, std::string_view detail) override {
    note(warned(key) + std::string(detail));
    warnings.push_back(key);
  }

  QString questions = "1";
  QString time = "1000.0";
  QString numbers_per_question = "0";
  std::optional<int> mode;
  // Whether the display takes changes ahead of time, for their blanks.
  bool takes_ahead = false;
  std::vector<std::string> log;
  std::vector<std::string> shown;
  std::vector<MessageKey> warnings;
  // Called after each access is logged, with its log line.
  std::function<void(const std::string&)> on_access;
  // What each display says of its stages; none by default.
  std::function<DisplayTimes()> times;

 private:
  void note(std::string line) {
    log.push_back(std::move(line));
    if (on_access) on_access(log.back());
  }
};

}  // namespace sorvani::testing
