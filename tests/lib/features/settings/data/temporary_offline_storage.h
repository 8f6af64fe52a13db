#pragma once

#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/mail_storage.h"
#include "features/settings/data/mail_offline_storage.h"
#include "support/temporary_mail_database.h"

#include <QTemporaryDir>

#include <memory>

namespace olvik::test {

// The real offline storage over a cache file, a preferences file and a cache
// directory of their own, as the settings screens use it.
struct TemporaryOfflineStorage {
  QTemporaryDir dir;
  QTemporaryDir cacheDir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  std::shared_ptr<MailDatabase> database = temporaryMailDatabase();
  MailCache cache{database, [] {}};
  MailStorage storage{cache, preferences, options()};
  MailOfflineStorage offline{storage};

private:
  MailStorage::Options options() {
    MailStorage::Options o;
    o.cacheDirectory = [this]() -> QCoro::Task<QString> { co_return cacheDir.path(); };
    o.temporaryDirectory = [this]() -> QCoro::Task<QString> { co_return dir.path(); };
    return o;
  }
};

} // namespace olvik::test
