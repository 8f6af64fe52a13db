/*
 * Tracks synchronisation per account: each change edits a copy of the map and passes it to
 * replace, which stores it before signalling, so listeners read the new state.
 */
#include "features/mail/data/sync_status_controller.h"

namespace olvik {

SyncStatusController::SyncStatusController(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

void SyncStatusController::started(const QString &accountId) {
  QHash<QString, AccountSyncState> states = m_states;
  // An account not seen before gets a default entry here.
  states[accountId].syncing = true;
  replace(std::move(states));
}

void SyncStatusController::finished(const QString &accountId, std::exception_ptr error) {
  QHash<QString, AccountSyncState> states = m_states;
  AccountSyncState &state = states[accountId];
  state.syncing = false;
  state.error = error;
  if (!error) state.lastSynced = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
  replace(std::move(states));
}

void SyncStatusController::forget(const QString &accountId) {
  // An unknown account changes nothing, so no signal goes out.
  if (!m_states.contains(accountId)) return;
  QHash<QString, AccountSyncState> states = m_states;
  states.remove(accountId);
  replace(std::move(states));
}

void SyncStatusController::replace(QHash<QString, AccountSyncState> states) {
  m_states = std::move(states);
  Q_EMIT changed();
}

} // namespace olvik
