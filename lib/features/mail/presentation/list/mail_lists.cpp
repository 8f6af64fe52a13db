/*
 * Keeps the choices shared by the mail screens and hands out list and count models, each built on
 * first request and reused for the same key. The models are children of MailLists and are deleted
 * with it. Limit changes flow from the pager to the inbox lists, and the accounts' sync states are
 * reduced to one flag. The fresh codes also run on a timer: an applied result arms a detached
 * sleep that re-reads the list when its oldest code expires, and a shared generation counter tells
 * a sleep that it was replaced.
 */
#include "features/mail/presentation/list/mail_lists.h"

#include "core/services/service_registry.h"
#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "features/mail/data/sync_status_controller.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QQmlEngine>

#include <chrono>
#include <limits>

namespace olvik {

namespace {

std::optional<QString> noneIfEmpty(const QString &text) {
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A missing part becomes "*", so no category and no account give the key "*|*".
QString keyOf(std::optional<MailCategory> category, const std::optional<QString> &accountId) {
  return (category ? wireName(*category) : QStringLiteral("*")) + u'|' + accountId.value_or(QStringLiteral("*"));
}

} // namespace

// m_pager is built from m_services, so m_services has to stay declared before it in the class. The
// pager gets the account filter through a callback and so reads the current filter at each call,
// not the one at construction.
MailLists::MailLists(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)),
      m_pager(InboxPager::Services{m_services.accounts, [this] { return m_accountFilter; },
                                   [cache = m_services.cache](QString accountId) {
                                     return cache->mailboxByRole(std::move(accountId), MailboxRole::inbox);
                                   },
                                   m_services.loadOlder}) {
  if (m_services.status) {
    connect(m_services.status, &SyncStatusController::changed, this, &MailLists::updateSyncing);
    // The signal reports later changes only; this call picks up a synchronisation already under
    // way.
    updateSyncing();
  }
  // Every inbox list follows the shared limit.
  connect(&m_pager, &InboxPager::changed, this, [this] {
    // A list made later takes the pager's limit when inbox() builds it.
    for (MessageListModel *list : std::as_const(m_inboxes)) list->setLimit(m_pager.limit());
  });
}

// A sleeping expiry coroutine shares ownership of the counter. The bump outdates its number, so on
// waking it ends without touching this object.
MailLists::~MailLists() { ++*m_expiryGeneration; }

MailLists *MailLists::create(QQmlEngine *engine, QJSEngine *) { return ServiceRegistry::singleton<MailLists>(engine); }

MailLists &MailLists::of(QQmlEngine *engine) { return ServiceRegistry::of(engine).get<MailLists>(); }

void MailLists::setSelectedCategory(std::optional<MailCategory> category) {
  if (category == m_category) return;
  m_category = category;
  Q_EMIT selectedCategoryChanged();
}

void MailLists::setAccountFilter(std::optional<QString> accountId) {
  if (accountId == m_accountFilter) return;
  m_accountFilter = std::move(accountId);
  Q_EMIT accountFilterChanged();
}

QString MailLists::selectedCategoryName() const { return m_category ? wireName(*m_category) : QString(); }

void MailLists::setSelectedCategoryName(const QString &category) {
  setSelectedCategory(category.isEmpty() ? std::nullopt : tryParseMailCategory(category));
}

void MailLists::setAccountFilterId(const QString &accountId) { setAccountFilter(noneIfEmpty(accountId)); }

// The flag is set while at least one account synchronises, and the signal goes out only when it
// flips: two overlapping syncs give one change to true and one back to false. Needs a status
// controller, so the constructor calls it only when there is one.
void MailLists::updateSyncing() {
  bool syncing = false;
  for (const AccountSyncState &state : m_services.status->states()) syncing = syncing || state.syncing;
  if (syncing == m_syncing) return;
  m_syncing = syncing;
  Q_EMIT syncingChanged();
}

MessageListModel *MailLists::inbox(std::optional<MailCategory> category, std::optional<QString> accountId) {
  const QString key = keyOf(category, accountId);
  if (MessageListModel *list = m_inboxes.value(key)) return list;
  auto *list = new MessageListModel(
      m_services.revision,
      [cache = m_services.cache, category, accountId](DateWindow window) {
        return cache->inbox(accountId, category, window);
      },
      true, m_pager.limit(), this);
  m_inboxes.insert(key, list);
  return list;
}

FolderListModel *MailLists::folders(const QString &accountId) {
  if (FolderListModel *list = m_folders.value(accountId)) return list;
  // The revision is dereferenced here, so a folder list needs one, while a message list accepts
  // null and then just follows no changes.
  auto *list = new FolderListModel(
      *m_services.revision, [cache = m_services.cache, accountId] { return cache->mailboxes(accountId); }, this);
  m_folders.insert(accountId, list);
  return list;
}

// The key holds the account alone, so unread counts and totals need separate hashes: in a shared
// one, the kind built first for an account would be returned for the other too.
CategoryCounts *MailLists::counts(QHash<QString, CategoryCounts *> &cache, std::optional<QString> accountId,
                                  bool unreadOnly) {
  const QString key = accountId.value_or(QStringLiteral("*"));
  if (CategoryCounts *counts = cache.value(key)) return counts;
  auto *counts = new CategoryCounts(
      *m_services.revision,
      [mailCache = m_services.cache, accountId, unreadOnly] {
        return mailCache->categoryCounts(accountId, unreadOnly);
      },
      this);
  cache.insert(key, counts);
  return counts;
}

CategoryCounts *MailLists::unreadCounts(std::optional<QString> accountId) {
  return counts(m_unread, std::move(accountId), true);
}

CategoryCounts *MailLists::categoryTotals(std::optional<QString> accountId) {
  return counts(m_totals, std::move(accountId), false);
}

MessageListModel *MailLists::recentCodes() {
  if (m_codes) return m_codes;
  // This list is not windowed: the query ignores the dates, and the list itself cuts the answer to
  // 3 rows.
  m_codes = new MessageListModel(
      m_services.revision, [cache = m_services.cache](DateWindow) { return cache->recentCodes(); }, false, 3, this);
  connect(m_codes, &MessageListModel::valueApplied, this, &MailLists::scheduleCodeExpiry);
  // A query whose answer was ready at once has been applied already.
  if (m_codes->ready()) scheduleCodeExpiry();
  return m_codes;
}

// Codes leave the list when they expire even when nothing else changes: the
// list is read again when the oldest code shown turns stale.
void MailLists::scheduleCodeExpiry() {
  // Zero means that no code is shown. Otherwise this ends as the earliest expiry: codes dated 1000
  // and 5000 end at 1001 and 5001 plus kFreshCodeMs, and the first is kept.
  qint64 expiry = 0;
  for (const MessageItem &item : m_codes->items()) {
    const qint64 end = item.summary.date.toMSecsSinceEpoch() + MessageItem::kFreshCodeMs + 1;
    expiry = expiry ? std::min(expiry, end) : end;
  }
  // A sync bumps the revision chunk after chunk: one timer per expiry is enough.
  if (expiry == m_scheduledExpiry) return;
  m_scheduledExpiry = expiry;
  // The bump comes before the empty check, so a list that has lost its codes also cancels the
  // sleep still running for them.
  const quint64 generation = ++*m_expiryGeneration;
  if (!expiry) return;
  const auto wait = std::chrono::milliseconds(std::max<qint64>(0, expiry - m_services.clock->nowMs()));
  runDetached(logUi(), "code expiry",
              [this, clock = m_services.clock, wait, generation, live = m_expiryGeneration]() -> QCoro::Task<> {
                QCoro::Task<> sleeping = clock->sleep(wait);
                co_await sleeping;
                // The shared counter is compared before any member is used, since the object may
                // have been destroyed during the sleep.
                if (*live == generation) {
                  // Cleared so that the re-read can arm a timer again even if it finds the same
                  // expiry, which would otherwise count as already scheduled.
                  m_scheduledExpiry = 0;
                  m_codes->refresh();
                }
              });
}

MessageListModel *MailLists::inboxMessages(const QString &category, const QString &accountId) {
  return inbox(category.isEmpty() ? std::nullopt : tryParseMailCategory(category), noneIfEmpty(accountId));
}

FolderListModel *MailLists::accountFolders(const QString &accountId) { return folders(accountId); }

CategoryCounts *MailLists::unread(const QString &accountId) { return unreadCounts(noneIfEmpty(accountId)); }

CategoryCounts *MailLists::totals(const QString &accountId) { return categoryTotals(noneIfEmpty(accountId)); }

} // namespace olvik
