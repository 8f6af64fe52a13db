/*
 * Runs MailLists against a database held in memory, so list tests exercise real storage without a
 * network. A test stores mail with storeInbox(), fills accounts, then calls state(), which builds
 * the lists on first use from callbacks that read the fixture's members. Cache and lists are both
 * given the fixture's clock. With closeGate() and openGate() a test can look at the state while
 * queries are still pending.
 */
#pragma once

#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "support/coro_test.h"
#include "support/sync_test_support.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {

// A real cache over an in-memory database whose writes bump a real revision,
// the list state over it with recording fakes for synchronisation, and a gate
// that holds the database thread so a test decides when queries finish.
class MailStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    database = await(MailDatabase::openWith(QStringLiteral(":memory:")));
    cache = std::make_unique<MailCache>(
        database, [this] { revision.bump(); }, clock);
  }

  // A test that ends with the gate closed would leave the database thread blocked in acquire(), so
  // the gate is opened before the members are destroyed.
  void TearDown() override { openGate(); }

  MailLists &state() {
    if (!lists) {
      MailLists::Services services;
      services.cache = cache.get();
      services.revision = &revision;
      // Reads the member at call time, so accounts changed after state() was first called are
      // still seen.
      services.accounts = [this] { return accounts; };
      services.syncAccount = [this](EmailAccount account) -> QCoro::Task<> {
        // Recorded before onSync is awaited, so a sync that is suspended or later throws is
        // already listed.
        synced << account.id;
        if (!onSync) co_return;
        QCoro::Task<> syncing = onSync(account);
        co_await syncing;
      };
      services.loadOlder = [](EmailAccount, MailFolder) -> QCoro::Task<bool> { co_return true; };
      services.clock = &clock;
      lists = std::make_unique<MailLists>(services);
    }
    return *lists;
  }

  static MailSummary summary(qint64 uid, qint64 dateMs) {
    MailSummary s;
    s.uid = uid;
    s.date = QDateTime::fromMSecsSinceEpoch(dateMs);
    s.subject = QStringLiteral("Письмо %1").arg(uid);
    s.from = MailContact{QStringLiteral("sender@example.org"), std::nullopt};
    return s;
  }

  static Classification classified(MailCategory category, std::optional<QString> code = std::nullopt) {
    return Classification{category, ClassificationSource::heuristics, QStringLiteral("Личное письмо"), code};
  }

  // `count` inbox messages of one category, one minute apart, the newest
  // `newestMs`, UIDs from `firstUid` upwards (newest has the highest).
  void storeInbox(const QString &account, int count, qint64 newestMs, qint64 firstUid = 1,
                  MailCategory category = MailCategory::important) {
    QList<ClassifiedSummary> records;
    // With count 3 and firstUid 1 this gives UIDs 1, 2 and 3, dated newestMs minus 120'000, minus
    // 60'000 and newestMs itself.
    for (int i = 0; i < count; ++i)
      records.append({classified(category), summary(firstUid + i, newestMs - (count - 1 - i) * 60'000)});
    await(cache->upsertMessages(account, QStringLiteral("INBOX"), MailboxRole::inbox, 1, records));
  }

  // Holds the database thread until openGate(): queries given meanwhile wait.
  void closeGate() {
    // Pair each closeGate() with an openGate(). A second closing would replace the semaphore the
    // thread waits on, then wait for a job that cannot start.
    gate = std::make_shared<QSemaphore>(0);
    held = std::make_shared<QSemaphore>(0);
    runDetached(logUi(), "test task", [db = database, gate = gate, held = held]() -> QCoro::Task<> {
      QCoro::Task<> holding = db->run([gate, held](SqliteConnection &) {
        held->release();
        gate->acquire();
      });
      co_await holding;
    });
    // Returns only once the thread is inside the job, so the database is really held when
    // closeGate() ends.
    held->acquire();
  }
  void openGate() {
    // The job keeps its own reference to the semaphore, so the member can be dropped at once; a
    // repeated call finds no gate and does nothing.
    if (gate) gate->release();
    gate.reset();
  }

  static QList<qint64> uidsOf(const std::vector<MessageItem> &items) {
    QList<qint64> uids;
    for (const MessageItem &item : items) uids << item.ref.uid;
    return uids;
  }
  static QList<qint64> uidsOf(const QList<MessageItem> &items) {
    return uidsOf(std::vector<MessageItem>(items.begin(), items.end()));
  }

  ManualClock clock{1'700'000'000'000};
  CacheRevision revision;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  QList<EmailAccount> accounts;
  QStringList synced;
  std::function<QCoro::Task<>(EmailAccount)> onSync;
  // Declared after the clock, revision and cache, to which it is given plain pointers, so it is
  // destroyed before them.
  std::unique_ptr<MailLists> lists;
  std::shared_ptr<QSemaphore> gate;
  std::shared_ptr<QSemaphore> held;
};

} // namespace olvik::test
