/*
 * Keeps one measurement of offline storage, shared by whatever watches it. The first watcher
 * starts a measurement, an invalidation with watchers present starts another, and the departure of
 * the last watcher drops the value. Each of these steps raises a generation number, and a result
 * is kept only while its number is still current.
 */
#include "features/settings/data/storage_usage_provider.h"

#include "features/settings/domain/offline_storage.h"
#include "util/detached.h"
#include "util/log_categories.h"

namespace olvik {

StorageUsageProvider::StorageUsageProvider(OfflineStorage &storage, QObject *parent)
    : QObject(parent), m_storage(storage) {}

StorageUsageProvider::~StorageUsageProvider() { *m_alive = false; }

void StorageUsageProvider::watch(QObject *watcher) {
  if (!watcher || m_watchers.contains(watcher)) return;
  m_watchers.insert(watcher);
  connect(watcher, &QObject::destroyed, this, [this, watcher] { unwatch(watcher); });
  // The size is 1 only right after the first insert, since a repeated watcher has already returned
  // above.
  if (m_watchers.size() == 1) measure();
}

void StorageUsageProvider::unwatch(QObject *watcher) {
  if (!m_watchers.remove(watcher)) return;
  // Without this, a watcher that leaves and comes back would be connected twice.
  disconnect(watcher, &QObject::destroyed, this, nullptr);
  if (!m_watchers.isEmpty()) return;
  ++m_generation;
  // Forgotten quietly: nobody is left to tell, and the last watcher may be
  // in the middle of its own destruction.
  m_usage.reset();
}

void StorageUsageProvider::invalidate() {
  if (watched()) measure();
}

void StorageUsageProvider::measure() {
  const quint64 generation = ++m_generation;
  set(std::nullopt);
  std::weak_ptr<bool> alive = m_alive;
  runDetached(logUi(), "measure offline storage", [this, alive, generation]() -> QCoro::Task<> {
    std::optional<StorageUsage> measured;
    try {
      QCoro::Task<StorageUsage> measuring = m_storage.usage();
      measured = co_await measuring;
    } catch (const std::exception &error) {
      qCWarning(logUi) << "offline storage not measured:" << error.what();
    }
    // Lifetime is tested first, because m_generation belongs to the provider. If run 1 is still
    // waiting when an invalidation starts run 2, run 1 finds 1 != 2 and its result is dropped.
    if (alive.expired() || generation != m_generation) co_return;
    set(measured);
  });
}

void StorageUsageProvider::set(std::optional<StorageUsage> usage) {
  if (usage == m_usage) return;
  m_usage = usage;
  Q_EMIT changed();
}

} // namespace olvik
