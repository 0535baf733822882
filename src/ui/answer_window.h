#pragma once

#include <QWidget>
#include <string>

namespace sorvani {

// The answer window, "答案显示窗口", 1000 × 500: the text centred line by line in 微软雅黑 20,
// with "关闭" under it. A list too long for the window scrolls inside it, so every total stays
// readable and "关闭" stays in view. Deletes itself when closed.
QWidget* make_answer_window(const std::string& text);

}  // namespace sorvani
