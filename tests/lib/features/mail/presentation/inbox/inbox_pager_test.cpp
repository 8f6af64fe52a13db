/*
 * Drives the inbox pager through stub services that answer from plain test fields, then checks its
 * limit, loading flag and exhausted accounts. A test fills in the server answers and the filter,
 * calls loadMore with the number of rows shown, and compares the resulting state with the log of
 * accounts asked. A shared promise can hold the answers back, which makes the loading state
 * observable.
 */
#include "features/mail/presentation/inbox/inbox_pager.h"

#include "support/coro_test.h"
#include "support/sync_test_support.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroFuture>
#include <QPromise>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::testAccount;

// The pager over three accounts whose servers answer as each test says.
class InboxPagerTest : public ::testing::Test {
protected:
  // hasOlder must stay first: QHash::value returns the zero enumerator for an account with no
  // entry, so accounts a test leaves unset have older mail.
  enum class Server { hasOlder, nothingOlder, fails, noInbox };

  // Built on first use and then kept, so limit and exhausted accounts carry over between calls in
  // one test. The callbacks read the fixture's fields when called, so a test may change them
  // later.
  InboxPager &pager() {
    if (!m_pager) {
      m_pager = std::make_unique<InboxPager>(InboxPager::Services{
          [this] { return accounts; }, [this] { return filter; },
          [this](QString id) -> QCoro::Task<std::optional<MailFolder>> {
            if (servers.value(id) == Server::noInbox) co_return std::nullopt;
            co_return MailFolder{id, QStringLiteral("INBOX"), QStringLiteral("INBOX"), MailboxRole::inbox, 0};
          },
          [this](EmailAccount account, MailFolder) -> QCoro::Task<bool> {
            // Logged before the wait and the failure, so held and failing requests count as asked
            // too.
            asked << account.id;
            if (hold) {
              QFuture<void> held = hold->future();
              co_await held;
            }
            if (servers.value(account.id) == Server::fails) throw std::runtime_error("сервер не отвечает");
            co_return servers.value(account.id) == Server::hasOlder;
          }});
    }
    return *m_pager;
  }

  QList<EmailAccount> accounts{testAccount(QStringLiteral("a")), testAccount(QStringLiteral("b")),
                               testAccount(QStringLiteral("c"))};
  QHash<QString, Server> servers;
  std::optional<QString> filter;
  QStringList asked;
  std::shared_ptr<QPromise<void>> hold;
  // Declared last so that it is destroyed first, before the fields its callbacks read through
  // this.
  std::unique_ptr<InboxPager> m_pager;
};

TEST_F(InboxPagerTest, startsWithALimitOf100NotLoadingAndNothingExhausted) {
  EXPECT_EQ(pager().state(), (InboxPagerState{100, false, {}}));
  const InboxPagerState state{100, false, {}};
  EXPECT_EQ(state.copyWith(std::nullopt, true), (InboxPagerState{100, true, {}}));
  EXPECT_EQ(state.copyWith(150), (InboxPagerState{150, false, {}}));
  EXPECT_EQ(state.copyWith(std::nullopt, std::nullopt, QSet<QString>{QStringLiteral("a")}),
            (InboxPagerState{100, false, {QStringLiteral("a")}}));
}

TEST_F(InboxPagerTest, aFullListAsksTheCacheForFiftyMoreWithoutTheServers) {
  await(pager().loadMore(100));
  EXPECT_EQ(pager().limit(), 150);
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(InboxPagerTest, aShortListFetchesOlderMailFromEveryOpenAccountAtOnce) {
  for (const QString id : {"a", "b", "c"}) servers[id] = Server::hasOlder;
  hold = std::make_shared<QPromise<void>>();
  hold->start();
  bool done = false;
  // The check of asked right below runs with no event loop in between, so all three requests must
  // start before loadMore first suspends.
  runDetached(logUi(), "test task", [&]() -> QCoro::Task<> {
    QCoro::Task<> loading = pager().loadMore(70);
    co_await loading;
    done = true;
  });
  // All three are asked before any answers; the limit waits for the slowest.
  EXPECT_EQ(asked, (QStringList{"a", "b", "c"}));
  EXPECT_TRUE(pager().loading());
  EXPECT_EQ(pager().limit(), 100);
  await(pager().loadMore(70)); // refused while loading
  EXPECT_EQ(asked.size(), 3);
  hold->finish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
  EXPECT_EQ(pager().state(), (InboxPagerState{150, false, {}}));
}

TEST_F(InboxPagerTest, exhaustedFailingAndInboxlessAccountsAreRecordedAsTheirServersAnswer) {
  servers[QStringLiteral("a")] = Server::nothingOlder;
  servers[QStringLiteral("b")] = Server::fails;
  servers[QStringLiteral("c")] = Server::noInbox;
  await(pager().loadMore(70));
  // c has no inbox and is exhausted without asking a server; b failed and stays open.
  EXPECT_EQ(asked, (QStringList{"a", "b"}));
  // One failure does not stop the page: the limit still grows from 100 to 150.
  EXPECT_EQ(pager().state(), (InboxPagerState{150, false, {QStringLiteral("a"), QStringLiteral("c")}}));
  EXPECT_TRUE(pager().hasMore(70, {QStringLiteral("a"), QStringLiteral("b")}));

  asked.clear();
  // 70 rows are still short of the new limit of 150, so the servers are needed again.
  await(pager().loadMore(70));
  EXPECT_EQ(asked, (QStringList{"b"})); // the exhausted ones are not asked again
}

TEST_F(InboxPagerTest, withTheFilterOnAnExhaustedAccountNothingMoreExists) {
  servers[QStringLiteral("a")] = Server::nothingOlder;
  filter = QStringLiteral("a");
  // b and c would report older mail by default, but the filter keeps them from being asked.
  await(pager().loadMore(30));
  EXPECT_EQ(asked, (QStringList{"a"}));
  EXPECT_FALSE(pager().hasMore(40, {QStringLiteral("a")}));
  EXPECT_TRUE(pager().hasMore(150, {QStringLiteral("a")})); // a full list can still ask the cache
  asked.clear();
  // Read after the first load, so the check below shows that a refused call leaves the limit
  // alone.
  const int limit = pager().limit();
  await(pager().loadMore(40));
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(pager().limit(), limit);
}

} // namespace
} // namespace olvik
