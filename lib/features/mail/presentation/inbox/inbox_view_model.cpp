/*
 * Derives what one inbox screen reads from list state held in MailLists. start() connects the
 * shared signals once, then bindScope() points the rows, unread counts and totals at the current
 * tab and filter; most getters compute from those pointers when read, while problem banners and
 * the fresh code are cached and recomputed on signals. Writes go the other way: selectTab() and
 * setAccountFilter() only hand the value to MailLists, whose change signal leads back to
 * bindScope(). Until start() has run the list pointers are null, so the getters fall back to an
 * empty or loading state.
 */
#include "features/mail/presentation/inbox/inbox_view_model.h"

#include "account/mail_auth_exception.h"
#include "core/services/service_registry.h"
#include "core/theme/categories.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/mail/data/mail_refresh.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/inbox/category_counts.h"
#include "features/mail/presentation/list/mail_list_elements.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>
#include <QQmlEngine>

#include <algorithm>
#include <array>
#include <chrono>

namespace olvik {

namespace {

// The tabs in the order they are drawn.
const std::array<std::optional<MailCategory>, 6> kTabs{
    MailCategory::important,   MailCategory::codes, MailCategory::notifications,
    MailCategory::newsletters, std::nullopt,        MailCategory::spam};

InboxAccount accountEntry(const EmailAccount &account) {
  return {account.id, account.email, account.senderName.value_or(QString())};
}

} // namespace

// Leaves every service but the clock null; componentComplete() fills them in, and bindings may
// read the getters before that.
InboxViewModel::InboxViewModel(QObject *parent) : QObject(parent) {}

// Starts at once with the given services. Nothing here listens to the account list, so whoever
// changes it has to call reloadAccounts().
InboxViewModel::InboxViewModel(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {
  start();
}

// Makes the generation held by a sleeping expiry timer stale. The timer shares ownership of the
// counter, so it can still read it after this object is gone.
InboxViewModel::~InboxViewModel() { ++*m_expiryGeneration; }

void InboxViewModel::componentComplete() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  m_services.selection = &registry.get<MessageSelection>();
  // The connection below needs the concrete controller type, while the services hold it as an
  // AccountList.
  auto *accounts = &registry.get<AccountsController>();
  m_services.lists = &registry.get<MailLists>();
  m_services.status = &registry.get<SyncStatusController>();
  m_services.accounts = accounts;
  m_services.refresh = &registry.get<MailRefresh>();
  connect(accounts, &AccountsController::changed, this, &InboxViewModel::reloadAccounts);
  start();
}

void InboxViewModel::start() {
  // The flag keeps a second call from doubling every connection. Without lists the object stays in
  // its empty state and may still be started later.
  if (m_started || !m_services.lists) return;
  m_started = true;
  MailLists *lists = m_services.lists;
  m_accounts = m_services.accounts->accounts();

  connect(lists, &MailLists::selectedCategoryChanged, this, [this] {
    // Emptied before the rows are switched, so a handler of rowsChanged does not meet the old
    // tab's selection beside the new rows.
    m_services.selection->clear();
    bindScope();
  });
  connect(lists, &MailLists::accountFilterChanged, this, [this] {
    m_services.selection->clear();
    bindScope();
    Q_EMIT filterChanged();
  });
  // The empty view's title, text and chips also depend on syncing() but notify through
  // contentChanged, hence both signals.
  connect(lists, &MailLists::syncingChanged, this, [this] {
    Q_EMIT syncingChanged();
    Q_EMIT contentChanged();
  });
  // hasMore and pagingLoading read the pager and have no signal of their own.
  connect(lists->pager(), &InboxPager::changed, this, &InboxViewModel::contentChanged);
  if (m_services.status)
    connect(m_services.status, &SyncStatusController::changed, this, &InboxViewModel::updateProblems);

  // Two signals may report one change; that costs little, because updateFreshCode() starts a timer
  // only for a new expiry and signals only for a different card.
  MessageListModel *codes = lists->recentCodes();
  connect(codes, &MessageListModel::valueApplied, this, &InboxViewModel::updateFreshCode);
  connect(codes, &MessageListModel::countChanged, this, &InboxViewModel::updateFreshCode);

  bindScope();
  updateProblems();
  updateFreshCode();
  // Bindings made before the screen was complete read the empty state.
  Q_EMIT accountsChanged();
  Q_EMIT filterChanged();
  Q_EMIT syncingChanged();
  Q_EMIT problemsChanged();
  Q_EMIT freshCodeChanged();
}

// Follows the rows, pills and totals of the current tab and filter.
void InboxViewModel::bindScope() {
  // Without this, lists of a tab already left would go on signalling, and their handlers would
  // pile up with each switch.
  for (const QMetaObject::Connection &connection : std::as_const(m_scopeConnections)) disconnect(connection);
  m_scopeConnections.clear();
  MailLists *lists = m_services.lists;
  const std::optional<QString> filter = lists->accountFilter();
  // The rows depend on both tab and filter, the two count sets on the filter alone.
  m_rows = lists->inbox(category(), filter);
  m_unread = lists->unreadCounts(filter);
  m_totals = lists->categoryTotals(filter);
  m_scopeConnections << connect(m_rows, &MessageListModel::countChanged, this, &InboxViewModel::contentChanged)
                     << connect(m_rows, &MessageListModel::stateChanged, this, &InboxViewModel::contentChanged)
                     << connect(m_unread, &CategoryCounts::countsChanged, this, &InboxViewModel::tabsChanged)
                     << connect(m_totals, &CategoryCounts::countsChanged, this, &InboxViewModel::contentChanged);
  // Signals go out only after all three pointers are replaced, so a handler that reads any
  // property sees a single scope.
  Q_EMIT rowsChanged();
  Q_EMIT tabsChanged();
  Q_EMIT contentChanged();
}

// An empty result means the tab "Все", not a missing answer; that is why the fallback before the
// lists are known is a real category.
std::optional<MailCategory> InboxViewModel::category() const {
  return m_services.lists ? m_services.lists->selectedCategory() : std::optional<MailCategory>(MailCategory::important);
}

QString InboxViewModel::pillText(int count) {
  if (count >= 100) return QStringLiteral("99+");
  return count > 0 ? QString::number(count) : QString();
}

QString InboxViewModel::emptyTitleOf(std::optional<MailCategory> category) {
  if (!category) return QStringLiteral("Входящие пусты");
  switch (*category) {
  case MailCategory::important: return QStringLiteral("Важных писем нет");
  case MailCategory::codes: return QStringLiteral("Кодов пока нет");
  case MailCategory::notifications: return QStringLiteral("Уведомлений нет");
  case MailCategory::newsletters: return QStringLiteral("Рассылок нет");
  case MailCategory::spam: return QStringLiteral("Спама нет");
  }
  // Reached only by a category without a case above. Having no default lets the compiler warn when
  // a new enum value has no title.
  return {};
}

QString InboxViewModel::emptyTextOf(std::optional<MailCategory> category) {
  if (!category) return QStringLiteral("Новые письма появятся здесь.");
  switch (*category) {
  case MailCategory::important:
    return QStringLiteral("Здесь появятся письма от людей. Рассылки и уведомления сервисов не будут мешать.");
  case MailCategory::codes:
    return QStringLiteral("Коды для входа появятся здесь и в уведомлении — их можно скопировать одним нажатием.");
  case MailCategory::notifications: return QStringLiteral("Сюда попадают письма о заказах, доставке, платежах.");
  case MailCategory::newsletters:
    return QStringLiteral("Акции и дайджесты собираются здесь, чтобы не теряться среди важного.");
  case MailCategory::spam: return QStringLiteral("Чисто. Подозрительные письма окажутся здесь.");
  }
  return {};
}

QString InboxViewModel::selectedCategory() const { return category() ? wireName(*category()) : QString(); }

// Changes nothing itself: tabsChanged follows from bindScope() once MailLists reports the new
// category.
void InboxViewModel::selectTab(const QString &category) {
  if (m_services.lists) m_services.lists->setSelectedCategoryName(category);
}

QVariantList InboxViewModel::tabs() const {
  QVariantList result;
  const std::optional<MailCategory> selected = category();
  for (const std::optional<MailCategory> &tab : kTabs) {
    // "Все" has no category to look up, so its count stays 0 and pillText() turns that into no
    // pill.
    const int unread = tab && m_unread ? m_unread->value().value(*tab) : 0;
    // Two empty optionals compare equal, which is how "Все" becomes the selected tab when no
    // category is set.
    result.append(QVariant::fromValue(InboxTab{tab ? wireName(*tab) : QString(),
                                               tab ? categoryLabel(*tab) : QStringLiteral("Все"), tab == selected,
                                               pillText(unread)}));
  }
  return result;
}

bool InboxViewModel::syncing() const { return m_services.lists && m_services.lists->isSyncing(); }

std::optional<QString> InboxViewModel::filter() const {
  return m_services.lists ? m_services.lists->accountFilter() : std::nullopt;
}

QString InboxViewModel::accountFilter() const { return filter().value_or(QString()); }

void InboxViewModel::setAccountFilter(const QString &accountId) {
  if (m_services.lists) m_services.lists->setAccountFilterId(accountId);
}

QVariantList InboxViewModel::accountEntries() const {
  QVariantList result;
  for (const EmailAccount &account : m_accounts) result.append(QVariant::fromValue(accountEntry(account)));
  return result;
}

// A filter id that matches no known account gives the same empty entry as no filter, although
// accountFilter() still returns the id.
InboxAccount InboxViewModel::filterAccount() const {
  const std::optional<QString> id = filter();
  if (!id) return {};
  for (const EmailAccount &account : m_accounts)
    if (account.id == *id) return accountEntry(account);
  return {};
}

// m_accounts is a snapshot, so the filter entry, the banners and the ids given to the pager follow
// an account change only through here. contentChanged is needed because hasMore depends on those
// ids.
void InboxViewModel::reloadAccounts() {
  m_accounts = m_services.accounts ? m_services.accounts->accounts() : QList<EmailAccount>{};
  Q_EMIT accountsChanged();
  Q_EMIT filterChanged();
  Q_EMIT contentChanged();
  updateProblems();
}

// One banner per account whose last synchronisation failed, in list order;
// the banner stays while the next one runs.
void InboxViewModel::updateProblems() {
  QList<InboxProblem> problems;
  for (const EmailAccount &account : m_accounts) {
    if (!m_services.status) break;
    const AccountSyncState state = m_services.status->state(account.id);
    if (!state.error) continue;
    const QString text = account.email + QStringLiteral(": ") +
                         describeMailError(state.error, MailErrorContext{account.provider, account.auth});
    problems.append({account.id, account.email, account.provider.id(), text, isRefusedLogin(state.error)});
  }
  // The list is rebuilt in full and compared by value, so a status change that alters no banner
  // does not make QML rebuild them.
  if (problems == m_problems) return;
  m_problems = std::move(problems);
  Q_EMIT problemsChanged();
}

// The newest code still fresh now; a timer at its expiry takes the card down
// even when nothing else changes.
void InboxViewModel::updateFreshCode() {
  const qint64 now = m_services.clock->nowMs();
  std::optional<MessageItem> fresh;
  // The search stops at the first fresh item, so it relies on the codes being listed newest first.
  for (const MessageItem &item : m_services.lists->recentCodes()->items()) {
    if (item.hasFreshCode(now)) {
      fresh = item;
      break;
    }
  }
  // Zero stands for no card. If a message were dated 10000 ms and kFreshCodeMs were 5000, the
  // expiry would be 15000, and at now = 12000 the timer would wait 3000 ms.
  const qint64 expiry = fresh ? fresh->summary.date.toMSecsSinceEpoch() + MessageItem::kFreshCodeMs : 0;
  // A synchronisation changes the cache chunk after chunk: one timer per expiry.
  if (expiry != m_scheduledExpiry) {
    // Also runs when the expiry drops to 0: the generation then moves on and no new timer is
    // started, which cancels the old one.
    m_scheduledExpiry = expiry;
    const quint64 generation = ++*m_expiryGeneration; // an earlier timer now does nothing
    if (expiry) {
      const auto wait = std::chrono::milliseconds(std::max<qint64>(0, expiry - now));
      // The coroutine can outlive this object, so it holds a guarded pointer and its own copies of
      // the clock pointer and the counter.
      QPointer<InboxViewModel> self(this);
      runDetached(logUi(), "code card expiry",
                  [self, clock = m_services.clock, wait, generation, live = m_expiryGeneration]() -> QCoro::Task<> {
                    QCoro::Task<> sleeping = clock->sleep(wait);
                    co_await sleeping;
                    // The first test covers a destroyed view model, the second a timer replaced by
                    // one for another expiry.
                    if (self && *live == generation) {
                      // Cleared first so that, if the clock wakes early and the code still counts
                      // as fresh, the same expiry differs from the stored one and a new timer
                      // starts.
                      self->m_scheduledExpiry = 0;
                      self->updateFreshCode();
                    }
                  });
    }
  }
  // Worked out before the move below empties `fresh`. Message and code identify the card; when
  // both match, the newer copy is stored without a signal.
  const bool same = fresh.has_value() == m_freshCode.has_value() &&
                    (!fresh || (fresh->ref == m_freshCode->ref && fresh->code == m_freshCode->code));
  m_freshCode = std::move(fresh);
  if (!same) Q_EMIT freshCodeChanged();
}

QVariantList InboxViewModel::problems() const {
  QVariantList result;
  for (const InboxProblem &problem : m_problems) result.append(QVariant::fromValue(problem));
  return result;
}

QVariantMap InboxViewModel::freshCode() const { return m_freshCode ? messageItemMap(*m_freshCode) : QVariantMap{}; }

// The order of the tests matters: rows win over an error, so a failed query does not hide mail
// already listed. Three rows plus an error give List; no rows, no error and not ready give
// Loading, since the tab is known to be empty only after an answer.
InboxViewModel::Content InboxViewModel::content() const {
  if (!m_rows) return Loading;
  if (m_rows->count() > 0) return List;
  if (!m_rows->error().isEmpty()) return Error;
  return m_rows->ready() ? Empty : Loading;
}

QString InboxViewModel::errorText() const { return m_rows ? m_rows->error() : QString(); }

QString InboxViewModel::emptyTitle() const {
  return syncing() ? QStringLiteral("Загружаем почту") : emptyTitleOf(category());
}

QString InboxViewModel::emptyText() const {
  return syncing() ? QStringLiteral("Первая загрузка занимает несколько секунд.") : emptyTextOf(category());
}

QVariantList InboxViewModel::chips() const {
  QVariantList result;
  // While syncing, the empty view shows the first-load text, so other tabs are not offered yet.
  if (syncing() || !m_totals) return result;
  const std::optional<MailCategory> selected = category();
  for (const MailCategory other : {MailCategory::important, MailCategory::codes, MailCategory::notifications,
                                   MailCategory::newsletters, MailCategory::spam}) {
    // On "Все" the selected value is empty and equals no category, so nothing is skipped. With
    // important selected and totals of 3 codes and 0 spam, codes gets a chip ending in "· 3" and
    // spam gets none.
    if (other == selected) continue;
    const int total = m_totals->value().value(other);
    if (total <= 0) continue;
    result.append(QVariant::fromValue(
        InboxChip{wireName(other), categoryLabel(other) + QStringLiteral(" · ") + QString::number(total)}));
  }
  return result;
}

int InboxViewModel::shownCount() const { return m_rows ? m_rows->count() : 0; }

// Names the accounts whose mail the list can show, so the pager judges hasMore() by these and not
// by accounts the filter hides.
QStringList InboxViewModel::shownAccountIds() const {
  if (const std::optional<QString> id = filter()) return {*id};
  QStringList ids;
  for (const EmailAccount &account : m_accounts) ids << account.id;
  return ids;
}

bool InboxViewModel::hasMore() const {
  return m_services.lists && m_services.lists->pager()->hasMore(shownCount(), shownAccountIds());
}

bool InboxViewModel::pagingLoading() const { return m_services.lists && m_services.lists->pager()->loading(); }

void InboxViewModel::listScrolled(qreal remaining) {
  // A negative distance counts as 0. So 800 left does nothing, while 799 or -20 goes on to the
  // checks below.
  if (std::max<qreal>(0, remaining) >= kLoadMoreDistance) return;
  // Scrolling reports many positions near the end; the loading test keeps them from each asking
  // for another page. An empty list does not page by scrolling.
  if (shownCount() == 0 || pagingLoading() || !hasMore()) return;
  loadMore();
}

// Skips the checks of listScrolled(), so a direct call always reaches the pager once the lists are
// known.
void InboxViewModel::loadMore() {
  if (m_services.lists) m_services.lists->pager()->requestMore(shownCount());
}

// Lets QML start the coroutine without awaiting it; a second pull during a running one ends inside
// refreshNow().
void InboxViewModel::refresh() {
  QPointer<InboxViewModel> self(this);
  runDetached(logUi(), "pull to refresh", [self]() -> QCoro::Task<> {
    if (!self) co_return;
    QCoro::Task<> refreshing = self->refreshNow();
    co_await refreshing;
  });
}

QCoro::Task<> InboxViewModel::refreshNow() {
  // Only the call that set the flag gets far enough to clear it, so overlapping calls cannot end
  // the indicator early.
  if (m_refreshing) co_return;
  QPointer<InboxViewModel> self(this);
  m_refreshing = true;
  Q_EMIT refreshingChanged();
  if (m_rows && !m_rows->error().isEmpty()) m_rows->refresh();
  std::exception_ptr failure;
  try {
    if (m_services.refresh) {
      QCoro::Task<> syncing = m_services.refresh->refreshAll();
      co_await syncing;
    }
  } catch (...) {
    // Kept instead of handled here, so the flag is reset on success and failure alike.
    failure = std::current_exception();
  }
  // The screen may have closed during the wait; no member may be touched before this test.
  if (!self) co_return;
  m_refreshing = false;
  Q_EMIT refreshingChanged();
  // Synchronisation failures show as problem banners; nothing else to say here.
  if (failure) qCWarning(logUi, "refresh failed: %s", qPrintable(failureText(failure)));
}

} // namespace olvik
