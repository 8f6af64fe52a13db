#pragma once

#include "app/sleep_inhibitor.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace olvik {

// The application's lifecycle as the runtime sees it. Only resumed and paused
// change what runs; the others only mark the application as not in front.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// The desktop's lifecycle events as AppLifecycleState: resumed, inactive and
// hidden from the application state; paused when the program quits and when
// the system goes to sleep (logind's PrepareForSleep on the system bus, where
// there is one). Minimising is not a pause, since a pause sends held mail at
// once. Waking from sleep reports resumed, so the services that the sleep
// stopped run again, and then the application's own state when it is not in
// front. A state is reported only when it differs from the last one (the
// application starts resumed, so its first activation reports nothing).
// While awake it holds a sleep inhibitor (logind's delay lock by default), and
// gives it back only when the pause work of a coming sleep has ended, so held
// mail is sent whole before the machine sleeps, or stays held for the wake.
// Lives as long as the runtime host; UI thread.
class DesktopLifecycle : public QObject {
  Q_OBJECT

public:
  // Without an inhibitor, logind's is used.
  explicit DesktopLifecycle(std::unique_ptr<SleepInhibitor> inhibitor = nullptr, QObject *parent = nullptr);
  ~DesktopLifecycle() override;

  // What must end before the system may sleep (sending the held mail); none: nothing.
  void setPauseWork(std::function<QCoro::Task<>()> work) { m_pauseWork = std::move(work); }

  // What the events below report; called by the connections, and by tests.
  void applicationStateChanged(Qt::ApplicationState state);
  void prepareForSleep(bool sleeping);
  void aboutToQuit();

Q_SIGNALS:
  void changed(olvik::AppLifecycleState state);

private Q_SLOTS:
  void onPrepareForSleep(bool sleeping) { prepareForSleep(sleeping); }

private:
  static AppLifecycleState fromApplication(Qt::ApplicationState state);
  void report(AppLifecycleState state);

  AppLifecycleState m_last = AppLifecycleState::resumed;
  std::unique_ptr<SleepInhibitor> m_inhibitor;
  std::function<QCoro::Task<>()> m_pauseWork;
  // Tells a pause-work task that ends after a wake (or after this object) to leave the lock alone.
  std::shared_ptr<quint64> m_sleepGeneration = std::make_shared<quint64>(0);
};

} // namespace olvik
