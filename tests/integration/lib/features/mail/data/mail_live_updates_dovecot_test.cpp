#include "account/mail_connection.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_live_updates.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "imap/imap_client.h"
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/temporary_mail_database.h"
#include "support/test_servers.h"

#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

QByteArray message(int n) {
  return QStringLiteral("From: Friend <friend@example.org>\r\nTo: me@olvik.test\r\nSubject: Живое письмо %1\r\n"
                        "Message-ID: <live%1@example.org>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n\r\nТекст %1.\r\n")
      .arg(n)
      .toUtf8();
}

void deliver(const QString &user, int n) {
  const TestServers &servers = TestServers::get();
  auto client = await(connectImap(ServerEndpoint{servers.host, servers.imapTlsPort, ConnectionSecurity::tls},
                                  std::make_shared<PasswordCredentials>(user, servers.sharedPassword),
                                  servers.sslConfiguration()));
  await(client->append("INBOX", message(n)));
  await(client->closeQuietly());
}

// The server drops every connection of the user, as a restart would.
void kick(const QString &user) {
  EXPECT_EQ(QProcess::execute("doveadm", {"-c", TestServers::get().dovecotConfig, "kick", user}), 0);
}

class LiveUpdatesDovecotTest : public ::testing::Test {
protected:
  // The production connect function, watched: each attempt is counted with the
  // clock's time, the first `failFirst` attempts fail before connecting, and the
  // last client opened is kept to see when it idles.
  MailLiveUpdates::Connect connect() {
    const MailLiveUpdates::Connect real = MailLiveUpdates::connectWith(
        [this](EmailAccount account) -> QCoro::Task<MailCredentialsPtr> { return credentials(std::move(account)); },
        TestServers::get().sslConfiguration());
    return [this, real](EmailAccount account) { return attempt(real, std::move(account)); };
  }
  QCoro::Task<MailCredentialsPtr> credentials(EmailAccount account) {
    co_return std::make_shared<PasswordCredentials>(account.username, password);
  }
  QCoro::Task<std::unique_ptr<ImapClient>> attempt(MailLiveUpdates::Connect real, EmailAccount account) {
    attempts.append(clock.nowMs());
    if (attempts.size() <= failFirst) throw std::runtime_error("Сеть недоступна");
    std::unique_ptr<ImapClient> client;
    try {
      client = co_await real(std::move(account));
    } catch (...) {
      ++failures;
      throw;
    }
    lastClient = client.get();
    co_return client;
  }
  bool idling() const { return lastClient && lastClient->isIdling(); }

  ManualClock clock;
  QString password = TestServers::get().sharedPassword;
  QList<qint64> attempts;
  int failFirst = 0;
  int failures = 0;
  QPointer<ImapClient> lastClient;
};

TEST_F(LiveUpdatesDovecotTest, mailDeliveredByAnotherConnectionIsSynchronisedWithinSeconds) {
  QTemporaryDir dir;
  auto database = test::temporaryMailDatabase();
  MailCache cache(database, [] {});
  JsonPreferencesStore preferences(dir.filePath("prefs.json"));
  ClassificationService classification(cache, [](const QString &) { return QSet<QString>(); });
  ImapPool pool(ImapPool::connectWith([this](EmailAccount account, bool) { return credentials(std::move(account)); },
                                      TestServers::get().sslConfiguration()));
  SyncStatusController status;
  const QString user = TestServers::uniqueUser("live");
  const EmailAccount account = testServerAccount(user);
  MailSync sync(
      {[account] { return QList<EmailAccount>{account}; }, &cache, &pool, &classification, &preferences, &status});
  deliver(user, 1);
  await(sync.syncAccount(account));
  ASSERT_EQ(await(cache.uids(account.id, "INBOX")).size(), 1);

  int announced = 0;
  QObject::connect(&sync, &MailSync::newMail,
                   [&announced](const NewMail &mail) { announced += int(mail.records.size()); });
  MailLiveUpdates updates(connect(), MailLiveUpdates::syncWith(sync), clock);
  updates.watch({account});
  ASSERT_TRUE(QTest::qWaitFor([&] { return idling(); }, 10'000));

  // Nothing polls here, so only the idling connection can bring the mail in.
  // The bound is generous: how fast it arrives is measured by idle_row_bench,
  // and a loaded test machine has taken close to 9 s.
  for (int n = 2; n <= 3; ++n) {
    deliver(user, n);
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced == n - 1; }, 30'000)) << "message " << n << " not synchronised";
  }
  EXPECT_EQ(await(cache.uids(account.id, "INBOX")).size(), 3);
  EXPECT_EQ(attempts.size(), 1) << "one idling connection all along";

  await(updates.stopAll());
  EXPECT_FALSE(lastClient && lastClient->isConnected());
  // A watcher starts its syncs without waiting for them; the last one must end
  // before the pool and this fixture it calls back into go away. Joining the
  // account's single flight waits for it.
  await(sync.syncAccount(account));
  await(pool.closeAll());
}

TEST_F(LiveUpdatesDovecotTest, aDroppedConnectionReconnectsOnTheBackOffScheduleResetByEachSuccess) {
  const QString user = TestServers::uniqueUser("live");
  QStringList changes;
  MailLiveUpdates updates(
      connect(), [&changes](EmailAccount account) { changes.append(account.id); }, clock);
  failFirst = 2;
  updates.watch({testServerAccount(user)});

  // Two failed attempts wait 5 and then 10 s; the third connects.
  for (const auto wait : {5s, 10s}) {
    const int before = int(attempts.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 10'000));
    clock.advance(wait - 1ms);
    drainEvents();
    ASSERT_EQ(attempts.size(), before);
    clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts.size() == before + 1; }, 10'000));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return idling(); }, 10'000));

  // The server drops the idling connection: the next wait is 5 s again, then a new session idles.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int before = int(attempts.size());
    kick(user);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 1; }, 10'000));
    EXPECT_FALSE(idling());
    clock.advance(5s - 1ms);
    drainEvents();
    ASSERT_EQ(attempts.size(), before);
    clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idling(); }, 10'000));
    EXPECT_EQ(attempts.size(), before + 1);
  }

  deliver(user, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 1; }, 10'000)) << "the new session reports new mail";
  await(updates.stopAll());
}

TEST_F(LiveUpdatesDovecotTest, aRefusedLoginEndsTheWatcherWithoutRetrying) {
  password = QStringLiteral("неверный");
  MailLiveUpdates updates(
      connect(), [](EmailAccount) {}, clock);
  updates.watch({testServerAccount(TestServers::uniqueUser("live"))});
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures == 1; }, 10'000));
  drainEvents();
  EXPECT_EQ(clock.sleeperCount(), 0);
  clock.advance(1h);
  drainEvents();
  EXPECT_EQ(attempts.size(), 1);
}

} // namespace
} // namespace olvik::test
