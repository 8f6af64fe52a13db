/*
 * Passes the folder screens' requests on to the accounts controller and the synchronisation and
 * keeps no mail state of its own: calls and results go straight through, and the controller's
 * change signal is re-emitted as accountsChanged.
 */
#include "features/mail/presentation/folders/folder_mail.h"

#include "features/accounts/data/accounts_controller.h"
#include "features/mail/data/mail_sync.h"

namespace olvik {

// Searches the list afresh on each call, so a removed account gives none.
std::optional<EmailAccount> FolderMail::account(const QString &id) const {
  for (const EmailAccount &account : accounts())
    if (account.id == id) return account;
  return std::nullopt;
}

AppFolderMail::AppFolderMail(AccountsController &accounts, MailSync &sync, QObject *parent)
    : FolderMail(parent), m_accounts(accounts), m_sync(sync) {
  connect(&accounts, &AccountsController::changed, this, &FolderMail::accountsChanged);
}

QList<EmailAccount> AppFolderMail::accounts() const { return m_accounts.accounts(); }

QCoro::Task<> AppFolderMail::refreshAll() { return m_sync.refreshAll(); }

QCoro::Task<> AppFolderMail::syncFolder(EmailAccount account, MailFolder folder) {
  return m_sync.syncFolder(std::move(account), std::move(folder));
}

QCoro::Task<bool> AppFolderMail::loadOlder(EmailAccount account, MailFolder folder) {
  return m_sync.loadOlder(std::move(account), std::move(folder));
}

} // namespace olvik
