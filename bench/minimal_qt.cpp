// The start-up benchmark's baselines: a minimal Qt 6 Widgets program, one window with a line of
// text, shown. Built with MINIMAL_QT_LIKE_DISCLAIMER, the window has the disclaimer's size and its
// line is the disclaimer's first button's Chinese words in the default font, which Qt shows
// through a fallback font of its own search: what any program pays to show that window.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
#ifdef MINIMAL_QT_LIKE_DISCLAIMER
  QLabel window(QStringLiteral("我已仔细阅读并完全同意以上声明"));
  window.resize(1200, 500);
#else
  QLabel window(QStringLiteral("Sorvani"));
  window.resize(400, 150);
#endif
  window.show();
  return QApplication::exec();
}
