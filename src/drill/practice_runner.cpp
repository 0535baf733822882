#include "drill/practice_runner.h"

#include <cmath>
#include <system_error>

#include "drill/input_parse.h"
#include "settings/settings_file.h"

namespace sorvani {

PracticeRunner::PracticeRunner(Session& session, PracticeWindow& window, Sleeper& sleeper, RandomSource& random,
                               AnswerList& answers, std::ostream& trace, std::ostream& errors)
    : quests(session.settings.number(keys::quests)),
      time(to_double(session.settings.number(keys::time_ms)) / 1000),
      count(session.settings.number(keys::count)),
      mode(session.settings.number(keys::mode)),
      session_(session),
      window_(window),
      sleeper_(sleeper),
      trace_(trace),
      errors_(errors),
      stream_(window, sleeper, random, answers) {}

PracticeRunner::~PracticeRunner() { join(); }

void PracticeRunner::join() {
  if (worker_.joinable()) worker_.join();
}

void PracticeRunner::press_start() {
  if (running_) {
    warn(MessageKey::do_not_start_another_thread);
    return;
  }
  // The last worker has said it is finished, so this join returns at once.
  join();
  running_ = true;
  try {
    worker_ = spawn([this] {
      run_practice();
      running_ = false;
      if (on_finished) on_finished();
    });
  } catch (const std::system_error&) {
    running_ = false;
    warn(MessageKey::thread_error);
  }
}

void PracticeRunner::warn(MessageKey key) {
  questions_may_start = false;
  window_.show_warning(key);
}

void PracticeRunner::run_practice() {
  try {
    if (session_.deny) {
      warn(MessageKey::deny);
      return;
    }
    questions_may_start = true;
    // Every read runs, each bad input with its own warning, and the values are saved in any case.
    get_time();
    get_count();
    get_mode();
    get_quests();
    save_parameters();
    if (!questions_may_start) return;
    run_questions();
  } catch (const PracticeAbandoned& abandoned) {
    if (!abandoned.reason.empty()) errors_ << abandoned.reason << std::endl;
  }
}

void PracticeRunner::get_time() {
  const auto ms = parse_decimal(window_.entry_text(PracticeWindow::Entry::time));
  if (ms && std::isfinite(*ms) && *ms >= 0) {
    time = *ms / 1000;
  } else {
    warn(MessageKey::time_input_error);
  }
}

void PracticeRunner::get_count() { read_whole(PracticeWindow::Entry::count, count, MessageKey::count_input_error); }

void PracticeRunner::get_mode() {
  if (const auto row = window_.selected_mode()) {
    mode = std::int64_t{*row};
  } else {
    warn(MessageKey::mode_selection_error);
  }
}

void PracticeRunner::get_quests() { read_whole(PracticeWindow::Entry::quests, quests, MessageKey::quests_get_error); }

void PracticeRunner::read_whole(PracticeWindow::Entry entry, Number& field, MessageKey failure) {
  if (const auto value = parse_whole(window_.entry_text(entry))) {
    field = *value;
  } else {
    warn(failure);
  }
}

void PracticeRunner::save_parameters() {
  SettingsRecord record;
  record.set(keys::version, std::string(version));
  record.set(keys::max_num, session_.max_num);
  record.set(keys::period, session_.period);
  record.set(keys::quests, to_value(quests));
  record.set(keys::time_ms, time * 1000);
  record.set(keys::count, to_value(count));
  record.set(keys::mode, to_value(mode));
  session_.settings = std::move(record);
  if (!dump_json(session_.settings)) warn(MessageKey::pack_error);
}

void PracticeRunner::run_questions() {
  // Every read succeeded (or questions_may_start would be clear), so these hold whole numbers and a listed mode.
  const auto question_count = std::get<std::int64_t>(quests);
  const Question question{std::get<std::int64_t>(count), time, session_.max_num};
  const Stream stream = streams_by_mode.at(static_cast<std::size_t>(std::get<std::int64_t>(mode)));
  for (std::int64_t q = 1; q <= question_count; ++q) {
    (stream_.*stream)(question);
    window_.display({}, "写答案");
    pause();
    trace_ << "下一题" << std::endl;
  }
}

void PracticeRunner::pause() {
  const auto seconds = as_number(session_.period);
  if (!seconds) throw unusable(keys::period, session_.period, not_a_number);
  const double period = to_double(*seconds);
  if (!std::isfinite(period) || period < 0) {
    throw unusable(keys::period, session_.period, period < 0 ? "是负数" : "不是有限的秒数");
  }
  if (!sleeper_.sleep(period)) throw PracticeAbandoned{};
}

}  // namespace sorvani
