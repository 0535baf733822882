#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "drill/change_stages.h"
#include "drill/messages.h"
#include "drill/practice_abandoned.h"

namespace sorvani {

// What a practice needs of the main window. Every call is carried out on the UI thread and the
// worker waits for it; once the main window is gone each throws PracticeAbandoned.
class PracticeWindow {
 public:
  enum class Entry { questions, time, numbers_per_question };

  virtual ~PracticeWindow() = default;
  virtual QString entry_text(Entry entry) = 0;
  // The selected row of the mode list, if any.
  virtual std::optional<int> selected_mode() = 0;
  // Sets the display's text, and first its colour unless `color` is empty, in one paint so that
  // the screen never shows one without the other; says when the UI thread did its part.
  virtual DisplayTimes display(std::string_view color, const std::string& text) = 0;
  // Hands the display server the same change ahead of time, for it to show from `blank` on
  // whatever the program is doing by then; says when the UI thread did its part. Empty where the
  // display cannot take changes ahead: each is then made at its moment with display().
  virtual std::optional<DisplayTimes> queue(std::string_view color, const std::string& text,
                                            const CountedBlank& blank) {
    (void)color, (void)text, (void)blank;
    return std::nullopt;
  }
  // Shows the warning for a message key, followed by `detail` where there is one, and returns when
  // the user has closed it.
  virtual void show_warning(MessageKey key, std::string_view detail) = 0;
};

}  // namespace sorvani
