#include "features/mail/presentation/inbox/inbox_pager.h"

#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroFuture>
#include <QLoggingCategory>

#include <vector>

namespace olvik {

namespace {} // namespace

InboxPagerState InboxPagerState::copyWith(std::optional<int> newLimit, std::optional<bool> newLoading,
                                          std::optional<QSet<QString>> newExhausted) const {
  return {newLimit.value_or(limit), newLoading.value_or(loading), newExhausted.value_or(exhausted)};
}

InboxPager::InboxPager(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {}

bool InboxPager::hasMore(int shown, const QStringList &accountIds) const {
  if (shown >= m_state.limit) return true;
  for (const QString &id : accountIds)
    if (!m_state.exhausted.contains(id)) return true;
  return false;
}

QCoro::Task<> InboxPager::loadMore(int shown) {
  if (m_state.loading) co_return;
  if (shown >= m_state.limit) {
    // The cache may hold more rows than the lists asked for.
    set(m_state.copyWith(m_state.limit + InboxPagerState::kStep));
    co_return;
  }
  const std::optional<QString> filter = m_services.accountFilter();
  QList<EmailAccount> accounts;
  for (const EmailAccount &account : m_services.accounts())
    if ((!filter || account.id == *filter) && !m_state.exhausted.contains(account.id)) accounts.append(account);
  if (accounts.isEmpty()) co_return;

  set(m_state.copyWith(std::nullopt, true));
  // Every account at once; the fetch ends with the slowest.
  std::vector<QCoro::Task<std::optional<QString>>> tasks;
  for (const EmailAccount &account : accounts) tasks.push_back(exhaustedAfter(account));
  QSet<QString> exhausted = m_state.exhausted;
  for (auto &task : tasks)
    if (const std::optional<QString> id = co_await task) exhausted.insert(*id);
  set(InboxPagerState{m_state.limit + InboxPagerState::kStep, false, exhausted});
}

void InboxPager::requestMore(int shown) {
  runDetached(logUi(), "loading older mail", [this, shown] { return loadMore(shown); });
}

// The account's id when it turned out to have no older mail on the server
// (or no inbox at all); none otherwise, also when the server failed, so the
// next attempt asks it again.
QCoro::Task<std::optional<QString>> InboxPager::exhaustedAfter(EmailAccount account) {
  std::optional<MailFolder> inbox;
  try {
    // Named tasks (GCC 12 coroutine rule, docs/development.md).
    QCoro::Task<std::optional<MailFolder>> lookup = m_services.inboxFolder(account.id);
    inbox = co_await lookup;
  } catch (const std::exception &error) {
    // A failed local lookup is treated like a failing server: asked again next time.
    qCWarning(logSync) << "inbox folder lookup failed for an account:" << error.what();
    co_return std::nullopt;
  }
  if (!inbox) co_return account.id;
  try {
    QCoro::Task<bool> paging = m_services.loadOlder(account, *inbox);
    const bool more = co_await paging;
    if (!more) co_return account.id;
  } catch (...) {
    // Swallowed: the account stays open for the next attempt.
  }
  co_return std::nullopt;
}

void InboxPager::set(InboxPagerState state) {
  if (state == m_state) return;
  m_state = std::move(state);
  Q_EMIT changed();
}

} // namespace olvik
