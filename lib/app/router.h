#pragma once

#include "app/page_stack_model.h"
#include "shared/domain/navigator.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

namespace olvik {

// The application's router, the QML singleton `Router`. It holds the stack of
// pages above the home shell and one stack per branch of the shell (inbox,
// folders, settings), so switching branch keeps each branch's open pages.
// Every navigation and every change of the account flag runs the redirect rule
// (`redirectFor`); a redirect replaces the whole stack, as `go` does.
// Lives as long as the application container; UI thread.
class Router : public QObject, public Navigator {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // locationChanged is sent after every navigation that changed a stack.
  Q_PROPERTY(QString location READ location NOTIFY locationChanged)
  Q_PROPERTY(int currentBranch READ currentBranch NOTIFY currentBranchChanged)
  Q_PROPERTY(bool canPop READ canPop NOTIFY locationChanged)
  Q_PROPERTY(olvik::PageStackModel *pages READ pages CONSTANT)
  // The page on top that takes the back action itself while set (a list
  // screen with selected messages clears them instead of leaving): back()
  // calls its handleBack().
  Q_PROPERTY(QObject *backHandler READ backHandler WRITE setBackHandler NOTIFY backHandlerChanged)

public:
  // The first location is "/inbox" when an account exists, else "/welcome".
  explicit Router(bool hasAccounts, QObject *parent = nullptr);

  static Router *create(QQmlEngine *engine, QJSEngine *);

  // The location of the page on top (inside the shell: of the current branch).
  QString location() const;
  int currentBranch() const { return m_currentBranch; }
  bool canPop() const;
  bool hasAccounts() const { return m_hasAccounts; }

  PageStackModel *pages() { return &m_root; }
  Q_INVOKABLE olvik::PageStackModel *branch(int index);

  // Replaces the stack with the pages of `location` (its parents under it).
  Q_INVOKABLE void go(const QString &location, const QVariant &extra = {});
  // Puts the page of `location` on top; back returns. A page of a shell branch
  // goes onto that branch's stack and makes it the current branch.
  Q_INVOKABLE void push(const QString &location, const QVariant &extra = {}) override;
  // Back: the top page of the current branch, else the top page above the shell.
  Q_INVOKABLE bool pop() override;
  // The user's back action (Esc, Alt+Left, the mouse's back button): the back
  // handler's, else pop().
  Q_INVOKABLE void back();
  QObject *backHandler() const { return m_backHandler; }
  void setBackHandler(QObject *handler);
  // Shows branch `index` with the pages it had; `toRoot` clears them first.
  Q_INVOKABLE void goBranch(int index, bool toRoot = false);

  // A page that must ask before it is left (unsent mail) puts a guard on
  // itself while it is the top page: from then on back (pop) sends
  // leaveRequested(guard) instead of leaving, and the page, once it has
  // asked, leaves with leaveGuarded(). Navigation that replaces the stacks
  // (go, a redirect, a page of the shell) does not ask. The guard ends with
  // its page or its object.
  Q_INVOKABLE void guardTop(QObject *guard);
  // Takes the guarded page off its stack without asking.
  Q_INVOKABLE void leaveGuarded(QObject *guard);

  // The account flag: each change re-runs the redirect rule for the current location.
  void setHasAccounts(bool hasAccounts);

Q_SIGNALS:
  void locationChanged();
  void currentBranchChanged();
  void backHandlerChanged();
  // A location that no route matches (or whose parameters its page cannot take).
  void notFound(const QString &location);
  // Back was asked for on a guarded page.
  void leaveRequested(QObject *guard);

private:
  PageEntry entryFor(const RouteMatch &match, const QVariant &extra);
  QList<PageEntry> chainFor(const RouteMatch &match, const QVariant &extra);
  // Applies the redirect rule; gives the location to navigate to, or none when
  // the navigation ended here (redirected or not found).
  std::optional<RouteMatch> resolve(const QString &location);
  void showBranch(int index, const QList<PageEntry> &stack);
  void ensureBranchRoot(int index);
  void setCurrentBranch(int index);
  void refresh();

  struct Guard {
    quint64 key;
    QPointer<QObject> guard;
  };
  PageStackModel &topStack();
  void dropEndedGuards();
  // The guard of the page on top; none when it has none.
  QObject *topGuard();
  // The root stack, then the shell's branch stacks.
  std::array<PageStackModel *, 4> allStacks();

  bool m_hasAccounts;
  QPointer<QObject> m_backHandler;
  QList<Guard> m_guards;
  quint64 m_nextKey = 1;
  int m_currentBranch = 0;
  PageStackModel m_root;
  std::array<PageStackModel, 3> m_branches;
};

} // namespace olvik
