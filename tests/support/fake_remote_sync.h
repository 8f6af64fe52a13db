#pragma once

#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "support/coro_test.h"
#include "support/direct_gateway.h"
#include "support/fake_mail_remote.h"
#include "support/sync_test_support.h"
#include "support/temporary_mail_database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {

// Synchronisation wired as the application wires it (the cache on an
// in-memory database, classification, preferences, the status) for account
// "a", whose server is one fake mailbox reached straight through DirectGateway.
// Time moves only with `clock`; `bumps` counts the cache's change notices.
class FakeRemoteSyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(
        database, [this] { ++bumps; }, clock);
    preferences = std::make_unique<JsonPreferencesStore>(dir.filePath("prefs.json"));
    classification = std::make_unique<ClassificationService>(
        *cache, [](const QString &) { return QSet<QString>(); }, clock);
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return accounts; }, cache.get(), &gateway,
                                                         classification.get(), preferences.get(), &status, &clock});
  }

  QTemporaryDir dir;
  ManualClock clock;
  std::shared_ptr<FakeMailbox> mailbox = std::make_shared<FakeMailbox>();
  FakeMailRemote remote{mailbox};
  DirectGateway gateway{remote};
  SyncStatusController status{clock};
  EmailAccount account = testAccount("a");
  QList<EmailAccount> accounts{account};
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<JsonPreferencesStore> preferences;
  std::unique_ptr<ClassificationService> classification;
  std::unique_ptr<MailSync> sync;
  int bumps = 0;
};

} // namespace olvik::test
