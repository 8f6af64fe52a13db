#include "features/notifications/data/push_key_store.h"

#include "core/security/secure_store.h"
#include "relay/push_cipher.h"

namespace olvik {

PlatformPushKeyStore::PlatformPushKeyStore(SecureStore &secureStore) : m_secureStore(secureStore) {}

QCoro::Task<std::optional<QByteArray>> PlatformPushKeyStore::contentKey() {
  if (m_key) co_return std::optional<QByteArray>(m_key); // a copy: QCoro moves from what co_return names
  co_return co_await m_loading.run(0, [this] { return load(); });
}

QCoro::Task<std::optional<QByteArray>> PlatformPushKeyStore::load() {
  if (m_key) co_return std::optional<QByteArray>(m_key);
  try {
    std::optional<QString> stored = co_await m_secureStore.read(SecureKeys::relayPushKey);
    if (!stored) {
      const QString made = QString::fromLatin1(PushCipher::newKey().toBase64());
      co_await m_secureStore.write(SecureKeys::relayPushKey, made);
      stored = made;
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A key of another length could never open a push; treat it like a damaged one.
    if (!decoded || (*decoded).size() != PushCipher::keyLength) co_return std::nullopt;
    m_key = *decoded;
    co_return std::optional<QByteArray>(m_key);
  } catch (...) {
    co_return std::nullopt;
  }
}

} // namespace olvik
