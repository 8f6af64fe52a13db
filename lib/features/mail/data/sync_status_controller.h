#pragma once

#include "features/mail/domain/account_sync_state.h"
#include "util/clock.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <exception>

namespace olvik {

// Each account's synchronisation status, as an immutable map from account id
// that every change replaces whole (then `changed` is emitted). Empty at start.
// Event-loop thread; lives as long as the service container.
class SyncStatusController : public QObject {
  Q_OBJECT

public:
  explicit SyncStatusController(const Clock &clock = Clock::system(), QObject *parent = nullptr);

  const QHash<QString, AccountSyncState> &states() const { return m_states; }
  AccountSyncState state(const QString &accountId) const { return m_states.value(accountId); }

  // A synchronisation began; the last error and success stay until it ends.
  void started(const QString &accountId);
  // It ended: without an error it records the time of success, with one it
  // keeps the time of the last success.
  void finished(const QString &accountId, std::exception_ptr error = nullptr);
  // The account is gone.
  void forget(const QString &accountId);

Q_SIGNALS:
  void changed();

private:
  void replace(QHash<QString, AccountSyncState> states);

  const Clock &m_clock;
  QHash<QString, AccountSyncState> m_states;
};

} // namespace olvik
