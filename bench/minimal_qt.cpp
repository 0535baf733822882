// The start-up benchmark's baseline: a minimal Qt 6 Widgets program, one window with a line of
// text, shown.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QLabel window(QStringLiteral("Sorvani"));
  window.resize(400, 150);
  window.show();
  return QApplication::exec();
}
