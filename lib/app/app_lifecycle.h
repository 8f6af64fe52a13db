#pragma once

#include <QObject>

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
// Lives as long as the runtime host; UI thread.
class DesktopLifecycle : public QObject {
  Q_OBJECT

public:
  explicit DesktopLifecycle(QObject *parent = nullptr);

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
};

} // namespace olvik
