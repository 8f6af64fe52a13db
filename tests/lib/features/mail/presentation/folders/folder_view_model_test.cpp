/*
 * Tests the view-models of the folder page and the mailboxes page over a real cache, with
 * FakeFolderMail in place of synchronisation and a clock that tests move by hand. open() builds a
 * folder model and waits until it has left its loading state; tests then compare what the model
 * shows with what the fake recorded. The fake reads its failures and answers while a call runs, so
 * a test sets them before the point where they are to take effect. The rules for loading more and
 * for role icons are plain functions and are checked without the fixture.
 */
#include "features/mail/presentation/folders/folder_view_model.h"

#include "core/theme/lucide.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/folders/folder_mail.h"
#include "features/mail/presentation/folders/folders_view_model.h"
#include "features/mail/presentation/list/folder_list_model.h"
#include "imap/imap_mailbox_session.h"
#include "lib/features/mail/presentation/mail_state_fixture.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSignalSpy>

namespace olvik {
namespace {

using test::await;
using test::testAccount;
using test::waitUntil;

const QString kPath = QStringLiteral("Работа/Отчёты");

// Records what the screens ask of synchronisation; each answer can be held
// until the test releases it, or fail.
class FakeFolderMail final : public FolderMail {
public:
  QList<EmailAccount> accounts() const override { return list; }
  QCoro::Task<> refreshAll() override {
    ++refreshes;
    co_return;
  }
  // The call is recorded before any waiting, so a test can see that a synchronisation has begun
  // while it is still held. The failure is read only after the release. Account and folder are
  // taken by value, which keeps them alive in the coroutine across the suspension.
  QCoro::Task<> syncFolder(EmailAccount account, MailFolder folder) override {
    synced << account.id + u':' + folder.path;
    if (holdSync) {
      QFuture<void> held = holdSync->future();
      co_await held;
    }
    if (syncFailure) std::rethrow_exception(syncFailure);
  }
  // A set failure wins over olderAnswer. An answer of false means the server has no older mail
  // left.
  QCoro::Task<bool> loadOlder(EmailAccount account, MailFolder folder) override {
    older << account.id + u':' + folder.path;
    if (olderFailure) std::rethrow_exception(olderFailure);
    co_return olderAnswer;
  }

  QList<EmailAccount> list;
  QStringList synced;
  QStringList older;
  int refreshes = 0;
  std::exception_ptr syncFailure;
  std::exception_ptr olderFailure;
  bool olderAnswer = true;
  // While null, syncFolder() does not wait. A test that sets it calls start() on the promise and
  // later finish() to let the held call go on.
  std::shared_ptr<QPromise<void>> holdSync;
};

// The folder screen's view-model over a real cache and list state.
class FolderViewModelTest : public test::MailStateTest {
protected:
  void SetUp() override {
    MailStateTest::SetUp();
    mail.list = {testAccount(QStringLiteral("a"))};
  }

  // The services are raw pointers to the fixture's members, so a model has to be gone before the
  // fixture is; a local unique_ptr in the test body sees to that. The default arguments match the
  // account set in SetUp() and the folder stored by storeFolder().
  std::unique_ptr<FolderViewModel> open(const QString &account = QStringLiteral("a"), const QString &path = kPath) {
    state();
    FolderViewModel::Services services{lists.get(), &mail, &selection, &clock};
    auto model = std::make_unique<FolderViewModel>(services, account, path);
    EXPECT_TRUE(waitUntil([&] { return model->content() != FolderViewModel::Loading; }));
    return model;
  }

  // `count` messages in the folder, one minute apart, the newest now.
  void storeFolder(int count, std::optional<qint64> total) {
    // Times count back from the test clock: with a count of 3, uids 1, 2 and 3 are 3, 2 and 1
    // minutes old.
    QList<ClassifiedSummary> records;
    for (int i = 0; i < count; ++i)
      records.append({classified(MailCategory::important), summary(i + 1, clock.nowMs() - (count - i) * 60'000)});
    await(cache->saveMailboxes(QStringLiteral("a"), {MailFolder{QStringLiteral("a"), kPath, QStringLiteral("Отчёты"),
                                                                MailboxRole::other, 0}}));
    if (count > 0) await(cache->upsertMessages(QStringLiteral("a"), kPath, MailboxRole::other, 1, records));
    // Without a total no mailbox state is saved, so the model has to treat the size of the folder
    // on the server as unknown.
    if (total)
      await(cache->saveMailboxState(QStringLiteral("a"), kPath, QStringLiteral("Отчёты"), MailboxRole::other, 1,
                                    std::nullopt, 1, *total));
  }

  FakeFolderMail mail;
  MessageSelection selection{nullptr};
};

struct MoreCase {
  const char *name;
  int shown;
  int limit;
  bool hasMore;
  std::optional<qint64> total;
  bool expected;
};

TEST(FolderLoadMore, followsTheRowsTheLimitTheServerAndTheStoredTotal) {
  // The cases form an order of precedence. A list filled to its limit can grow whatever the server
  // or the total says, as 150 of 150 does with a total of 10. A short list is finished once the
  // server has no more. Otherwise the stored total decides: 40 rows against 41 leaves one to
  // fetch, 40 against 40 leaves none, and an unknown total means asking.
  const MoreCase cases[] = {
      {"a full list pages the cache", 100, 100, true, std::nullopt, true},
      {"a full list pages the cache even with the server done", 150, 150, false, 10, true},
      {"a short list with an unknown total asks the server", 40, 100, true, std::nullopt, true},
      {"a short list below the stored total asks the server", 40, 100, true, 41, true},
      {"a short list holding the stored total is complete", 40, 100, true, 40, false},
      {"the server said none are left", 40, 100, false, std::nullopt, false},
      {"an empty folder with a total of zero", 0, 100, true, 0, false},
  };
  for (const MoreCase &c : cases)
    EXPECT_EQ(FolderViewModel::canLoadMoreFor(c.shown, c.limit, c.hasMore, c.total), c.expected) << c.name;
}

TEST_F(FolderViewModelTest, opensWithTheCachedRowsSynchronisesAndReadsTheStoredTotal) {
  storeFolder(3, 7);
  const auto model = open();
  EXPECT_EQ(model->content(), FolderViewModel::List);
  // The total is read apart from the rows, so leaving the loading state does not mean it has
  // arrived.
  ASSERT_TRUE(waitUntil([&] { return model->total().has_value(); }));
  // Comparing the whole list also proves that opening synchronised this folder exactly once.
  EXPECT_EQ(mail.synced, QStringList{QStringLiteral("a:") + kPath});
  EXPECT_EQ(model->shownCount(), 3);
  EXPECT_EQ(*model->total(), 7);
  EXPECT_TRUE(model->canLoadMore());
  EXPECT_EQ(model->role(), QStringLiteral("other"));
}

TEST_F(FolderViewModelTest, aFolderOrAccountThatHasGoneShowsTheCacheWithoutSynchronising) {
  storeFolder(2, std::nullopt);
  // This path was never stored, so the page is empty and takes the icon of the role other.
  const auto goneFolder = open(QStringLiteral("a"), QStringLiteral("Удалённая"));
  EXPECT_EQ(goneFolder->content(), FolderViewModel::Empty);
  EXPECT_EQ(goneFolder->icon(), folderRoleIcon(QStringLiteral("other")));

  // With the account gone from the list its cached rows still show, but there is nobody to ask for
  // more.
  mail.list.clear();
  const auto goneAccount = open();
  EXPECT_EQ(goneAccount->content(), FolderViewModel::List);
  EXPECT_EQ(goneAccount->shownCount(), 2);
  goneAccount->loadMore();
  // loadMore() returns without a task to wait for, so the event loop gets a turn in which a wrong
  // request could show up before the lists are checked.
  QCoreApplication::processEvents();
  await(goneAccount->sync());
  EXPECT_TRUE(mail.synced.isEmpty());
  EXPECT_TRUE(mail.older.isEmpty());
}

TEST_F(FolderViewModelTest, aFailedSyncShowsItsTextOverTheRowsUntilARefreshSucceeds) {
  storeFolder(2, std::nullopt);
  // Set before open(), because opening the folder starts the synchronisation that has to fail.
  mail.syncFailure = std::make_exception_ptr(MailboxConnectionLost());
  const auto model = open();
  ASSERT_TRUE(waitUntil([&] { return !model->errorText().isEmpty(); }));
  EXPECT_EQ(model->shownCount(), 2);

  mail.syncFailure = nullptr;
  // A synchronisation that answers at once may end inside refresh() itself,
  // so the indicator is followed through its signal.
  QSignalSpy indicator(model.get(), &FolderViewModel::refreshingChanged);
  model->refresh();
  ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
  // Two changes mean the indicator went on and then off again. Looking at refreshing() alone could
  // miss both.
  EXPECT_EQ(indicator.count(), 2) << "the indicator showed while the folder synchronised";
  EXPECT_TRUE(model->errorText().isEmpty());
  EXPECT_EQ(mail.synced.size(), 2);
}

TEST_F(FolderViewModelTest, theRefreshIndicatorGivesUpAfterTwentySecondsWhileTheSyncGoesOn) {
  storeFolder(1, std::nullopt);
  const auto model = open();
  // The synchronisation begun by opening has to be recorded first. Holding is set up after that,
  // so only the one from refresh() waits on the promise.
  ASSERT_TRUE(waitUntil([&] { return mail.synced.size() == 1; }));
  mail.holdSync = std::make_shared<QPromise<void>>();
  mail.holdSync->start();
  mail.syncFailure = std::make_exception_ptr(MailboxConnectionLost());
  model->refresh();
  ASSERT_TRUE(waitUntil([&] { return mail.synced.size() == 2; }));
  // 19,999 ms plus 1 ms make exactly 20 seconds, so the two steps fix the limit to the
  // millisecond.
  clock.advance(std::chrono::milliseconds(19'999));
  EXPECT_TRUE(model->refreshing());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
  // The call is still held and has not thrown yet, so giving up on the indicator must not itself
  // be reported as an error.
  EXPECT_TRUE(model->errorText().isEmpty());

  mail.holdSync->finish();
  ASSERT_TRUE(waitUntil([&] { return !model->errorText().isEmpty(); })) << "the sync went on and reported";
  EXPECT_FALSE(model->refreshing());
}

TEST_F(FolderViewModelTest, aShortListBelowTheTotalFetchesOlderMailUntilTheServerHasNone) {
  storeFolder(3, 10);
  const auto model = open();
  ASSERT_TRUE(waitUntil([&] { return model->total().has_value(); }));
  ASSERT_TRUE(model->canLoadMore());

  // Three rows are below the limit and below the total of 10, so the server is asked. Its answer
  // of true raises the limit by one page; the fake adds no rows, so 3 of 10 still leaves more to
  // load.
  await(model->loadMoreNow(model->shownCount()));
  EXPECT_EQ(mail.older, QStringList{QStringLiteral("a:") + kPath});
  EXPECT_EQ(model->limit(), FolderViewModel::kFirstLimit + FolderViewModel::kPage);
  EXPECT_TRUE(model->canLoadMore());

  // From here the server says none are left, which ends loading although the stored total is still
  // higher than the three rows.
  mail.olderAnswer = false;
  await(model->loadMoreNow(model->shownCount()));
  EXPECT_EQ(mail.older.size(), 2);
  EXPECT_FALSE(model->hasMore());
  EXPECT_FALSE(model->canLoadMore()) << "the end-of-list control says these are all";
  EXPECT_FALSE(model->loadingMore());
}

TEST_F(FolderViewModelTest, aFullListGrowsItsLimitWithoutAskingTheServer) {
  // Ten more messages than the first limit shows are in the cache, so the next page can be filled
  // without the server, even though the total of 500 promises more there.
  storeFolder(FolderViewModel::kFirstLimit + 10, 500);
  const auto model = open();
  ASSERT_TRUE(waitUntil([&] { return model->shownCount() == FolderViewModel::kFirstLimit; }));
  // The list shows its last rows, as when the end-of-list control is reached.
  model->rows()->setViewport(FolderViewModel::kFirstLimit - 10, FolderViewModel::kFirstLimit - 1);
  await(model->loadMoreNow(model->shownCount()));
  EXPECT_TRUE(mail.older.isEmpty());
  EXPECT_EQ(model->limit(), FolderViewModel::kFirstLimit + FolderViewModel::kPage);
  EXPECT_TRUE(waitUntil([&] { return model->shownCount() == FolderViewModel::kFirstLimit + 10; }));
}

TEST_F(FolderViewModelTest, aFailedOlderFetchShowsItsTextAndKeepsTheRows) {
  storeFolder(3, 10);
  mail.olderFailure = std::make_exception_ptr(MailboxConnectionLost());
  const auto model = open();
  ASSERT_TRUE(waitUntil([&] { return model->total().has_value(); }));
  await(model->loadMoreNow(model->shownCount()));
  EXPECT_FALSE(model->errorText().isEmpty());
  EXPECT_FALSE(model->loadingMore());
  // After a failure neither hasMore() nor the limit changes, so the same request can be tried
  // again.
  EXPECT_TRUE(model->hasMore());
  EXPECT_EQ(model->limit(), FolderViewModel::kFirstLimit);
  EXPECT_EQ(model->shownCount(), 3);
}

TEST_F(FolderViewModelTest, closingClearsTheSelectionAfterTheCurrentTask) {
  storeFolder(1, std::nullopt);
  auto model = open();
  ASSERT_TRUE(waitUntil([&] { return model->shownCount() == 1; }));
  selection.toggle(model->rows()->items().front());
  // Destroying the model does not clear the selection on the spot: it is still active on the next
  // line and empties on a later turn of the event loop. The selection belongs to the fixture and
  // so outlives the model.
  model.reset();
  EXPECT_TRUE(selection.active());
  EXPECT_TRUE(waitUntil([&] { return !selection.active(); }));
}

// The mailboxes screen: the accounts in list order, following changes, each
// with its folder list, and pull-to-refresh of every account.
TEST_F(FolderViewModelTest, theMailboxesListEveryAccountWithItsFolders) {
  mail.list = {testAccount(QStringLiteral("a")), testAccount(QStringLiteral("b"))};
  // Stores one folder without messages for account a and nothing for b, which gives the folder
  // counts of 1 and 0 below.
  storeFolder(0, std::nullopt);
  FoldersViewModel model(state(), mail);
  QVariantList accounts = model.accounts();
  ASSERT_EQ(accounts.size(), 2);
  EXPECT_EQ(accounts[0].toMap().value(QStringLiteral("email")).toString(), QStringLiteral("a@olvik.test"));
  EXPECT_EQ(accounts[1].toMap().value(QStringLiteral("id")).toString(), QStringLiteral("b"));

  FolderListModel *synced = model.folders(QStringLiteral("a"));
  FolderListModel *fresh = model.folders(QStringLiteral("b"));
  // A count of 0 is also what a list that has not loaded yet might show, so both have to be ready
  // before the counts mean anything.
  ASSERT_TRUE(waitUntil([&] { return synced->ready() && fresh->ready(); }));
  EXPECT_EQ(synced->count(), 1);
  EXPECT_EQ(fresh->count(), 0) << "an account not synchronised yet has no folders";

  QSignalSpy changed(&model, &FoldersViewModel::accountsChanged);
  // The list changes before the signal goes out, because the model asks for the accounts again
  // when it hears it. The change is checked without waiting, so it has to pass through within the
  // emit.
  mail.list.removeFirst();
  Q_EMIT mail.accountsChanged();
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(model.accounts().size(), 1);

  model.refresh();
  EXPECT_TRUE(waitUntil([&] { return !model.refreshing(); }));
  // One call covers all accounts, so the fake counts one refresh and not one per account.
  EXPECT_EQ(mail.refreshes, 1);
}

TEST(FolderRoleIcons, eachRoleHasItsIconAndAnUnknownOneTheMailboxesIcon) {
  EXPECT_EQ(folderRoleIcon(QStringLiteral("inbox")), lucide::Mail);
  EXPECT_EQ(folderRoleIcon(QStringLiteral("junk")), lucide::ShieldAlert);
  // The role other and a name no role has lead to the same icon, so an unexpected role string
  // still gets a picture.
  EXPECT_EQ(folderRoleIcon(QStringLiteral("other")), lucide::Folders);
  EXPECT_EQ(folderRoleIcon(QStringLiteral("no such role")), lucide::Folders);
}

} // namespace
} // namespace olvik
