#pragma once

#include "shared/domain/relay_error.h"
#include "relay/relay_installation.h"
#include "util/single_flight.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <type_traits>

namespace olvik {

class PreferencesStore;
class PushKeyStore;
class RelayClient;
class SecureStore;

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

  RelayRegistrar(RelayClient &client, SecureStore &secureStore, PreferencesStore &preferences,
                 PushKeyStore &pushKeys, AppInfo appInfo);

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
