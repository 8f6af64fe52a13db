/*
 * Supplies the mailboxes screen with its accounts, their folder lists and a refresh of them all,
 * and maps folder roles to icons. Both the service constructor and componentComplete() go through
 * start(); until then the account list is empty and folders() gives null. Account changes are
 * passed on as a signal, upon which the views read accounts() anew.
 */
#include "features/mail/presentation/folders/folders_view_model.h"

#include "core/services/service_registry.h"
#include "core/theme/categories.h"
#include "core/theme/lucide.h"
#include "features/mail/presentation/folders/folder_mail.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "remote/mailbox_role.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>

namespace olvik {

// The switch has no default: a role without a case of its own ends at the Folders icon, as "other"
// does.
int folderRoleIcon(const QString &role) {
  switch (MailboxRole::parse(role)) {
  case MailboxRole::inbox: return lucide::Mail;
  case MailboxRole::sent: return lucide::Send;
  case MailboxRole::drafts: return lucide::PenLine;
  case MailboxRole::junk: return categoryIcon(MailCategory::spam);
  case MailboxRole::trash: return lucide::Trash2;
  case MailboxRole::archive: return lucide::Archive;
  case MailboxRole::other: break;
  }
  return lucide::Folders;
}

FoldersViewModel::FoldersViewModel(QObject *parent) : QObject(parent) {}

FoldersViewModel::FoldersViewModel(MailLists &lists, FolderMail &mail, QObject *parent) : QObject(parent) {
  start(&lists, &mail);
}

void FoldersViewModel::componentComplete() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  start(&registry.get<MailLists>(), &registry.get<FolderMail>());
}

void FoldersViewModel::start(MailLists *lists, FolderMail *mail) {
  m_lists = lists;
  m_mail = mail;
  connect(mail, &FolderMail::accountsChanged, this, &FoldersViewModel::accountsChanged);
  // Bindings may have read the empty list before the services were set; this makes them read it
  // again.
  Q_EMIT accountsChanged();
}

QVariantList FoldersViewModel::accounts() const {
  QVariantList result;
  if (!m_mail) return result;
  for (const EmailAccount &account : m_mail->accounts())
    result.append(QVariantMap{{QStringLiteral("id"), account.id},
                              {QStringLiteral("email"), account.email},
                              {QStringLiteral("provider"), account.provider.id()}});
  return result;
}

FolderListModel *FoldersViewModel::folders(const QString &accountId) const {
  return m_lists ? m_lists->folders(accountId) : nullptr;
}

void FoldersViewModel::refresh() {
  if (!m_mail || m_refreshing) return;
  // Set before the task starts, so a second pull is ignored until finishRefresh() runs, on success
  // or failure.
  m_refreshing = true;
  Q_EMIT refreshingChanged();
  QPointer<FoldersViewModel> self(this);
  // The task holds the mail pointer itself, so it reads nothing of this object if the screen
  // closes first; only the final step needs it.
  runDetached(
      logUi(), "refresh the mailboxes",
      [self, mail = m_mail]() -> QCoro::Task<> {
        QCoro::Task<> refreshing = mail->refreshAll();
        co_await refreshing;
        if (self) self->finishRefresh();
      },
      [self](std::exception_ptr) {
        if (self) self->finishRefresh();
      });
}

void FoldersViewModel::finishRefresh() {
  m_refreshing = false;
  Q_EMIT refreshingChanged();
}

} // namespace olvik
