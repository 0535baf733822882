// sorvani_test_compositor [--hz RATE] [--size WIDTHxHEIGHT] [--socket NAME] [--log FILE]
// A Wayland compositor whose screen refreshes on an exact simulated grid (60 Hz and 1920 × 1080
// unless given), for the display-server tests and the display benchmark. It says "ready" on its
// standard output once clients may connect to NAME (sorvani-test-0 unless given) in
// XDG_RUNTIME_DIR, and logs to FILE (standard output unless given) each window's title and each
// commit: when it came, and the blank that showed it. Lines "press KEY..." on its standard input
// send those keys to the newest window. It ends on SIGTERM, SIGINT or the end of its input.
#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "test_compositor.h"

namespace {

int quit_pipe[2];

void ask_to_quit(int) {
  const char byte = 0;
  [[maybe_unused]] const auto written = write(quit_pipe[1], &byte, 1);
}

std::optional<QSize> parse_size(const QString& text) {
  const auto parts = text.split(QLatin1Char('x'));
  bool wide = false, high = false;
  if (parts.size() != 2) return std::nullopt;
  const QSize size(parts[0].toInt(&wide), parts[1].toInt(&high));
  if (!wide || !high || size.isEmpty()) return std::nullopt;
  return size;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The compositor shows nothing, so it needs no display of its own.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption hz_option(QStringLiteral("hz"), QStringLiteral("refresh rate"), QStringLiteral("RATE"),
                                     QStringLiteral("60"));
  const QCommandLineOption size_option(QStringLiteral("size"), QStringLiteral("screen size"),
                                       QStringLiteral("WIDTHxHEIGHT"), QStringLiteral("1920x1080"));
  const QCommandLineOption socket_option(QStringLiteral("socket"), QStringLiteral("socket name"),
                                         QStringLiteral("NAME"), QStringLiteral("sorvani-test-0"));
  const QCommandLineOption log_option(QStringLiteral("log"), QStringLiteral("log file"), QStringLiteral("FILE"));
  parser.addOptions({hz_option, size_option, socket_option, log_option});
  parser.process(app);
  bool rate_ok = false;
  const double hz = parser.value(hz_option).toDouble(&rate_ok);
  const auto size = parse_size(parser.value(size_option));
  if (!rate_ok || hz <= 0 || !size) {
    std::fprintf(stderr, "a refresh rate above 0 and a size such as 1920x1080, please\n");
    return 2;
  }
  std::FILE* log = stdout;
  if (parser.isSet(log_option)) {
    log = std::fopen(qPrintable(parser.value(log_option)), "we");
    if (!log) {
      std::perror("log");
      return 1;
    }
  }

  if (pipe2(quit_pipe, O_CLOEXEC) != 0) return 1;
  std::signal(SIGTERM, ask_to_quit);
  std::signal(SIGINT, ask_to_quit);
  QSocketNotifier quit_asked(quit_pipe[0], QSocketNotifier::Read);
  QObject::connect(&quit_asked, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

  sorvani::testing::TestCompositor compositor({hz, *size}, parser.value(socket_option).toLocal8Bit(), log);
  std::printf("ready\n");
  std::fflush(stdout);

  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) {
      commands.setEnabled(false);
      app.quit();
      return;
    }
    const auto words = QString::fromLocal8Bit(line).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.value(0) != QStringLiteral("press")) return;
    for (const auto& key : words.mid(1)) {
      if (!compositor.press(key)) std::fprintf(stderr, "no such key: %s\n", qPrintable(key));
    }
  });
  return app.exec();
}
