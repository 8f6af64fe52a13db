/*
 * Holds back system sleep by asking logind over D-Bus and keeping the returned descriptor as the
 * lock. take() records the wish and sends one asynchronous call, the reply handler stores the
 * descriptor if the wish still stands, and release() withdraws both.
 */
#include "app/logind_sleep_inhibitor.h"

#include "util/log_categories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace olvik {

LogindSleepInhibitor::LogindSleepInhibitor(QObject *parent) : QObject(parent) {}

void LogindSleepInhibitor::take() {
  m_wanted = true;
  // A call in flight is not repeated: take, release, take before the reply leaves m_wanted true,
  // and the single reply supplies the lock.
  if (m_lock.isValid() || m_asking) return;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Olvik") << QStringLiteral("Отправка отложенных писем")
       << QStringLiteral("delay");
  m_asking = true;
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
    finished->deleteLater();
    m_asking = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
    if (reply.isError()) {
      qCDebug(logUi) << "no sleep delay lock:" << reply.error().name();
      return;
    }
    // Released while the call was on its way: the lock closes with the reply.
    if (m_wanted) m_lock = reply.value();
  });
}

void LogindSleepInhibitor::release() {
  m_wanted = false;
  // Dropping the last copy of the descriptor closes it.
  m_lock = QDBusUnixFileDescriptor();
}

} // namespace olvik
