/*
 * Watches, invalidates and forgets a storage measurement, and reads the provider's optional usage
 * after each step. The value is empty until a measurement lands, empties again on invalidation or
 * when the last watcher goes, and stays empty after a failure. One test measures a real cache
 * database, and the others use a fake whose gate decides when a measurement may finish. Results
 * arrive through the event loop, so the tests wait or drain before reading them.
 */
#include "features/settings/data/storage_usage_provider.h"

#include "lib/features/settings/data/settings_fakes.h"
#include "lib/features/settings/data/temporary_offline_storage.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

TEST(StorageUsageProvider, measuresTheRealStoreWhenWatchedAndAgainWhenInvalidated) {
  test::TemporaryOfflineStorage real;
  MailCache &cache = real.cache;
  StorageUsageProvider provider(real.offline);

  QObject screen;
  provider.watch(&screen);
  ASSERT_TRUE(test::waitUntil([&] { return provider.usage().has_value(); }));
  EXPECT_EQ(provider.usage()->total(), 0);

  await(cache.saveBody(MessageRef{QStringLiteral("acc"), QStringLiteral("INBOX"), 1},
                       MessageBody{QString(998, QLatin1Char('h')), std::nullopt, {}}));
  provider.invalidate();
  EXPECT_FALSE(provider.usage().has_value()); // counting again
  ASSERT_TRUE(test::waitUntil([&] { return provider.usage().has_value(); }));
  // 998 one-byte characters are expected to count as 1000, so a body's size is two bytes more than
  // its text here.
  EXPECT_EQ(provider.usage()->bodies, 1000);
  test::drain(*real.database);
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
    // One of two watchers leaving must not drop the result: 100 + 20 + 3 = 123 is still there.
    provider.unwatch(&card);
    EXPECT_EQ(provider.usage()->total(), 123);
  }
  // Nobody called unwatch for screen: its destruction at the end of the scope ended the watch.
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
  // Lets the overtaken measurement of 500 finish too, so that a late overwrite of 200 would be
  // seen.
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
  // No value will ever arrive to wait for, so the queue is drained instead.
  test::drainEvents();
  EXPECT_FALSE(provider.usage().has_value());
}

} // namespace
} // namespace olvik
