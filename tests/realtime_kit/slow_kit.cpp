// A RealtimeKit of the tests' own: it says its limits at once, but grants real time, and answers
// MakeThreadRealtime, only a while after it was asked, well past the start of a practice; a lower
// nice value (MakeThreadHighPriority) likewise. Its limits and its delay are set by
// SORVANI_KIT_LONGEST_RUN (microseconds; 200000 if unset) and SORVANI_KIT_ANSWER_AFTER
// (milliseconds; 1000 if unset), so that it can also stand for a RealtimeKit with limits no
// program could live with. Its properties Asked and Answered count the questions for real time it
// was asked and the answers it has sent, NiceAsked the questions for a nice value. Run as root on
// a private system bus by tests/realtime_kit/run; with SORVANI_KIT_AS_PORTAL set, it stands for the
// desktop portal's Realtime interface on the session bus instead, whose calls name the process too.
#include <sched.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

int setting(const char* name, int unset) {
  bool given = false;
  const int value = qEnvironmentVariableIntValue(name, &given);
  return given ? value : unset;
}

// What RealtimeKit and the portal do alike: grant, a while after they are asked, on `bus`.
class SlowGrants : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_PROPERTY(int MaxRealtimePriority READ most_priority)
  Q_PROPERTY(qlonglong RTTimeUSecMax READ longest_run)
  Q_PROPERTY(int MinNiceLevel READ least_nice)
  Q_PROPERTY(int Asked READ asked)
  Q_PROPERTY(int Answered READ answered)
  Q_PROPERTY(int NiceAsked READ nice_asked)

 public:
  explicit SlowGrants(QDBusConnection bus) : bus_(std::move(bus)) {}
  int most_priority() const { return 20; }
  qlonglong longest_run() const { return longest_run_; }
  int least_nice() const { return -15; }
  int asked() const { return asked_; }
  int answered() const { return answered_; }
  int nice_asked() const { return nice_asked_; }

 protected:
  void make_realtime(qulonglong thread, uint priority) {
    ++asked_;
    answer_later([this, thread, priority] {
      const sched_param raised{.sched_priority = static_cast<int>(priority)};
      sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK, &raised);
      ++answered_;
    });
  }
  void make_nicer(qulonglong thread, int nice) {
    ++nice_asked_;
    answer_later([thread, nice] { setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice); });
  }

 private:
  void answer_later(std::function<void()> grant) {
    setDelayedReply(true);
    const QDBusMessage asked = message();
    QTimer::singleShot(answer_after_ms_, this, [this, asked, grant] {
      grant();
      bus_.send(asked.createReply());
    });
  }

  QDBusConnection bus_;
  const qlonglong longest_run_ = setting("SORVANI_KIT_LONGEST_RUN", 200'000);
  const int answer_after_ms_ = setting("SORVANI_KIT_ANSWER_AFTER", 1000);
  int asked_ = 0;
  int answered_ = 0;
  int nice_asked_ = 0;
};

class SlowRealtimeKit final : public SlowGrants {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")

 public:
  using SlowGrants::SlowGrants;

 public Q_SLOTS:
  void MakeThreadRealtime(qulonglong thread, uint priority) { make_realtime(thread, priority); }
  void MakeThreadHighPriority(qulonglong thread, int nice) { make_nicer(thread, nice); }
};

class SlowPortal final : public SlowGrants {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Realtime")

 public:
  using SlowGrants::SlowGrants;

 public Q_SLOTS:
  void MakeThreadRealtimeWithPID(qulonglong, qulonglong thread, uint priority) { make_realtime(thread, priority); }
  void MakeThreadHighPriorityWithPID(qulonglong, qulonglong thread, int nice) { make_nicer(thread, nice); }
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const bool portal = qEnvironmentVariableIsSet("SORVANI_KIT_AS_PORTAL");
  QDBusConnection bus = portal ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
  std::unique_ptr<SlowGrants> grants;
  if (portal) {
    grants = std::make_unique<SlowPortal>(bus);
  } else {
    grants = std::make_unique<SlowRealtimeKit>(bus);
  }
  const QString path =
      portal ? QStringLiteral("/org/freedesktop/portal/desktop") : QStringLiteral("/org/freedesktop/RealtimeKit1");
  const QString name =
      portal ? QStringLiteral("org.freedesktop.portal.Desktop") : QStringLiteral("org.freedesktop.RealtimeKit1");
  if (!bus.registerObject(path, grants.get(), QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(name)) {
    std::fprintf(stderr, "cannot take %s on the bus\n", qPrintable(name));
    return 1;
  }
  return QCoreApplication::exec();
}

#include "slow_kit.moc"
