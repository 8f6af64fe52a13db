#include "features/settings/data/storage_usage_provider.h"

#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/mail_storage.h"
#include "features/settings/data/mail_offline_storage.h"
#include "lib/features/settings/data/settings_fakes.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/temporary_mail_database.h"
#include "support/wait_until.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

TEST(StorageUsageProvider, measuresTheRealStoreWhenWatchedAndAgainWhenInvalidated) {
  QTemporaryDir dir;
  QTemporaryDir cacheDir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  std::shared_ptr<MailDatabase> database = test::temporaryMailDatabase();
  MailCache cache(database, [] {});
  MailStorage::Options options;
  options.cacheDirectory = [&cacheDir]() -> QCoro::Task<QString> { co_return cacheDir.path(); };
  options.temporaryDirectory = [&dir]() -> QCoro::Task<QString> { co_return dir.path(); };
  MailStorage storage(cache, preferences, options);
  MailOfflineStorage offline(storage);
  StorageUsageProvider provider(offline);

  QObject screen;
  provider.watch(&screen);
  ASSERT_TRUE(test::waitUntil([&] { return provider.usage().has_value(); }));
  EXPECT_EQ(provider.usage()->total(), 0);

  await(cache.saveBody(MessageRef{QStringLiteral("acc"), QStringLiteral("INBOX"), 1},
                       MessageBody{QString(998, QLatin1Char('h')), std::nullopt, {}}));
  provider.invalidate();
  EXPECT_FALSE(provider.usage().has_value()); // counting again
  ASSERT_TRUE(test::waitUntil([&] { return provider.usage().has_value(); }));
  EXPECT_EQ(provider.usage()->bodies, 1000);
  test::drain(*database);
}

TEST(StorageUsageProvider, isForgottenWhenTheLastWatcherGoesAndMeasuredAfreshForTheNext) {
  test::FakeOfflineStorage storage;
  storage.current = {100, 20, 3};
  StorageUsageProvider provider(storage);
  provider.invalidate(); // nobody watches: nothing is measured
  test::drainEvents();
  EXPECT_FALSE(provider.usage().has_value());
  {
    QObject screen;
    QObject card;
    provider.watch(&screen);
    provider.watch(&card);
    ASSERT_TRUE(test::waitUntil([&] { return provider.usage().has_value(); }));
    provider.unwatch(&card);
    EXPECT_EQ(provider.usage()->total(), 123);
  }
  EXPECT_FALSE(provider.watched());
  EXPECT_FALSE(provider.usage().has_value());

  storage.current = {1, 0, 0};
  QObject again;
  provider.watch(&again);
  ASSERT_TRUE(test::waitUntil([&] { return provider.usage().has_value(); }));
  EXPECT_EQ(provider.usage()->total(), 1);
}

TEST(StorageUsageProvider, aMeasurementOvertakenByAnInvalidationOrByForgettingNeverShows) {
  test::FakeOfflineStorage storage;
  storage.gate.closed = true;
  storage.current = {500, 0, 0};
  StorageUsageProvider provider(storage);
  QObject screen;
  provider.watch(&screen); // measures 500, held at the gate
  storage.current = {200, 0, 0};
  provider.invalidate(); // measures 200
  storage.gate.open();
  ASSERT_TRUE(test::waitUntil([&] { return provider.usage().has_value(); }));
  test::drainEvents();
  EXPECT_EQ(provider.usage()->total(), 200);

  storage.gate.closed = true;
  provider.invalidate();
  provider.unwatch(&screen);
  storage.gate.open();
  test::drainEvents();
  EXPECT_FALSE(provider.usage().has_value());
}

TEST(StorageUsageProvider, aFailedMeasurementLeavesTheUsageUnknown) {
  test::FakeOfflineStorage storage;
  storage.failUsage = true;
  StorageUsageProvider provider(storage);
  QObject screen;
  provider.watch(&screen);
  test::drainEvents();
  EXPECT_FALSE(provider.usage().has_value());
}

} // namespace
} // namespace olvik
