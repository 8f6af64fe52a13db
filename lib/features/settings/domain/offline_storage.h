#pragma once

#include "shared/domain/storage_usage.h"

#include <QCoroTask>

namespace olvik {

// Offline storage as the settings screens use it: what it holds, and the two
// ways to shrink it. Each task fails with the storage's own error. Event-loop
// thread.
class OfflineStorage {
public:
  virtual ~OfflineStorage() = default;

  virtual QCoro::Task<StorageUsage> usage() = 0;
  // Deletes every stored body, image and attachment.
  virtual QCoro::Task<> clear() = 0;
  // Evicts the least recently used items when the total is over the limit.
  virtual QCoro::Task<> trim() = 0;
};

} // namespace olvik
