#pragma once

#include "features/accounts/domain/email_account.h"
#include "shared/domain/mail_folder.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace olvik {

class AccountsController;
class MailSync;

// What the mailboxes and folder screens ask of the accounts and of
// synchronisation; the application's is AppFolderMail, tests fake it.
// Event-loop thread; lives as long as the service container.
class FolderMail : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  // In list order.
  virtual QList<EmailAccount> accounts() const = 0;
  std::optional<EmailAccount> account(const QString &id) const;
  // Synchronises every account, waiting a bounded time; never fails.
  virtual QCoro::Task<> refreshAll() = 0;
  // Fail with the synchronisation's failure.
  virtual QCoro::Task<> syncFolder(EmailAccount account, MailFolder folder) = 0;
  // The next older messages; true while the server may hold more.
  virtual QCoro::Task<bool> loadOlder(EmailAccount account, MailFolder folder) = 0;

Q_SIGNALS:
  void accountsChanged();
};

// The application's account list and synchronisation.
class AppFolderMail final : public FolderMail {
  Q_OBJECT

public:
  AppFolderMail(AccountsController &accounts, MailSync &sync, QObject *parent = nullptr);

  QList<EmailAccount> accounts() const override;
  QCoro::Task<> refreshAll() override;
  QCoro::Task<> syncFolder(EmailAccount account, MailFolder folder) override;
  QCoro::Task<bool> loadOlder(EmailAccount account, MailFolder folder) override;

private:
  AccountsController &m_accounts;
  MailSync &m_sync;
};

} // namespace olvik
