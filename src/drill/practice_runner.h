#pragma once

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

#include "drill/number_stream.h"
#include "settings/session.h"

namespace sorvani {

// Runs practices, one at a time, on a worker thread: checks the disclaimer gate, reads and
// saves the inputs, then runs the questions with a prompt and a pause after each.
class PracticeRunner {
 public:
  using Spawn = std::function<std::thread(std::function<void()>)>;

  PracticeRunner(Session& session, PracticeWindow& window, Sleeper& sleeper, RandomSource& random, AnswerList& answers,
                 std::ostream& trace = std::cout, std::ostream& errors = std::cerr);
  // Waits for the worker; whoever owns the runner must first make sure it can finish.
  ~PracticeRunner();

  // The Start command, on the UI thread: refuses while a practice runs, else starts one.
  void press_start();
  // The worker's body. Ends quietly when the practice is abandoned.
  void run_practice();
  bool running() const { return running_; }
  // Waits for a worker that has said it is finished.
  void join();
  // Reports a failure: clears the run flag, then shows the warning and waits for it to close.
  void warn(MessageKey key);

  // The run flag ("boo" in the first versions): set as a practice begins, cleared by every
  // warning on either thread, tested once, after saving, before the first question.
  std::atomic<bool> questions_may_start{false};

  // The practice parameters: as the settings file held them until a practice reads the inputs.
  Number quests;
  double time;
  Number count;
  Number mode;

  // Called on the worker as its last act.
  std::function<void()> on_finished;
  // Starts the worker thread; throws std::system_error when it cannot.
  Spawn spawn = [](std::function<void()> body) { return std::thread(std::move(body)); };

 private:
  void get_time();
  void get_count();
  void get_mode();
  void get_quests();
  // Reads a whole number from `entry` into `field`, or warns with `failure` and keeps the field.
  void read_whole(PracticeWindow::Entry entry, Number& field, MessageKey failure);
  void save_parameters();
  void run_questions();
  // The pause after each prompt; a pause from the settings file that cannot be waited stops the
  // practice there.
  void pause();

  Session& session_;
  PracticeWindow& window_;
  Sleeper& sleeper_;
  std::ostream& trace_;
  std::ostream& errors_;
  NumberStream stream_;
  std::thread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace sorvani
