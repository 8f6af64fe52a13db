#pragma once

#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"

#include <QCoroTask>
#include <QString>

namespace olvik {

class AccountsController;
class MailCache;
class MailGateway;
class MailSync;
class PreferencesStore;
class RelayRegistrar;
class SyncStatusController;

// The only way accounts enter or leave the application: adding or removing one
// touches, in a fixed order, the account list and its secret, the pooled mail
// connection, the cached mail, the synchronisation status, the account's
// preferences and the relay, so that screens and services never have to.
// Holds references only; the services outlive it. Event-loop thread; lives as
// long as the service container.
class AccountManager {
public:
  AccountManager(AccountsController &accounts, MailGateway &gateway, MailSync &sync, MailCache &cache,
                 SyncStatusController &status, PreferencesStore &preferences, RelayRegistrar &registrar);

  // An account the user added on this computer: stored with its secret (merged
  // into a stored one of the same address), its old pooled connection closed so
  // the next login uses the new secret, and a synchronisation started (not
  // awaited). Returns the stored account.
  QCoro::Task<EmailAccount> add(EmailAccount account, AccountSecretPtr secret);
  // An account that lives on the relay, without a secret; a synchronisation is
  // started (not awaited). Returns the stored account.
  QCoro::Task<EmailAccount> addKnown(EmailAccount account);
  // Stores an edited account (sender name, signature, notifications switch).
  QCoro::Task<> update(EmailAccount account);
  // Removes the account everywhere, each step after the previous: the relay
  // forgets it (its failures are swallowed), its connection closes, its cached
  // mail, status and "contacts_imported." preference go, then it leaves the list
  // and its secret is deleted. A failure after the relay step stops the removal there.
  QCoro::Task<> remove(QString accountId);

private:
  void startSync(const EmailAccount &account);

  AccountsController &m_accounts;
  MailGateway &m_gateway;
  MailSync &m_sync;
  MailCache &m_cache;
  SyncStatusController &m_status;
  PreferencesStore &m_preferences;
  RelayRegistrar &m_registrar;
};

} // namespace olvik
