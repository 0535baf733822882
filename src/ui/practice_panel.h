#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>

#include "drill/answer_list.h"
#include "drill/practice_runner.h"
#include "drill/session.h"
#include "frames/screen_frame_clock.h"
#include "settings/save_signals.h"
#include "ui/frame_clock_primer.h"
#include "ui/handoff.h"
#include "ui/number_display.h"
#include "ui/panel_factory.h"

namespace sorvani {

// The practice window: the entries, the mode list, the large number display and the buttons,
// with the practice runner behind them. Lives in the main window `master`; the totals of finished
// questions go to `answers`. Its widgets are found by their object names, which are the names of
// their fields in PanelWidgets.
class PracticePanel final : public QWidget, public PracticeWindow {
  Q_OBJECT

 public:
  // The parts a test replaces; the program runs with the defaults.
  struct Parts {
    Sleeper* sleeper = nullptr;      // default: one that closing the main window interrupts
    RandomSource* random = nullptr;  // default: seeded differently on every run
    // default: the platform's clock of the main window's screen, where it has one
    ScreenFrameClock* frame_clock = nullptr;
    // How long the clock goes on measuring after a practice ends, or after the main window
    // gains the focus, before it rests.
    std::chrono::milliseconds clock_rests_after = std::chrono::seconds(3);
    // Makes the number display's presenter, which takes changes ahead of time for their blanks.
    // Default: the platform's, where it has one.
    NumberDisplay::PresenterMaker presenter = {};
    PanelFactory factory = {};
    // A save still stuck this long after the main window has closed (a stalled network folder)
    // is abandoned: by default the program ends without it, and the file stays the old record or
    // the new one. Without this the windowless program could wait for ever.
    std::chrono::milliseconds stuck_save_bound = longest_deferred_signal;
    std::function<void()> abandon_stuck_save = {};
    // Handed to the runner as they are.
    PracticeRunner::Options runner = {};
  };

  PracticePanel(QWidget* master, Session& session, AnswerList& answers, Parts parts);
  PracticePanel(QWidget* master, Session& session, AnswerList& answers)
      : PracticePanel(master, session, answers, Parts{}) {}
  // Waits for a running practice, serving its requests, before the widgets go.
  ~PracticePanel() override;

  // Reports a failure: clears the run flag and waits until the warning is closed.
  void warn(MessageKey key);
  // The command of "开始".
  void press_start();
  // The command of "点击显示答案": opens the answer window with every total taken out of the
  // answer list, and waits until it closes.
  void show_answers();
  bool practice_running() const { return runner_.running(); }

  // Called from the practice worker; each runs on the UI thread and is waited for.
  QString entry_text(Entry entry) override;
  std::optional<int> selected_mode() override;
  DisplayTimes display(std::string_view color, const std::string& text) override;
  std::optional<DisplayTimes> queue(std::string_view color, const std::string& text,
                                    const CountedBlank& blank) override;
  void show_warning(MessageKey key, std::string_view detail) override;

 Q_SIGNALS:
  // The main window was closed and no practice is running any more: the program may end.
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Makes the canvas and the widgets, warning for each step that fails.
  void build();
  void connect_commands();
  void close_down();
  void finish_close();
  // The window the number display's pixels go to: its own where it is a native window, else the
  // main window.
  QWindow* display_window() const;
  // Has the frame clock measure, as a practice will start, or for a moment where `for_a_moment`.
  void measure_frames(bool for_a_moment);
  template <typename Work>
  auto on_ui(Work work);

  // Declared before the runner, which is built on them.
  QWidget* master_;
  AnswerList& answers_;
  std::unique_ptr<InterruptibleSleeper> own_sleeper_;
  std::unique_ptr<UniformRandom> own_random_;
  Sleeper& sleeper_;
  // Follows the number display's screen from when the main window is first shown until it
  // closes, measuring only while a practice needs it.
  std::unique_ptr<ScreenFrameClock> own_frame_clock_;
  ScreenFrameClock* frame_clock_;
  // Rests the clock once nobody has practised for a moment.
  QTimer clock_rest_;
  // The worker's way to the UI thread; outlives the runner, whose worker uses it.
  UiHandoff handoff_;
  PracticeRunner runner_;

  PanelFactory factory_;
  std::chrono::milliseconds stuck_save_bound_;
  std::function<void()> abandon_stuck_save_;
  // All the widgets, or none where they could not be made.
  std::optional<PanelWidgets> widgets_;
  // Where the main window's clock learns the grid from the display's updates.
  std::unique_ptr<FrameClockPrimer> primer_;
  // Given to the number display once the main window is first shown, where there is one.
  NumberDisplay::PresenterMaker presenter_maker_;

  // Set, and read, on the UI thread only.
  bool closing_ = false;
  bool closed_signalled_ = false;
};

}  // namespace sorvani
