#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace sorvani {

// Makes `window` one of the program's own windows besides the main one: named for tests and
// assistive tools, deleted once closed (so that whoever waits on it sees it go), with its title
// and the size it opens at.
void set_up_top_level(QWidget* window, const QString& name, const QString& title, QSize size);

// Shows `window` with the focused widget's focus ring drawn from the start.
void show_with_focus_ring(QWidget* window);

}  // namespace sorvani
