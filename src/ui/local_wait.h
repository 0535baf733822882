#pragma once

#include <QWidget>
#include <functional>

namespace sorvani {

// Shows `window`, which must delete itself on close, and returns once it is gone. Every other
// window keeps working meanwhile. UI thread only.
void wait_until_closed(QWidget* window);

// Closes every window that a caller on the UI thread is waiting on, so each wait returns.
void close_waiting_windows();

// From any thread: has `make` build a window on the UI thread, shows it and waits until it is
// closed. False when the UI thread dropped the request because the program was ending.
bool open_and_wait(std::function<QWidget*()> make);

}  // namespace sorvani
