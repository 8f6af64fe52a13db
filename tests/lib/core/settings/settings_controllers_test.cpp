/*
 * Checks the controllers that put typed settings on top of a JsonPreferencesStore. A controller
 * reads its key when it is constructed, so the tests put a value in the store first and then build
 * a controller to see how it is understood. set() changes the controller's state and signals at
 * once, and its task completes with the write. Reopening the store between the two halves of a
 * test shows that the value came from disk and not from memory.
 */
#include "core/settings/bool_setting_controller.h"
#include "core/settings/json_preferences_store.h"
#include "core/settings/offline_storage_limit_controller.h"
#include "core/settings/theme_mode_controller.h"
#include "support/coro_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

class SettingsControllersTest : public ::testing::Test {
protected:
  QString path() const { return m_dir.filePath(QStringLiteral("preferences.json")); }
  JsonPreferencesStore &store() { return *m_store; }
  // The old store is destroyed first so that its pending writes are finished before the new one
  // reads the file. Assigning alone would construct the new store while the old one was still
  // open.
  void reopen() {
    m_store.reset();
    m_store = std::make_unique<JsonPreferencesStore>(path());
  }

  QTemporaryDir m_dir;
  // Declared after m_dir because its initializer needs the directory. Members are destroyed in
  // reverse order, so the store also closes before the directory is removed.
  std::unique_ptr<JsonPreferencesStore> m_store = std::make_unique<JsonPreferencesStore>(path());
};

TEST_F(SettingsControllersTest, themeModeReadsTheExactValueNameElseSystem) {
  // Matching is exact: "Dark" with a capital and an empty string both fall back to system, as an
  // absent key does.
  const std::vector<std::pair<std::optional<QString>, ThemeMode>> rows{
      {std::nullopt, ThemeMode::system},           {QStringLiteral("light"), ThemeMode::light},
      {QStringLiteral("dark"), ThemeMode::dark},   {QStringLiteral("system"), ThemeMode::system},
      {QStringLiteral("Dark"), ThemeMode::system}, {QStringLiteral(""), ThemeMode::system},
  };
  for (const auto &[stored, expected] : rows) {
    if (stored)
      await(store().setString(QStringLiteral("theme_mode"), *stored));
    else
      await(store().remove(QStringLiteral("theme_mode")));
    EXPECT_EQ(ThemeModeController(store()).mode(), expected)
        << stored.value_or(QStringLiteral("<absent>")).toStdString();
  }
}

TEST_F(SettingsControllersTest, aSetterChangesTheStateBeforeTheWriteAndStoresTheValueName) {
  ThemeModeController controller(store());
  QSignalSpy spy(&controller, &ThemeModeController::changed);
  auto write = controller.set(ThemeMode::dark);
  // The task has not been awaited yet, so listeners see the new mode and exactly one signal
  // without waiting for the disk.
  EXPECT_EQ(controller.mode(), ThemeMode::dark);
  ASSERT_EQ(spy.size(), 1);
  await(std::move(write));
  reopen();
  EXPECT_EQ(store().getString(QStringLiteral("theme_mode")), QStringLiteral("dark"));

  // This controller starts from the stored dark, so setting dark again is a change to the same
  // value.
  ThemeModeController same(store());
  QSignalSpy sameSpy(&same, &ThemeModeController::changed);
  await(same.set(ThemeMode::dark));
  EXPECT_EQ(sameSpy.size(), 0); // no change, no notification
}

TEST_F(SettingsControllersTest, booleanSettingsDefaultToTrueAndKeepWhatIsStored) {
  EXPECT_TRUE(RemoteImagesController(store()).value());
  EXPECT_TRUE(OfflineStorageEnabledController(store()).value());

  RemoteImagesController images(store());
  QSignalSpy spy(&images, &BoolSettingController::changed);
  await(images.set(false));
  EXPECT_EQ(spy.size(), 1);
  reopen();
  EXPECT_FALSE(RemoteImagesController(store()).value());
  EXPECT_EQ(store().getBool(QStringLiteral("load_remote_images")), false);
  // The two switches have separate keys: turning images off leaves offline storage at its default.
  EXPECT_TRUE(OfflineStorageEnabledController(store()).value());
}

TEST_F(SettingsControllersTest, aStoredValueOfAnotherTypeFailsTheRead) {
  await(store().setString(QStringLiteral("load_remote_images"), QStringLiteral("false")));
  // The string "false" is not converted to a boolean. The constructor throws, because a silent
  // default of true would reverse what the text says.
  EXPECT_THROW(RemoteImagesController{store()}, std::runtime_error);
  await(store().setBool(QStringLiteral("theme_mode"), true));
  EXPECT_THROW(ThemeModeController{store()}, std::runtime_error);
}

TEST_F(SettingsControllersTest, offlineStorageLimitHonoursOnlyTheOfferedSizes) {
  // Sizes outside the offered five become the default of 250 and are not rounded to a neighbour:
  // 4096 gives 250 and not 2048, and 0 and -1 do not mean "unlimited".
  const std::vector<std::pair<std::optional<qint64>, qint64>> rows{
      {std::nullopt, 250}, {100, 100}, {250, 250}, {500, 500}, {1024, 1024},
      {2048, 2048},        {300, 250}, {0, 250},   {-1, 250},  {4096, 250},
  };
  for (const auto &[stored, expected] : rows) {
    if (stored)
      await(store().setInt(QStringLiteral("offline_storage_limit_mb"), *stored));
    else
      await(store().remove(QStringLiteral("offline_storage_limit_mb")));
    // The -999 merely labels the absent row in a failure message; it is not stored.
    EXPECT_EQ(OfflineStorageLimitController(store()).limitMb(), expected) << stored.value_or(-999);
  }
  // An out-of-range value is read as 250 without rewriting the store.
  EXPECT_EQ(store().getInt(QStringLiteral("offline_storage_limit_mb")), 4096);
}

TEST_F(SettingsControllersTest, offlineStorageLimitStoresTheIntegerAsGiven) {
  OfflineStorageLimitController controller(store());
  await(controller.set(1024));
  EXPECT_EQ(controller.limitMb(), 1024);
  reopen();
  // Read through the store's integer getter, which refuses other types, so the number was stored
  // as an integer and with no change of unit.
  EXPECT_EQ(store().getInt(QStringLiteral("offline_storage_limit_mb")), 1024);
  EXPECT_EQ(OfflineStorageLimitController(store()).limitMb(), 1024);
}

} // namespace
} // namespace olvik
