#include "startup/startup.h"

#include <QApplication>
#include <QTimer>
#include <iostream>

#include "priority/platform_priority.h"
#include "settings/settings_file.h"
#include "startup/disclaimer.h"
#include "startup/qt_plugins.h"
#include "startup/web_address.h"
#include "startup/window_frames.h"
#include "ui/cursor_blink_timeout.h"
#include "ui/first_paint.h"
#include "ui/fonts.h"
#include "ui/practice_panel.h"
#include "ui/program_icon.h"
#include "ui/program_style.h"
#include "ui/top_level.h"
#include "ui/warning.h"

namespace sorvani {

QString main_title() {
  return QStringLiteral("Sorvani") + QString::fromUtf8(version) + QStringLiteral(" by Lortan ") +
         QString::fromUtf8(web_address);
}

QWidget* announce_unreadable_settings(const QString& copy, bool no_room_for_copy) {
  QWidget* warning = nullptr;
  if (!copy.isEmpty()) {
    warning =
        make_warning_window(MessageKey::settings_file_kept_as_copy, copy + QLatin1Char('\n') + settings_folder_words());
  } else if (no_room_for_copy) {
    warning = make_warning_window(MessageKey::settings_copies_full, settings_folder_words());
  }
  if (warning) show_top_level(warning);
  return warning;
}

void prepare_for_application() {
  load_qt_plugins_only_from_qt();
  leave_window_frames_to_a_compositor_that_draws_them();
}

int run_program(const RunOptions& options) {
  // Warnings and answer windows may outlive the main window, and the disclaimer comes before
  // it: the program ends when the main window has closed and the practice has stopped.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setStyle(make_program_style());
  install_font_substitutes();
  const CursorBlinkTimeout blink_timeout;
  // Its images take a while to decode: the first window is on screen sooner without them, and
  // gets them a moment later.
  after_first_paint(install_program_icon);

  QString unreadable_copy;
  bool no_room_for_copy = false;
  Session session(load_settings(&unreadable_copy, &no_room_for_copy));
  std::cout << for_terminal(session.settings.to_json()) << std::endl;
  if (!unreadable_copy.isEmpty()) {
    std::cout << "配置文件无法读取，已换成默认值；原文件另存为 " << unreadable_copy.toStdString() << std::endl;
  }
  show_disclaimer(session);

  QWidget root;
  root.setObjectName("root");
  root.setWindowTitle(main_title());
  root.resize(1280, 530);
  // Black behind the panel too, so space the panel does not need is not a grey band.
  QPalette black = root.palette();
  black.setColor(QPalette::Window, Qt::black);
  root.setPalette(black);
  AnswerList answers;
  // Made here, on the UI thread, which it lifts with the worker during a practice.
  const auto priority = options.raise_priority ? platform_practice_priority() : nullptr;
  PracticePanel panel(&root, session, answers,
                      PracticePanel::Parts{.runner = {.priority = priority.get(), .changes = options.changes}});
  QObject::connect(&panel, &PracticePanel::closed, qApp, &QCoreApplication::quit);
  set_main_window(&root);
  show_top_level(&root);
  // Said once the main window is open, where a trainee started from the menu sees it.
  QTimer::singleShot(0, &root, [unreadable_copy, no_room_for_copy] {
    announce_unreadable_settings(unreadable_copy, no_room_for_copy);
  });
  return QApplication::exec();
}

}  // namespace sorvani
