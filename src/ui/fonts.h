#pragma once

#include <QFont>

namespace sorvani {

// The family every text of the program asks for.
inline constexpr char yahei_family[] = "微软雅黑";

// Where 微软雅黑 is not installed, Chinese and digits still come from one CJK family.
void install_font_substitutes();

QFont yahei(int points);

}  // namespace sorvani
