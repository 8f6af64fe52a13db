/*
 * Runs a mock notification service on a bus and inspects it from the test over D-Bus. The bus
 * class launches dbus-daemon, reads the address it prints and hands that to the mock through its
 * environment. The client class opens its own connection to an address and uses the mock's control
 * interface to read recorded Notify calls and to emit the signal a click would cause. The ids the
 * daemon answered are not in that record, so idOf() works them out from the list of calls for
 * click() to use.
 */
#include "support/notification_daemon.h"

#include "support/wait_until.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUuid>

namespace olvik::test {

namespace {

constexpr const char *kService = "org.freedesktop.Notifications";
constexpr const char *kPath = "/org/freedesktop/Notifications";
constexpr const char *kMockInterface = "org.freedesktop.DBus.Mock";

QVariant plain(QVariant value) {
  if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    return value.value<QDBusVariant>().variant();
  return value;
}

// A list can arrive still marshalled as a QDBusArgument, which toStringList() would turn into an
// empty list, so that form is streamed out by hand.
QStringList stringList(const QVariant &value) {
  if (value.userType() == qMetaTypeId<QDBusArgument>()) {
    QStringList list;
    value.value<QDBusArgument>() >> list;
    return list;
  }
  return value.toStringList();
}

} // namespace

// Qt keeps connections under their names, so the random suffix gives each object a connection of
// its own and lets the destructor close just that one. The name is declared before the connection
// and is therefore ready when the connection needs it.
NotificationDaemon::NotificationDaemon(const QString &busAddress)
    : m_name(QStringLiteral("e2e-notifications-") + QUuid::createUuid().toString(QUuid::Id128)),
      m_bus(QDBusConnection::connectToBus(busAddress, m_name)) {}

NotificationDaemon::~NotificationDaemon() { QDBusConnection::disconnectFromBus(m_name); }

QList<NotificationDaemon::Notify> NotificationDaemon::notifications() const {
  QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                     QLatin1String(kMockInterface), QStringLiteral("GetMethodCalls"));
  call << QStringLiteral("Notify");
  const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10'000);
  QList<Notify> calls;
  // A failed or timed-out call gives the same empty list as a daemon that was asked nothing;
  // connected() helps to tell them apart.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return calls;
  // a(tav): a time stamp and the call's arguments.
  const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    quint64 stamp = 0;
    QVariantList arguments;
    list.beginStructure();
    list >> stamp;
    list.beginArray();
    while (!list.atEnd()) {
      QDBusVariant argument;
      list >> argument;
      arguments << argument.variant();
    }
    list.endArray();
    list.endStructure();
    // Index 5, the actions, is the highest read below. The check comes after endStructure(), so
    // skipping a short entry leaves the cursor at the next one.
    if (arguments.size() < 6) continue;
    calls.append({plain(arguments[1]).toUInt(), plain(arguments[3]).toString(), plain(arguments[4]).toString(),
                  stringList(plain(arguments[5]))});
  }
  list.endArray();
  return calls;
}

bool NotificationDaemon::click(uint id, const QString &action) {
  QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                     QLatin1String(kMockInterface), QStringLiteral("EmitSignal"));
  // The signal's interface, name, signature and arguments. "us" is an unsigned id and a string,
  // which is why the id stays a uint inside its variant. True from this method means the mock
  // accepted the request, not that the application has reacted.
  call << QString::fromLatin1(kService) << QStringLiteral("ActionInvoked") << QStringLiteral("us")
       << QVariantList{QVariant::fromValue(id), QVariant(action)};
  return m_bus.call(call, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
}

uint NotificationDaemon::idOf(const QList<Notify> &calls, qsizetype index) {
  // The template answers a call's replaces id, or the next of its own numbers.
  uint next = 1;
  uint id = 0;
  // Replays the numbering from the first call: replaced ids 0, 0, 1, 0 give 1, 2, 1, 3, as a
  // replacement uses up no new number. An index past the end gives the last call's id, and an
  // empty list gives 0.
  for (qsizetype i = 0; i <= index && i < calls.size(); ++i) id = calls[i].replacesId ? calls[i].replacesId : next++;
  return id;
}

PrivateSessionBus::PrivateSessionBus() {
  m_bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!m_bus.waitForStarted(10'000)) return;
  // Output may come in pieces, so this waits for a whole line. If the bus exits or stays silent
  // for ten seconds, the address stays empty and startNotificationDaemon() returns false.
  while (m_address.isEmpty() && m_bus.state() == QProcess::Running && m_bus.waitForReadyRead(10'000))
    if (m_bus.canReadLine()) m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
  stopNotificationDaemon();
  m_bus.kill();
  m_bus.waitForFinished(10'000);
}

bool PrivateSessionBus::startNotificationDaemon(const QString &capabilities) {
  if (m_address.isEmpty()) return false;
  stopNotificationDaemon();
  m_daemon = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
  m_daemon->setProcessEnvironment(env);
  m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                        QStringLiteral("notification_daemon")};
  if (!capabilities.isEmpty())
    arguments << QStringLiteral("--parameters") << QStringLiteral("{\"capabilities\": \"%1\"}").arg(capabilities);
  // Debian's interpreter, which has Debian's python3-dbusmock.
  m_daemon->start(QStringLiteral("/usr/bin/python3"), arguments);
  if (!m_daemon->waitForStarted(10'000)) return false;
  const QString name = QStringLiteral("private-bus-") + QUuid::createUuid().toString(QUuid::Id128);
  bool owned = false;
  {
    // A started process does not yet own its name, so the bus is polled for it. The inner scope
    // drops this handle before the connection is closed by name.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
    owned = waitUntil([&] { return bus.interface()->isServiceRegistered(QLatin1String(kService)).value(); }, 30'000);
  }
  QDBusConnection::disconnectFromBus(name);
  return owned;
}

void PrivateSessionBus::stopNotificationDaemon() {
  if (!m_daemon) return;
  m_daemon->kill();
  m_daemon->waitForFinished(10'000);
  m_daemon.reset();
}

} // namespace olvik::test
