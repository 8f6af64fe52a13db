/*
 * Runs the notifier against a live daemon on a private D-Bus session bus and compares what the
 * daemon recorded with what was shown. The fixture owns the bus and a connection name, and the
 * tests build a notifier on that connection, initialize it and then show notifications. Recorded
 * calls are read back through a separate daemon object, and clicks travel the other way, from the
 * daemon to the activated signal.
 */
#include "features/notifications/data/freedesktop_notifier.h"

#include "support/coro_test.h"
#include "support/notification_daemon.h"
#include "support/wait_until.h"

#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::NotificationDaemon;
using test::PrivateSessionBus;

// The notifier against a real notification daemon (dbusmock's template) on a
// session bus of the test's own.
class FreedesktopNotifierTest : public ::testing::Test {
protected:
  // A fatal failure here makes gtest skip the test body, so nothing runs against a missing bus.
  void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start"; }
  // QtDBus keeps a named connection open until it is disconnected by name; dropping the local
  // copies is not enough.
  void TearDown() override { QDBusConnection::disconnectFromBus(connectionName); }

  QDBusConnection connection() { return QDBusConnection::connectToBus(bus.address(), connectionName); }

  PrivateSessionBus bus;
  // QtDBus looks connections up by name across the whole process, so a fresh UUID keeps one test
  // from picking up another test's bus.
  QString connectionName = QStringLiteral("notifier-") + QUuid::createUuid().toString(QUuid::Id128);
};

TEST_F(FreedesktopNotifierTest, showsReplacesAndHandsBackTheClickedPayload) {
  ASSERT_TRUE(bus.startNotificationDaemon());
  FreedesktopNotifier notifier(connection());
  ASSERT_TRUE(await(notifier.initialize()));
  NotificationDaemon daemon(bus.address());

  await(
      notifier.show({7, QStringLiteral("Anna <a>"), QStringLiteral("Код 12 · <b>Счёт</b> & план"), "{\"uid\":\"1\"}"}));
  await(notifier.show({8, QStringLiteral("Boris"), QStringLiteral("Второе"), "{\"uid\":\"2\"}"}));
  // Id 7 again with a new payload: this call has to replace the first one, and a click must hand
  // back this later payload.
  await(notifier.show({7, QStringLiteral("Anna <a>"), QStringLiteral("Снова"), "{\"uid\":\"1\",\"again\":\"1\"}"}));
  const QList<NotificationDaemon::Notify> calls = daemon.notifications();
  ASSERT_EQ(calls.size(), 3);
  // The title is plain text by the protocol; the body is markup for this daemon.
  EXPECT_EQ(calls[0].summary, QStringLiteral("Anna <a>"));
  EXPECT_EQ(calls[0].body, QStringLiteral("Код 12 · &lt;b&gt;Счёт&lt;/b&gt; &amp; план"));
  EXPECT_EQ(calls[0].replacesId, 0u);
  EXPECT_EQ(calls[1].replacesId, 0u);
  EXPECT_EQ(calls[2].replacesId, NotificationDaemon::idOf(calls, 0)); // the repeat replaces the first

  QSignalSpy clicked(&notifier, &DesktopNotifier::activated);
  ASSERT_TRUE(daemon.click(NotificationDaemon::idOf(calls, 1), QStringLiteral("other-action")));
  ASSERT_TRUE(daemon.click(999));
  ASSERT_TRUE(daemon.click(NotificationDaemon::idOf(calls, 2)));
  ASSERT_TRUE(test::waitUntil([&] { return clicked.size() >= 1; }, 10'000));
  // The wait ends at the first signal, so the exact count is what shows that the foreign action
  // and the unknown id 999 emitted nothing.
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toByteArray(), QByteArray("{\"uid\":\"1\",\"again\":\"1\"}"));
}

TEST_F(FreedesktopNotifierTest, aDaemonWithoutMarkupGetsTheBodyAsItIs) {
  // The capability list leaves out body-markup, so an escaped body would be wrong here.
  ASSERT_TRUE(bus.startNotificationDaemon(QStringLiteral("body actions")));
  FreedesktopNotifier notifier(connection());
  ASSERT_TRUE(await(notifier.initialize()));
  await(notifier.show({1, QStringLiteral("A"), QStringLiteral("<b>Счёт</b> & план"), "{}"}));
  const QList<NotificationDaemon::Notify> calls = NotificationDaemon(bus.address()).notifications();
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].body, QStringLiteral("<b>Счёт</b> & план"));
}

// No daemon on the bus is a plain "no"; once one appears the next call gets it.
TEST_F(FreedesktopNotifierTest, noDaemonAnswersFalseAndALaterOneIsFound) {
  FreedesktopNotifier notifier(connection());
  EXPECT_FALSE(await(notifier.initialize()));
  EXPECT_FALSE(await(notifier.initialize()));
  ASSERT_TRUE(bus.startNotificationDaemon());
  EXPECT_TRUE(await(notifier.initialize()));
  // An earlier successful initialize does not cover a daemon that has gone since: show must throw,
  // not return quietly.
  bus.stopNotificationDaemon();
  EXPECT_THROW(await(notifier.show({1, QStringLiteral("A"), QStringLiteral("B"), "{}"})), std::runtime_error);
}

} // namespace
} // namespace olvik
