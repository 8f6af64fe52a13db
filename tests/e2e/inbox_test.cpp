#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/review_grabs.h"
#include "support/tcp_relay.h"
#include "support/test_servers.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

// How many messages the inbox holds, whatever their tab.
const QString kShown = QStringLiteral("MailLists.inboxMessages('', '').count");

// The program as a user meets it: a fresh profile with one account on the
// test Dovecot opens on the inbox, the first synchronisation fills it, mail
// delivered meanwhile arrives through IDLE, and mail another client files
// away leaves the list at the next synchronisation.
TEST(EndToEndInbox, fillsOnFirstSyncThenFollowsTheServerThroughIdle) {
  const QString user = TestServers::uniqueUser(QStringLiteral("inbox"));
  const std::unique_ptr<ImapClient> other = otherImapClient(user);
  for (int n = 1; n <= 3; ++n) await(other->append(QStringLiteral("INBOX"), plainMessage(n)));

  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox' && driver.find('inboxViewModel') !== null"),
                              10'000));
  ASSERT_TRUE(program.waitFor(kShown + QStringLiteral(" === 3"), 30'000)) << "the first synchronisation";
  ASSERT_TRUE(program.waitFor(QStringLiteral("!MailLists.syncing"), 30'000));

  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("inbox.png"));
  ASSERT_TRUE(program.grab(png));
  const QImage filled(png);
  EXPECT_GT(colourCount(filled), 20);
  keepReviewGrab(filled, QStringLiteral("e2e-inbox"));

  // Another connection delivers a message; the watcher's IDLE hears of it.
  QElapsedTimer sinceDelivery;
  await(other->append(QStringLiteral("INBOX"), plainMessage(4)));
  sinceDelivery.start();
  EXPECT_TRUE(program.waitFor(kShown + QStringLiteral(" === 4"), 5'000))
      << "not on screen " << sinceDelivery.elapsed() << " ms after delivery";

  // Another client files the oldest message away.
  await(other->select(QStringLiteral("INBOX")));
  const QList<quint32> uids = await(other->uidSearch(QStringLiteral("ALL")));
  ASSERT_EQ(uids.size(), 4);
  await(other->uidMove(QString::number(uids.first()), QStringLiteral("Archive")));
  // The watcher wakes only for growth; the user pulls to refresh (or waits
  // for the next poll), and the synchronisation drops the message.
  ASSERT_TRUE(program.pressKey(QStringLiteral("F5")));
  EXPECT_TRUE(program.waitFor(kShown + QStringLiteral(" === 3"), 10'000)) << "the archived message stays";
  EXPECT_FALSE(program.eval(QStringLiteral("driver.find('inboxViewModel').rows.error")).toBool());

  await(other->closeQuietly());
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

// The server stops under the running program: it refuses new connections
// while the ones it had still answer for a while, as a stopped Dovecot's do. A
// refresh the user asks for shows the problem banner as soon as it fails, not
// at the next poll, and once the server is gone whole the same holds.
TEST(EndToEndInbox, refreshWithTheServerGoneShowsTheBannerAtOnce) {
  const QString user = TestServers::uniqueUser(QStringLiteral("inbox-gone"));
  {
    const std::unique_ptr<ImapClient> other = otherImapClient(user);
    await(other->append(QStringLiteral("INBOX"), plainMessage(1)));
    await(other->closeQuietly());
  }
  TcpRelay server(TestServers::get().imapTlsPort);
  ASSERT_NE(server.port(), 0);
  EmailAccount account = testServerAccount(user);
  account.imap.port = server.port();
  const QString banner = QStringLiteral("driver.find('problem_%1') !== null").arg(account.id);

  HostProgram program;
  program.seedAccount(account, std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox' && driver.find('inboxViewModel') !== null"),
                              10'000));
  ASSERT_TRUE(
      program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 1 && !MailLists.syncing"), 30'000));
  // A refresh while the server is up leaves its connection in the pool.
  ASSERT_TRUE(program.pressKey(QStringLiteral("F5")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("!driver.find('inboxViewModel').refreshing"), 30'000));
  ASSERT_TRUE(program.eval(banner) == QJsonValue(false));

  server.stopListening();
  QElapsedTimer sinceRefresh;
  sinceRefresh.start();
  ASSERT_TRUE(program.pressKey(QStringLiteral("F5")));
  EXPECT_TRUE(program.waitFor(banner, 5'000)) << "no banner " << sinceRefresh.elapsed() << " ms after F5";
  ASSERT_TRUE(program.waitFor(QStringLiteral("!driver.find('inboxViewModel').refreshing"), 30'000));

  server.shutDown();
  ASSERT_TRUE(program.pressKey(QStringLiteral("F5")));
  EXPECT_TRUE(program.waitFor(banner, 5'000)) << "no banner with the server gone";
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
