#pragma once

#include "app/app_container.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "support/coro_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace olvik::test {

// The container as start-up builds it, over preferences and a database in a
// temporary folder and secrets in memory; a screen test's fixture derives
// from it and calls openContainer() in its SetUp. Views the fixture declares
// go before the container.
class TemporaryAppContainer {
protected:
  void openContainer() {
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_unique<JsonPreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
    database = await(MailDatabase::openWith(dir.filePath(QStringLiteral("mail.db"))));
    container = std::make_unique<AppContainer>(AppContainer::Resources{preferences.get(), database, &secrets});
  }

  QTemporaryDir dir;
  InMemorySecureStore secrets;
  std::unique_ptr<JsonPreferencesStore> preferences;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<AppContainer> container;
};

} // namespace olvik::test
