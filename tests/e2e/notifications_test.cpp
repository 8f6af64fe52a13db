#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/notification_daemon.h"
#include "support/test_servers.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

QByteArray messageFromAnna() {
  return QStringLiteral("From: Anna <anna@example.org>\r\nTo: me@olvik.test\r\nSubject: Отчёт <b>& план</b>\r\n"
                        "Message-ID: <anna@example.org>\r\nDate: Mon, 14 Dec 2026 11:00:00 +0000\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n\r\nДобрый день! Отчёт готов.\r\n")
      .toUtf8();
}

// New mail while another program is in front becomes a desktop notification
// on the session's notification daemon (a real one, dbusmock's template),
// and clicking it opens the message in the program; mail that arrives while
// the program is in front raises none.
TEST(EndToEndNotifications, newMailInTheBackgroundIsAnnouncedAndAClickOpensIt) {
  const QString user = TestServers::uniqueUser(QStringLiteral("notify"));
  const std::unique_ptr<ImapClient> other = otherImapClient(user);
  await(other->append(QStringLiteral("INBOX"), plainMessage(1)));

  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  program.runNotificationDaemon();
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  NotificationDaemon daemon(program.busAddress());
  ASSERT_TRUE(daemon.connected()) << program.busAddress().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1"), 30'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("!MailLists.syncing"), 30'000));

  // In front: the new message shows in the list, and nowhere else.
  await(other->append(QStringLiteral("INBOX"), plainMessage(2)));
  ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 2"), 10'000));
  EXPECT_TRUE(daemon.notifications().isEmpty());

  EXPECT_EQ(program.input({{QStringLiteral("op"), QStringLiteral("activate")}, {QStringLiteral("active"), false}}),
            QJsonValue(int(Qt::ApplicationInactive)));
  await(other->append(QStringLiteral("INBOX"), messageFromAnna()));
  ASSERT_TRUE(waitUntil([&] { return !daemon.notifications().isEmpty(); }, 15'000)) << program.errors().toStdString();
  const QList<NotificationDaemon::Notify> shown = daemon.notifications();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].summary, QStringLiteral("Anna"));
  // The template announces body markup, so the subject arrives escaped.
  EXPECT_EQ(shown[0].body, QStringLiteral("Отчёт &lt;b&gt;&amp; план&lt;/b&gt;"));
  EXPECT_EQ(shown[0].actions, (QStringList{"default", "Открыть"}));
  EXPECT_EQ(shown[0].replacesId, 0u);

  ASSERT_TRUE(daemon.click(NotificationDaemon::idOf(shown, 0)));
  EXPECT_TRUE(program.waitFor(QStringLiteral("Router.location.startsWith('/message/') && "
                                             "Router.location.endsWith('/3?mailbox=INBOX')"),
                              10'000))
      << program.eval(QStringLiteral("Router.location")).toString().toStdString() << program.errors().toStdString();
  const QString vm = QStringLiteral("driver.find('messageViewModel')");
  EXPECT_TRUE(program.waitFor(
      vm + QStringLiteral(" !== null && ") + vm + QStringLiteral(".state === MessageViewModel.Loaded"), 30'000));
  EXPECT_EQ(program.eval(vm + QStringLiteral(".subject")).toString(), QStringLiteral("Отчёт <b>& план</b>"));

  await(other->closeQuietly());
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
