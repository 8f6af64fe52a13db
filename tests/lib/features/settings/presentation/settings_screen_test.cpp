/*
 * Opens the whole settings tab over a real application container and checks that taps reach the
 * stored preferences, the router or the sheet. Accounts, theme and preferences are the container's
 * own, while the agent, the navigator and the notification look-up are fakes registered as the
 * screen is shown. Accounts and answers are prepared before the screen opens where the first frame
 * depends on them. The suite runs in both themes.
 */
#include "core/settings/theme_mode_controller.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/domain/account_secret.h"
#include "features/mail/data/sync_status_controller.h"
#include "lib/features/settings/presentation/settings_hub_fakes.h"
#include "support/review_grabs.h"
#include "support/screen_test.h"
#include "support/settled_grab.h"
#include "support/temporary_app_container.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QTest>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// The settings tab as the router shows it, over the real container (accounts,
// preferences, theme) with the agent, navigation and the notification look-up faked.
class SettingsScreen : public ScreenTest, protected TemporaryAppContainer {
protected:
  // The container must be open before its theme can be set. The theme is stored here, so the
  // screen starts in the one the test was given and not in the system's.
  void SetUp() override {
    openContainer();
    await(container->themeMode().set(parseThemeMode(mode())));
  }

  // Waits until the account is added, so that a screen opened next already lists it.
  void addAccount(const QString &id, const QString &email) {
    await(container->accounts().add(exampleAccount(id, email), std::make_shared<PasswordSecret>(QStringLiteral("p"))));
  }

  // Registers just the three fakes. The other services the screen uses come from the container.
  void show(QSize size) {
    showScreen(*container, QStringLiteral("features/settings/presentation/SettingsScreen.qml"), size,
               [this](ServiceRegistry &registry) {
                 registry.provide<AgentAccess>(agent);
                 registry.provide<Navigator>(navigator);
                 registry.provide<NotificationAvailability>(availability);
               });
  }

  FakeAgentAccess agent;
  RecordingNavigator navigator;
  FakeNotificationAvailability availability;
};

TEST_P(SettingsScreen, aThemeTapIsAppliedAtOnceAndStored) {
  show({760, 2400});
  const bool startedDark = container->theme().isDark();
  // Taps the theme that is not in use, so the test is a real change in both runs: light to dark,
  // and dark to light.
  const QString other = startedDark ? QStringLiteral("light") : QStringLiteral("dark");
  clickOn(QStringLiteral("theme-") + other);
  EXPECT_TRUE(waitUntil([&] { return container->theme().isDark() != startedDark; }));
  EXPECT_EQ(container->theme().mode(), other);
  EXPECT_TRUE(named(QStringLiteral("theme-") + other)->property("checked").toBool());
  EXPECT_EQ(preferences->getString(QStringLiteral("theme_mode")), other);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_P(SettingsScreen, rowsOpenTheirPagesAndTheAddRowTheSheet) {
  addAccount(QStringLiteral("a"), QStringLiteral("ivan@yandex.ru"));
  show({760, 2400});
  clickOn(QStringLiteral("accountRow-0"));
  clickOn(QStringLiteral("phoneRow"));
  clickOn(QStringLiteral("rulesCard"));
  clickOn(QStringLiteral("agentCard"));
  clickOn(QStringLiteral("storageCard"));
  QStringList pushed;
  // Each record holds a location and an extra value, and only the location is compared.
  for (const auto &[location, extra] : navigator.pushed) pushed << location;
  EXPECT_EQ(pushed, (QStringList{"/settings/account/a", "/welcome/phone", "/settings/rules", "/settings/agent",
                                 "/settings/storage"}));
  // The sheet is searched for as a plain QObject, and it must exist and be closed before the tap,
  // or the later check would prove nothing.
  QObject *sheet = view->rootObject()->findChild<QObject *>(QStringLiteral("addAccountSheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->property("opened").toBool());
  clickOn(QStringLiteral("addAccountRow"));
  EXPECT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
}

TEST_P(SettingsScreen, switchesWriteTheirSettings) {
  show({760, 2400});
  clickOn(QStringLiteral("remoteImages"));
  // The stored value is an optional, so comparing it with false also fails while nothing has been
  // written.
  EXPECT_TRUE(waitUntil([&] { return preferences->getBool(QStringLiteral("load_remote_images")) == false; }));
  EXPECT_FALSE(named(QStringLiteral("remoteImagesSwitch"))->property("checked").toBool());
  clickOn(QStringLiteral("category-spam"));
  EXPECT_TRUE(waitUntil([&] { return preferences->contains(QStringLiteral("notified_categories")); }));
  // Whether spam starts on or off does not matter here: the switch must agree with the stored list
  // after the tap.
  EXPECT_EQ(named(QStringLiteral("category-spamSwitch"))->property("checked").toBool(),
            preferences->getStringList(QStringLiteral("notified_categories"))->contains(QStringLiteral("spam")));
}

TEST_P(SettingsScreen, reviewGrabs) {
  addAccount(QStringLiteral("a"), QStringLiteral("ivan.petrov@yandex.ru"));
  addAccount(QStringLiteral("b"), QStringLiteral("ivan@gmail.com"));
  container->syncStatus().started(QStringLiteral("b"));
  // Ending a sync with an exception puts account b in its failed state, so the pictures show a
  // failed row beside an ordinary one.
  container->syncStatus().finished(QStringLiteral("b"), std::make_exception_ptr(std::runtime_error("refused")));
  agent.current = {true, false, true, QStringLiteral("t"), std::nullopt};
  const std::pair<const char *, QSize> cases[] = {{"settings-wide-", {1000, 2300}}, {"settings-narrow-", {360, 2700}}};
  for (const auto &[name, size] : cases) {
    show(size);
    const QImage image = settledGrab(*view);
    EXPECT_GT(colourCount(image), 10) << name;
    keepReviewGrab(image, QString::fromLatin1(name) + mode());
  }
  // Set before the screen is shown again, because a new screen makes its own look-up.
  availability.answer = FakeNotificationAvailability::Answer::no;
  show({360, 900});
  keepReviewGrab(settledGrab(*view), QStringLiteral("settings-top-no-notifications-narrow-") + mode());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// SetUp parses these strings into a theme mode, so they must stay names that parseThemeMode knows.
INSTANTIATE_TEST_SUITE_P(Themes, SettingsScreen, ::testing::Values("light", "dark"));

} // namespace
} // namespace olvik::test
