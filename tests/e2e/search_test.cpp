#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/review_grabs.h"
#include "support/test_servers.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {
namespace {

const QString kModel = QStringLiteral("driver.find('searchViewModel')");

// A message the first synchronisation does not fetch: it is older than the
// newest 100 of the Inbox.
QByteArray oldMessage() {
  return QByteArrayLiteral("From: Archivist <archive@example.org>\r\nTo: me@olvik.test\r\n"
                           "Subject: Krakatau expedition notes\r\nMessage-ID: <old-krakatau@example.org>\r\n"
                           "Date: Mon, 1 Jun 2026 10:00:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                           "Notes from long ago.\r\n");
}

// The user opens search from the inbox's search button, types a word of a
// cached message and finds it at once; a word of a message older than the
// cached window finds nothing until the search key asks the servers, whose
// hit then joins the results.
TEST(EndToEndSearch, typingFindsCachedMailAndTheServersFindOlderMail) {
  const QString user = TestServers::uniqueUser(QStringLiteral("search"));
  const std::unique_ptr<ImapClient> other = otherImapClient(user);
  await(other->append(QStringLiteral("INBOX"), oldMessage()));
  for (int n = 1; n <= 100; ++n) await(other->append(QStringLiteral("INBOX"), plainMessage(n)));

  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox' && driver.find('inboxViewModel') !== null"),
                              10'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count === 100"), 60'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("!MailLists.syncing"), 30'000));

  ASSERT_TRUE(program.click(QStringLiteral("searchButton")));
  ASSERT_TRUE(program.waitFor(
      QStringLiteral("Router.location === '/search' && ") + kModel + QStringLiteral(" !== null"), 10'000));
  // The field has the focus on opening: typing goes straight into it.
  ASSERT_TRUE(program.typeText(QStringLiteral("номер 42")));
  ASSERT_TRUE(program.waitFor(
      kModel + QStringLiteral(".query === 'номер 42' && ") + kModel + QStringLiteral(".results.count === 1"), 10'000));
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("search.png"));
  ASSERT_TRUE(program.grab(png));
  keepReviewGrab(QImage(png), QStringLiteral("e2e-search-cached"));

  ASSERT_TRUE(program.click(QStringLiteral("searchClear")));
  ASSERT_TRUE(program.waitFor(kModel + QStringLiteral(".query === ''"), 5'000));
  ASSERT_TRUE(program.typeText(QStringLiteral("krakatau")));
  // Content 2: nothing among the cached messages.
  ASSERT_TRUE(program.waitFor(
      kModel + QStringLiteral(".query === 'krakatau' && ") + kModel + QStringLiteral(".content === 2"), 10'000));
  ASSERT_TRUE(program.pressKey(QStringLiteral("Return")));
  // Server line 2: done; the old message is stored and found.
  ASSERT_TRUE(program.waitFor(
      kModel + QStringLiteral(".serverLine === 2 && ") + kModel + QStringLiteral(".results.count === 1"), 30'000))
      << program.eval(kModel + QStringLiteral(".serverText")).toString().toStdString();
  ASSERT_TRUE(program.grab(png));
  keepReviewGrab(QImage(png), QStringLiteral("e2e-search-servers"));

  await(other->closeQuietly());
  EXPECT_EQ(program.quit(), 0) << program.errors().toStdString();
}

} // namespace
} // namespace olvik::test
