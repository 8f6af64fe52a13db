/*
 * Checks the account settings view-model without any QML, over the fakes' account list,
 * synchronisation status and navigation. Setters change the fields of the view-model, and a save
 * by save(), by destruction or at application quit carries them to the stored account. Changes
 * flow the other way too, from the account list and the status to the properties, but must not
 * touch what the user has typed. A save started by the view-model finishes in the event loop, so
 * tests call drain() before they read the list. Removal takes longer and is awaited through the
 * fakes' counters or the failure signal.
 */
#include "features/accounts/presentation/account_settings_view_model.h"

#include "account/mail_auth_exception.h"
#include "app/router.h"
#include "features/accounts/domain/signature.h"
#include "lib/features/accounts/presentation/account_screen_fakes.h"
#include "shared/domain/formatters.h"
#include "shared/domain/mail_error_text.h"
#include "support/coro_test.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// Every test starts with one stored account, id "a", with the sender name "Иван" and no signature
// set by the fixture. The services are shared by all view-models of a test, so what one saves the
// next one reads.
class AccountSettingsViewModelTest : public ::testing::Test, protected AccountScreenFakes {
protected:
  void SetUp() override {
    EmailAccount account = exampleAccount(QStringLiteral("a"), QStringLiteral("ivan@yandex.ru"));
    account.senderName = QStringLiteral("Иван");
    await(accounts.add(account, std::make_shared<PasswordSecret>("p")));
  }
  // Gives ownership to the test, which can then destroy the view-model to act out leaving the
  // screen.
  std::unique_ptr<AccountSettingsViewModel> open(const QString &id = QStringLiteral("a")) {
    return std::make_unique<AccountSettingsViewModel>(settingsServices(), id);
  }
  // Returns a copy of the account as it is now, so a later save does not show in it. The id must
  // be in the list, because the result of the lookup is dereferenced unchecked.
  EmailAccount stored(const QString &id = QStringLiteral("a")) { return *accounts.byId(id); }
  // Lets the started save reach the list.
  static void drain() { QCoreApplication::processEvents(); }
};

TEST_F(AccountSettingsViewModelTest, aDefaultSignatureFollowsTheNameUntilTheUserEditsIt) {
  auto vm = open();
  EXPECT_EQ(vm->signature(), defaultSignature(QStringLiteral("Иван")));
  vm->setSenderName(QStringLiteral("Иван П"));
  EXPECT_EQ(vm->signature(), defaultSignature(QStringLiteral("Иван П")));
  // The second change matters: by now the signature differs from the default for the saved name
  // "Иван", yet it must still follow, because the user has not edited it.
  vm->setSenderName(QStringLiteral("Иван Петров"));
  EXPECT_EQ(vm->signature(), defaultSignature(QStringLiteral("Иван Петров")));

  vm->setSignature(QStringLiteral("Всего доброго,\nИван"));
  vm->setSenderName(QStringLiteral("Иван Петрович"));
  EXPECT_EQ(vm->signature(), "Всего доброго,\nИван") << "an edited signature no longer follows";
}

// Each case writes the fields, saves and reads the account back. No stored signature means that
// the default applies, while a present value, even an emptied one, is the user's own choice.
// Surrounding white space is dropped before comparing and storing: " Иван " is stored as "Иван",
// and the default text with a line break at its end still counts as the default.
TEST_F(AccountSettingsViewModelTest, savingStoresOnlyWhatDiffersFromTheDefault) {
  struct Case {
    const char *name;
    QString senderName;
    std::optional<QString> signature; // none: leave the field as it follows the name
    std::optional<QString> storedName;
    std::optional<QString> storedSignature;
  };
  const Case cases[] = {
      {"a new name with the default signature keeps the default", "Иван Петров", std::nullopt, "Иван Петров",
       std::nullopt},
      {"the default signature for the saved name typed in stores none", "Иван",
       defaultSignature(QStringLiteral("Иван")) + "\n", "Иван", std::nullopt},
      {"an emptied signature is stored as none wanted", "Иван", QString(), "Иван", QString()},
      {"an own signature", " Иван ", QStringLiteral("  Ваш Иван "), "Иван", QStringLiteral("Ваш Иван")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the account back to its start, since the previous case has saved into it. In the nested
    // optional the outer value says that the signature is to be changed and the empty inner one
    // that it becomes unset. An empty outer optional would leave the last case's signature in
    // place.
    await(accounts.update(stored().copyWith(
        EmailAccountChanges{.senderName = QStringLiteral("Иван"),
                            .signature = std::optional<std::optional<QString>>(std::optional<QString>())})));
    auto vm = open();
    vm->setSenderName(c.senderName);
    if (c.signature) vm->setSignature(*c.signature);
    vm->save();
    drain();
    EXPECT_EQ(stored().senderName, c.storedName);
    EXPECT_EQ(stored().signature, c.storedSignature);
  }
}

TEST_F(AccountSettingsViewModelTest, leavingTheScreenAndQuittingSave) {
  auto vm = open();
  vm->setSenderName(QStringLiteral("Иван Петров"));
  // Destroying the view-model is what starts the save here; nothing calls save().
  vm.reset();
  drain();
  EXPECT_EQ(stored().senderName, "Иван Петров");

  vm = open();
  vm->setSignature(QStringLiteral("Пока"));
  // aboutToQuit is a private signal and cannot be emitted from here, so it is invoked by name. The
  // direct connection runs its receivers before the next line. No drain() follows, because a
  // quitting application does not return to its event loop.
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  EXPECT_EQ(stored().signature, "Пока") << "the list changes before the quit goes on";
  // The stored list is what the next start reads.
  EXPECT_EQ(repository.load().first().signature, "Пока");
}

TEST_F(AccountSettingsViewModelTest, changesOfTheListOrStatusKeepWhatTheUserTyped) {
  auto vm = open();
  vm->setSenderName(QStringLiteral("Набираю"));
  // A change made elsewhere to the same account: the switch has to take the new value while the
  // unsaved name stays as typed.
  await(accounts.update(stored().copyWith(EmailAccountChanges{.notificationsEnabled = false})));
  status.started(QStringLiteral("a"));
  EXPECT_EQ(vm->senderName(), "Набираю");
  EXPECT_FALSE(vm->notificationsEnabled());
}

// Typing in a field, a status change and a change of the stored account each
// tell QML only about the properties they move.
TEST_F(AccountSettingsViewModelTest, eachChangeSignalsOnlyItsOwnGroupOfProperties) {
  auto vm = open();
  QSignalSpy account(vm.get(), &AccountSettingsViewModel::accountChanged);
  QSignalSpy statusLine(vm.get(), &AccountSettingsViewModel::statusChanged);
  QSignalSpy fields(vm.get(), &AccountSettingsViewModel::fieldsChanged);
  vm->setSenderName(QStringLiteral("Иван П"));
  vm->setSignature(QStringLiteral("Ваш Иван"));
  // One signal per setter. The spies are not cleared in this test, so the later counts include
  // these.
  EXPECT_EQ(fields.count(), 2);
  EXPECT_EQ(account.count() + statusLine.count(), 0);

  status.started(QStringLiteral("a"));
  EXPECT_EQ(statusLine.count(), 1);
  EXPECT_EQ(account.count(), 0);

  await(accounts.update(stored().copyWith(EmailAccountChanges{.notificationsEnabled = false})));
  // A lower bound only: how often the account group is announced for one update is left open.
  EXPECT_GE(account.count(), 1);
  EXPECT_EQ(fields.count(), 2) << "the fields keep what the user typed";
}

// Walks one view-model through the states of its account: nothing known shows the service's name,
// a running synchronisation shows progress, a finished one its time, and a failure its
// description.
TEST_F(AccountSettingsViewModelTest, theStatusLineTakesTheFirstMatchingState) {
  auto vm = open();
  EXPECT_EQ(vm->statusText(), "Яндекс Почта") << "no synchronisation known yet";
  status.started(QStringLiteral("a"));
  EXPECT_EQ(vm->statusText(), "Обновляется…");
  status.finished(QStringLiteral("a"));
  // The time is taken from the status itself and "now" from the fake clock, so the expected text
  // does not depend on when the test runs.
  const QDateTime synced = *status.state(QStringLiteral("a")).lastSynced;
  EXPECT_EQ(vm->statusText(), "Обновлено " + shortMailDate(synced, QDateTime::fromMSecsSinceEpoch(clock.nowMs())));
  EXPECT_FALSE(vm->statusIsError());
  EXPECT_FALSE(vm->signInAgainOffered());

  // The same exception goes to the status and to describeMailError(), so both texts describe one
  // failure.
  const auto refused = std::make_exception_ptr(MailAuthException(QStringLiteral("[AUTHENTICATIONFAILED]")));
  status.started(QStringLiteral("a"));
  status.finished(QStringLiteral("a"), refused);
  EXPECT_EQ(vm->statusText(), describeMailError(refused, {MailProvider::yandex, AuthMethod::password}))
      << "an error wins over a running synchronisation";
  EXPECT_TRUE(vm->statusIsError());
  EXPECT_TRUE(vm->signInAgainOffered());
  vm->signInAgain();
  // The route carries both the service and the account id; the id makes the add-account page fill
  // its form from this account.
  EXPECT_EQ(pushed, QStringList{"/add?provider=yandex&account=a"});

  status.finished(QStringLiteral("a"), std::make_exception_ptr(std::runtime_error("сеть")));
  EXPECT_TRUE(vm->statusIsError());
  EXPECT_FALSE(vm->signInAgainOffered()) << "only a refused login asks for a new sign-in";
}

TEST_F(AccountSettingsViewModelTest, relayAccountsHaveNoNotificationsSwitch) {
  EmailAccount relayHeld = exampleAccount(QStringLiteral("r"), QStringLiteral("r@mail.ru"));
  relayHeld.onRelay = true;
  await(accounts.add(relayHeld));
  EXPECT_FALSE(open(QStringLiteral("r"))->notificationsSwitchVisible());

  auto own = open();
  EXPECT_TRUE(own->notificationsSwitchVisible());
  // No save() follows: unlike the text fields, the switch writes its change by itself.
  own->setNotificationsEnabled(false);
  drain();
  EXPECT_FALSE(stored().notificationsEnabled) << "stored at once";
  EXPECT_EQ(own->serversText(), "IMAP imap.example.ru:993\nSMTP smtp.example.ru:465");
}

TEST_F(AccountSettingsViewModelTest, anAccountThatIsGoneShowsAnEmptyPage) {
  auto vm = open(QStringLiteral("нет такого"));
  EXPECT_FALSE(vm->found());
  EXPECT_EQ(vm->statusText(), "");
}

// The real router, told of the account list as the application tells it.
TEST_F(AccountSettingsViewModelTest, removingTheLastAccountLeadsToTheWelcomePage) {
  Router router(true);
  // This connection brings up the welcome page once the list is empty. The router is also the
  // context object, so the connection ends with it.
  QObject::connect(&accounts, &AccountsController::changed, &router,
                   [&] { router.setHasAccounts(!accounts.accounts().isEmpty()); });
  router.goBranch(2);
  router.push(QStringLiteral("/settings/account/a"));
  // Passes the view-model's navigation on to the real router, so the final location is the
  // router's own decision. Opening a web page plays no part here and does nothing.
  struct : AccountNavigation {
    Router *router = nullptr;
    void go(const QString &location) override { router->go(location); }
    void push(const QString &location) override { router->push(location); }
    bool canPop() const override { return router->canPop(); }
    void pop() override { router->pop(); }
    void openUrl(const QUrl &) override {}
  } navigation;
  navigation.router = &router;
  // Only the navigation is replaced in this copy of the services. The router and the adapter are
  // declared before the view-model and so outlive it.
  AccountSettingsViewModel::Services s = settingsServices();
  s.navigation = &navigation;
  AccountSettingsViewModel vm(s, QStringLiteral("a"));
  EXPECT_EQ(vm.removalQuestion(),
            "ivan@yandex.ru пропадёт из Olvik, уведомления о нём прекратятся. Письма на сервере останутся.");
  vm.remove();
  ASSERT_TRUE(waitUntil([&] { return removed == 1; }));
  EXPECT_EQ(router.location(), "/welcome");
  EXPECT_FALSE(vm.found());
}

TEST_F(AccountSettingsViewModelTest, aFailedRemovalKeepsTheScreenAndSaysWhy) {
  removeError = std::make_exception_ptr(std::runtime_error("диск недоступен"));
  auto vm = open();
  QStringList reported;
  QObject::connect(vm.get(), &AccountSettingsViewModel::removalFailed, [&](const QString &text) { reported << text; });
  vm->remove();
  ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
  // The general text is shown; the exception's own words about the disk do not reach the user.
  EXPECT_EQ(reported, QStringList{"Что-то пошло не так. Попробуйте ещё раз."});
  EXPECT_EQ(pops, 0);
  EXPECT_TRUE(vm->found());
}

TEST_F(AccountSettingsViewModelTest, removingOneOfSeveralAccountsGoesBack) {
  await(accounts.add(exampleAccount(QStringLiteral("b"), QStringLiteral("b@firma.ru"))));
  auto vm = open();
  vm->remove();
  // Going back comes after the removal, so once it is seen the list can be checked without further
  // waiting.
  ASSERT_TRUE(waitUntil([&] { return pops == 1; }));
  EXPECT_FALSE(accounts.byId(QStringLiteral("a")));
  EXPECT_TRUE(accounts.byId(QStringLiteral("b")));
}

} // namespace
} // namespace olvik::test
