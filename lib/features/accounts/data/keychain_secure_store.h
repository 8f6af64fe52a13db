#pragma once

#include "core/security/secure_store.h"

namespace olvik {

// SecureStore over QtKeychain: the Secret Service on Linux, the Keychain on
// macOS. Items live under one service name; QtKeychain's plaintext fallback
// stays off, so a missing or refusing keyring fails the operation instead.
// Event-loop thread (QtKeychain runs its jobs one at a time on it).
class KeychainSecureStore final : public SecureStore {
public:
  static inline const QString defaultService = QStringLiteral("ru.nurel.olvik");

  explicit KeychainSecureStore(QString service = defaultService);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

private:
  QString m_service;
};

} // namespace olvik
