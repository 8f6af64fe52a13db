/*
 * Turns locations into stacks of pages. A navigation passes through resolve(), which may redirect
 * or refuse it, and the match then becomes entries with fresh keys on m_root or on a branch stack.
 * Branch pages count as on top only while the shell entry is the top of m_root. Guards refer to
 * pages by key, so they outlast edits that keep the entry, and stale ones are dropped whenever
 * guards are looked up.
 */
#include "app/router.h"

#include "core/services/service_registry.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace olvik {

Router::Router(bool hasAccounts, QObject *parent) : QObject(parent), m_hasAccounts(hasAccounts) {
  // The stacks are members without a QObject parent. The QML engine would otherwise take ownership
  // of one returned by the invokable branch() and could delete it.
  QJSEngine::setObjectOwnership(&m_root, QJSEngine::CppOwnership);
  for (PageStackModel &branch : m_branches) QJSEngine::setObjectOwnership(&branch, QJSEngine::CppOwnership);
  go(hasAccounts ? QStringLiteral("/inbox") : QStringLiteral("/welcome"));
}

Router *Router::create(QQmlEngine *engine, QJSEngine *) { return ServiceRegistry::singleton<Router>(engine); }

PageStackModel *Router::branch(int index) {
  if (index < 0 || index >= int(m_branches.size())) return nullptr;
  return &m_branches[index];
}

QString Router::location() const {
  if (m_root.isEmpty()) return {};
  if (m_root.top().shell) {
    const PageStackModel &branch = m_branches[m_currentBranch];
    return branch.isEmpty() ? QString() : branch.top().match.location;
  }
  return m_root.top().match.location;
}

bool Router::canPop() const {
  if (m_root.isEmpty()) return false;
  if (m_root.top().shell && m_branches[m_currentBranch].count() > 1) return true;
  return m_root.count() > 1;
}

PageEntry Router::entryFor(const RouteMatch &match, const QVariant &extra) {
  // Keys start at 1 and are not reused; 0 is left to the shell entry made in go().
  return PageEntry{match, extra, m_nextKey++, false};
}

// Builds the page with its parents below it: "/settings/account/7" gives [/settings,
// /settings/account/7]. Only the target gets the extra value.
QList<PageEntry> Router::chainFor(const RouteMatch &match, const QVariant &extra) {
  QList<PageEntry> chain{entryFor(match, extra)};
  for (QString parent = match.route->parent; !parent.isEmpty();) {
    const std::optional<RouteMatch> parentMatch = matchLocation(parent);
    if (!parentMatch) break;
    chain.prepend(entryFor(*parentMatch, {}));
    parent = parentMatch->route->parent;
  }
  return chain;
}

std::optional<RouteMatch> Router::resolve(const QString &location) {
  // The redirect comes before matching, so without accounts an unknown path leads to "/welcome"
  // and sends no notFound. The nested go() does the whole navigation, so the caller must stop on
  // an empty result.
  if (const std::optional<QString> target = redirectFor(pathOf(location), m_hasAccounts)) {
    go(*target);
    return std::nullopt;
  }
  std::optional<RouteMatch> match = matchLocation(location);
  if (!match) Q_EMIT notFound(location);
  return match;
}

void Router::go(const QString &location, const QVariant &extra) {
  const std::optional<RouteMatch> match = resolve(location);
  if (!match) return;
  const QList<PageEntry> chain = chainFor(*match, extra);
  if (match->route->branch >= 0) {
    // Drops whatever lies above the shell. An existing shell entry compares equal to this one and
    // stays in place, and the other branches keep their pages.
    m_root.replace({PageEntry{{}, {}, 0, true}});
    showBranch(match->route->branch, chain);
  } else {
    m_root.replace(chain);
    // The shell left the stack: its branches go with it.
    for (PageStackModel &branch : m_branches) branch.replace({});
  }
  Q_EMIT locationChanged();
}

void Router::push(const QString &location, const QVariant &extra) {
  const std::optional<RouteMatch> match = resolve(location);
  if (!match) return;
  const int branch = match->route->branch;
  if (branch < 0) {
    m_root.push(entryFor(*match, extra));
    Q_EMIT locationChanged();
    return;
  }
  // A branch page opens inside the shell: leave the pages above the shell.
  qsizetype shellAt = -1;
  for (qsizetype i = 0; i < m_root.pages().size(); ++i)
    if (m_root.pages()[i].shell) shellAt = i;
  // With no shell on the stack there is nothing to push into, so the whole stack is built, parents
  // included.
  if (shellAt < 0) {
    go(location, extra);
    return;
  }
  QList<PageEntry> root = m_root.pages().mid(0, shellAt + 1);
  m_root.replace(root);
  // An unvisited branch gets its first page, so that back has somewhere to return to.
  ensureBranchRoot(branch);
  PageStackModel &stack = m_branches[branch];
  // Pushing "/folders" while that branch shows only its first page just switches to it and adds no
  // second copy.
  if (!(match->route->parent.isEmpty() && stack.count() == 1 && stack.top().match.route == match->route))
    stack.push(entryFor(*match, extra));
  setCurrentBranch(branch);
  Q_EMIT locationChanged();
}

// A branch with a single page has nothing to give up, so the root stack is used then, as canPop()
// also assumes.
PageStackModel &Router::topStack() {
  if (!m_root.isEmpty() && m_root.top().shell && m_branches[m_currentBranch].count() > 1)
    return m_branches[m_currentBranch];
  return m_root;
}

bool Router::pop() {
  if (!canPop()) return false;
  // Asking the guard counts as handled, hence true although no page has left yet. canPop() comes
  // first, so a page that can't be left is not asked.
  if (QObject *guard = topGuard()) {
    Q_EMIT leaveRequested(guard);
    return true;
  }
  topStack().pop();
  Q_EMIT locationChanged();
  return true;
}

void Router::back() {
  // A guarded page on top (compose) answers back itself, before any handler
  // of a page below it.
  if (!topGuard() && m_backHandler && QMetaObject::invokeMethod(m_backHandler, "handleBack")) return;
  pop();
}

QObject *Router::topGuard() {
  if (m_root.isEmpty()) return nullptr;
  const PageStackModel &stack = topStack();
  if (stack.isEmpty()) return nullptr;
  dropEndedGuards();
  for (const Guard &guard : std::as_const(m_guards))
    if (guard.key == stack.top().key) return guard.guard.data();
  return nullptr;
}

std::array<PageStackModel *, 4> Router::allStacks() {
  return {&m_root, &m_branches[0], &m_branches[1], &m_branches[2]};
}

void Router::setBackHandler(QObject *handler) {
  if (handler == m_backHandler) return;
  m_backHandler = handler;
  Q_EMIT backHandlerChanged();
}

void Router::guardTop(QObject *guard) {
  if (!guard || m_root.isEmpty()) return;
  PageStackModel &stack = topStack();
  if (stack.isEmpty()) return;
  dropEndedGuards();
  // Ties the guard to whichever page is on top at this moment, so the call must come before
  // another page covers it.
  m_guards.append(Guard{stack.top().key, guard});
}

void Router::leaveGuarded(QObject *guard) {
  dropEndedGuards();
  for (qsizetype i = 0; i < m_guards.size(); ++i) {
    if (m_guards[i].guard != guard) continue;
    const quint64 key = m_guards[i].key;
    m_guards.removeAt(i);
    for (PageStackModel *stack : allStacks()) {
      // A copy, because pages() refers to the very list that replace() edits.
      QList<PageEntry> pages = stack->pages();
      // The first page of a stack is never taken away, as back never does.
      for (qsizetype at = 1; at < pages.size(); ++at)
        if (pages[at].key == key) {
          pages.removeAt(at);
          // Pages above the guarded one are removed and inserted again with their old keys: taking
          // B out of [A, B, C] removes rows 1 to 2 and inserts C as row 1.
          stack->replace(pages);
          Q_EMIT locationChanged();
          return;
        }
    }
    return;
  }
}

// A guard ends when its object is destroyed or its key is on none of the four stacks.
void Router::dropEndedGuards() {
  m_guards.removeIf([this](const Guard &guard) {
    if (!guard.guard) return true;
    for (const PageStackModel *stack : allStacks())
      for (const PageEntry &page : stack->pages())
        if (page.key == guard.key) return false;
    return true;
  });
}

void Router::goBranch(int index, bool toRoot) {
  if (index < 0 || index >= int(m_branches.size())) return;
  ensureBranchRoot(index);
  // Keeps the first entry itself, so that page stays alive with its key.
  if (toRoot) m_branches[index].replace(m_branches[index].pages().mid(0, 1));
  setCurrentBranch(index);
  Q_EMIT locationChanged();
}

void Router::setHasAccounts(bool hasAccounts) {
  if (hasAccounts == m_hasAccounts) return;
  // Set before refresh(), since both the redirect rule and the go() it may start read the new
  // value.
  m_hasAccounts = hasAccounts;
  refresh();
}

void Router::showBranch(int index, const QList<PageEntry> &stack) {
  // Filled before the switch, so whoever hears currentBranchChanged finds the new pages.
  m_branches[index].replace(stack);
  setCurrentBranch(index);
}

void Router::ensureBranchRoot(int index) {
  if (!m_branches[index].isEmpty()) return;
  // Indexed by branch number, so the order must agree with the branch values in the route table.
  static const char16_t *const roots[] = {u"/inbox", u"/folders", u"/settings"};
  if (const std::optional<RouteMatch> root = matchLocation(QString::fromUtf16(roots[index])))
    m_branches[index].push(entryFor(*root, {}));
}

void Router::setCurrentBranch(int index) {
  if (index == m_currentBranch) return;
  m_currentBranch = index;
  Q_EMIT currentBranchChanged();
}

void Router::refresh() {
  const QString current = location();
  // Moves only when the current page is no longer allowed: gaining an account on "/add" leaves
  // that page open, while on "/welcome" it leads to "/inbox".
  if (const std::optional<QString> target = redirectFor(pathOf(current), m_hasAccounts)) go(*target);
}

} // namespace olvik
