#include "ui/presented_report.h"

#include <QPointer>
#include <QTimer>
#include <chrono>

#include "frames/frames_log.h"
#include "ui/number_display.h"

namespace sorvani {

namespace {

using namespace std::chrono_literals;

// The last change's report is due before the practice ends, as its 写答案 is shown for the pause
// first; a server slow to report is given a second.
constexpr auto between_looks = 50ms;
constexpr int looks = 20;

// The line that says how the changes of a practice that were handed over for their blanks came
// to the screen.
QString presented_words(const PresentedTally& tally) {
  return QStringLiteral(
             "本次练习提前交给显示服务器的变化：%1 个按帧显示，%2 个晚了（共晚 %3 帧），%4 个被替换，%5 个没有回音")
      .arg(tally.on_time)
      .arg(tally.late)
      .arg(tally.frames_late)
      .arg(tally.replaced)
      .arg(tally.pending);
}

void look_again(QPointer<NumberDisplay> display, PresentedTally so_far, int looks_left) {
  if (!display) return;
  const PresentedTally taken = display->take_presented();
  so_far.on_time += taken.on_time;
  so_far.late += taken.late;
  so_far.frames_late += taken.frames_late;
  so_far.replaced += taken.replaced;
  so_far.pending = taken.pending;
  if (so_far.pending > 0 && looks_left > 0) {
    QTimer::singleShot(between_looks, display,
                       [display, so_far, looks_left] { look_again(display, so_far, looks_left - 1); });
    return;
  }
  if (so_far.on_time + so_far.late + so_far.replaced + so_far.pending == 0) return;
  if (so_far.late + so_far.replaced + so_far.pending > 0) {
    qCWarning(frames_log).noquote() << presented_words(so_far);
  } else {
    qCInfo(frames_log).noquote() << presented_words(so_far);
  }
}

}  // namespace

void report_presented(NumberDisplay& display) {
  if (display.presents_ahead()) look_again(&display, {}, looks);
}

}  // namespace sorvani
