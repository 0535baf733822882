#include "drill/practice_runner.h"

#include <cmath>
#include <system_error>

#include "drill/input_parse.h"
#include "settings/settings_file.h"
#include "settings/settings_log.h"

namespace sorvani {

PracticeRunner::PracticeRunner(Session& session, PracticeWindow& window, Parts parts)
    : session_(session),
      window_(window),
      parts_(std::move(parts)),
      parameters_{.questions = session.settings.number(keys::questions),
                  .milliseconds_per_number = to_double(session.settings.number(keys::time_ms)),
                  .numbers_per_question = session.settings.number(keys::numbers_per_question),
                  .mode = session.settings.number(keys::mode)},
      stream_(window, parts_.sleeper, parts_.random, parts_.answers, parts_.frame_clock, parts_.options.changes) {
  if (!parts_.options.spawn)
    parts_.options.spawn = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

PracticeRunner::~PracticeRunner() { join(); }

void PracticeRunner::join() {
  if (worker_.joinable()) worker_.join();
}

void PracticeRunner::press_start() {
  if (running_) {
    warn(MessageKey::practice_already_running);
    return;
  }
  // The last worker has said it is finished, so this join returns at once.
  join();
  running_ = true;
  try {
    worker_ = parts_.options.spawn([this] {
      run_practice();
      running_ = false;
      if (parts_.on_finished) parts_.on_finished();
    });
  } catch (const std::system_error&) {
    running_ = false;
    warn(MessageKey::worker_not_started);
  }
}

void PracticeRunner::warn(MessageKey key, std::string_view detail) {
  cancel_questions();
  window_.show_warning(key, detail);
}

void PracticeRunner::say_why_it_stopped(const PracticeAbandoned& abandoned) {
  *parts_.options.errors << abandoned.reason << std::endl;
  cancel_questions();
  try {
    window_.show_warning(MessageKey::settings_value_unusable, abandoned.advice);
  } catch (const PracticeAbandoned&) {
    // The main window closed meanwhile: the line on standard error is all that is left to say.
  }
}

void PracticeRunner::run_practice() {
  try {
    if (!session_.disclaimer_accepted) {
      warn(MessageKey::disclaimer_not_accepted);
      return;
    }
    questions_may_start_ = true;
    // Every read runs, each bad input with its own warning, and the values are saved in any case.
    read_time_per_number();
    read_numbers_per_question();
    read_mode();
    read_questions();
    save_parameters();
    if (!questions_may_start_) return;
    run_questions();
  } catch (const PracticeAbandoned& abandoned) {
    if (!abandoned.reason.empty()) say_why_it_stopped(abandoned);
  }
}

void PracticeRunner::read_time_per_number() {
  const auto ms = parse_decimal(window_.entry_text(PracticeWindow::Entry::time));
  if (ms && std::isfinite(*ms) && *ms >= 0) {
    parameters_.milliseconds_per_number = *ms;
  } else {
    warn(MessageKey::time_unreadable);
  }
}

void PracticeRunner::read_numbers_per_question() {
  read_whole(PracticeWindow::Entry::numbers_per_question, parameters_.numbers_per_question,
             MessageKey::numbers_per_question_unreadable);
}

void PracticeRunner::read_mode() {
  if (const auto row = window_.selected_mode()) {
    parameters_.mode = std::int64_t{*row};
  } else {
    warn(MessageKey::no_mode_selected);
  }
}

void PracticeRunner::read_questions() {
  read_whole(PracticeWindow::Entry::questions, parameters_.questions, MessageKey::questions_unreadable);
}

void PracticeRunner::read_whole(PracticeWindow::Entry entry, Number& field, MessageKey failure) {
  if (const auto value = parse_whole(window_.entry_text(entry))) {
    field = *value;
  } else {
    warn(failure);
  }
}

SettingsRecord PracticeRunner::with_parameters(const SettingsRecord& base) const {
  SettingsRecord record;
  record.set(keys::version, std::string(version));
  record.set(keys::max_num, base.value_or_default(keys::max_num));
  record.set(keys::pause, base.value_or_default(keys::pause));
  record.set(keys::questions, to_value(parameters_.questions));
  record.set(keys::time_ms, parameters_.milliseconds_per_number);
  record.set(keys::numbers_per_question, to_value(parameters_.numbers_per_question));
  record.set(keys::mode, to_value(parameters_.mode));
  // Members the user added by hand stay, after the program's own.
  for (const auto& [key, value] : base.members()) {
    if (!record.find(key)) record.set(key, value);
  }
  return record;
}

void PracticeRunner::save_parameters() {
  // The file is read again under its lock, so that what the user has edited in it since start-up
  // (the largest number, the pause, members of their own) is kept and used from this practice on;
  // a file that no longer reads is written from the record in memory.
  SettingsRecord saved = with_parameters(session_.settings);
  const LockWait wait{
      .tries = 200, .between_tries = std::chrono::milliseconds(10), .pause = [this](std::chrono::milliseconds time) {
        // Cut short when the main window closes: the program ends without the save.
        return parts_.sleeper.sleep_until(parts_.sleeper.now() + time);
      }};
  QString unreadable_copy;
  const Saved result = update_settings(
      [&](const std::optional<SettingsRecord>& on_disk) {
        if (on_disk) saved = with_parameters(*on_disk);
        return std::optional(saved);
      },
      wait, &unreadable_copy);
  if (!unreadable_copy.isEmpty()) {
    qCWarning(settings_log).noquote() << QStringLiteral("配置文件无法读取，已按当前的值重写；原文件另存为 ") +
                                             unreadable_copy;
  }
  session_.settings = std::move(saved);
  if (result.outcome == Saved::Outcome::left_alone) {
    qCWarning(settings_log).noquote() << QStringLiteral("配置文件这次没有保存：") +
                                             QString::fromStdString(result.cause());
  }
  if (result.outcome == Saved::Outcome::failed) {
    qCWarning(settings_log).noquote() << QStringLiteral("配置文件未能保存：") + QString::fromStdString(result.cause());
    // Ten copies of unreadable files are no fault of the disk's: the warning says what to do.
    if (result.failed_at == Saved::Step::no_room_for_copy) {
      warn(MessageKey::settings_copies_full, settings_folder_words().toStdString());
    } else {
      warn(MessageKey::settings_not_saved);
    }
  }
}

void PracticeRunner::run_questions() {
  // Every read succeeded (or questions_may_start_ would be clear), so these hold whole numbers, a
  // time that can be waited and a listed mode.
  const auto questions = std::get<std::int64_t>(parameters_.questions);
  const Question question{std::get<std::int64_t>(parameters_.numbers_per_question),
                          parameters_.milliseconds_per_number / 1000,
                          session_.settings.value_or_default(keys::max_num)};
  const auto mode = static_cast<Mode>(std::get<std::int64_t>(parameters_.mode));
  if (questions < 1) return;
  // Put back however the questions end: at the last, abandoned, or stopped by a value they cannot use.
  const RaisedPriority raised(parts_.options.priority);
  wait_for_grid();
  auto start = parts_.sleeper.now();
  for (std::int64_t q = 1; q <= questions; ++q) {
    // The grid as the screen has it now: it may have moved to another screen since the last question.
    QuestionPlan plan(start, question.seconds_per_number, question.numbers,
                      parts_.frame_clock ? parts_.frame_clock->grid() : std::nullopt);
    stream_.run(mode, question, plan);
    start = plan.next_start(pause_seconds());
    sleep_or_abandon(parts_.sleeper, start);
    *parts_.options.trace << "下一题" << std::endl;
  }
}

void PracticeRunner::wait_for_grid() {
  const FrameClock* clock = parts_.frame_clock;
  if (!clock || clock->grid()) return;
  // A clock that starts measuring as the practice starts (one that rests while nobody practises)
  // knows the grid after a few frames, a fit over a third of a second at most; one that knows
  // none by then times the questions by the clock. Looked at about every frame meanwhile.
  constexpr std::chrono::milliseconds longest_wait{1000};
  constexpr std::chrono::milliseconds between_looks{4};
  const auto give_up = parts_.sleeper.now() + longest_wait;
  while (!clock->grid() && parts_.sleeper.now() < give_up) {
    sleep_or_abandon(parts_.sleeper, std::min(parts_.sleeper.now() + between_looks, give_up));
  }
}

double PracticeRunner::pause_seconds() const {
  constexpr std::string_view must_be = "不带引号的秒数，0 或更大，可以有小数，例如 2";
  const SettingsValue pause = session_.settings.value_or_default(keys::pause);
  const auto seconds = as_number(pause);
  if (!seconds) throw unusable(keys::pause, pause, not_a_number, must_be);
  const double pause_seconds = to_double(*seconds);
  if (!std::isfinite(pause_seconds) || pause_seconds < 0) {
    throw unusable(keys::pause, pause, pause_seconds < 0 ? "是负数" : "不是有限的秒数", must_be);
  }
  return pause_seconds;
}

}  // namespace sorvani
