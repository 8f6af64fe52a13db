/*
 * Shows notifications through the desktop's D-Bus service and reports clicks on them. The service
 * numbers notifications itself, so show records two maps from each reply: our id to the service's
 * number, for replacing, and that number to the payload, for clicks. A click can arrive before the
 * reply that tells its number; it is held in m_earlyClicks while a call is under way and matched
 * once the reply is in.
 */
#include "features/notifications/data/freedesktop_notifier.h"

#include "util/log_categories.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>

#include <memory>
#include <stdexcept>

namespace olvik {

namespace {

constexpr const char *kInterface = "org.freedesktop.Notifications";

QDBusMessage methodCall(const char *method) {
  return QDBusMessage::createMethodCall(QLatin1String(FreedesktopNotifier::kService),
                                        QLatin1String(FreedesktopNotifier::kPath), QLatin1String(kInterface),
                                        QLatin1String(method));
}

// Waits for the reply without blocking the event loop.
QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage message) {
  // The watcher lives in the coroutine's frame and so outlasts the wait. A failed call does not
  // throw here: the error comes back as a message, which is why callers check the reply's type.
  auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message));
  if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
  co_return watcher->reply();
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject *parent)
    : DesktopNotifier(parent), m_bus(std::move(bus)) {}

QCoro::Task<bool> FreedesktopNotifier::initialize() {
  if (!m_bus.isConnected()) co_return false;
  QPointer<FreedesktopNotifier> self(this);
  // Asking for the capabilities also starts a service that is installed but not running.
  QCoro::Task<QDBusMessage> asking = callAsync(m_bus, methodCall("GetCapabilities"));
  const QDBusMessage reply = co_await asking;
  if (!self) co_return false;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    qCDebug(logUi) << "no desktop notification service:" << reply.errorName();
    co_return false;
  }
  // Read on each call, since another service with other abilities may have taken over since the
  // last one.
  m_bodyMarkup = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
  if (!m_listening) {
    const QString service = QLatin1String(kService), path = QLatin1String(kPath), iface = QLatin1String(kInterface);
    m_listening = m_bus.connect(service, path, iface, QStringLiteral("ActionInvoked"), this,
                                SLOT(onActionInvoked(uint, QString))) &&
                  m_bus.connect(service, path, iface, QStringLiteral("NotificationClosed"), this,
                                SLOT(onNotificationClosed(uint, uint)));
  }
  co_return m_listening;
}

QCoro::Task<> FreedesktopNotifier::show(DesktopNotification notification) {
  QDBusMessage call = methodCall("Notify");
  const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("email.arrived")},
                          {QStringLiteral("desktop-entry"), QStringLiteral("ru.nurel.olvik")}};
  // The body may be rendered as markup; the title is plain text by the protocol.
  const QString body = m_bodyMarkup ? notification.body.toHtmlEscaped() : notification.body;
  // The number 0 asks for a new notification, a known number replaces that one. The C++ types
  // decide the D-Bus signature, so 0u and qint32 must keep their types.
  call << QStringLiteral("Olvik") << m_serviceIds.value(notification.id, 0u) << QString() << notification.title << body
       << QStringList{QStringLiteral("default"), QStringLiteral("Открыть")} << hints << qint32(-1);
  QPointer<FreedesktopNotifier> self(this);
  // Raised before the call and lowered as soon as the reply is in, ahead of the throw below, so a
  // refused notification does not leave the count above zero.
  ++m_handingOver;
  QCoro::Task<QDBusMessage> notifying = callAsync(m_bus, call);
  const QDBusMessage reply = co_await notifying;
  if (!self) co_return;
  const bool last = --m_handingOver == 0;
  // A click held for a number that no answer names any more is dropped.
  const auto forgetEarlyClicks = qScopeGuard([this, last] {
    if (last) m_earlyClicks.clear();
  });
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    throw std::runtime_error("Служба уведомлений не приняла уведомление: " + reply.errorName().toStdString());
  const uint serviceId = reply.arguments().constFirst().toUInt();
  // The service may answer with another number than the one to be replaced. If 7 was known and 9
  // comes back, the payload of 7 goes, so only 9 leads to the message.
  if (const auto previous = m_serviceIds.constFind(notification.id);
      previous != m_serviceIds.cend() && *previous != serviceId)
    m_payloads.remove(*previous);
  m_serviceIds.insert(notification.id, serviceId);
  m_payloads.insert(serviceId, notification.payload);
  // Several held clicks on one number activate it once.
  if (m_earlyClicks.removeAll(serviceId) > 0) Q_EMIT activated(notification.payload);
}

void FreedesktopNotifier::onActionInvoked(uint serviceId, const QString &action) {
  if (action != u"default") return;
  const auto it = m_payloads.constFind(serviceId);
  if (it != m_payloads.cend()) {
    Q_EMIT activated(*it);
  } else if (m_handingOver > 0 && m_earlyClicks.size() < 16) {
    m_earlyClicks.append(serviceId);
  }
}

void FreedesktopNotifier::onNotificationClosed(uint serviceId, uint) {
  // Both maps forget the number: a later notification with the same id then sends 0 and appears as
  // a new one. m_serviceIds is keyed by our id, so the number has to be searched for among its
  // values.
  m_payloads.remove(serviceId);
  for (auto it = m_serviceIds.begin(); it != m_serviceIds.end();) {
    if (*it == serviceId)
      it = m_serviceIds.erase(it);
    else
      ++it;
  }
}

} // namespace olvik
