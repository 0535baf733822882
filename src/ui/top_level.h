#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace sorvani {

// Makes `window` one of the program's own windows besides the main one: named for tests and
// assistive tools, deleted once closed (so that whoever waits on it sees it go), with its title
// and the size it opens at.
void set_up_top_level(QWidget* window, const QString& name, const QString& title, QSize size);

}  // namespace sorvani
