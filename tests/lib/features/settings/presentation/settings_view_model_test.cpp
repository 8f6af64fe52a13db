/*
 * Exercises the settings hub's view model without a window: a test changes a service, then reads
 * the card's text or rows and counts the signals, or calls a setter and looks for the result in
 * the controllers, on disk or in the snack bar. The view model takes its services from a registry
 * when it is constructed, so replacements and withdrawals must come before that. Values change in
 * memory at once, but writes and look-ups end later, which is why some checks are immediate and
 * others wait.
 */
#include "features/settings/presentation/settings_view_model.h"

#include "classification/sender_rule.h"
#include "core/settings/json_preferences_store.h"
#include "features/accounts/domain/account_secret.h"
#include "lib/features/settings/presentation/settings_hub_fakes.h"
#include "shared/domain/mail_error_text.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// Inherits the fakes, so tests name the services directly. The registry belongs to this class and
// is therefore destroyed before the services it was given.
class SettingsViewModelTest : public ::testing::Test, protected SettingsHubFakes {
protected:
  // Registers the services, builds the view model and lets the work started by its constructor
  // finish. A look-up that is told to answer later is still waiting when this returns.
  std::unique_ptr<SettingsViewModel> open() {
    provideTo(registry);
    auto vm = std::make_unique<SettingsViewModel>(registry);
    drainEvents();
    return vm;
  }
  void addAccount(const QString &id, const QString &email) {
    await(accounts.add(exampleAccount(id, email), std::make_shared<PasswordSecret>(QStringLiteral("p"))));
  }
  // The preferences as the disk holds them now.
  JsonPreferencesStore stored() { return JsonPreferencesStore(dir.filePath(QStringLiteral("preferences.json"))); }
  // An index past the end gives an empty map rather than a crash, so check the size first where a
  // missing row should fail clearly.
  static QVariantMap row(const QVariantList &rows, int index) { return rows.value(index).toMap(); }

  ServiceRegistry registry;
};

TEST_F(SettingsViewModelTest, aFailedSyncShowsInsteadOfTheProviderUntilAGoodOne) {
  addAccount(QStringLiteral("a"), QStringLiteral("ivan@yandex.ru"));
  addAccount(QStringLiteral("b"), QStringLiteral("ivan@gmail.com"));
  auto vm = open();
  QSignalSpy spy(vm.get(), &SettingsViewModel::accountsChanged);

  status.started(QStringLiteral("a"));
  // A sync that ends with an exception marks only its own account: row 0 changes its subtitle and
  // row 1 keeps its provider's name.
  status.finished(QStringLiteral("a"), std::make_exception_ptr(std::runtime_error("connection refused")));
  QVariantList rows = vm->accounts();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(row(rows, 0).value("email"), QStringLiteral("ivan@yandex.ru"));
  EXPECT_EQ(row(rows, 0).value("subtitle"), QStringLiteral("Не удалось обновить"));
  EXPECT_TRUE(row(rows, 0).value("failed").toBool());
  // The provider follows from the address's domain, so any address at gmail.com gives the expected
  // name.
  EXPECT_EQ(row(rows, 1).value("subtitle"), MailProvider::forEmail(QStringLiteral("x@gmail.com")).displayName());
  EXPECT_EQ(row(rows, 1).value("provider"), QStringLiteral("gmail"));
  EXPECT_FALSE(row(rows, 1).value("failed").toBool());

  status.started(QStringLiteral("a"));
  // Ending without an exception clears the failure, and the provider's name returns.
  status.finished(QStringLiteral("a"));
  rows = vm->accounts();
  EXPECT_EQ(row(rows, 0).value("subtitle"), MailProvider::forEmail(QStringLiteral("x@yandex.ru")).displayName());
  EXPECT_FALSE(row(rows, 0).value("failed").toBool());
  // Two starts and two ends make four status changes. The count is a lower bound, so extra
  // notifications are allowed.
  EXPECT_GE(spy.size(), 4);

  addAccount(QStringLiteral("c"), QStringLiteral("ivan@mail.ru"));
  EXPECT_EQ(vm->accounts().size(), 3);
}

TEST_F(SettingsViewModelTest, eachCardOpensItsPage) {
  auto vm = open();
  const std::vector<std::pair<std::function<void()>, QString>> rows{
      {[&] { vm->openAccount(QStringLiteral("id/with space")); },
       QStringLiteral("/settings/account/id%2Fwith%20space")},
      {[&] { vm->openPhone(); }, QStringLiteral("/welcome/phone")},
      {[&] { vm->openRules(); }, QStringLiteral("/settings/rules")},
      {[&] { vm->openAgent(); }, QStringLiteral("/settings/agent")},
      {[&] { vm->openStorage(); }, QStringLiteral("/settings/storage")},
  };
  for (const auto &[open, location] : rows) {
    // Emptied before each call, so exactly one push can be expected and the first entry belongs to
    // this card.
    navigator.pushed.clear();
    open();
    ASSERT_EQ(navigator.pushed.size(), 1) << location.toStdString();
    EXPECT_EQ(navigator.pushed.first().first, location);
  }
}

TEST_F(SettingsViewModelTest, theAgentCardFollowsTheAccessState) {
  auto vm = open();
  QSignalSpy spy(vm.get(), &SettingsViewModel::agentChanged);
  // The first flag decides whether the card says on or off, and the second matters only when it is
  // on: true adds replies and actions, false leaves reading only. The first row has the second
  // flag set and still reads as off.
  const std::vector<std::pair<AgentAccessState, QString>> rows{
      {{false, true, false, std::nullopt, std::nullopt}, QStringLiteral("Claude и другие агенты по MCP — выключен")},
      {{true, true, true, QStringLiteral("t"), std::nullopt}, QStringLiteral("Включён: чтение, ответы и действия")},
      {{true, false, true, QStringLiteral("t"), std::nullopt}, QStringLiteral("Включён: только чтение")},
      {{false, false, false, std::nullopt, std::nullopt}, QStringLiteral("Claude и другие агенты по MCP — выключен")},
  };
  for (const auto &[state, text] : rows) {
    agent.set(state);
    EXPECT_EQ(vm->agentText(), text);
  }
  // One signal for each state set, even where two states give the same text.
  EXPECT_EQ(spy.size(), int(rows.size()));
}

TEST_F(SettingsViewModelTest, theNotificationLineSaysWhetherThisComputerCanShowThem) {
  using Answer = FakeNotificationAvailability::Answer;
  const QString positive = QStringLiteral(
      "Уведомляем, когда приходит письмо из отмеченных категорий. Уведомления показывает этот компьютер.");
  const QString negative = QStringLiteral("Уведомления на этом компьютере недоступны: служба уведомлений не отвечает.");
  // A refusal and a look-up that throws are shown alike, so an exception must end inside the view
  // model as a negative answer.
  const std::vector<std::pair<Answer, bool>> rows{{Answer::yes, true}, {Answer::no, false}, {Answer::fails, false}};
  for (const auto &[answer, shown] : rows) {
    availability.answer = answer;
    // Each answer needs a fresh view model, because the look-up is made when one opens.
    auto vm = open();
    EXPECT_EQ(vm->notificationsShown(), shown) << int(answer);
    EXPECT_EQ(vm->notificationStatus(), shown ? positive : negative) << int(answer);
  }

  availability.answer = Answer::later;
  auto vm = open();
  EXPECT_TRUE(vm->notificationsShown()); // positive while the look-up runs
  QSignalSpy spy(vm.get(), &SettingsViewModel::notificationsChanged);
  availability.answerNow(Answer::no);
  EXPECT_TRUE(waitUntil([&] { return !vm->notificationsShown(); }));
  // The line was already positive, so the late refusal is the single change to report.
  EXPECT_EQ(spy.size(), 1);
}

TEST_F(SettingsViewModelTest, aLookUpThatEndsAfterTheScreenWentChangesNothing) {
  availability.answer = FakeNotificationAvailability::Answer::later;
  // Opening leaves the look-up waiting at its gate, and the view model is then destroyed at once.
  // The answer below resumes the look-up with no view model left to update.
  open().reset();
  availability.answerNow(FakeNotificationAvailability::Answer::no);
  drainEvents();
  // There is no value to check: the test passes if the late answer does no harm on its way
  // through.
  SUCCEED();
}

TEST_F(SettingsViewModelTest, categorySwitchesStoreTheSetInTheCardsOrder) {
  auto vm = open();
  QVariantList rows = vm->categories();
  ASSERT_EQ(rows.size(), 5);
  QStringList names;
  for (const QVariant &r : rows) names << r.toMap().value("name").toString();
  // The order of the rows is fixed, and the numbered rows used below depend on it: 2 is
  // notifications and 4 is spam.
  EXPECT_EQ(names, (QStringList{"important", "codes", "notifications", "newsletters", "spam"}));
  EXPECT_EQ(row(rows, 2).value("title"), QStringLiteral("Сервисы"));
  EXPECT_EQ(row(rows, 2).value("subtitle"), QStringLiteral("Заказы, доставка, банки, билеты, соцсети"));

  const bool spamWasOn = row(rows, 4).value("on").toBool();
  // Flips whatever the default is, so the test does not depend on spam starting on or off.
  vm->setCategory(QStringLiteral("spam"), !spamWasOn);
  // A name that matches no category must not disturb the change just made to spam.
  vm->setCategory(QStringLiteral("no-such-category"), true);
  EXPECT_EQ(row(vm->categories(), 4).value("on").toBool(), !spamWasOn);
  // The file is read afresh at each try. A missing list counts as empty, which keeps the wait
  // going if spam was to be switched on.
  EXPECT_TRUE(waitUntil([&] {
    return stored().getStringList(QStringLiteral("notified_categories")).value_or(QStringList()).contains("spam") ==
           !spamWasOn;
  }));
}

TEST_F(SettingsViewModelTest, hidingTheTextTellsTheRelayAfterItIsStored) {
  auto vm = open();
  EXPECT_FALSE(vm->previewHidden());
  vm->setPreviewHidden(true);
  // The view model shows the new value at once, before the write and the message to the relay have
  // ended.
  EXPECT_TRUE(vm->previewHidden());
  EXPECT_TRUE(waitUntil([&] { return installation.sent.size() == 1; }));
  // The recorder reads the stored flag at the moment it is called and takes a missing one as
  // false. A recorded true therefore proves that the write came first.
  EXPECT_EQ(installation.sent, QList<bool>{true});
  vm->setPreviewHidden(false);
  EXPECT_TRUE(waitUntil([&] { return installation.sent.size() == 2; }));
  EXPECT_EQ(installation.sent, (QList<bool>{true, false}));
}

TEST_F(SettingsViewModelTest, remoteImagesAndThemeAreWrittenThroughTheirControllers) {
  auto vm = open();
  QSignalSpy spy(vm.get(), &SettingsViewModel::settingsChanged);
  EXPECT_TRUE(vm->remoteImages()); // on by default
  EXPECT_EQ(vm->themeMode(), QStringLiteral("system"));
  vm->setRemoteImages(false);
  vm->setThemeMode(QStringLiteral("dark"));
  EXPECT_FALSE(vm->remoteImages());
  EXPECT_EQ(vm->themeMode(), QStringLiteral("dark"));
  EXPECT_EQ(theme.mode(), ThemeMode::dark);
  // Two setters were called and each reported one change. The disk is checked separately, because
  // the file may follow later.
  EXPECT_EQ(spy.size(), 2);
  EXPECT_TRUE(waitUntil([&] {
    const JsonPreferencesStore disk = stored();
    return disk.getBool(QStringLiteral("load_remote_images")) == false &&
           disk.getString(QStringLiteral("theme_mode")) == QStringLiteral("dark");
  }));
}

TEST_F(SettingsViewModelTest, aFailedWriteIsShownAsASnackBar) {
  // Preferences whose file can never be written: its folder is a file.
  QFile blocker(dir.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  JsonPreferencesStore broken(dir.filePath(QStringLiteral("blocker/preferences.json")));
  // A real failing write supplies the expected message, so the test does not depend on how the
  // platform words the error.
  QString expected;
  try {
    await(broken.setBool(QStringLiteral("probe"), true));
  } catch (...) {
    expected = describeMailError(std::current_exception());
  }
  // An empty text would mean that the probe was written after all, and the checks below would then
  // have no failure to look for.
  ASSERT_FALSE(expected.isEmpty());

  RemoteImagesController failingImages(broken);
  ThemeModeController failingTheme(broken);
  NotificationPreviewHiddenController failingPreview(broken);
  NotifiedCategoriesController failingCategories(broken);
  provideTo(registry);
  // These registrations must follow provideTo, since they take the place of the working
  // controllers it put in, and must precede the view model, which looks its services up as it is
  // built.
  registry.provide<RemoteImagesController>(failingImages);
  registry.provide<ThemeModeController>(failingTheme);
  registry.provide<NotificationPreviewHiddenController>(failingPreview);
  registry.provide<NotifiedCategoriesController>(failingCategories);
  SettingsViewModel vm(registry);

  const std::vector<std::pair<const char *, std::function<void()>>> writes{
      {"remote images", [&] { vm.setRemoteImages(false); }},
      {"theme", [&] { vm.setThemeMode(QStringLiteral("light")); }},
      {"hidden text", [&] { vm.setPreviewHidden(true); }},
      {"category", [&] { vm.setCategory(QStringLiteral("spam"), !failingCategories.contains(MailCategory::spam)); }},
  };
  for (const auto &[what, write] : writes) {
    // All four failures give the same text, so the text alone could not show that a new message
    // appeared. The serial must grow past its value from before the write.
    snackBars.hide();
    const int before = snackBars.serial();
    write();
    EXPECT_TRUE(waitUntil([&] { return snackBars.serial() > before; })) << what;
    EXPECT_EQ(snackBars.text(), expected) << what;
  }
  // The relay is not told about a flag that was not stored.
  EXPECT_TRUE(installation.sent.isEmpty());
}

TEST_F(SettingsViewModelTest, theRulesCardCountsTheRulesOrInvitesToMakeOne) {
  const QString invite = QStringLiteral("Перенесите письмо в другую категорию — Olvik запомнит отправителя");
  auto vm = open();
  // Waits for the first load, so the invitation is checked against a known empty list and not
  // against one still loading.
  EXPECT_TRUE(waitUntil([&] { return rules.rules().has_value(); }));
  EXPECT_EQ(vm->rulesText(), invite);
  QSignalSpy spy(vm.get(), &SettingsViewModel::rulesChanged);
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
  ruleSource.set({{QStringLiteral("a@shop.ru"), SenderRuleKind::address, MailCategory::newsletters, at},
                  {QStringLiteral("bank.ru"), SenderRuleKind::domain, MailCategory::notifications, at},
                  {QStringLiteral("b@mail.ru"), SenderRuleKind::address, MailCategory::spam, at}});
  // The card counts rules of both kinds: two addresses and one domain make 3.
  EXPECT_TRUE(waitUntil([&] { return vm->rulesText() == QStringLiteral("Запомнено отправителей: 3"); }));
  EXPECT_GE(spy.size(), 1);
  // Going back to no rules must bring the invitation back rather than a count of zero.
  ruleSource.set({});
  EXPECT_TRUE(waitUntil([&] { return vm->rulesText() == invite; }));
}

TEST_F(SettingsViewModelTest, theStorageCardSumsTheUsageAgainstTheLimitOrSaysNothingIsKept) {
  storage.held = {};
  auto vm = open();
  EXPECT_TRUE(waitUntil([&] { return usage.usage().has_value(); }));
  EXPECT_EQ(vm->storageText(), QStringLiteral("0 МБ из 250 МБ"));
  // The card follows the limit while it is open: 1024 megabytes read as one gigabyte, with no new
  // measurement awaited here.
  await(offlineLimit.set(1024));
  EXPECT_EQ(vm->storageText(), QStringLiteral("0 МБ из 1 ГБ"));
  // Created after the limit was changed, so it counts only the signal for switching storage off.
  QSignalSpy spy(vm.get(), &SettingsViewModel::storageChanged);
  await(offlineEnabled.set(false));
  EXPECT_EQ(vm->storageText(), QStringLiteral("Не хранятся — без интернета не откроются"));
  EXPECT_EQ(spy.size(), 1);
}

TEST_F(SettingsViewModelTest, theVersionLineNamesVersionAndBuild) {
  auto vm = open();
  EXPECT_EQ(vm->versionText(), QStringLiteral("Olvik 1.4.0 (57)"));
}

// A wiring mistake fails at once and says what is missing, rather than
// showing a hub whose cards do nothing.
TEST_F(SettingsViewModelTest, aMissingServiceIsNamedWhenTheScreenOpens) {
  provideTo(registry);
  // Withdrawn after everything was registered, so this is the one service the constructor cannot
  // find.
  registry.withdraw<StorageUsageProvider>();
  try {
    SettingsViewModel vm(registry);
    // Reached only if the constructor did not throw.
    ADD_FAILURE() << "opened without its storage usage";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find("StorageUsageProvider"), std::string::npos) << error.what();
  }
}

// A damaged preference file leaves the three switches out of the registry:
// the hub still opens, shows them at their defaults and writes nothing.
TEST_F(SettingsViewModelTest, withoutItsSwitchesTheHubOpensWithThemAtRest) {
  provideTo(registry);
  // These three are optional to the view model, unlike the storage usage: without them it must
  // still be constructed.
  registry.withdraw<RemoteImagesController>();
  registry.withdraw<NotifiedCategoriesController>();
  registry.withdraw<NotificationPreviewHiddenController>();
  SettingsViewModel vm(registry);
  EXPECT_TRUE(vm.remoteImages());
  EXPECT_FALSE(vm.previewHidden());
  // With no controller to ask, the categories are still listed but each is off, while remote
  // images read as on and the hidden text as off.
  for (const QVariant &row : vm.categories()) EXPECT_FALSE(row.toMap().value(QStringLiteral("on")).toBool());
  vm.setRemoteImages(false);
  vm.setPreviewHidden(true);
  vm.setCategory(QStringLiteral("spam"), true);
  drainEvents();
  // No snack bar was shown, so a switch without its controller is ignored quietly and not reported
  // as a failed write.
  EXPECT_EQ(snackBars.serial(), 0);
  EXPECT_TRUE(installation.sent.isEmpty());
  // An empty optional means that the flag was not written, which a stored false would not show.
  EXPECT_EQ(stored().getBool(QStringLiteral("notification_preview_hidden")), std::nullopt);
}

} // namespace
} // namespace olvik::test
