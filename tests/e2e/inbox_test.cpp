#include "support/host_program.h"

#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/review_grabs.h"
#include "support/test_servers.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

// How many rows the inbox screen shows on its "Все" tab.
const QString kShown = QStringLiteral("driver.find('inboxViewModel').shownCount");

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
  program.eval(QStringLiteral("driver.find('inboxViewModel').selectedCategory = ''"));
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
  program.eval(QStringLiteral("driver.find('inboxViewModel').refresh()"));
  EXPECT_TRUE(program.waitFor(kShown + QStringLiteral(" === 3"), 10'000)) << "the archived message stays";
  EXPECT_FALSE(program.eval(QStringLiteral("driver.find('inboxViewModel').rows.error")).toBool());

  await(other->closeQuietly());
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
