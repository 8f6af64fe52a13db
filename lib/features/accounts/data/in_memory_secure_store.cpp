/*
 * Keeps secrets in a hash map, where each operation first checks the availability switch. The
 * operations are coroutines, so a failed check reaches the caller through the awaited task.
 */
#include "features/accounts/data/in_memory_secure_store.h"

#include "shared/domain/secure_store_error.h"

namespace olvik {

void InMemorySecureStore::checkAvailable() const {
  if (!m_available) throw SecureStoreError("Хранилище паролей недоступно");
}

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key) {
  checkAvailable();
  const auto it = m_items.constFind(key);
  if (it == m_items.cend()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<> InMemorySecureStore::write(QString key, QString value) {
  checkAvailable();
  // Replaces the value already held under the key.
  m_items.insert(key, value);
  co_return;
}

QCoro::Task<> InMemorySecureStore::remove(QString key) {
  checkAvailable();
  m_items.remove(key);
  co_return;
}

} // namespace olvik
