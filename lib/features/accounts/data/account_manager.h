#pragma once

#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

namespace olvik {

class MailCache;
class MailGateway;
class MailSync;
class PreferencesStore;
class RelayRegistrar;
class SyncStatusController;

// What the account screens change in the stored accounts. AccountManager is the real one.
class AccountStore {
public:
  virtual ~AccountStore() = default;
  virtual QCoro::Task<EmailAccount> add(EmailAccount account, AccountSecretPtr secret) = 0;
  // Stores `account` beside the stored account `replacedId` of the same
  // address, then removes that one: a failure leaves the old one in place.
  virtual QCoro::Task<EmailAccount> replace(QString replacedId, EmailAccount account, AccountSecretPtr secret) = 0;
  virtual QCoro::Task<> update(EmailAccount account) = 0;
  virtual QCoro::Task<> remove(QString accountId) = 0;
};

// The only way accounts enter or leave the application: adding or removing one
// touches, in a fixed order, the account list and its secret, the pooled mail
// connection, the cached mail, the synchronisation status, the account's
// preferences and the relay, so that screens and services never have to.
// It also tells the cache which accounts may still have mail written: those in
// the list that are not being removed. Holds references only; the services
// outlive it. Event-loop thread; lives as long as the service container.
class AccountManager : public AccountStore {
public:
  AccountManager(AccountsController &accounts, MailGateway &gateway, MailSync &sync, MailCache &cache,
                 SyncStatusController &status, PreferencesStore &preferences, RelayRegistrar &registrar);
  ~AccountManager() override;
  AccountManager(const AccountManager &) = delete;
  AccountManager &operator=(const AccountManager &) = delete;

  // An account the user added on this computer: stored with its secret (merged
  // into a stored one of the same address), its old pooled connection closed so
  // the next login uses the new secret, and a synchronisation started (not
  // awaited). Returns the stored account.
  QCoro::Task<EmailAccount> add(EmailAccount account, AccountSecretPtr secret) override;
  // A new sign-in that yields an account of another id for the address of the
  // stored account `replacedId`: the new one is stored (beside the old one) and
  // synchronised first, then the old one is removed, so a failure at any step
  // leaves the mailbox connected. Returns the stored account.
  QCoro::Task<EmailAccount> replace(QString replacedId, EmailAccount account, AccountSecretPtr secret) override;
  // An account that lives on the relay, without a secret; a synchronisation is
  // started (not awaited). Returns the stored account.
  QCoro::Task<EmailAccount> addKnown(EmailAccount account);
  // Stores an edited account (sender name, signature, notifications switch).
  QCoro::Task<> update(EmailAccount account) override;
  // Removes the account everywhere, each step after the previous: the relay
  // forgets it (its failures are swallowed), its operations are ended (the
  // running one stopped, not rerun) and its connection closes, its cached
  // mail, status and "contacts_imported." preference go, then it leaves the list
  // and its secret is deleted. From the start the cache refuses the account's
  // writes, so nothing still running for it can write after the deletion. A
  // failure after the relay step stops the removal there (and the account's
  // writes are accepted again).
  QCoro::Task<> remove(QString accountId) override;

  // Whether mail of the account may be written: it is in the list and not being removed.
  bool isLive(const QString &accountId) const;

private:
  void startSync(const EmailAccount &account);
  QCoro::Task<EmailAccount> store(EmailAccount account, AccountSecretPtr secret,
                                  AccountsController::SameAddress sameAddress);
  QCoro::Task<> removeSteps(QString accountId);

  AccountsController &m_accounts;
  MailGateway &m_gateway;
  MailSync &m_sync;
  MailCache &m_cache;
  SyncStatusController &m_status;
  PreferencesStore &m_preferences;
  RelayRegistrar &m_registrar;
  QHash<QString, int> m_removing; // account id → removals under way
};

} // namespace olvik
