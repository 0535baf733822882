// A RealtimeKit of the tests' own: it says its limits at once, but grants real time, and answers
// MakeThreadRealtime, only a while after it was asked, well past the start of a practice. Its
// limits and its delay are set by SORVANI_KIT_LONGEST_RUN (microseconds; 200000 if unset) and
// SORVANI_KIT_ANSWER_AFTER (milliseconds; 1000 if unset), so that it can also stand for a
// RealtimeKit with limits no program could live with. Its properties Asked and Answered count the
// questions it was asked and the answers it has sent. Run as root on a private system bus by
// tests/realtime_kit/run.
#include <sched.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTimer>
#include <cstdio>

namespace {

int setting(const char* name, int unset) {
  bool given = false;
  const int value = qEnvironmentVariableIntValue(name, &given);
  return given ? value : unset;
}

class SlowRealtimeKit : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
  Q_PROPERTY(int MaxRealtimePriority READ most_priority)
  Q_PROPERTY(qlonglong RTTimeUSecMax READ longest_run)
  Q_PROPERTY(int Asked READ asked)
  Q_PROPERTY(int Answered READ answered)

 public:
  int most_priority() const { return 20; }
  qlonglong longest_run() const { return longest_run_; }
  int asked() const { return asked_; }
  int answered() const { return answered_; }

 public Q_SLOTS:
  void MakeThreadRealtime(qulonglong thread, uint priority) {
    ++asked_;
    setDelayedReply(true);
    const QDBusMessage asked = message();
    QTimer::singleShot(answer_after_ms_, this, [this, asked, thread, priority] {
      const sched_param raised{.sched_priority = static_cast<int>(priority)};
      sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK, &raised);
      QDBusConnection::systemBus().send(asked.createReply());
      ++answered_;
    });
  }

 private:
  const qlonglong longest_run_ = setting("SORVANI_KIT_LONGEST_RUN", 200'000);
  const int answer_after_ms_ = setting("SORVANI_KIT_ANSWER_AFTER", 1000);
  int asked_ = 0;
  int answered_ = 0;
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
