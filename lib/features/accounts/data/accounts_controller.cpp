/*
 * Keeps the account list in memory and writes it through the repository after each change. Changes
 * go through setAccounts, which replaces the list before it emits, so listeners already read the
 * new one. A failed save therefore leaves memory ahead of the disk until a later save succeeds.
 */
#include "features/accounts/data/accounts_controller.h"

#include "features/accounts/data/account_repository.h"

namespace olvik {

AccountsController::AccountsController(AccountRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository), m_accounts(repository.load()) {}

std::optional<EmailAccount> AccountsController::byId(const QString &id) const {
  for (const EmailAccount &account : m_accounts)
    if (account.id == id) return account;
  return std::nullopt;
}

void AccountsController::setAccounts(QList<EmailAccount> accounts) {
  m_accounts = std::move(accounts);
  Q_EMIT changed();
}

QCoro::Task<EmailAccount> AccountsController::add(EmailAccount account, AccountSecretPtr secret,
                                                  SameAddress sameAddress) {
  EmailAccount stored = std::move(account);
  for (const EmailAccount &existing : m_accounts) {
    // With keepBoth no entry matches, so the new account keeps the id it came with.
    if (sameAddress != SameAddress::merge || existing.email != stored.email) continue;
    stored.id = existing.id;
    stored.createdAt = existing.createdAt;
    stored.signature = existing.signature;
    stored.notificationsEnabled = existing.notificationsEnabled;
    if (existing.senderName) stored.senderName = existing.senderName;
    break;
  }
  if (secret) co_await m_repository.writeSecret(stored.id, secret);

  // The list is taken after the secret is written: it may have changed meanwhile.
  QList<EmailAccount> accounts;
  accounts.reserve(m_accounts.size() + 1);
  // Filters by id, not address: a merge of [a, b] into a gives [b, a], while keepBoth leaves the
  // old account of the same address in place.
  for (const EmailAccount &existing : m_accounts)
    if (existing.id != stored.id) accounts.append(existing);
  accounts.append(stored);
  setAccounts(accounts);
  co_await m_repository.save(m_accounts);
  co_return stored;
}

QCoro::Task<> AccountsController::update(EmailAccount account) {
  QList<EmailAccount> accounts = m_accounts;
  bool found = false;
  for (EmailAccount &existing : accounts) {
    if (existing.id != account.id) continue;
    existing = account;
    found = true;
  }
  // An unknown id emits nothing, and the list is then saved unchanged.
  if (found) setAccounts(std::move(accounts));
  return m_repository.save(m_accounts);
}

QCoro::Task<> AccountsController::remove(QString id) {
  QList<EmailAccount> accounts = m_accounts;
  accounts.removeIf([&id](const EmailAccount &account) { return account.id == id; });
  if (accounts.size() != m_accounts.size()) setAccounts(std::move(accounts));
  co_await m_repository.save(m_accounts);
  // The secret goes after the list is saved, so a failed save does not leave an account on disk
  // without its secret. An id no longer in the list still gets here, so a repeated call can finish
  // a failed deletion.
  co_await m_repository.deleteSecret(id);
}

} // namespace olvik
