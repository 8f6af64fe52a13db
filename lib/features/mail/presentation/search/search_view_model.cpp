/*
 * Drives the search screen along two paths that meet in m_query. Typed text reaches setQuery after
 * a pause and gives a new model of local hits; searchServer skips the pause, sets the same query
 * and starts a detached search whose outcomes finishServerSearch sums up. What the screen shows is
 * not stored but worked out in content() and serverLine() from the current fields, so each change
 * to those fields must be followed by the matching signal.
 */
#include "features/mail/presentation/search/search_view_model.h"

#include "core/services/service_registry.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/list/mail_list_elements.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>

namespace olvik {

SearchViewModel::SearchViewModel(QObject *parent) : QObject(parent) {}

SearchViewModel::SearchViewModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {}

SearchViewModel::~SearchViewModel() {
  m_debounce.reset();
  // After the current event: the screen going may be that event's own work,
  // and the bars bound to the selection go with it first.
  if (m_services.selection)
    QMetaObject::invokeMethod(m_services.selection, &MessageSelection::clear, Qt::QueuedConnection);
}

// Until this has run for a view model made by QML, the service pointers are null: setQuery then
// records the query without making results, and searchServer does nothing.
void SearchViewModel::componentComplete() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  m_services.selection = &registry.get<MessageSelection>();
  m_services.lists = &registry.get<MailLists>();
  m_services.search = &registry.get<ServerSearch>();
  m_services.accounts = &registry.get<AccountsController>();
}

void SearchViewModel::setText(const QString &text) {
  if (text == m_text) return;
  m_text = text;
  Q_EMIT textChanged();
  // Assigning the new handle destroys the previous one and with it the pending update, so "a" and
  // "ab" typed within 200 ms give one query, "ab".
  m_debounce = m_services.clock->callAfter(kDebounce, [this, text] {
    // Deleting the handle at once could destroy this lambda while it runs, and with it the
    // captured text that the next line reads.
    m_debounce.release()->deleteLater(); // this callback belongs to it
    setQuery(text.trimmed());
  });
}

void SearchViewModel::clear() {
  // A pending update left alive would bring the old text back as the query.
  m_debounce.reset();
  if (!m_text.isEmpty()) {
    m_text.clear();
    Q_EMIT textChanged();
  }
  setQuery(QString());
}

void SearchViewModel::setQuery(const QString &query) {
  if (query == m_query) return;
  m_query = query;
  // The new model is in place before any signal goes out, so handlers that read results or content
  // see the new state. serverChanged is sent because serverLine compares the last searched query
  // with this one.
  MessageListModel *old = m_results;
  m_results = nullptr;
  if (!query.isEmpty() && m_services.lists) {
    m_results = new SearchResults(*m_services.lists, query, this);
    connect(m_results, &MessageListModel::countChanged, this, &SearchViewModel::contentChanged);
    connect(m_results, &MessageListModel::stateChanged, this, &SearchViewModel::contentChanged);
  }
  Q_EMIT queryChanged();
  Q_EMIT contentChanged();
  Q_EMIT serverChanged();
  // The view may still hold the old list until it takes the new one.
  if (old) old->deleteLater();
}

SearchViewModel::Content SearchViewModel::content() const {
  if (m_query.isEmpty()) return Prompt;
  if (!m_results) return Empty;
  // Rows win over an error: hits already found stay visible if the local search also reports a
  // failure.
  if (m_results->count() > 0) return List;
  if (!m_results->error().isEmpty()) return Error;
  return m_results->ready() ? Empty : Loading;
}

QString SearchViewModel::errorText() const { return m_results ? m_results->error() : QString(); }

SearchViewModel::ServerLine SearchViewModel::serverLine() const {
  if (m_searching) return Searching;
  // An outcome counts only for the query it was made for: after a search for "tax", changing the
  // query to "taxes" brings the offer back, and returning to "tax" shows the outcome again.
  if (m_serverQuery.isEmpty() || m_serverQuery != m_query) return Offer;
  return m_serverFailure.isEmpty() ? Done : Failed;
}

QString SearchViewModel::serverText() const {
  switch (serverLine()) {
  case Done: return QStringLiteral("Поиск на серверах выполнен.");
  case Failed: return m_serverFailure;
  case Offer:
  case Searching: break;
  }
  return {};
}

void SearchViewModel::searchServer() {
  // Taken from the field, as m_query may lag behind it. If the pending update fires later with the
  // same text, setQuery finds nothing changed and keeps the results.
  const QString query = m_text.trimmed();
  if (query.isEmpty() || !m_services.search) return;
  setQuery(query);
  m_searching = true;
  const quint64 generation = ++m_serverGeneration;
  Q_EMIT serverChanged();
  // The search can outlive the screen, so the coroutine holds a guarded pointer and its own copy
  // of the service pointer.
  QPointer<SearchViewModel> self(this);
  runDetached(logUi(), "server search", [self, search = m_services.search, query, generation]() -> QCoro::Task<> {
    QList<ServerSearchOutcome> outcomes;
    try {
      auto searching = search->searchServer(query);
      outcomes = co_await searching;
    } catch (const std::exception &error) {
      // It is not meant to fail as a whole; should it, that is every account failing.
      outcomes = {{QString(), QString::fromUtf8(error.what())}};
    }
    // Only the latest search speaks, and only while the screen is shown.
    if (self && self->m_serverGeneration == generation) self->finishServerSearch(query, outcomes);
  });
}

void SearchViewModel::finishServerSearch(const QString &query, const QList<ServerSearchOutcome> &outcomes) {
  QStringList failedNames;
  std::optional<QString> firstError;
  int counted = 0;
  int failed = 0;
  for (const ServerSearchOutcome &outcome : outcomes) {
    std::optional<EmailAccount> account;
    // An empty id stands for the search failing as a whole; it is counted without looking up an
    // account.
    if (m_services.accounts && !outcome.accountId.isEmpty()) {
      account = m_services.accounts->byId(outcome.accountId);
      if (!account) continue; // removed while its search ran: nothing to report about it
    }
    ++counted;
    if (!outcome.error) continue;
    ++failed;
    if (!firstError) firstError = outcome.error;
    failedNames << (account ? account->email : outcome.accountId);
  }
  // With 3 accounts counted and 1 failed, the text names that account; with 2 of 2 failed, it
  // gives the first error instead. No outcomes at all count as success. In the last branch failed
  // is above 0, so firstError is set.
  if (failed == 0) {
    m_serverFailure.clear();
  } else if (failed < counted) {
    m_serverFailure = (failed == 1 ? QStringLiteral("Поиск на серверах выполнен, кроме ящика %1.")
                                   : QStringLiteral("Поиск на серверах выполнен, кроме ящиков %1."))
                          .arg(failedNames.join(QStringLiteral(", ")));
  } else {
    m_serverFailure = QStringLiteral("Не удалось выполнить поиск на серверах. %1").arg(*firstError).trimmed();
  }
  m_searching = false;
  // The query that was searched, not m_query, which may have moved on meanwhile.
  m_serverQuery = query;
  Q_EMIT serverChanged();
}

} // namespace olvik
