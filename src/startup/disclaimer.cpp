#include "startup/disclaimer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <algorithm>

#include "settings/version.h"
#include "startup/web_address.h"
#include "ui/enter_presses.h"
#include "ui/fonts.h"
#include "ui/local_wait.h"
#include "ui/pack_layout.h"
#include "ui/top_level.h"

namespace sorvani {

QString disclaimer_text() {
  const QString indent(4, QLatin1Char(' '));
  return QStringList{
      QStringLiteral("欢迎使用 Sorvani") + QString::fromUtf8(release) + QStringLiteral(" 发行版"),
      indent + QStringLiteral("本软件由 Lortan 编写，版权归作者所有。"),
      indent + QStringLiteral("警告：更新本软件后  请  务 必 删 除  原配置文件，否则可能引发未知问题！"),
      QString(40, QLatin1Char(' ')) + QStringLiteral("免责声明"),
      indent + QStringLiteral("1、一切本程序用户在下载并使用本程序是均被视为已经仔细阅读本条款并完全同意。"),
      indent +
          QStringLiteral("2、因使用本程序而产生的一切可能的后果由使用者本人承担，本程序开发者对此不承担任何责任。"),
      indent + QStringLiteral(
                   "3、本声明未涉及的问题请参考国家有关法律，当本声明与国家有关法律法规冲突时，以国家法律法规为准。"),
      indent,
  }
      .join(QLatin1Char('\n'));
}

namespace {

// The disclaimer in 20 points, wrapped at 1200 pixels at most, where that fits the screen with
// the buttons' `buttons_height` under it; on a small screen at a large scale, in the largest size
// that still fits, so that every word and both buttons are in view.
void fit_to_screen(QLabel* message, int buttons_height) {
  // Room kept for a window manager's frame, title bar included.
  const QSize frame(16, 48);
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size() - frame - QSize(0, buttons_height);
  for (int points = 20;; --points) {
    message->setFont(yahei(points));
    const int width = std::min({message->sizeHint().width(), 1200, room.width()});
    message->setFixedWidth(width);
    if (points <= 8 || message->heightForWidth(width) <= room.height()) return;
  }
}

}  // namespace

void show_disclaimer(Session& session) {
  auto* disclaimer = new QWidget;
  set_up_top_level(disclaimer, QStringLiteral("disclaimer"),
                   QStringLiteral("注意事项 ") + QString::fromUtf8(web_address), {1200, 500});

  auto* message = new QLabel(disclaimer_text(), disclaimer);
  message->setObjectName("message");
  message->setTextFormat(Qt::PlainText);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message->setWordWrap(true);

  auto* accept = new QPushButton(QStringLiteral("我已仔细阅读并完全同意以上声明"), disclaimer);
  accept->setObjectName("accept");
  // Accepting is the only way the gate opens.
  QObject::connect(accept, &QPushButton::clicked, disclaimer, [&session, disclaimer] {
    session.disclaimer_accepted = true;
    disclaimer->close();
  });
  auto* decline = new QPushButton(QStringLiteral("我不同意以上声明"), disclaimer);
  decline->setObjectName("decline");
  QObject::connect(decline, &QPushButton::clicked, disclaimer, &QWidget::close);
  press_with_enter(accept);
  press_with_enter(decline);

  fit_to_screen(message, accept->sizeHint().height() + decline->sizeHint().height());

  auto* pack = new PackLayout(disclaimer);
  for (QWidget* widget :
       {static_cast<QWidget*>(message), static_cast<QWidget*>(accept), static_cast<QWidget*>(decline)}) {
    pack->pack(widget, PackLayout::Side::top);
  }
  wait_until_closed(disclaimer);
}

}  // namespace sorvani
