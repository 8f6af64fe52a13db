#pragma once

#include "features/notifications/data/desktop_notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QStringList>

namespace olvik {

// DesktopNotifier over the freedesktop notification service on the session
// bus (org.freedesktop.Notifications). The service numbers notifications
// itself, so the notifier keeps which service number each id last got (a
// repeat replaces it) and the payload behind each number (payloads never go on
// the bus). A click can reach us before the answer that numbered its
// notification (QtDBus delivers signals ahead of pending replies), so a click
// on an unknown number is held while a notification is being handed over and
// honoured once the answer names it. Bodies are escaped when the service renders markup in them. A
// missing service makes `initialize` answer false quietly, and the next call
// asks again. Event-loop thread; lives as long as the container.
class FreedesktopNotifier final : public DesktopNotifier {
  Q_OBJECT

public:
  static constexpr const char *kService = "org.freedesktop.Notifications";
  static constexpr const char *kPath = "/org/freedesktop/Notifications";

  explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

  QCoro::Task<bool> initialize() override;
  QCoro::Task<> show(DesktopNotification notification) override;

private Q_SLOTS:
  void onActionInvoked(uint serviceId, const QString &action);
  void onNotificationClosed(uint serviceId, uint reason);

private:
  QDBusConnection m_bus;
  bool m_listening = false;
  bool m_bodyMarkup = false;
  QHash<quint32, uint> m_serviceIds;  // our id → the service's number
  QHash<uint, QByteArray> m_payloads; // the service's number → payload
  int m_handingOver = 0;              // Notify calls awaiting their answer
  QList<uint> m_earlyClicks;          // clicks on numbers no answer named yet
};

} // namespace olvik
