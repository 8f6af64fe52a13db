/*
 * Backs QML elements that read the mail cache: list models for a folder, a search and a thread,
 * and an object for a single message. Each starts either from a constructor given the state or
 * from componentComplete(), which finds the state through the QML engine once the properties are
 * set. Both ways end in start(), which copies the inputs into the query, so changing a member
 * afterwards does not affect a query source already set.
 */
#include "features/mail/presentation/list/mail_list_elements.h"

#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "shared/domain/mail_error_text.h"

#include <QQmlEngine>

namespace olvik {

namespace {

// qmlEngine() needs an object tied to an engine, so this serves the componentComplete() path and
// not the constructors.
MailLists &stateOf(QObject *element) { return MailLists::of(qmlEngine(element)); }

} // namespace

// Built from the model's own role table, so a role added there appears here under the same name.
QVariantMap messageItemMap(const MessageItem &item) {
  QVariantMap map;
  const QHash<int, QByteArray> roles = MessageListModel::roles();
  for (auto it = roles.cbegin(); it != roles.cend(); ++it)
    map.insert(QString::fromLatin1(it.value()), MessageListModel::roleValue(item, it.key()));
  return map;
}

FolderMessages::FolderMessages(MailLists &state, QString accountId, QString path, int limit, QObject *parent)
    : MessageListModel(parent), m_accountId(std::move(accountId)), m_path(std::move(path)) {
  // Set before the source, so the limit is in place when querying begins.
  setLimit(limit);
  start(state);
}

void FolderMessages::componentComplete() { start(stateOf(this)); }

void FolderMessages::start(MailLists &state) {
  setSource(
      state.services().revision,
      [cache = state.services().cache, accountId = m_accountId, path = m_path](DateWindow window) {
        return cache->folder(accountId, path, window);
      },
      true);
}

SearchResults::SearchResults(MailLists &state, QString query, QObject *parent)
    : MessageListModel(parent), m_query(std::move(query)) {
  start(state);
}

void SearchResults::componentComplete() { start(stateOf(this)); }

void SearchResults::start(MailLists &state) {
  // The search ignores the date window it is offered; only the folder list passes it to the cache.
  setSource(
      state.services().revision,
      [cache = state.services().cache, query = m_query](DateWindow) { return cache->search(query); }, false);
}

MessageThread::MessageThread(MailLists &state, MessageRef ref, QObject *parent)
    : MessageListModel(parent), m_accountId(ref.accountId), m_mailbox(ref.mailbox), m_uid(ref.uid) {
  start(state);
}

void MessageThread::componentComplete() { start(stateOf(this)); }

void MessageThread::start(MailLists &state) {
  setSource(
      state.services().revision,
      [cache = state.services().cache, ref = MessageRef{m_accountId, m_mailbox, m_uid}](DateWindow) {
        return threadOf(cache, ref);
      },
      false);
}

// A coroutine of its own, not the query lambda's body: the lambda belongs to
// the list, which may go while the query runs, and its captures with it.
QCoro::Task<QList<MessageItem>> MessageThread::threadOf(MailCache *cache, MessageRef ref) {
  QCoro::Task<std::optional<MessageItem>> reading = cache->message(ref);
  const std::optional<MessageItem> item = co_await reading;
  // A message that is not cached gives an empty thread, not an error.
  if (!item) co_return QList<MessageItem>{};
  QCoro::Task<QList<MessageItem>> thread = cache->thread(*item);
  co_return co_await thread;
}

CachedMessage::CachedMessage(QObject *parent) : QObject(parent) {}

CachedMessage::CachedMessage(MailLists &state, MessageRef ref, QObject *parent)
    : QObject(parent), m_accountId(ref.accountId), m_mailbox(ref.mailbox), m_uid(ref.uid) {
  // Moved only here, after the initialisers have copied its parts.
  start(state, std::move(ref));
}

CachedMessage::~CachedMessage() = default;

void CachedMessage::componentComplete() { start(stateOf(this), MessageRef{m_accountId, m_mailbox, m_uid}); }

void CachedMessage::start(MailLists &state, MessageRef ref) {
  // The query captures the list state and the shared record but not this, since it may outlast the
  // element. The two result callbacks do capture this; destroying the runner stops them.
  m_runner = std::make_unique<CoalescedQuery<std::optional<MessageItem>>>(
      [state = &state, ref, tried = m_tried] { return read(state, ref, tried); },
      [this](std::optional<MessageItem> item) {
        // May be empty: ready without a value means the read finished and found no message.
        m_value = std::move(item);
        m_ready = true;
        m_error.clear();
        Q_EMIT changed();
      },
      [this](std::exception_ptr error) {
        // The last value and readiness stay, so a message already shown survives a failed read.
        m_error = describeMailError(error);
        Q_EMIT changed();
      });
  connect(state.services().revision, &CacheRevision::changed, this, [this] { m_runner->request(); });
  m_runner->request();
}

// Runs on after the element is gone, so it keeps its own record of what it tried.
QCoro::Task<std::optional<MessageItem>> CachedMessage::read(MailLists *state, MessageRef ref,
                                                            std::shared_ptr<Tried> tried) {
  // This reference is used again after the waits, so the list state must outlive the read.
  const MailLists::Services &services = state->services();
  // Every task is named before it is awaited (GCC 12 coroutine rule, docs/development.md).
  QCoro::Task<std::optional<MessageItem>> reading = services.cache->message(ref);
  std::optional<MessageItem> item = co_await reading;
  if (item) tried->hit = true;
  // Only a message never seen is worth a synchronisation. A first miss goes on to sync; a miss
  // after an earlier hit, as when the message was deleted, returns empty at once.
  if (item || tried->hit || tried->synced) co_return item;
  std::optional<EmailAccount> account;
  for (const EmailAccount &candidate : services.accounts())
    if (candidate.id == ref.accountId) {
      account = candidate;
      break;
    }
  // `synced` is still false here, so a later cache revision can try again once the account is
  // listed.
  if (!account) co_return std::nullopt;
  // Marked before the wait, so a synchronisation that throws is not repeated on every following
  // revision.
  tried->synced = true;
  QCoro::Task<> syncing = services.syncAccount(*account);
  co_await syncing;
  QCoro::Task<std::optional<MessageItem>> again = services.cache->message(ref);
  co_return co_await again;
}

QVariantMap CachedMessage::itemMap() const { return m_value ? messageItemMap(*m_value) : QVariantMap(); }

} // namespace olvik
