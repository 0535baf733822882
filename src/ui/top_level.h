#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace sorvani {

// Makes `window` one of the program's own windows besides the main one: named for tests and
// assistive tools, deleted once closed (so that whoever waits on it sees it go), with its title
// and the size it asks to open at.
void set_up_top_level(QWidget* window, const QString& name, const QString& title, QSize size);

// Makes `window` the one the program's other windows open over, for as long as it is shown.
void set_main_window(QWidget* window);

// Shows `window` whole on its screen, frame included, at every scale: at the size it asks for
// where that fits, else as large as the screen allows; centred over the main window, or over the
// screen when that is gone or is `window` itself. The focused widget's focus ring is drawn from
// the start.
void show_top_level(QWidget* window);

}  // namespace sorvani
