/*
 * Turns the cache's rows, the server's answers and the scroll position into what one folder's
 * screen shows. Both ways of making the object lead to start(), which creates the rows and runs
 * the first sync(); refresh() runs it again. Scrolling near the end leads through loadMore() to
 * loadMoreNow(), which raises the row limit, asking the server first when the cache has run short.
 * The coroutines may outlive the screen, so they test a QPointer before touching members after a
 * wait.
 */
#include "features/mail/presentation/folders/folder_view_model.h"

#include "core/services/service_registry.h"
#include "core/storage/mail_cache.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/folders/folder_mail.h"
#include "features/mail/presentation/folders/folders_view_model.h"
#include "features/mail/presentation/list/mail_list_elements.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>
#include <QTimer>

namespace olvik {

FolderViewModel::FolderViewModel(QObject *parent) : QObject(parent) {}

FolderViewModel::FolderViewModel(Services services, QString accountId, QString path, QObject *parent)
    : QObject(parent), m_services(services), m_accountId(std::move(accountId)), m_path(std::move(path)) {
  start();
}

// The selection is the timer's context object, so Qt drops the call if the selection is destroyed
// first; the lambda holds nothing of this object.
FolderViewModel::~FolderViewModel() {
  // In a task after the current one: the closing page may still read the
  // selection while it goes.
  if (MessageSelection *selection = m_services.selection)
    QTimer::singleShot(0, selection, [selection] { selection->clear(); });
}

// QML has assigned the initial accountId and path by now, and start() hands both to the rows.
void FolderViewModel::componentComplete() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  m_services.selection = &registry.get<MessageSelection>();
  m_services.lists = &registry.get<MailLists>();
  m_services.mail = &registry.get<FolderMail>();
  start();
}

void FolderViewModel::start() {
  if (!m_services.lists || m_rows) return;
  m_rows = new FolderMessages(*m_services.lists, m_accountId, m_path, m_limit, this);
  connect(m_rows, &MessageListModel::countChanged, this, &FolderViewModel::contentChanged);
  connect(m_rows, &MessageListModel::stateChanged, this, &FolderViewModel::contentChanged);
  QPointer<FolderViewModel> self(this);
  runDetached(logUi(), "open a folder", [self]() -> QCoro::Task<> {
    if (!self) co_return;
    QCoro::Task<> syncing = self->sync();
    co_await syncing;
  });
}

// With 100 rows at limit 100 the cache may hold more, so true. With 40 rows at limit 100 the
// server decides: a total of 60 gives true, 40 gives false, and an unknown total gives true.
bool FolderViewModel::canLoadMoreFor(int shown, int limit, bool hasMore, std::optional<qint64> total) {
  if (shown >= limit) return true;
  if (!hasMore) return false;
  return !total || *total > shown;
}

FolderViewModel::Content FolderViewModel::content() const {
  if (!m_rows || !m_rows->ready()) return Loading;
  return m_rows->count() > 0 ? List : Empty;
}

QString FolderViewModel::role() const {
  return m_folder ? m_folder->role.wireName() : MailboxRole(MailboxRole::other).wireName();
}

int FolderViewModel::icon() const { return folderRoleIcon(role()); }

int FolderViewModel::shownCount() const { return m_rows ? m_rows->count() : 0; }

// The folder as the cache lists it now, read once per step: a folder renamed
// or removed on the server is simply no longer found.
QCoro::Task<std::optional<MailFolder>> FolderViewModel::findFolder() {
  QPointer<FolderViewModel> self(this);
  const QString path = m_path;
  QCoro::Task<QList<MailFolder>> reading = m_services.lists->services().cache->mailboxes(m_accountId);
  const QList<MailFolder> folders = co_await reading;
  // The screen may have closed meanwhile: nothing of it is read after the wait.
  if (!self) co_return std::nullopt;
  std::optional<MailFolder> found;
  for (const MailFolder &folder : folders)
    if (folder.path == path) found = folder;
  // A folder that has gone counts as a change too: role() then falls back to "other".
  if (found != m_folder) {
    m_folder = found;
    Q_EMIT folderChanged();
  }
  co_return found;
}

QCoro::Task<> FolderViewModel::sync() {
  if (!m_services.mail) co_return;
  QPointer<FolderViewModel> self(this);
  const std::optional<EmailAccount> account = m_services.mail->account(m_accountId);
  QCoro::Task<std::optional<MailFolder>> finding = findFolder();
  const std::optional<MailFolder> folder = co_await finding;
  // The search has already run, so role and icon follow the cache even when the account is gone.
  // Leaving here keeps the earlier error text and total.
  if (!self || !account || !folder) co_return;
  std::exception_ptr failure;
  try {
    QCoro::Task<> syncing = m_services.mail->syncFolder(*account, *folder);
    co_await syncing;
  } catch (...) {
    // A catch block cannot co_await, so the failure is carried out of it; the total is then read
    // after success and failure alike.
    failure = std::current_exception();
  }
  if (!self) co_return;
  setError(failure);
  QCoro::Task<> reading = readTotal();
  co_await reading;
}

QCoro::Task<> FolderViewModel::readTotal() {
  QPointer<FolderViewModel> self(this);
  QCoro::Task<std::optional<MailboxState>> reading =
      m_services.lists->services().cache->mailboxState(m_accountId, m_path);
  const std::optional<MailboxState> state = co_await reading;
  if (!self) co_return;
  m_total = state ? state->total : std::nullopt;
  Q_EMIT contentChanged();
}

// A null error clears the text. An account that has gone leaves the context at its defaults.
void FolderViewModel::setError(std::exception_ptr error) {
  QString text;
  if (error) {
    MailErrorContext context;
    if (const std::optional<EmailAccount> account = m_services.mail->account(m_accountId))
      context = MailErrorContext{account->provider, account->auth};
    text = describeMailError(error, context);
  }
  if (text == m_errorText) return;
  m_errorText = text;
  Q_EMIT errorChanged();
}

void FolderViewModel::setLimit(int limit) {
  m_limit = limit;
  if (m_rows) m_rows->setLimit(limit);
  Q_EMIT contentChanged();
}

QCoro::Task<> FolderViewModel::loadMoreNow(int shown) {
  if (m_loadingMore || !m_services.mail) co_return;
  // With 100 rows at limit 100 the limit becomes 150 and no server is asked. If the cache then
  // yields only 120, the next call gets past this test and fetches older mail.
  if (shown >= m_limit) {
    setLimit(m_limit + kPage);
    co_return;
  }
  QPointer<FolderViewModel> self(this);
  const std::optional<EmailAccount> account = m_services.mail->account(m_accountId);
  QCoro::Task<std::optional<MailFolder>> finding = findFolder();
  const std::optional<MailFolder> folder = co_await finding;
  // Checked again because m_loadingMore is set only below: two calls can both wait in
  // findFolder(), and the second must stop here.
  if (!self || !account || !folder || !m_hasMore || m_loadingMore) co_return;
  m_loadingMore = true;
  Q_EMIT contentChanged();
  std::exception_ptr failure;
  std::optional<bool> more;
  try {
    QCoro::Task<bool> loading = m_services.mail->loadOlder(*account, *folder);
    more = co_await loading;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Cleared before the signals below, so their handlers already see the fetch as ended.
  m_loadingMore = false;
  if (more) {
    // Once false it stays false for this object, as the check above then stops every later fetch.
    // The limit still grows, since the last fetch may have stored rows too.
    m_hasMore = *more;
    setLimit(m_limit + kPage);
  } else {
    // setError() signals only a changed text, so the end of loading needs its own signal.
    setError(failure);
    Q_EMIT contentChanged();
  }
}

void FolderViewModel::listScrolled(qreal remaining) {
  if (std::max<qreal>(0, remaining) >= kLoadMoreDistance) return;
  if (m_loadingMore || !canLoadMore()) return;
  loadMore();
}

void FolderViewModel::loadMore() {
  QPointer<FolderViewModel> self(this);
  runDetached(logUi(), "load older folder mail", [self, shown = shownCount()]() -> QCoro::Task<> {
    if (!self) co_return;
    QCoro::Task<> loading = self->loadMoreNow(shown);
    co_await loading;
  });
}

void FolderViewModel::refresh() {
  if (m_refreshing || !m_services.mail) return;
  m_refreshing = true;
  Q_EMIT refreshingChanged();
  if (m_rows && !m_rows->error().isEmpty()) m_rows->refresh();
  QPointer<FolderViewModel> self(this);
  // The indicator stops when the time is up; the synchronisation goes on.
  m_refreshTimer = m_services.clock->callAfter(kRefreshLimit, [self] {
    if (self) self->stopRefreshIndicator();
  });
  runDetached(
      logUi(), "refresh a folder",
      [self]() -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<> syncing = self->sync();
        co_await syncing;
        if (self) self->finishRefresh();
      },
      [self](std::exception_ptr) {
        if (self) self->finishRefresh();
      });
}

void FolderViewModel::finishRefresh() {
  m_refreshTimer.reset();
  stopRefreshIndicator();
}

void FolderViewModel::stopRefreshIndicator() {
  // The time limit may have stopped the indicator already; the synchronisation's later end then
  // signals nothing.
  if (!m_refreshing) return;
  m_refreshing = false;
  Q_EMIT refreshingChanged();
}

} // namespace olvik
