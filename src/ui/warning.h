#pragma once

#include <QWidget>

#include "drill/messages.h"

namespace sorvani {

// A warning window for a message key: "警告！", 400 × 150, the message and a "关闭" button in
// its middle, framed as a dialog (nothing to minimise or maximise). Independent and not modal; it
// deletes itself when closed. `detail`, where there is one, follows
// the message, and the window grows taller to show it.
QWidget* make_warning_window(MessageKey key, const QString& detail = {});

}  // namespace sorvani
