#pragma once

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QString>
#include <QVariantList>

#include <memory>

namespace olvik::test {

// The mock notification daemon (python3-dbusmock's notification template) on
// another process's session bus, as a test sees it: the notifications it was
// asked to show, and a user's click on one of them.
class NotificationDaemon {
public:
  struct Notify {
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
  };

  explicit NotificationDaemon(const QString &busAddress);
  ~NotificationDaemon();

  bool connected() const { return m_bus.isConnected(); }
  // Every Notify call so far, in order.
  QList<Notify> notifications() const;
  // What the daemon answers to a click on the notification `id`.
  bool click(uint id, const QString &action = QStringLiteral("default"));
  // The id the daemon gave the notification of call `index` (it numbers them from 1, reusing a replaced id).
  static uint idOf(const QList<Notify> &calls, qsizetype index);

private:
  QString m_name;
  QDBusConnection m_bus;
};

// A D-Bus session bus of a test's own (dbus-daemon), with the mock
// notification daemon started and stopped on it at will. Stops both when
// destroyed.
class PrivateSessionBus {
public:
  PrivateSessionBus();
  ~PrivateSessionBus();

  // Empty when the bus did not start.
  QString address() const { return m_address; }
  // Starts the daemon and waits until it owns its name; `capabilities`
  // replaces the template's own list (space-separated) unless empty.
  bool startNotificationDaemon(const QString &capabilities = {});
  void stopNotificationDaemon();

private:
  QProcess m_bus;
  std::unique_ptr<QProcess> m_daemon;
  QString m_address;
};

} // namespace olvik::test
