#pragma once

#include <cstdint>
#include <string_view>

#include "drill/answer_list.h"
#include "drill/change_stages.h"
#include "drill/frame_grid.h"
#include "drill/practice_window.h"
#include "drill/question_plan.h"
#include "drill/random_source.h"
#include "drill/recent_delays.h"
#include "drill/sleeper.h"
#include "settings/settings_record.h"

namespace sorvani {

// The practice modes, as the rows of the mode list.
enum class Mode : std::int64_t {
  // Mixed addition and subtraction: numbers may be negative, the running total never is.
  mixed = 0,
  // Running addition: every number is from 0 to the largest number.
  running_sum = 1,
};

// What one question needs: numbers per question, seconds per number, the largest number.
struct Question {
  std::int64_t numbers = 0;
  double seconds_per_number = 0;
  SettingsValue max_num = std::int64_t{0};
};

inline constexpr std::string_view odd_color = "#66ccff";
inline constexpr std::string_view even_color = "#9999ff";
// Shown after each question's last number, in that number's colour, until the next question's first.
inline constexpr std::string_view prompt_text = "写答案";

// One question: flashes its random numbers on the display at the moments of its plan,
// records their true total and prompts for the answer.
class NumberStream {
 public:
  // `frame_clock`, where the platform has one, keeps each question's plan on the screen's latest grid;
  // `changes`, where a benchmark gives one, takes the stages of every change.
  NumberStream(PracticeWindow& window, Sleeper& sleeper, RandomSource& random, AnswerList& answers,
               const FrameClock* frame_clock = nullptr, ChangeLog* changes = nullptr);

  // Runs the question through its prompt; `plan` times every change.
  void run(Mode mode, const Question& question, QuestionPlan& plan);

 private:
  // Waits for change `index` of `plan`; the stages it returns hold the wait's part.
  ChangeStages wait_for_change(QuestionPlan& plan, std::int64_t index);
  // Before the first number, where the plan has no grid yet, waits until just in time to take up
  // one that the question's start made the compositor tell.
  void look_for_grid_before_first_number(const QuestionPlan& plan);
  // Keeps the plan, from change `index` on, to the screen's latest grid, where there is one;
  // says whether there was one that counts its blanks.
  bool keep_to_grid(QuestionPlan& plan, std::int64_t index) const;
  // How long before its aim the worker sets out to make a change.
  RecentDelays::Duration set_out_before_aim(const QuestionPlan& plan) const;
  // Whether enough display delays were seen to tell their least.
  bool delays_trusted() const;
  // Makes change `index`, which the worker has woken for; returns when it reached the window
  // system.
  SteadyClock::time_point show(QuestionPlan& plan, std::int64_t index, ChangeStages change, std::string_view color,
                               const std::string& text);

  PracticeWindow& window_;
  Sleeper& sleeper_;
  RandomSource& random_;
  AnswerList& answers_;
  const FrameClock* frame_clock_;
  ChangeLog* changes_;
  // How long the display's changes have lately taken, from the worker's asking to the paint
  // handed to the window system; each change starts that much before its moment.
  RecentDelays display_delays_;
  // Until the display first declines a change ahead of time.
  bool display_queues_ = true;
};

}  // namespace sorvani
