/*
 * Makes fonts of one family at a given point size and registers that family's fallbacks.
 */
#include "ui/fonts.h"

#include <QStringList>

namespace sorvani {

void install_font_substitutes() {
  // Order matters: Qt tries the substitutes from first to last.
  QFont::insertSubstitutions(QString::fromUtf8(yahei_family),
                             QStringList{QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                                         QStringLiteral("Noto Sans CJK SC")});
}

QFont yahei(int points) { return QFont(QString::fromUtf8(yahei_family), points); }

}  // namespace sorvani
