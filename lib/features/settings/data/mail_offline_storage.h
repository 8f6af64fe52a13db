#pragma once

#include "features/settings/domain/offline_storage.h"

namespace olvik {

class MailStorage;

// The settings screens' offline storage: the application's MailStorage.
class MailOfflineStorage final : public OfflineStorage {
public:
  explicit MailOfflineStorage(MailStorage &storage) : m_storage(storage) {}

  QCoro::Task<StorageUsage> usage() override;
  QCoro::Task<> clear() override;
  QCoro::Task<> trim() override;

private:
  MailStorage &m_storage;
};

} // namespace olvik
