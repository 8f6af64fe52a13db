#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace olvik {

// The platform's secure key store (the keychain / Secret Service): short texts
// under fixed keys. Never falls back to plaintext: when no keyring answers,
// every operation fails with SecureStoreError carrying a Russian message.
// Event-loop thread; the tasks complete when the keyring has answered.
class SecureStore {
public:
  virtual ~SecureStore() = default;

  // The stored text, or none when nothing is stored under the key.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  // Removing a key that holds nothing succeeds.
  virtual QCoro::Task<> remove(QString key) = 0;
};

// Every secure-storage key of the application.
struct SecureKeys {
  // The JSON text of an account's AccountSecret.
  static QString accountSecret(const QString &accountId) { return QStringLiteral("account_secret.") + accountId; }
  static inline const QString relaySecret = QStringLiteral("relay.secret");
  static inline const QString relayInstallationId = QStringLiteral("relay.installation_id");
  static inline const QString relayPushKey = QStringLiteral("relay.push_key");
  static inline const QString agentToken = QStringLiteral("agent.token");
};

} // namespace olvik
