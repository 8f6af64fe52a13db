#pragma once

#include "shared/domain/storage_usage.h"

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace olvik {

class OfflineStorage;

// What offline storage uses, for the storage screen and the storage card. It
// is measured when the first watcher comes, again on `invalidate`, and
// forgotten when the last watcher goes (a watcher stops watching when it is
// destroyed). A measurement started before an invalidation or before the
// value was forgotten never shows. Lives as long as the application;
// event-loop thread.
class StorageUsageProvider : public QObject {
  Q_OBJECT

public:
  explicit StorageUsageProvider(OfflineStorage &storage, QObject *parent = nullptr);
  ~StorageUsageProvider() override;

  // None while it is being measured, after a failed measurement and while
  // nobody watches.
  const std::optional<StorageUsage> &usage() const { return m_usage; }
  bool watched() const { return !m_watchers.isEmpty(); }

  void watch(QObject *watcher);
  void unwatch(QObject *watcher);
  // Measures again (after a clear or a trim) when anybody watches.
  void invalidate();

Q_SIGNALS:
  void changed();

private:
  void measure();
  void set(std::optional<StorageUsage> usage);

  OfflineStorage &m_storage;
  QSet<QObject *> m_watchers;
  std::optional<StorageUsage> m_usage;
  quint64 m_generation = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
