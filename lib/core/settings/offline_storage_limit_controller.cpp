/*
 * Holds the storage limit in memory, filtered through the offered list when read from the store,
 * and writes new limits back.
 */
#include "core/settings/offline_storage_limit_controller.h"

#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"

namespace olvik {

// The list is built once, on the first call, so the returned reference stays valid for later
// callers.
const QList<qint64> &OfflineStorageLimitController::offeredLimitsMb() {
  static const QList<qint64> limits{100, 250, 500, 1024, 2048};
  return limits;
}

namespace {

qint64 readLimit(const PreferencesStore &store) {
  const std::optional<qint64> stored = store.getInt(PreferenceKeys::offlineStorageLimitMb);
  if (stored && OfflineStorageLimitController::offeredLimitsMb().contains(*stored)) return *stored;
  return PreferenceDefaults::offlineStorageLimitMb;
}

} // namespace

OfflineStorageLimitController::OfflineStorageLimitController(PreferencesStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_limitMb(readLimit(store)) {}

QCoro::Task<> OfflineStorageLimitController::set(qint64 limitMb) {
  if (limitMb != m_limitMb) {
    m_limitMb = limitMb;
    Q_EMIT changed(limitMb);
  }
  // The offered list is not consulted here: set(300) makes limitMb() 300 and stores it, but a
  // controller made later reads it as 250.
  return m_store.setInt(PreferenceKeys::offlineStorageLimitMb, limitMb);
}

} // namespace olvik
