/*
 * Checks the state that InboxViewModel offers the inbox page: tabs and pills, the account filter,
 * empty-state texts and chips, problem banners, the fresh-code card, paging and refresh. Mail goes
 * into the cache through store(), MailLists queries it, and the view-model turns the results into
 * what the tests read. The fixture's members are shared state: a test sets the accounts, the
 * promises or the status directly, and the fakes read them when called. Queries are asynchronous,
 * so tests call settle() or waitUntil before they read counts or rows. Time comes from the
 * fixture's clock, which is moved by hand.
 */
#include "features/mail/presentation/inbox/inbox_view_model.h"

#include "account/mail_auth_exception.h"
#include "features/accounts/domain/account_list.h"
#include "features/mail/data/mail_refresh.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "imap/imap_mailbox_session.h"
#include "lib/features/mail/presentation/mail_state_fixture.h"
#include "shared/domain/mail_error_text.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSignalSpy>

namespace olvik {
namespace {

using test::await;
using test::testAccount;
using test::waitUntil;

// The inbox view-model over a real cache and list state, with a real sync
// status, recording fakes for refreshing, paging and the selection.
class InboxViewModelTest : public test::MailStateTest {
protected:
  // Builds the lists and the view-model on the first call, so a test can fill the cache and the
  // accounts before anything queries them. The account callback and accountList read the fixture's
  // list at the time of the call, so accounts changed later are seen without rebuilding.
  InboxViewModel &model() {
    if (!m_model) {
      if (!lists) {
        MailLists::Services services;
        services.cache = cache.get();
        services.revision = &revision;
        services.status = &status;
        services.accounts = [this] { return accounts; };
        services.syncAccount = [](EmailAccount) -> QCoro::Task<> { co_return; };
        services.loadOlder = [this](EmailAccount account, MailFolder) -> QCoro::Task<bool> {
          // The account is noted before any wait, so a test can see that a fetch has begun while
          // holdOlder still keeps it open.
          olderAsked << account.id;
          if (holdOlder) {
            QFuture<void> held = holdOlder->future();
            co_await held;
          }
          co_return true;
        };
        services.clock = &clock;
        lists = std::make_unique<MailLists>(services);
      }
      InboxViewModel::Services services;
      services.lists = lists.get();
      services.status = &status;
      services.accounts = &accountList;
      services.refresh = &refresher;
      services.selection = &selection;
      services.clock = &clock;
      m_model = std::make_unique<InboxViewModel>(services);
    }
    return *m_model;
  }

  // Waits until the content has left Loading and both counts and the recent codes have arrived,
  // then handles events still queued. The counts are looked up under the current account filter on
  // every poll, so it also works right after a filter change. A failed ASSERT here ends only this
  // helper, not the test that called it.
  void settle() {
    ASSERT_TRUE(waitUntil([this] {
      return model().content() != InboxViewModel::Loading && !lists->unreadCounts(lists->accountFilter())->loading() &&
             !lists->categoryTotals(lists->accountFilter())->loading() && lists->recentCodes()->ready();
    }));
    QCoreApplication::processEvents();
  }

  // Stores `count` messages with consecutive uids, one minute apart, the highest uid being the
  // newest. With count 3 and firstUid 1, uid 1 is 3 minutes old, uid 2 is 2 and uid 3 is 1. The
  // write has finished when this returns, and the account need not be in `accounts`.
  void store(const QString &account, MailCategory category, int count, qint64 firstUid,
             std::optional<QString> code = std::nullopt, bool seen = false) {
    QList<ClassifiedSummary> records;
    for (int i = 0; i < count; ++i) {
      MailSummary s = summary(firstUid + i, clock.nowMs() - (count - i) * 60'000);
      s.seen = seen;
      records.append({classified(category, code), s});
    }
    await(cache->upsertMessages(account, QStringLiteral("INBOX"), MailboxRole::inbox, 1, records));
  }

  // Searches the model's current tabs on each call; the empty category stands for the tab "Все". A
  // category without a tab gives a default InboxTab.
  InboxTab tab(const QString &category) {
    for (const QVariant &entry : model().tabs())
      if (entry.value<InboxTab>().category == category) return entry.value<InboxTab>();
    return {};
  }

  QStringList chipTexts() {
    QStringList texts;
    for (const QVariant &chip : model().chips()) texts << chip.value<InboxChip>().text;
    return texts;
  }

  SyncStatusController status{clock};
  QStringList olderAsked;
  // While null, loading older mail ends at once; a started promise keeps it running until the test
  // finishes it.
  std::shared_ptr<QPromise<void>> holdOlder;
  std::shared_ptr<QPromise<void>> holdRefresh;
  // The accounts the test sets, as the controller would list them.
  struct Accounts : AccountList {
    explicit Accounts(const InboxViewModelTest &test) : test(test) {}
    // Returns the fixture's own list by reference, so a test that assigns `accounts` changes what
    // the view-model reads here.
    const QList<EmailAccount> &accounts() const override { return test.accounts; }
    const InboxViewModelTest &test;
  };
  // Counts the refreshes; each waits for `holdRefresh` when set.
  struct Refresher : MailRefresh {
    explicit Refresher(InboxViewModelTest &test) : test(test) {}
    QCoro::Task<> refreshAll() override {
      ++test.refreshes;
      if (test.holdRefresh) {
        QFuture<void> held = test.holdRefresh->future();
        co_await held;
      }
    }
    InboxViewModelTest &test;
  };

  int refreshes = 0;
  Accounts accountList{*this};
  Refresher refresher{*this};
  MessageSelection selection{nullptr};
  // Declared last so that it is destroyed first, while the status, accounts, refresher and
  // selection it holds pointers to still exist.
  std::unique_ptr<InboxViewModel> m_model;
};

TEST(InboxViewModelPills, showCountsUpTo99ThenNinetyNinePlusAndNothingForZero) {
  // 99 is the last number written out; 100 is the first to become "99+".
  const std::vector<std::pair<int, QString>> cases{{0, ""},    {1, "1"},     {42, "42"},
                                                   {99, "99"}, {100, "99+"}, {150, "99+"}};
  for (const auto &[count, text] : cases) EXPECT_EQ(InboxViewModel::pillText(count), text) << count;
}

TEST_F(InboxViewModelTest, listsTheSixTabsInOrderWithUnseenPillsAndNoneOnAll) {
  accounts = {testAccount(QStringLiteral("a"))};
  // 150 unseen messages take the pill over its cap; the three spam messages are stored as seen, to
  // give a tab with mail but no pill.
  store(QStringLiteral("a"), MailCategory::codes, 150, 1);
  store(QStringLiteral("a"), MailCategory::spam, 3, 500, std::nullopt, true);
  model();
  settle();
  ASSERT_TRUE(waitUntil([this] { return tab(QStringLiteral("codes")).pill == u"99+"; }));

  QStringList labels;
  for (const QVariant &entry : model().tabs()) labels << entry.value<InboxTab>().label;
  EXPECT_EQ(labels, (QStringList{"Важное", "Коды", "Сервисы", "Рассылки", "Все", "Спам"}));
  EXPECT_EQ(tab(QStringLiteral("important")).pill, QString());
  EXPECT_EQ(tab(QString()).pill, QString());              // "Все" never counts
  EXPECT_EQ(tab(QStringLiteral("spam")).pill, QString()); // all seen
  EXPECT_TRUE(tab(QStringLiteral("important")).selected);
}

TEST_F(InboxViewModelTest, showsTheFilterOnlyFromTwoAccountsAndAllMailboxesRestoresTheList) {
  accounts = {testAccount(QStringLiteral("a"))};
  store(QStringLiteral("a"), MailCategory::important, 2, 1);
  // Mail of account b is cached before b is listed, so the 2 + 3 = 5 rows expected below need no
  // further write.
  store(QStringLiteral("b"), MailCategory::important, 3, 1);
  model();
  EXPECT_FALSE(model().filterVisible());

  accounts << testAccount(QStringLiteral("b"));
  // Assigning `accounts` sends no signal, so the view-model has to be told to read the list again.
  model().reloadAccounts();
  EXPECT_TRUE(model().filterVisible());
  settle();
  EXPECT_EQ(model().shownCount(), 5);

  model().setAccountFilter(QStringLiteral("b"));
  settle();
  EXPECT_EQ(model().shownCount(), 3);
  EXPECT_EQ(model().filterAccount().email, QStringLiteral("b@olvik.test"));
  EXPECT_EQ(model().shownAccountIds(), QStringList{QStringLiteral("b")});

  // An empty id lifts the filter, and filterAccount() goes back to a default InboxAccount.
  model().setAccountFilter(QString());
  settle();
  EXPECT_EQ(model().shownCount(), 5);
  EXPECT_EQ(model().filterAccount(), InboxAccount{});
}

TEST_F(InboxViewModelTest, emptyCodesTabOffersChipsForTheOtherTabsThatHoldMail) {
  accounts = {testAccount(QStringLiteral("a"))};
  store(QStringLiteral("a"), MailCategory::notifications, 2, 1);
  store(QStringLiteral("a"), MailCategory::spam, 1, 10);
  model().selectTab(QStringLiteral("codes"));
  settle();
  // Chips carry the stored totals of the other tabs: 2 notifications and 1 spam message. The
  // important tab holds nothing and so gets no chip, which leaves two.
  ASSERT_TRUE(waitUntil([this] { return model().chips().size() == 2; }));

  EXPECT_EQ(model().content(), InboxViewModel::Empty);
  EXPECT_EQ(model().emptyTitle(), QStringLiteral("Кодов пока нет"));
  EXPECT_EQ(chipTexts(), (QStringList{"Сервисы · 2", "Спам · 1"}));

  model().selectTab(model().chips().at(1).value<InboxChip>().category);
  settle();
  EXPECT_EQ(model().selectedCategory(), QStringLiteral("spam"));
  EXPECT_EQ(model().content(), InboxViewModel::List);
}

TEST_F(InboxViewModelTest, emptyAllTabCanStillOfferTheSpamChip) {
  accounts = {testAccount(QStringLiteral("a"))};
  store(QStringLiteral("a"), MailCategory::spam, 4, 1);
  // Four cached spam messages still leave "Все" empty, because that tab leaves spam out; the chip
  // is what points to them.
  model().selectTab(QString());
  settle();
  ASSERT_TRUE(waitUntil([this] { return !model().chips().isEmpty(); }));
  EXPECT_EQ(model().content(), InboxViewModel::Empty);
  EXPECT_EQ(model().emptyTitle(), QStringLiteral("Входящие пусты"));
  EXPECT_EQ(model().emptyText(), QStringLiteral("Новые письма появятся здесь."));
  EXPECT_EQ(chipTexts(), QStringList{"Спам · 4"});
}

TEST_F(InboxViewModelTest, emptyTabSaysMailIsLoadingWhileTheFirstSynchronisationRuns) {
  accounts = {testAccount(QStringLiteral("a"))};
  store(QStringLiteral("a"), MailCategory::spam, 1, 1);
  model();
  settle();
  // No synchronisation of this account has ended yet, so the empty tab may still fill: the loading
  // texts replace the usual ones, and the chip for the one spam message is held back until the run
  // finishes.
  status.started(QStringLiteral("a"));
  EXPECT_TRUE(model().syncing());
  EXPECT_EQ(model().emptyTitle(), QStringLiteral("Загружаем почту"));
  EXPECT_EQ(model().emptyText(), QStringLiteral("Первая загрузка занимает несколько секунд."));
  EXPECT_TRUE(model().chips().isEmpty());

  status.finished(QStringLiteral("a"));
  EXPECT_EQ(model().emptyTitle(), QStringLiteral("Важных писем нет"));
  EXPECT_EQ(chipTexts(), QStringList{"Спам · 1"});
}

TEST_F(InboxViewModelTest, bannersNameTheFailureAndOfferSignInOnlyForARefusedLogin) {
  EmailAccount a = testAccount(QStringLiteral("a"));
  EmailAccount b = testAccount(QStringLiteral("b"));
  EmailAccount c = testAccount(QStringLiteral("c"));
  accounts = {a, b, c};
  model();
  const auto refused = std::make_exception_ptr(MailAuthException(QStringLiteral("[AUTHENTICATIONFAILED] secret-ish")));
  const auto lost = std::make_exception_ptr(MailboxConnectionLost());
  // Outcomes arrive as c, a, b while the banners must come as a, c: the order follows the account
  // list, and b's success adds no banner.
  status.finished(QStringLiteral("c"), refused);
  status.finished(QStringLiteral("a"), lost);
  status.finished(QStringLiteral("b"));

  const QVariantList problems = model().problems();
  ASSERT_EQ(problems.size(), 2);
  const InboxProblem first = problems.at(0).value<InboxProblem>(); // account-list order
  const InboxProblem second = problems.at(1).value<InboxProblem>();
  EXPECT_EQ(first.accountId, QStringLiteral("a"));
  // The expected text is built with describeMailError itself, so rewording a message doesn't break
  // this test. What it fixes is the address in front and the provider and sign-in kind passed as
  // context.
  EXPECT_EQ(first.text, "a@olvik.test: " + describeMailError(lost, MailErrorContext{a.provider, a.auth}));
  EXPECT_FALSE(first.signIn);
  EXPECT_EQ(second.accountId, QStringLiteral("c"));
  EXPECT_EQ(second.text, "c@olvik.test: " + describeMailError(refused, MailErrorContext{c.provider, c.auth}));
  EXPECT_TRUE(second.signIn);
  EXPECT_EQ(second.provider, c.provider.id());

  // Starting a run keeps the old failure; the success that follows removes it, and c's banner is
  // the one left.
  status.started(QStringLiteral("a"));
  EXPECT_EQ(model().problems().size(), 2) << "a banner stays while the next synchronisation runs";
  status.finished(QStringLiteral("a"));
  EXPECT_EQ(model().problems().size(), 1);
}

TEST_F(InboxViewModelTest, codeCardShowsTheNewestFreshCodeAndLeavesAtItsExpiryWithoutACacheChange) {
  accounts = {testAccount(QStringLiteral("a"))};
  // Three codes, 3, 2 and 1 minutes old.
  store(QStringLiteral("a"), MailCategory::codes, 3, 1, QStringLiteral("4711"));
  model();
  settle();
  ASSERT_TRUE(waitUntil([this] { return !model().freshCode().isEmpty(); }));
  EXPECT_EQ(model().freshCode().value(QStringLiteral("uid")).toLongLong(), 3);
  EXPECT_EQ(model().freshCode().value(QStringLiteral("code")).toString(), QStringLiteral("4711"));

  // Cache changes that leave the newest code in place start no further timers.
  const int sleepers = clock.sleeperCount();
  // The codes query is awaited after each store, so that a timer started by any of the five
  // changes would be in the count below.
  for (int uid = 10; uid < 15; ++uid) {
    store(QStringLiteral("a"), MailCategory::important, 1, uid);
    ASSERT_TRUE(waitUntil([this] { return !lists->recentCodes()->loading(); }));
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(clock.sleeperCount(), sleepers);

  const qint64 written = revision.value();
  QSignalSpy changes(&model(), &InboxViewModel::freshCodeChanged);
  // The newest code was 60'000 ms old when stored, so this brings its age to kFreshCodeMs - 1,
  // still fresh; one more millisecond makes it exactly kFreshCodeMs, which counts as expired. The
  // two older codes reached that age one and two minutes earlier, so none takes its place.
  clock.advance(std::chrono::milliseconds(MessageItem::kFreshCodeMs - 60'000 - 1));
  QCoreApplication::processEvents();
  EXPECT_FALSE(model().freshCode().isEmpty()) << "one millisecond before the newest code expires";
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitUntil([this] { return model().freshCode().isEmpty(); }));
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(revision.value(), written) << "nothing was written meanwhile";
}

TEST_F(InboxViewModelTest, changingTheTabOrTheFilterClearsTheSelection) {
  accounts = {testAccount(QStringLiteral("a")), testAccount(QStringLiteral("b"))};
  model();
  MessageItem picked;
  picked.ref = MessageRef{QStringLiteral("a"), QStringLiteral("INBOX"), 1};
  selection.toggle(picked);
  model().selectTab(QStringLiteral("spam"));
  EXPECT_FALSE(selection.active());
  selection.toggle(picked);
  model().selectTab(QStringLiteral("spam"));
  EXPECT_TRUE(selection.active()) << "choosing the same tab changes nothing";
  model().setAccountFilter(QStringLiteral("b"));
  EXPECT_FALSE(selection.active());
  selection.toggle(picked);
  // Goes past the view-model to the shared list state, so the clearing must hang on that state's
  // change and not on a call to selectTab().
  lists->setSelectedCategory(MailCategory::codes); // from a chip or another screen
  EXPECT_FALSE(selection.active());
}

TEST_F(InboxViewModelTest, scrollingNearTheEndOfExactly100RowsRaisesTheLimitTo150) {
  accounts = {testAccount(QStringLiteral("a"))};
  store(QStringLiteral("a"), MailCategory::important, 120, 1);
  model();
  settle();
  ASSERT_EQ(model().shownCount(), 100);

  // The argument is the distance left to the end: 800 does nothing and 799.5 asks for more, so the
  // distance must be below 800.
  model().listScrolled(800); // not yet near the end
  QCoreApplication::processEvents();
  EXPECT_EQ(lists->pager()->limit(), 100);

  model().listScrolled(799.5);
  ASSERT_TRUE(waitUntil([this] { return lists->pager()->limit() == 150; }));
  // A higher limit only permits more rows; the viewport has to reach past the first 100 before the
  // other 20 are read.
  model().rows()->setViewport(0, 119);
  ASSERT_TRUE(waitUntil([this] { return model().shownCount() == 120; }));
  EXPECT_TRUE(olderAsked.isEmpty()) << "the cache still had rows";
}

TEST_F(InboxViewModelTest, scrollingNearTheEndOfAShortListFetchesOlderMailOnceUntilThatEnds) {
  accounts = {testAccount(QStringLiteral("a"))};
  store(QStringLiteral("a"), MailCategory::important, 30, 1);
  // 30 rows are fewer than the limit of 100, so the cache has nothing more to give and older mail
  // must be fetched. The fetch is asked for with a MailFolder, and this gives the cache the INBOX
  // record.
  await(cache->saveMailboxes(QStringLiteral("a"), {MailFolder{QStringLiteral("a"), QStringLiteral("INBOX"),
                                                              QStringLiteral("INBOX"), MailboxRole::inbox, 0}}));
  model();
  settle();
  // Prepared before the scroll, so that the fetch hangs and the two further scrolls arrive while
  // it is still running.
  holdOlder = std::make_shared<QPromise<void>>();
  holdOlder->start();

  model().listScrolled(-40); // overscrolled past the end counts as 0
  ASSERT_TRUE(waitUntil([this] { return !olderAsked.isEmpty(); }));
  EXPECT_TRUE(model().pagingLoading());
  model().listScrolled(0);
  model().listScrolled(10);
  QCoreApplication::processEvents();
  EXPECT_EQ(olderAsked, QStringList{QStringLiteral("a")});

  holdOlder->finish();
  ASSERT_TRUE(waitUntil([this] { return !model().pagingLoading(); }));
  // Scrolls that came during the fetch are dropped, not replayed when it ends.
  EXPECT_EQ(olderAsked.size(), 1);
}

TEST_F(InboxViewModelTest, emptyListNeverPages) {
  accounts = {testAccount(QStringLiteral("a"))};
  model();
  settle();
  model().listScrolled(0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(model().pagingLoading());
  EXPECT_TRUE(olderAsked.isEmpty());
}

TEST_F(InboxViewModelTest, failedQueryShowsTheUsersTextNeverTheDatabasesAndPullToRefreshRunsItAgain) {
  accounts = {testAccount(QStringLiteral("a"))};
  // With the table renamed, the query fails inside SQLite with a text that names the table; the
  // checks below make sure neither that name nor SQLite's wording reaches the user.
  await(database->run([](SqliteConnection &db) { db.exec("ALTER TABLE messages RENAME TO messages_gone"); }));
  model();
  ASSERT_TRUE(waitUntil([this] { return model().content() == InboxViewModel::Error; }));
  EXPECT_FALSE(model().errorText().isEmpty());
  EXPECT_FALSE(model().errorText().contains(QStringLiteral("messages"))) << model().errorText().toStdString();
  EXPECT_FALSE(model().errorText().contains(QStringLiteral("no such table"))) << model().errorText().toStdString();

  await(database->run([](SqliteConnection &db) { db.exec("ALTER TABLE messages_gone RENAME TO messages"); }));
  // The refresh is held open to tell it apart from the list's recovery: the content becomes Empty
  // below before the promise is finished, so the failed query runs again without waiting for the
  // refresh to end.
  holdRefresh = std::make_shared<QPromise<void>>();
  holdRefresh->start();
  model().refresh();
  ASSERT_TRUE(waitUntil([this] { return model().refreshing(); }));
  EXPECT_EQ(refreshes, 1);
  ASSERT_TRUE(waitUntil([this] { return model().content() == InboxViewModel::Empty; }));
  model().refresh(); // a second pull while the first runs joins it
  holdRefresh->finish();
  ASSERT_TRUE(waitUntil([this] { return !model().refreshing(); }));
  EXPECT_EQ(refreshes, 1);
}

} // namespace
} // namespace olvik
