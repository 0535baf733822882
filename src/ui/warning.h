#pragma once

#include <QWidget>
#include <map>
#include <string_view>

namespace sorvani {

// Every failure the program reports, by message key; the user sees only the texts.
extern const std::map<std::string_view, std::string_view> errorDic;

// A warning window for a message key: "警告！", 400 × 150, the message and a "关闭" button.
// Independent and not modal; it deletes itself when closed.
QWidget* make_warning_window(std::string_view key);

}  // namespace sorvani
