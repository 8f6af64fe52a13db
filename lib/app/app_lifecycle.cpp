/*
 * Feeds Qt's application state, logind's sleep signal and the quit signal into report(), which
 * drops repeats and emits changed(). The sleep path also moves the inhibitor's lock, taken at
 * construction and on each wake, and released once the pause work has ended. A generation count
 * shared with the running pause task ties the two together, since a wake can arrive while that
 * task is still suspended.
 */
#include "app/app_lifecycle.h"

#include "app/logind_sleep_inhibitor.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

namespace olvik {

DesktopLifecycle::DesktopLifecycle(std::unique_ptr<SleepInhibitor> inhibitor, QObject *parent)
    : QObject(parent), m_inhibitor(inhibitor ? std::move(inhibitor) : std::make_unique<LogindSleepInhibitor>()) {
  m_inhibitor->take();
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

// Moves the count past the value a pending pause task captured, so the task skips its raw
// inhibitor pointer, which dies with this object.
DesktopLifecycle::~DesktopLifecycle() { ++*m_sleepGeneration; }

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
  // Sleep and wake both advance the count: a first sleep captures 1, its wake makes it 2, and work
  // ending after that sees the mismatch and keeps the newly taken lock.
  const quint64 generation = ++*m_sleepGeneration;
  if (sleeping) {
    report(AppLifecycleState::paused);
    if (!m_pauseWork) {
      m_inhibitor->release();
      return;
    }
    // The lock goes once the pause work is over, whether it succeeded or not.
    runDetached(logUi(), "pause before sleep",
                [work = m_pauseWork, inhibitor = m_inhibitor.get(), generation,
                 current = m_sleepGeneration]() -> QCoro::Task<> {
                  // Held until the lock has been dealt with, then rethrown into runDetached; an
                  // early throw would leave the lock held and delay the sleep.
                  std::exception_ptr failure;
                  try {
                    auto running = work();
                    co_await running;
                  } catch (...) {
                    failure = std::current_exception();
                  }
                  if (*current == generation) inhibitor->release();
                  if (failure) std::rethrow_exception(failure);
                });
    return;
  }
  m_inhibitor->take();
  report(AppLifecycleState::resumed);
  const Qt::ApplicationState now = qGuiApp ? qGuiApp->applicationState() : Qt::ApplicationActive;
  if (now != Qt::ApplicationActive) report(fromApplication(now));
}

void DesktopLifecycle::aboutToQuit() { report(AppLifecycleState::paused); }

void DesktopLifecycle::report(AppLifecycleState state) {
  // Quitting after a reported sleep emits nothing more, as paused is already the last state.
  if (state == m_last) return;
  m_last = state;
  Q_EMIT changed(state);
}

} // namespace olvik
