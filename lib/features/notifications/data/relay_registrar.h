#pragma once

#include "classification/mail_category.h"
#include "classification/sender_rule.h"
#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"
#include "relay/relay_account.h"
#include "relay/relay_installation.h"
#include "shared/domain/relay_error.h"
#include "util/single_flight.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>

namespace olvik {

class PreferencesStore;
class PushKeyStore;
class RelayClient;
class SecureStore;

// What the records of a pairing approval are made of: the stored secrets, the
// known correspondents, the notified categories and the sender rules, plus the
// Google client the refresh tokens belong to. The application reads them from
// its services; tests give their own.
class PairingRecordSources {
public:
  virtual ~PairingRecordSources() = default;
  // The stored secret without any renewal; null when none is stored.
  virtual QCoro::Task<AccountSecretPtr> secretFor(EmailAccount account) = 0;
  virtual QCoro::Task<QStringList> knownCorrespondents() = 0;
  virtual QList<MailCategory> notifiedCategories() const = 0;
  virtual QCoro::Task<QList<SenderRule>> senderRules() = 0;
  virtual QString googleClientId() const = 0;
};

// This installation's registration with the relay: its id, its bearer secret,
// the push token of this run and the push key. Every authenticated relay call
// runs through withSecret(), which registers when no secret is stored and
// registers once more when the relay refuses the secret. One registration runs
// at a time; concurrent callers share it. Lives as long as the container;
// event-loop thread.
class RelayRegistrar {
public:
  // The application's version and build number ("version+build" in the registration).
  struct AppInfo {
    QString version;
    QString buildNumber;
  };

  RelayRegistrar(RelayClient &client, SecureStore &secureStore, PreferencesStore &preferences, PushKeyStore &pushKeys,
                 AppInfo appInfo);

  // Runs operation with the installation secret and returns its result. On
  // RelayUnauthorized it registers anew and runs it once more; that second
  // attempt's failure, of any kind, is the caller's.
  template <typename T>
  QCoro::Task<T> withSecret(std::function<QCoro::Task<T>(QString secret)> operation);

  // Sends the current registration; never fails.
  QCoro::Task<> syncInstallation();
  // Keeps the token (in memory) and sends the registration; none does nothing. Never fails.
  QCoro::Task<> updatePushToken(std::optional<QString> token);
  // Asks the relay to delete the account, ignoring every failure, then forgets
  // the account's upload marker.
  QCoro::Task<> removeAccount(QString accountId);

  // The relay records of the accounts, in order, with their credentials;
  // accounts without a stored secret are left out. Known senders go as
  // SHA-256 hashes of the trimmed, lower-cased addresses, never in clear.
  static QCoro::Task<QList<RelayAccount>> accountsForPairing(QList<EmailAccount> accounts,
                                                             PairingRecordSources &sources);
  // Hands the records to the pairing with its code; the number the relay
  // accepted (0 when it does not say). Failures are the caller's.
  QCoro::Task<int> approvePairing(QString pairingId, QString code, QList<RelayAccount> records);
  // The hash a known sender travels as: 64 lower-case hex digits.
  static QString senderHash(const QString &address);

  // The registration as it would be sent now; makes the installation id on first use.
  QCoro::Task<InstallationRegistration> buildRegistration();

private:
  QCoro::Task<QString> storedSecret();
  // A secret other than failed: the running registration's, one stored meanwhile, or a new one.
  QCoro::Task<QString> obtainSecret(std::optional<QString> failed);
  QCoro::Task<QString> registerNow();
  QCoro::Task<> sendRegistration();

  RelayClient &m_client;
  SecureStore &m_secureStore;
  PreferencesStore &m_preferences;
  PushKeyStore &m_pushKeys;
  AppInfo m_appInfo;
  std::optional<QString> m_pushToken;
  SingleFlight<int, QString> m_registration;
};

// The platform locale as the relay wants it: language, then script and
// country where present, joined by "_" ("ru_RU", "zh_Hant_TW").
QString relayLocaleName();

// No co_return inside the try blocks (GCC 12 coroutine rule, docs/development.md).
template <typename T>
QCoro::Task<T> RelayRegistrar::withSecret(std::function<QCoro::Task<T>(QString secret)> operation) {
  const QString secret = co_await storedSecret();
  bool refused = false;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await operation(secret);
    } catch (const RelayUnauthorized &) {
      refused = true;
    }
    if (!refused) co_return;
    // The relay no longer knows this secret: register once more and try again.
    const QString fresh = co_await obtainSecret(secret);
    co_await operation(fresh);
  } else {
    std::optional<T> result;
    try {
      result.emplace(co_await operation(secret));
    } catch (const RelayUnauthorized &) {
      refused = true;
    }
    if (!refused) co_return std::move(*result);
    const QString fresh = co_await obtainSecret(secret);
    co_return co_await operation(fresh);
  }
}

} // namespace olvik
