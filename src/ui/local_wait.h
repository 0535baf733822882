#pragma once

#include <QWidget>
#include <functional>

#include "ui/handoff.h"

namespace sorvani {

// Shows `window`, which must delete itself on close, and returns once it is gone. Every other
// window keeps working meanwhile. UI thread only.
void wait_until_closed(QWidget* window);

// Closes every window that a caller on the UI thread is waiting on, so each wait returns.
void close_waiting_windows();

// From any thread: has `make` build a window on the UI thread, where `handoff` lives, shows it
// and waits until it is closed. False when `make` refused by returning no window, or when the
// request was dropped because the program was ending.
bool open_and_wait(UiHandoff& handoff, std::function<QWidget*()> make);

}  // namespace sorvani
