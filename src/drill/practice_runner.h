#pragma once

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

#include "drill/frame_grid.h"
#include "drill/number_stream.h"
#include "drill/practice_priority.h"
#include "drill/session.h"

namespace sorvani {

// The four inputs of a practice, as the settings file held them until a practice reads the
// entries and the mode list.
struct PracticeParameters {
  Number questions;
  // As the entry and the settings file hold it, so that it is written back exactly as typed; the
  // practice times by its seconds.
  double milliseconds_per_number;
  Number numbers_per_question;
  Number mode;
};

// Runs practices, one at a time, on a worker thread: checks the disclaimer gate, reads and
// saves the inputs, then runs the questions with a prompt and a pause after each.
class PracticeRunner {
 public:
  using Spawn = std::function<std::thread(std::function<void()>)>;

  // What the program, a benchmark or a test chooses for the runner, handed on unchanged by
  // whoever builds it.
  struct Options {
    // The trace line "下一题" after each question.
    std::ostream* trace = &std::cout;
    // Why a value of the settings file stopped a practice, beside the warning that says so.
    std::ostream* errors = &std::cerr;
    // Lifts the worker and the UI thread while the questions run, where the system grants it.
    PracticePriority* priority = nullptr;
    // Takes the stages of every change of the display; only a benchmark gives one.
    ChangeLog* changes = nullptr;
    // Starts the worker thread; throws std::system_error when it cannot. Default: a std::thread.
    Spawn spawn = {};
  };

  // What the runner works with besides the session and the window.
  struct Parts {
    Sleeper& sleeper;
    RandomSource& random;
    AnswerList& answers;
    // The screen's refresh grid, where the platform tells it; without one, numbers are timed by
    // the clock alone.
    const FrameClock* frame_clock = nullptr;
    // Called on the worker as its last act.
    std::function<void()> on_finished = {};
    Options options = {};
  };

  PracticeRunner(Session& session, PracticeWindow& window, Parts parts);
  // Waits for the worker; whoever owns the runner must first make sure it can finish.
  ~PracticeRunner();

  // The Start command, on the UI thread: refuses while a practice runs, else starts one.
  void press_start();
  // The worker's body. Ends quietly when the practice is abandoned.
  void run_practice();
  bool running() const { return running_; }
  // Waits for a worker that has said it is finished.
  void join();
  // Reports a failure: clears the run flag, then shows the warning, with `detail` after its text,
  // and waits for it to close.
  void warn(MessageKey key, std::string_view detail = {});
  // Clears the run flag, as every warning does, on either thread: a practice still reading its
  // inputs or saving then runs no question.
  void cancel_questions() { questions_may_start_ = false; }

  // Written by the worker while a practice reads its inputs; read on the UI thread only while no
  // practice runs.
  const PracticeParameters& parameters() const { return parameters_; }
  bool questions_may_start() const { return questions_may_start_; }

 private:
  void read_time_per_number();
  void read_numbers_per_question();
  void read_mode();
  void read_questions();
  // Reads a whole number from `entry` into `field`, or warns with `failure` and keeps the field.
  void read_whole(PracticeWindow::Entry entry, Number& field, MessageKey failure);
  // The settings record to save: `base`, with the four inputs as this practice read them.
  SettingsRecord with_parameters(const SettingsRecord& base) const;
  void save_parameters();
  void run_questions();
  // Before the first question, where the screen's grid is still being measured: waits until it
  // is known, so that even the first number of a practice is planned on the screen's frames.
  void wait_for_grid();
  // The pause after each prompt, in seconds; a pause from the settings file that cannot be
  // waited stops the practice there.
  double pause_seconds() const;
  // A value from the settings file stopped the practice: says so on standard error and in a
  // warning.
  void say_why_it_stopped(const PracticeAbandoned& abandoned);

  Session& session_;
  PracticeWindow& window_;
  Parts parts_;
  PracticeParameters parameters_;
  // The run flag: set as a practice begins, cleared by every warning on either thread, tested
  // once, after saving, before the first question.
  std::atomic<bool> questions_may_start_{false};
  NumberStream stream_;
  std::thread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace sorvani
