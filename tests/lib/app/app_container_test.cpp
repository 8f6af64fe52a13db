/*
 * Runs the container without a database and checks what it derives from the preferences alone: the
 * router's first page, the theme and the start-up errors. Restarts are imitated by destroying one
 * container and opening another over the same file and secret store, so only what was written to
 * the file carries over. The old container has to be gone before the next one is opened.
 */
#include "app/app_container.h"

#include "core/settings/json_preferences_store.h"
#include "core/settings/theme_mode_controller.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "support/coro_test.h"
#include "support/test_accounts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

class AppContainerTest : public ::testing::Test {
protected:
  // Assigning the new store deletes the previous one, to which an earlier container would still
  // hold a plain pointer. Callers therefore destroy that container before they call this again.
  std::unique_ptr<AppContainer> open() {
    m_preferences = std::make_unique<JsonPreferencesStore>(m_dir.filePath(QStringLiteral("preferences.json")));
    return std::make_unique<AppContainer>(AppContainer::Resources{m_preferences.get(), nullptr, &m_secrets});
  }

  QTemporaryDir m_dir;
  InMemorySecureStore m_secrets;
  std::unique_ptr<JsonPreferencesStore> m_preferences;
};

TEST_F(AppContainerTest, theAccountListDrivesTheRouter) {
  auto container = open();
  EXPECT_EQ(container->router().location(), QStringLiteral("/welcome"));
  await(container->accounts().add(test::exampleAccount(QStringLiteral("a"), QStringLiteral("ivan@mail.ru"))));
  EXPECT_EQ(container->router().location(), QStringLiteral("/inbox"));
  container->router().push(QStringLiteral("/compose"));

  // A later start with an account opens the inbox.
  container.reset();
  // The pushed compose page is not restored. The start page depends only on whether the stored
  // list holds an account.
  auto reopened = open();
  EXPECT_EQ(reopened->router().location(), QStringLiteral("/inbox"));
  reopened->router().push(QStringLiteral("/message/a/7"));
  // Removing the last account leads to the welcome page even from a message page opened on top of
  // the inbox.
  await(reopened->accounts().remove(QStringLiteral("a")));
  EXPECT_EQ(reopened->router().location(), QStringLiteral("/welcome"));
}

TEST_F(AppContainerTest, theStoredThemeModeChoosesTheThemeAndChangesApplyLive) {
  {
    // The inner scope destroys the first container before open() is called again below.
    auto container = open();
    EXPECT_FALSE(container->theme().isDark());
    await(container->themeMode().set(ThemeMode::dark));
    EXPECT_TRUE(container->theme().isDark());
    EXPECT_EQ(container->theme().mode(), QStringLiteral("dark"));
  }
  auto reopened = open();
  EXPECT_TRUE(reopened->theme().isDark()) << "the stored mode applies from the first frame";
  // A theme still fading from light to dark would show mixed colours here. Equality with the full
  // dark scheme means the stored mode was applied at once.
  EXPECT_EQ(reopened->theme().colors(), SelkoColorScheme::dark()) << "no blend at start-up";
  await(reopened->themeMode().set(ThemeMode::light));
  EXPECT_FALSE(reopened->theme().isDark());
}

TEST_F(AppContainerTest, servicesThatWereNotInjectedFailWithAMessage) {
  // Empty resources leave the preferences and the database null. Construction still succeeds; the
  // error comes from the accessor, including those of services that keep their values in the
  // preferences.
  AppContainer container({}, false);
  EXPECT_THROW(container.preferences(), std::runtime_error);
  EXPECT_THROW(container.database(), std::runtime_error);
  EXPECT_THROW(container.accounts(), std::runtime_error);
  EXPECT_THROW(container.themeMode(), std::runtime_error);
}

TEST_F(AppContainerTest, aDamagedAccountListStopsTheStart) {
  QFile file(m_dir.filePath(QStringLiteral("preferences.json")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The outer JSON is valid, and its accounts value is a string holding a second JSON text. In
  // there the id is the number 5 instead of a string, so it is reading the list that fails. The
  // error has to come out of open() itself, or a damaged list could pass for an empty one.
  file.write(R"({"accounts": "[{\"id\": 5}]"})");
  file.close();
  EXPECT_THROW(open(), std::runtime_error);
}

} // namespace
} // namespace olvik
