#pragma once

#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"

#include <QCoroTask>
#include <QList>

namespace olvik {

class PreferencesStore;
class SecureStore;

// Where accounts are kept: the list as JSON text under the "accounts"
// preference, each account's secret under "account_secret." + its id in secure
// storage. Holds references to both stores, which outlive it. Event-loop thread.
class AccountRepository {
public:
  AccountRepository(PreferencesStore &preferences, SecureStore &secureStore);

  // The stored list, read synchronously from memory. No "accounts", or text that
  // is not JSON (left as it is until the next save), gives no accounts; JSON of
  // the wrong shape throws std::runtime_error.
  QList<EmailAccount> load() const;
  // Writes the whole list; completes when it is on disk.
  QCoro::Task<> save(QList<EmailAccount> accounts);

  // The account's secret, or null when none is stored. A damaged secret throws,
  // as does a keyring that does not answer.
  QCoro::Task<AccountSecretPtr> readSecret(QString accountId);
  QCoro::Task<> writeSecret(QString accountId, AccountSecretPtr secret);
  QCoro::Task<> deleteSecret(QString accountId);

private:
  PreferencesStore &m_preferences;
  SecureStore &m_secureStore;
};

} // namespace olvik
