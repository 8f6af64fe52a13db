#include "app/app_lifecycle.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

namespace olvik {

DesktopLifecycle::DesktopLifecycle(QObject *parent) : QObject(parent) {
  QCoreApplication *application = QCoreApplication::instance();
  if (!application) return;
  connect(application, &QCoreApplication::aboutToQuit, this, &DesktopLifecycle::aboutToQuit);
  if (auto *gui = qobject_cast<QGuiApplication *>(application))
    connect(gui, &QGuiApplication::applicationStateChanged, this, &DesktopLifecycle::applicationStateChanged);
  // Without a system bus (containers, some test machines) sleep goes unnoticed.
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected())
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));
}

AppLifecycleState DesktopLifecycle::fromApplication(Qt::ApplicationState state) {
  switch (state) {
  case Qt::ApplicationActive: return AppLifecycleState::resumed;
  case Qt::ApplicationInactive: return AppLifecycleState::inactive;
  case Qt::ApplicationHidden: return AppLifecycleState::hidden;
  case Qt::ApplicationSuspended: return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

void DesktopLifecycle::applicationStateChanged(Qt::ApplicationState state) { report(fromApplication(state)); }

void DesktopLifecycle::prepareForSleep(bool sleeping) {
  if (sleeping) {
    report(AppLifecycleState::paused);
    return;
  }
  report(AppLifecycleState::resumed);
  const Qt::ApplicationState now = qGuiApp ? qGuiApp->applicationState() : Qt::ApplicationActive;
  if (now != Qt::ApplicationActive) report(fromApplication(now));
}

void DesktopLifecycle::aboutToQuit() { report(AppLifecycleState::paused); }

void DesktopLifecycle::report(AppLifecycleState state) {
  if (state == m_last) return;
  m_last = state;
  Q_EMIT changed(state);
}

} // namespace olvik
