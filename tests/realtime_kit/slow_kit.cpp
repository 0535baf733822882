// A RealtimeKit that answers too late: it says its limits at once, but grants real time, and
// answers MakeThreadRealtime, only a second after it was asked, well past the half second the
// program waits. Run as root on a private system bus by tests/realtime_kit/run.
#include <sched.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTimer>
#include <cstdio>

namespace {

class SlowRealtimeKit : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
  Q_PROPERTY(int MaxRealtimePriority READ most_priority)
  Q_PROPERTY(qlonglong RTTimeUSecMax READ longest_run)

 public:
  int most_priority() const { return 20; }
  qlonglong longest_run() const { return 200'000; }

 public Q_SLOTS:
  void MakeThreadRealtime(qulonglong thread, uint priority) {
    setDelayedReply(true);
    const QDBusMessage asked = message();
    QTimer::singleShot(1000, this, [asked, thread, priority] {
      const sched_param raised{.sched_priority = static_cast<int>(priority)};
      sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK, &raised);
      QDBusConnection::systemBus().send(asked.createReply());
    });
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  SlowRealtimeKit kit;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &kit,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("org.freedesktop.RealtimeKit1"))) {
    std::fprintf(stderr, "cannot take RealtimeKit's name on the bus\n");
    return 1;
  }
  return QCoreApplication::exec();
}

#include "slow_kit.moc"
