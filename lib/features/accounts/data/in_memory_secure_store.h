#pragma once

#include "core/security/secure_store.h"

#include <QHash>

namespace olvik {

// A SecureStore held in memory, for tests. `setAvailable(false)` makes every
// operation fail as a keyring that does not answer would. Event-loop thread.
class InMemorySecureStore final : public SecureStore {
public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  void setAvailable(bool available) { m_available = available; }
  const QHash<QString, QString> &items() const { return m_items; }

private:
  void checkAvailable() const;

  QHash<QString, QString> m_items;
  bool m_available = true;
};

} // namespace olvik
