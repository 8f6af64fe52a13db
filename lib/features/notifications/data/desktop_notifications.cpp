/*
 * Passes new mail to the desktop's notifier and clicks back to the handler. Both showing and
 * probing go through ensureReady, which asks the notifier only while m_ready is false and turns a
 * failure to start into a plain false.
 */
#include "features/notifications/data/desktop_notifications.h"

#include "features/notifications/data/desktop_notifier.h"
#include "util/log_categories.h"

#include <QLoggingCategory>
#include <QPointer>

namespace olvik {

DesktopNotifications::DesktopNotifications(DesktopNotifier &notifier, QObject *parent)
    : QObject(parent), m_notifier(notifier) {
  connect(&m_notifier, &DesktopNotifier::activated, this, &DesktopNotifications::activated);
}

QCoro::Task<> DesktopNotifications::initialize(TapHandler onTap) {
  // Stored before the wait, so the handler is in place when the first click comes.
  m_onTap = std::move(onTap);
  co_await ensureReady();
}

QCoro::Task<bool> DesktopNotifications::ensureReady() {
  if (m_ready) co_return true;
  QPointer<DesktopNotifications> self(this);
  bool answered = false;
  try {
    answered = co_await m_notifier.initialize();
  } catch (const std::exception &e) {
    qCWarning(logUi) << "desktop notifications did not start:" << e.what();
  }
  // This object may be gone after the wait; m_ready must not be touched then.
  if (!self) co_return false;
  m_ready = answered;
  co_return m_ready;
}

QCoro::Task<> DesktopNotifications::show(NewMail mail, NotificationChoices choices) {
  // Worked out first, so mail that qualifies for nothing never wakes the notifier.
  const QList<DesktopNotification> notifications = newMailNotifications(mail, choices);
  if (notifications.isEmpty()) co_return;
  const bool ready = co_await ensureReady();
  if (!ready) co_return;
  for (const DesktopNotification &notification : notifications) {
    QCoro::Task<> showing = m_notifier.show(notification);
    co_await showing;
  }
}

QCoro::Task<bool> DesktopNotifications::canShow() {
  // Asked anew: the service may have come or gone since the start.
  m_ready = false;
  co_return co_await ensureReady();
}

void DesktopNotifications::activated(const QByteArray &payload) {
  if (payload.isEmpty() || !m_onTap) return;
  // With exceptions turned off, malformed text parses to a discarded value, which is not an object
  // and ends at the next check.
  const json::Json data = json::Json::parse(payload.toStdString(), nullptr, false);
  if (!data.is_object()) return;
  m_onTap(MailPush::fromData(data));
}

} // namespace olvik
