/*
 * Checks navigation by pushing, popping and switching branches on a Router and reading back its
 * location and page stacks. With accounts the root stack starts with a shell page standing for
 * three branches, each with a stack of its own; full-screen pages lie above the shell. Without
 * accounts the root stack starts at the welcome page and no shell is there. Guards registered for
 * the top page turn a pop into a question, which leaveGuarded answers.
 */
#include "app/router.h"

#include "support/model_tester.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvik {
namespace {

// Lists a stack from bottom to top. The shell is shown by a marker because the location seen there
// depends on the current branch.
QStringList locations(const PageStackModel &model) {
  QStringList result;
  for (const PageEntry &page : model.pages()) result << (page.shell ? QStringLiteral("[shell]") : page.match.location);
  return result;
}

// Every stack of `router` (root and branches) under the model tester.
void checkStacks(Router &router) {
  // Called before a test navigates, so that the pushes and pops that follow happen under the
  // tester. The branches are 0 for inbox, 1 for folders and 2 for settings.
  test::checkModel(router.pages());
  for (int i = 0; i < 3; ++i) test::checkModel(router.branch(i));
}

TEST(Router, startsOnWelcomeWithoutAccountsAndOnInboxWithThem) {
  Router without(false);
  checkStacks(without);
  EXPECT_EQ(without.location(), QStringLiteral("/welcome"));
  Router with(true);
  checkStacks(with);
  EXPECT_EQ(with.location(), QStringLiteral("/inbox"));
  // The root stack holds just the shell, while location() looks through it to the page of the
  // current branch.
  EXPECT_EQ(locations(*with.pages()), QStringList{QStringLiteral("[shell]")});
  EXPECT_EQ(with.currentBranch(), 0);
}

TEST(Router, withoutAccountsOnlyTheWelcomePagesAndAddAreReachable) {
  Router router(false);
  checkStacks(router);
  router.push(QStringLiteral("/message/a/1"));
  EXPECT_EQ(router.location(), QStringLiteral("/welcome"));
  router.push(QStringLiteral("/add?provider=gmail"));
  EXPECT_EQ(router.location(), QStringLiteral("/add?provider=gmail"));
  // Two entries, not three: the push of the message page, redirected to the welcome page already
  // showing, added no second copy of it.
  EXPECT_EQ(locations(*router.pages()),
            (QStringList{QStringLiteral("/welcome"), QStringLiteral("/add?provider=gmail")}));
  router.pop();
  router.push(QStringLiteral("/welcome/phone"));
  EXPECT_EQ(router.location(), QStringLiteral("/welcome/phone"));
}

TEST(Router, theFirstAccountLeadsFromWelcomeToInbox) {
  Router router(false);
  checkStacks(router);
  // No navigation call follows; the change of the flag alone moves the router on.
  router.setHasAccounts(true);
  EXPECT_EQ(router.location(), QStringLiteral("/inbox"));
}

TEST(Router, withAccountsWelcomeLandsOnInboxButThePhonePageOpens) {
  Router router(true);
  checkStacks(router);
  router.go(QStringLiteral("/welcome"));
  EXPECT_EQ(router.location(), QStringLiteral("/inbox"));
  // The redirect concerns the exact path, so a page below /welcome still opens.
  router.push(QStringLiteral("/welcome/phone"));
  EXPECT_EQ(router.location(), QStringLiteral("/welcome/phone"));
}

// The starting pages differ in kind, from full-screen ones to one inside the settings branch.
// Comparing the whole stack shows that nothing is left beneath the welcome page to go back to.
TEST(Router, removingTheLastAccountLeadsToWelcomeFromAnyPage) {
  for (const char *open : {"/compose", "/message/acc/3?mailbox=Sent", "/settings/account/acc", "/search"}) {
    Router router(true);
    checkStacks(router);
    router.push(QString::fromLatin1(open));
    ASSERT_EQ(router.location(), QString::fromLatin1(open));
    router.setHasAccounts(false);
    EXPECT_EQ(router.location(), QStringLiteral("/welcome")) << open;
    EXPECT_EQ(locations(*router.pages()), QStringList{QStringLiteral("/welcome")}) << open;
  }
}

TEST(Router, branchesKeepTheirOwnStacks) {
  Router router(true);
  checkStacks(router);
  // Pushing a settings page from the inbox switches to branch 2 and puts the page above that
  // branch's first page, so back leads to /settings.
  router.push(QStringLiteral("/settings/rules"));
  EXPECT_EQ(router.currentBranch(), 2);
  EXPECT_EQ(locations(*router.branch(2)),
            (QStringList{QStringLiteral("/settings"), QStringLiteral("/settings/rules")}));
  router.push(QStringLiteral("/folders/folder?account=a&path=Work"));
  EXPECT_EQ(router.currentBranch(), 1);

  // Switching without the second argument keeps each branch as it was left, query included.
  router.goBranch(0);
  EXPECT_EQ(router.location(), QStringLiteral("/inbox"));
  router.goBranch(2);
  EXPECT_EQ(router.location(), QStringLiteral("/settings/rules"));
  router.goBranch(1);
  EXPECT_EQ(router.location(), QStringLiteral("/folders/folder?account=a&path=Work"));
  // Tapping the current branch again goes back to its first page.
  router.goBranch(1, true);
  EXPECT_EQ(router.location(), QStringLiteral("/folders"));
  // Resetting branch 1 must leave the depth of branch 2 alone.
  router.goBranch(2);
  EXPECT_EQ(router.location(), QStringLiteral("/settings/rules"));
}

TEST(Router, pagesAboveTheShellComeAndGoWithoutTouchingTheBranches) {
  Router router(true);
  checkStacks(router);
  router.push(QStringLiteral("/settings/storage"));
  // The key identifies the page entry, so an equal key later shows that the shell was kept and not
  // built anew, which would lose its state.
  const quint64 shellKey = router.pages()->top().key;
  router.push(QStringLiteral("/message/acc/9"));
  router.push(QStringLiteral("/compose"));
  EXPECT_EQ(locations(*router.pages()),
            (QStringList{QStringLiteral("[shell]"), QStringLiteral("/message/acc/9"), QStringLiteral("/compose")}));
  // Two pops clear the pages above the shell, the third works inside the settings branch, and the
  // fourth finds that branch at its first page and returns false.
  EXPECT_TRUE(router.pop());
  EXPECT_TRUE(router.pop());
  EXPECT_EQ(router.location(), QStringLiteral("/settings/storage"));
  EXPECT_EQ(router.pages()->top().key, shellKey) << "the shell page stayed the same page";
  EXPECT_TRUE(router.pop());
  EXPECT_EQ(router.location(), QStringLiteral("/settings"));
  EXPECT_FALSE(router.pop());
}

TEST(Router, aBranchPageOpenedAboveTheShellReturnsToTheShell) {
  Router router(true);
  checkStacks(router);
  router.push(QStringLiteral("/message/acc/9"));
  router.push(QStringLiteral("/settings/account/acc"));
  // The message page is dropped: a branch page can be seen only when the shell is on top.
  EXPECT_EQ(locations(*router.pages()), QStringList{QStringLiteral("[shell]")});
  EXPECT_EQ(router.location(), QStringLiteral("/settings/account/acc"));
}

TEST(Router, composeIsAFullScreenDialogAndCarriesItsExtraValue) {
  Router router(true);
  checkStacks(router);
  router.push(QStringLiteral("/compose"), QVariantMap{{QStringLiteral("mode"), QStringLiteral("reply")}});
  const PageStackModel &pages = *router.pages();
  const QModelIndex top = pages.index(pages.count() - 1);
  EXPECT_TRUE(pages.data(top, PageStackModel::DialogRole).toBool());
  EXPECT_EQ(pages.data(top, PageStackModel::ExtraRole).toMap().value(QStringLiteral("mode")), QStringLiteral("reply"));
  router.push(QStringLiteral("/compose"));
  // The index is taken again because the second push moved the top from row 1 to row 2. A missing
  // extra value has to read as an invalid variant, not as an empty map.
  EXPECT_FALSE(pages.data(pages.index(pages.count() - 1), PageStackModel::ExtraRole).isValid())
      << "no extra value: the page builds a blank request";
}

TEST(Router, anUnknownLocationIsReportedAndChangesNothing) {
  Router router(true);
  checkStacks(router);
  QSignalSpy notFound(&router, &Router::notFound);
  // The path has the shape of a message page but its last part is no number, so no route matches.
  // One signal is sent and the stack stays.
  router.push(QStringLiteral("/message/acc/notanumber"));
  EXPECT_EQ(notFound.size(), 1);
  EXPECT_EQ(router.location(), QStringLiteral("/inbox"));
}

TEST(Router, backOnAGuardedPageAsksItsGuardAndLeavesOnlyWhenTheGuardSays) {
  Router router(true);
  checkStacks(router);
  router.push(QStringLiteral("/compose"));
  QObject guard;
  router.guardTop(&guard);
  QSignalSpy asked(&router, &Router::leaveRequested);
  // True means that the back request was handled, not that the page has gone; the location below
  // is still the guarded one.
  EXPECT_TRUE(router.pop());
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.first().first().value<QObject *>(), &guard);
  EXPECT_EQ(router.location(), QStringLiteral("/compose"));

  // Leaves without asking again, so the count of questions stays at one to the end of the test.
  router.leaveGuarded(&guard);
  EXPECT_EQ(router.location(), QStringLiteral("/inbox"));
  // The guard went with its page: a page pushed later is left at once.
  router.push(QStringLiteral("/compose"));
  EXPECT_TRUE(router.pop());
  EXPECT_EQ(asked.count(), 1);
  EXPECT_EQ(router.location(), QStringLiteral("/inbox"));
}

// A link handed over while a compose page is open opens a second one above it;
// leaving the second does not drop the first one's question.
TEST(Router, aComposePageAboveAnotherLeavesTheLowerOneItsGuard) {
  Router router(true);
  checkStacks(router);
  router.push(QStringLiteral("/compose"));
  QObject first;
  router.guardTop(&first);
  router.push(QStringLiteral("/compose"));
  QObject second;
  router.guardTop(&second);
  // The shell and two compose pages. Each guard belongs to the entry that was on top when guardTop
  // was called.
  ASSERT_EQ(router.pages()->count(), 3);
  QSignalSpy asked(&router, &Router::leaveRequested);

  router.pop();
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.last().first().value<QObject *>(), &second);
  router.leaveGuarded(&second);
  EXPECT_EQ(router.pages()->count(), 2);

  // The lower page is on top again and its own guard is asked. Nothing answers, so the page stays
  // open.
  router.pop();
  ASSERT_EQ(asked.count(), 2);
  EXPECT_EQ(asked.last().first().value<QObject *>(), &first);
  EXPECT_EQ(router.location(), QStringLiteral("/compose"));
}

TEST(Router, aGuardEndsWithItsObjectAndNeverHoldsBackAReplacement) {
  Router router(true);
  checkStacks(router);
  router.push(QStringLiteral("/compose"));
  QSignalSpy asked(&router, &Router::leaveRequested);
  {
    // The guard dies at the end of this block while its page is still open; the pop after it must
    // neither ask nor touch the dead object.
    QObject guard;
    router.guardTop(&guard);
  }
  router.pop();
  EXPECT_EQ(router.location(), QStringLiteral("/inbox"));

  router.push(QStringLiteral("/compose"));
  QObject guard;
  router.guardTop(&guard);
  // Losing the last account replaces the stack without a question, even with a live guard. The
  // final count of zero covers both halves of the test.
  router.setHasAccounts(false);
  EXPECT_EQ(router.location(), QStringLiteral("/welcome"));
  EXPECT_EQ(asked.count(), 0);
}

} // namespace
} // namespace olvik
