/*
 * Tests the add-account view-model together with the sign-in logic behind it, from filled form or
 * sign-in button to stored account. A password attempt goes through field checks, discovery of the
 * servers unless the manual block is open, one test login and only then storing; a Google or relay
 * sign-in gets its address and secret from the scripted peer instead. The fakes are both script
 * and record: discovered, verifyError, google, relaySignIn and offered decide the answers, while
 * discoveredFor, verified and locations show what was asked. Scripts are set before the step that
 * reads them, and settle() waits for a started attempt before results are checked.
 */
#include "features/accounts/presentation/add_account_view_model.h"

#include "account/mail_auth_exception.h"
#include "features/accounts/data/account_setup.h"
#include "lib/features/accounts/presentation/account_screen_fakes.h"
#include "shared/domain/mail_error_text.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// The address is a parameter so that a test can let Google sign in another mailbox than the one
// expected. The name given here ends up as the sender name of the stored account.
GoogleSignInResult googleResult(const QString &email) {
  return GoogleSignInResult{email, QStringLiteral("Иван Петров"),
                            GoogleSecret(QStringLiteral("g-access"), QStringLiteral("g-refresh"),
                                         QDateTime::fromMSecsSinceEpoch(1'800'000'000'000))};
}

// Gives null for a secret of another kind. The pointer only borrows: with a temporary such as
// storedSecret("old-id") it may be used to the end of that expression and not be kept.
const PasswordSecret *passwordOf(const AccountSecretPtr &secret) {
  return dynamic_cast<const PasswordSecret *>(secret.get());
}

class AddAccountViewModelTest : public ::testing::Test, protected AccountScreenFakes {
protected:
  // Without an account id the page adds a new mailbox; with one it signs in again to that account.
  // The list of offered sign-ins is asked for on opening, so `offered` must be set before this
  // call.
  std::unique_ptr<AddAccountViewModel> open(MailProvider provider, std::optional<QString> accountId = {}) {
    auto vm = std::make_unique<AddAccountViewModel>(signIn, peers, provider, accountId);
    QCoreApplication::processEvents(); // the relay's list of sign-ins arrives
    return vm;
  }
  // Runs the attempt the view-model started to its end.
  static void settle(AddAccountViewModel &vm) {
    // Relies on submit() and signIn() making the view-model busy before they return. An attempt
    // refused by the field checks was never busy and passes here as well.
    ASSERT_TRUE(waitUntil([&] { return !vm.busy(); }));
  }
  AccountSecretPtr storedSecret(const QString &id) { return await(repository.readSecret(id)); }
};

// A page leads with the sign-in button when the service has one that works, and otherwise opens
// the password form at once. Gmail has the button although the relay offers nothing, as its
// sign-in does not go through the relay. Yandex and Mail.ru depend on the offer: with it the form
// is hidden, without it the form is open. iCloud, Rambler and custom have no button even while the
// relay offers others.
TEST_F(AddAccountViewModelTest, showsTheBlocksOfEachPreset) {
  struct Case {
    MailProvider provider;
    bool relayOffers;
    bool oauth;
    bool passwordBlock;
    QString oauthLabel;
    QString hintKind;
    QString passwordLabel;
    bool manualButton;
  };
  const QString app = QStringLiteral("Пароль приложения");
  const QString plain = QStringLiteral("Пароль");
  const Case cases[] = {
      {MailProvider::gmail, false, true, false, "Войти через Google", "appPassword", app, false},
      {MailProvider::yandex, true, true, false, "Войти через Яндекс", "appPassword", app, false},
      {MailProvider::yandex, false, false, true, "Войти через Яндекс", "appPassword", app, false},
      {MailProvider::mailru, true, true, false, "Войти через Mail.ru", "appPassword", app, false},
      {MailProvider::mailru, false, false, true, "Войти через Mail.ru", "appPassword", app, false},
      {MailProvider::icloud, true, false, true, "Войти", "appPassword", app, false},
      {MailProvider::rambler, true, false, true, "Войти", "mailApps", plain, false},
      {MailProvider::custom, true, false, true, "Войти", "", plain, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.provider.id().toStdString() + (c.relayOffers ? " (relay offers)" : " (relay offers none)"));
    // Must be decided before open(), which lets the list arrive.
    offered = c.relayOffers ? RelayOAuthProviders{{RelayOAuthProvider::yandex, RelayOAuthProvider::mailru}}
                            : RelayOAuthProviders{};
    auto vm = open(c.provider);
    EXPECT_EQ(vm->oauthAvailable(), c.oauth);
    EXPECT_EQ(vm->oauthCaptionVisible(), c.oauth);
    EXPECT_EQ(vm->passwordBlockVisible(), c.passwordBlock);
    EXPECT_EQ(vm->oauthButtonLabel(), c.oauthLabel);
    EXPECT_EQ(vm->hintKind(), c.hintKind);
    EXPECT_EQ(vm->passwordLabel(), c.passwordLabel);
    EXPECT_EQ(vm->manualButtonVisible(), c.manualButton);
    // Only pages with a sign-in button hide the form, so only there does choosing the password
    // route change what is shown.
    if (c.oauth) {
      vm->choosePasswordRoute();
      EXPECT_TRUE(vm->passwordBlockVisible()) << "the password route shows the form";
      EXPECT_FALSE(vm->oauthCaptionVisible());
      EXPECT_TRUE(vm->oauthAvailable()) << "the sign-in button stays";
    }
  }
}

TEST_F(AddAccountViewModelTest, theHintCardsCarryThePresetsTexts) {
  auto gmail = open(MailProvider::gmail);
  EXPECT_EQ(gmail->hintTitle(), "Нужен пароль приложения");
  EXPECT_EQ(gmail->hintSteps(), (QStringList{"1. Включите двухэтапную проверку в аккаунте Google",
                                             "2. Создайте пароль приложения", "3. Скопируйте пароль сюда"}));
  EXPECT_EQ(gmail->hintButton(), "Открыть настройки Google");
  EXPECT_EQ(gmail->oauthCaption(),
            "Откроется страница Google — войдите там своим обычным паролем. Olvik его не увидит.");
  // The page is handed to the navigation fake, which records the address instead of opening a
  // browser.
  gmail->openHintPage();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toString(), *MailProvider(MailProvider::gmail).appPasswordUrl());

  auto rambler = open(MailProvider::rambler);
  EXPECT_EQ(rambler->hintTitle(), "Включите доступ для почтовых программ");
  EXPECT_TRUE(rambler->hintText().startsWith("В почте Рамблера: Настройки"));
  EXPECT_TRUE(rambler->hintSteps().isEmpty());
  EXPECT_EQ(rambler->headline(), "Подключите Рамблер");
  EXPECT_EQ(open(MailProvider::yandex)->headline(), "Подключите Яндекс Почту");
  EXPECT_EQ(open(MailProvider::yandex)->hintSteps().size(), 4);
}

// Each way in, from the screen's button to the stored account.
TEST_F(AddAccountViewModelTest, eachSignInPathStoresTheAccountItProved) {
  struct Case {
    const char *name;
    MailProvider provider;
    std::function<void(AddAccountViewModel &)> fill;
    AuthMethod auth;
    QString email;
    // May differ from the preset the page was opened with, because provider and servers are taken
    // from what discovery found. The Gmail case with a password is therefore stored as custom with
    // imap.firma.ru, the scripted answer.
    MailProvider storedProvider;
    QString imapHost;
    int smtpPort;
    QString username;
    std::optional<QString> senderName;
    QString secretType; // "password:<text>", "google", "relay"
    std::optional<QString> id;
  };
  const Case cases[] = {
      {"password, servers discovered", MailProvider::custom,
       [](AddAccountViewModel &vm) {
         vm.setProperty("email", " Ivan@Firma.RU ");
         vm.setProperty("password", "пароль с пробелом");
         vm.submit();
       },
       AuthMethod::password, "ivan@firma.ru", MailProvider::custom, "imap.firma.ru", 465, "ivan@firma.ru", std::nullopt,
       "password:пароль с пробелом", std::nullopt},
      {"application password typed in groups", MailProvider::gmail,
       [](AddAccountViewModel &vm) {
         vm.choosePasswordRoute();
         vm.setProperty("email", "ivan@gmail.com");
         // Where the preset asks for an application password, white space is only grouping and is
         // removed: the four groups, one of them set off by a tab, become "abcdefghijklmnop".
         vm.setProperty("password", "abcd efgh\tijkl mnop");
         vm.submit();
       },
       AuthMethod::password, "ivan@gmail.com", MailProvider::custom, "imap.firma.ru", 465, "ivan@firma.ru",
       std::nullopt, "password:abcdefghijklmnop", std::nullopt},
      {"manual servers with STARTTLS for SMTP", MailProvider::custom,
       [](AddAccountViewModel &vm) {
         // The address has to be there before showManual(), which fills the empty hosts from it.
         vm.setProperty("email", "ivan@firma.ru");
         vm.setProperty("password", "p");
         vm.showManual();
         // Choosing a security writes its usual port, so this 2525 is replaced by 587 in the next
         // step.
         vm.setProperty("smtpPort", "2525");
         vm.setSmtpSecurity("starttls");
         // Text that is no number does not stop the submission; the usual port of the chosen
         // security is used instead.
         vm.setProperty("imapPort", "не число");
         vm.setProperty("username", " ivan ");
         vm.submit();
       },
       AuthMethod::password, "ivan@firma.ru", MailProvider::custom, "imap.firma.ru", 587, "ivan", std::nullopt,
       "password:p", std::nullopt},
      {"Google", MailProvider::gmail, [](AddAccountViewModel &vm) { vm.signIn(); }, AuthMethod::oauthGoogle,
       "ivan@gmail.com", MailProvider::gmail, "imap.gmail.com", 465, "ivan@gmail.com", "Иван Петров", "google",
       std::nullopt},
      {"relay", MailProvider::yandex, [](AddAccountViewModel &vm) { vm.signIn(); }, AuthMethod::oauthRelay,
       "ivan@yandex.ru", MailProvider::yandex, "imap.yandex.ru", 465, "Ivan@Yandex.ru", "Иван с Яндекса", "relay",
       "relay-7"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Loops over a copy of the list, because each removal changes the list itself.
    for (const EmailAccount &a : QList<EmailAccount>(accounts.accounts())) await(accounts.remove(a.id));
    // The records and scripts are shared by all cases, so they are reset here; otherwise the
    // counts below would include earlier sign-ins.
    locations.clear();
    verified.clear();
    discovered = kFound;
    offered = RelayOAuthProviders{{RelayOAuthProvider::yandex}};
    google = [] { return googleResult(QStringLiteral("ivan@gmail.com")); };
    relaySignIn = [](RelayOAuthProvider, std::optional<QString>) {
      // The mixed case shows that the two values are treated differently: the account's address is
      // put in lower case, while the user name for the server stays as the relay gave it.
      return relayResult(QStringLiteral("relay-7"), QStringLiteral("Ivan@Yandex.ru"));
    };
    auto vm = open(c.provider);
    c.fill(*vm);
    settle(*vm);
    EXPECT_EQ(vm->errorText(), "");
    ASSERT_EQ(accounts.accounts().size(), 1);
    const EmailAccount stored = accounts.accounts().first();
    EXPECT_EQ(stored.email, c.email);
    EXPECT_EQ(stored.auth, c.auth);
    EXPECT_EQ(stored.provider, c.storedProvider);
    EXPECT_EQ(stored.imap.host, c.imapHost);
    EXPECT_EQ(stored.smtp.port, c.smtpPort);
    EXPECT_EQ(stored.username, c.username);
    EXPECT_EQ(stored.senderName, c.senderName);
    EXPECT_EQ(stored.signature, std::nullopt);
    EXPECT_TRUE(stored.notificationsEnabled);
    EXPECT_FALSE(stored.onRelay);
    // A relay sign-in brings the account id from the relay. The other ways create a fresh one, of
    // which only the form of a UUID can be checked.
    if (c.id) {
      EXPECT_EQ(stored.id, *c.id);
    } else {
      EXPECT_FALSE(QUuid::fromString(stored.id).isNull()) << stored.id.toStdString();
    }
    ASSERT_EQ(verified.size(), 1) << "one test login before anything is stored";
    // The servers that passed the test login must be the very ones that are stored.
    EXPECT_EQ(verified[0].imap, stored.imap);
    EXPECT_EQ(locations, QStringList{"/inbox"});
    const AccountSecretPtr secret = storedSecret(stored.id);
    if (c.secretType.startsWith("password:")) {
      ASSERT_TRUE(passwordOf(secret));
      // Skips the nine characters of "password:" to leave the expected text.
      EXPECT_EQ(passwordOf(secret)->password, c.secretType.mid(9));
    } else if (c.secretType == "google") {
      ASSERT_TRUE(dynamic_cast<const GoogleSecret *>(secret.get()));
      EXPECT_EQ(dynamic_cast<const GoogleSecret *>(secret.get())->refreshToken, "g-refresh");
    } else {
      ASSERT_TRUE(dynamic_cast<const RelayOAuthSecret *>(secret.get()));
      // QDateTime values of the same instant compare equal whatever their time specification, so
      // the specification has to be checked by itself.
      EXPECT_EQ(dynamic_cast<const RelayOAuthSecret *>(secret.get())->expiresAt.timeSpec(), Qt::LocalTime);
    }
  }
}

TEST_F(AddAccountViewModelTest, discoveryWithoutResultOpensTheManualBlockFilledFromTheAddress) {
  discovered = std::nullopt;
  auto vm = open(MailProvider::custom);
  vm->setProperty("email", "Ivan@Firma.ru");
  vm->setProperty("password", "p");
  // Typed before the submission, so that the filling of the block has a value it must not
  // overwrite.
  vm->setProperty("smtpHost", "mail.firma.ru");
  vm->submit();
  settle(*vm);
  // The address reaches discovery already in lower case.
  EXPECT_EQ(discoveredFor, QStringList{"ivan@firma.ru"});
  EXPECT_TRUE(vm->manualShown());
  EXPECT_FALSE(vm->manualButtonVisible());
  EXPECT_EQ(vm->property("imapHost").toString(), "imap.firma.ru");
  EXPECT_EQ(vm->property("smtpHost").toString(), "mail.firma.ru") << "a typed host stays";
  EXPECT_EQ(vm->property("username").toString(), "ivan@firma.ru");
  EXPECT_EQ(vm->errorText(), "Не удалось найти настройки автоматически. Проверьте серверы ниже — обычно их пишут в "
                             "справке почтового сервиса.");
  // Guessed servers are only offered to the user; no login is tried with them until the form is
  // submitted again.
  EXPECT_TRUE(verified.isEmpty());
  EXPECT_TRUE(accounts.accounts().isEmpty());

  // The second submission takes the block as it is, without discovery.
  vm->submit();
  settle(*vm);
  // Still the one request from the first submission.
  EXPECT_EQ(discoveredFor.size(), 1);
  ASSERT_EQ(verified.size(), 1);
  EXPECT_EQ(verified[0].smtp.host, "mail.firma.ru");
}

// The stored values differ from what a blank form would derive: the user name is not the address,
// the hosts do not follow the imap and smtp pattern, and the ports belong to STARTTLS. A form
// filled from the address instead of the account would fail here.
TEST_F(AddAccountViewModelTest, signingInAgainFillsTheFormFromTheStoredAccount) {
  EmailAccount own = exampleAccount("own-id", "ivan@firma.ru");
  own.provider = MailProvider::custom;
  own.username = QStringLiteral("ivan");
  own.imap = ServerEndpoint{QStringLiteral("mail.firma.ru"), 143, ConnectionSecurity::starttls};
  own.smtp = ServerEndpoint{QStringLiteral("relay.firma.ru"), 587, ConnectionSecurity::starttls};
  await(accounts.add(own, std::make_shared<PasswordSecret>("старый")));
  // A second account of a preset service, for the contrast further down; its page must not open
  // the manual block.
  await(accounts.add(exampleAccount("gmail-id", "masha@gmail.com"), std::make_shared<PasswordSecret>("старый")));

  auto vm = open(MailProvider::custom, QStringLiteral("own-id"));
  EXPECT_EQ(vm->property("email").toString(), "ivan@firma.ru");
  EXPECT_EQ(vm->property("password").toString(), "") << "only the password is typed again";
  EXPECT_TRUE(vm->manualShown());
  EXPECT_EQ(vm->property("imapHost").toString(), "mail.firma.ru");
  EXPECT_EQ(vm->property("imapPort").toString(), "143");
  EXPECT_EQ(vm->imapSecurity(), "starttls");
  EXPECT_EQ(vm->property("smtpHost").toString(), "relay.firma.ru");
  EXPECT_EQ(vm->property("smtpPort").toString(), "587");
  EXPECT_EQ(vm->smtpSecurity(), "starttls");
  EXPECT_EQ(vm->property("username").toString(), "ivan");

  vm->setProperty("password", "новый");
  vm->submit();
  settle(*vm);
  EXPECT_TRUE(discoveredFor.isEmpty()) << "the stored servers are used as they are";
  ASSERT_EQ(verified.size(), 1);
  EXPECT_EQ(verified[0].imap.host, "mail.firma.ru");
  EXPECT_EQ(verified[0].smtp.port, 587);
  EXPECT_EQ(verified[0].username, "ivan");
  // Read under the old id: the account stays and only its secret is replaced.
  EXPECT_EQ(passwordOf(storedSecret("own-id"))->password, "новый");

  // A preset's mailbox keeps the preset's servers; its password form opens at once.
  auto gmail = open(MailProvider::gmail, QStringLiteral("gmail-id"));
  EXPECT_EQ(gmail->property("email").toString(), "masha@gmail.com");
  EXPECT_TRUE(gmail->passwordBlockVisible());
  EXPECT_FALSE(gmail->manualShown());

  // A new mailbox still starts blank.
  auto fresh = open(MailProvider::custom);
  EXPECT_EQ(fresh->property("email").toString(), "");
  EXPECT_FALSE(fresh->manualShown());
}

TEST_F(AddAccountViewModelTest, withoutAGoogleClientIdTheGmailPageOffersTheAppPassword) {
  // Opened first to show the difference: the same page with a client id has the button and no
  // message.
  auto configured = open(MailProvider::gmail);
  EXPECT_TRUE(configured->oauthAvailable());
  EXPECT_EQ(configured->googleMissingText(), "");

  googleConfigured = false;
  auto vm = open(MailProvider::gmail);
  EXPECT_FALSE(vm->googleAvailable());
  EXPECT_FALSE(vm->oauthAvailable()) << "no button that always fails";
  EXPECT_TRUE(vm->passwordBlockVisible());
  EXPECT_EQ(vm->hintKind(), "appPassword");
  EXPECT_EQ(vm->googleMissingText(), "В этой сборке Olvik вход через Google недоступен. Подключите Gmail с паролем "
                                     "приложения — как его получить, написано ниже.");
  // Even when called directly, the sign-in starts nothing and reports nothing, since the page
  // already explains why it is missing.
  vm->signIn();
  EXPECT_FALSE(vm->busy());
  EXPECT_EQ(vm->errorText(), "");
  EXPECT_EQ(open(MailProvider::yandex)->googleMissingText(), "") << "only the Gmail page speaks of Google";
}

// The real login check against peers at the IMAP port that take the connection
// and then stay silent or greet in another protocol.
TEST_F(AddAccountViewModelTest, aPortWithoutAnImapServerIsNamedInTheError) {
  struct Case {
    const char *name;
    QByteArray greeting;
    QString error;
  };
  const Case cases[] = {
      {"silent", "", "Сервер входящей почты (IMAP) не ответил. Проверьте адрес и порт сервера."},
      {"smtp", "220 mx.firma.ru ESMTP\r\n",
       "Сервер входящей почты ответил не по протоколу IMAP. Проверьте адрес и порт сервера."},
      {"web", "HTTP/1.1 400 Bad Request\r\n\r\n",
       "Сервер входящей почты ответил не по протоколу IMAP. Проверьте адрес и порт сервера."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTcpServer peer;
    // No port is given, so the system picks a free one; it is read back below for the form.
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
      while (QTcpSocket *socket = peer.nextPendingConnection()) socket->write(c.greeting);
    });
    AccountSetup::Options options;
    // Kept short because the silent case waits for the whole of it.
    options.serverTimeout = std::chrono::milliseconds(300);
    AccountSetup setup(options);
    // Built like the fixture's sign-in, with the real setup in the scripted one's place. Sign-in,
    // setup and peer are declared before the view-model and outlive it.
    SignIn withRealServers(accounts, setup, peers, peers, peers, clock);
    AddAccountViewModel vm(withRealServers, peers, MailProvider::custom);
    vm.setProperty("email", "ivan@firma.ru");
    vm.setProperty("password", "p");
    vm.showManual();
    // With STARTTLS the connection begins in plain text, so the peer's greeting is read as it is;
    // with TLS from the start it would already fail in the handshake. It has to come before the
    // port is set, because choosing the security overwrites the port with 143.
    vm.setImapSecurity(QStringLiteral("starttls"));
    vm.setProperty("imapHost", "127.0.0.1");
    vm.setProperty("imapPort", QString::number(peer.serverPort()));
    vm.submit();
    settle(vm);
    EXPECT_EQ(vm.errorText(), c.error);
    EXPECT_TRUE(accounts.accounts().isEmpty());
  }
}

TEST_F(AddAccountViewModelTest, invalidFieldsStopTheSubmissionWithTheirMessages) {
  auto vm = open(MailProvider::custom);
  EXPECT_EQ(vm->emailError(), "") << "no message before the first try";
  // Opened while the address is still empty, so there is nothing to fill the hosts from and they
  // get their message.
  vm->showManual();
  vm->setProperty("email", "ivan@firma");
  // A port of blanks counts as empty. The SMTP port keeps its preset value and so has no message
  // below.
  vm->setProperty("imapPort", " ");
  vm->submit();
  // The refusal happens inside submit() itself, so there is nothing to wait for.
  EXPECT_FALSE(vm->busy());
  EXPECT_EQ(vm->emailError(), "Введите адрес почты");
  EXPECT_EQ(vm->passwordError(), "Введите пароль");
  EXPECT_EQ(vm->imapHostError(), "Заполните поле");
  EXPECT_EQ(vm->imapPortError(), "Заполните поле");
  EXPECT_EQ(vm->smtpPortError(), "");
  EXPECT_TRUE(discoveredFor.isEmpty());
}

TEST_F(AddAccountViewModelTest, choosingASecuritySetsItsUsualPort) {
  auto vm = open(MailProvider::custom);
  // An unusual port typed by hand: the first choice of a security must replace it.
  vm->setProperty("smtpPort", "2525");
  // The order matters twice: each server goes to STARTTLS and back to TLS, so both directions are
  // seen, and both end on TLS, which the fallback ports below rely on.
  const struct {
    bool imap;
    const char *security;
    const char *port;
  } rows[] = {{false, "starttls", "587"}, {false, "tls", "465"}, {true, "starttls", "143"}, {true, "tls", "993"}};
  for (const auto &row : rows) {
    if (row.imap)
      vm->setImapSecurity(row.security);
    else
      vm->setSmtpSecurity(row.security);
    EXPECT_EQ(vm->property(row.imap ? "imapPort" : "smtpPort").toString(), row.port) << row.security;
  }
  // A port that is no number and an empty one both fall back to the usual port of the current
  // security, 993 and 465 for TLS. The user name was left empty, so the address passed in takes
  // its place.
  vm->setProperty("imapPort", "x");
  vm->setProperty("smtpPort", "");
  const ServerSettings settings = vm->manualSettings(QStringLiteral("a@b.ru"));
  EXPECT_EQ(settings.imap.port, 993);
  EXPECT_EQ(settings.smtp.port, 465);
  EXPECT_EQ(settings.username, "a@b.ru");
}

// The text of a failure names the sign-in method that failed.
TEST_F(AddAccountViewModelTest, failuresAreDescribedForThePresetAndTheMethodUsed) {
  struct Case {
    const char *name;
    MailProvider provider;
    bool viaSignInButton;
    std::function<void(AccountScreenFakes &)> script;
    // The method expected to be named in the text: it follows the way the user took, not the
    // preset, so Gmail appears with both a password and Google.
    AuthMethod describedAs;
    bool settingsPage;
  };
  // Takes the fakes as an argument instead of capturing the fixture, so a case only describes its
  // failure and it is applied after the reset in the loop.
  const auto refusedLogin = [](AccountScreenFakes &f) {
    f.verifyError = std::make_exception_ptr(MailAuthException(QStringLiteral("[AUTHENTICATIONFAILED] Invalid")));
  };
  const Case cases[] = {
      {"refused password at Yandex", MailProvider::yandex, false, refusedLogin, AuthMethod::password, true},
      {"refused password at Rambler", MailProvider::rambler, false, refusedLogin, AuthMethod::password, true},
      {"refused password at Gmail: no mail-programs page", MailProvider::gmail, false, refusedLogin,
       AuthMethod::password, false},
      {"Google token refused by the server", MailProvider::gmail, true, refusedLogin, AuthMethod::oauthGoogle, false},
      {"Google sign-in broke off", MailProvider::gmail, true,
       [](AccountScreenFakes &f) {
         f.google = []() -> GoogleSignInResult { throw std::runtime_error("Google не выдал токены"); };
       },
       AuthMethod::oauthGoogle, false},
      {"relay token refused by the server", MailProvider::yandex, true, refusedLogin, AuthMethod::oauthRelay, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Everything goes back to succeeding before the case's script runs. In the other order the
    // reset would wipe out the failure just scripted.
    verifyError = nullptr;
    discovered = kFound;
    offered = RelayOAuthProviders{{RelayOAuthProvider::yandex}};
    google = [] { return googleResult(QStringLiteral("ivan@gmail.com")); };
    relaySignIn = [](RelayOAuthProvider, std::optional<QString>) {
      return relayResult(QStringLiteral("r"), QStringLiteral("ivan@yandex.ru"));
    };
    c.script(*this);
    auto vm = open(c.provider);
    // Taken after the script has run. It stays null for the case where Google itself throws, since
    // no login error is scripted there.
    std::exception_ptr expected = verifyError;
    if (c.viaSignInButton) {
      vm->signIn();
    } else {
      // Needed where the page leads with a sign-in button; where the form is already open it
      // changes nothing that matters here.
      vm->choosePasswordRoute();
      vm->setProperty("email", "ivan@" + c.provider.id() + ".ru");
      vm->setProperty("password", "p");
      vm->submit();
    }
    settle(*vm);
    // An exception of the same type and text as the one thrown in the script; the description is
    // compared as text, so it need not be the same object.
    if (!expected) expected = std::make_exception_ptr(std::runtime_error("Google не выдал токены"));
    EXPECT_EQ(vm->errorText(), describeMailError(expected, MailErrorContext{c.provider, c.describedAs}));
    EXPECT_NE(vm->errorText(), "");
    EXPECT_EQ(vm->errorPageAvailable(), c.settingsPage);
    if (c.settingsPage) {
      EXPECT_EQ(vm->errorPage(), c.provider.mailSettingsUrl());
    }
    // A failure at any step must leave nothing stored and the user on the page.
    EXPECT_TRUE(accounts.accounts().isEmpty());
    EXPECT_TRUE(locations.isEmpty());
  }
}

TEST_F(AddAccountViewModelTest, aCancelledSignInShowsNothingAndARelayRefusalShowsItsOwnMessage) {
  offered = RelayOAuthProviders{{RelayOAuthProvider::yandex}};
  // Cancelling is the user's own decision, so the attempt ends without any message.
  relaySignIn = [](RelayOAuthProvider, std::optional<QString>) -> RelaySignInResult { throw SignInCancelled(); };
  auto yandex = open(MailProvider::yandex);
  yandex->signIn();
  settle(*yandex);
  EXPECT_EQ(yandex->errorText(), "");

  // The same view-model tries again with a new script, which also shows that a cancelled attempt
  // does not block the next one.
  relaySignIn = [](RelayOAuthProvider, std::optional<QString>) -> RelaySignInResult {
    throw SignInFailed(QStringLiteral("Яндекс отказал во входе"));
  };
  yandex->signIn();
  settle(*yandex);
  // The message of SignInFailed is shown word for word instead of being turned into a general
  // description.
  EXPECT_EQ(yandex->errorText(), "Яндекс отказал во входе");
  EXPECT_FALSE(yandex->errorPageAvailable());

  google = []() -> GoogleSignInResult { throw SignInCancelled(); };
  auto gmail = open(MailProvider::gmail);
  gmail->signIn();
  settle(*gmail);
  EXPECT_EQ(gmail->errorText(), "");
  EXPECT_TRUE(accounts.accounts().isEmpty());
}

TEST_F(AddAccountViewModelTest, signingInAgainKeepsTheAccountOnlyForTheSameMailbox) {
  await(accounts.add(exampleAccount("old-id", "ivan@gmail.com"), std::make_shared<PasswordSecret>("старый")));
  discovered = kFound;

  // Another address typed into the form: refused before anything is asked of a server.
  auto vm = open(MailProvider::gmail, QStringLiteral("old-id"));
  // The stored account has a password, but the route is chosen explicitly because the test
  // switches between the form and Google on one page.
  vm->choosePasswordRoute();
  vm->setProperty("email", "masha@gmail.com");
  vm->setProperty("password", "новый");
  vm->submit();
  settle(*vm);
  EXPECT_TRUE(vm->errorText().contains("masha@gmail.com")) << vm->errorText().toStdString();
  EXPECT_TRUE(vm->errorText().contains("ivan@gmail.com"));
  // The two addresses are compared before discovery, so the new password goes to no server on
  // behalf of the wrong mailbox.
  EXPECT_TRUE(discoveredFor.isEmpty());

  // Google signed in another mailbox: refused after the sign-in, nothing stored.
  google = [] { return googleResult(QStringLiteral("masha@gmail.com")); };
  vm->signIn();
  settle(*vm);
  EXPECT_TRUE(vm->errorText().contains("masha@gmail.com"));
  // The mailbox is only known once Google has answered, but the comparison still comes before the
  // test login.
  EXPECT_TRUE(verified.isEmpty());
  EXPECT_EQ(accounts.accounts().size(), 1);
  EXPECT_EQ(passwordOf(storedSecret("old-id"))->password, "старый");

  // The same mailbox with a password: the account keeps its id and takes the new secret.
  vm->setProperty("email", "IVAN@gmail.com");
  vm->submit();
  settle(*vm);
  EXPECT_EQ(vm->errorText(), "");
  ASSERT_EQ(accounts.accounts().size(), 1);
  EXPECT_EQ(accounts.accounts().first().id, "old-id");
  EXPECT_EQ(passwordOf(storedSecret("old-id"))->password, "новый");
}

// The relay issues its own id, so the account cannot be updated in place: the new one is added and
// then the old one removed. In this order a failure between the two steps leaves a duplicate and
// not a lost mailbox.
TEST_F(AddAccountViewModelTest, aRelaySignInReplacingAnAccountAddsTheNewOneBeforeRemovingTheOld) {
  EmailAccount old = exampleAccount("old-id", "ivan@yandex.ru");
  old.senderName = QStringLiteral("Иван Иванович");
  await(accounts.add(old, std::make_shared<PasswordSecret>("p")));
  offered = RelayOAuthProviders{{RelayOAuthProvider::yandex}};
  std::optional<QString> askedFor;
  // Records which account the relay was asked to sign in again; the id must be passed on to it.
  relaySignIn = [&](RelayOAuthProvider, std::optional<QString> accountId) {
    askedFor = accountId;
    return relayResult(QStringLiteral("relay-9"), QStringLiteral("ivan@yandex.ru"));
  };

  // A failed removal of the old account loses neither.
  removeError = std::make_exception_ptr(std::runtime_error("диск недоступен"));
  auto vm = open(MailProvider::yandex, QStringLiteral("old-id"));
  vm->signIn();
  settle(*vm);
  EXPECT_EQ(askedFor, QStringLiteral("old-id"));
  EXPECT_NE(vm->errorText(), "");
  EXPECT_TRUE(accounts.byId("old-id"));
  // The new account was stored before the removal failed, so both are in the list and the error is
  // shown.
  EXPECT_TRUE(accounts.byId("relay-9"));

  removeError = nullptr;
  // Takes the leftover of the first attempt away, so the second starts from the old account alone.
  await(accounts.remove("relay-9"));
  listAtRemoval.clear();
  vm->signIn();
  settle(*vm);
  EXPECT_EQ(vm->errorText(), "");
  // The list as it stood when the removal was asked for: both ids are in it, which proves the
  // order of the two steps.
  EXPECT_EQ(listAtRemoval, (QStringList{"old-id", "relay-9"}));
  ASSERT_EQ(accounts.accounts().size(), 1);
  const EmailAccount stored = accounts.accounts().first();
  EXPECT_EQ(stored.id, "relay-9");
  EXPECT_EQ(stored.auth, AuthMethod::oauthRelay);
  EXPECT_EQ(stored.senderName, "Иван Иванович") << "the replaced account's sender name is kept";
}

TEST_F(AddAccountViewModelTest, thePasswordNeverReachesALog) {
  // Turns on the debug messages of the program's own categories, so that text which is normally
  // not written is searched too. It must be in place before the view-model starts its work.
  LogCapture capture(QStringLiteral("olvik.*.debug=true"));
  verifyError = std::make_exception_ptr(MailAuthException(QStringLiteral("[AUTHENTICATIONFAILED] Invalid")));
  discovered = kFound;
  auto vm = open(MailProvider::custom);
  vm->setProperty("email", "ivan@firma.ru");
  vm->setProperty("password", "Секрет-42");
  vm->submit();
  settle(*vm);
  // Makes sure that the attempt reached the refused login; without this, an attempt that never ran
  // would pass the search as well.
  EXPECT_NE(vm->errorText(), "");
  EXPECT_FALSE(capture.contains(QStringLiteral("Секрет-42")));
}

TEST_F(AddAccountViewModelTest, anAttemptOutlivingItsScreenStillAddsTheAccount) {
  discovered = kFound;
  auto vm = open(MailProvider::custom);
  vm->setProperty("email", "ivan@firma.ru");
  vm->setProperty("password", "p");
  vm->submit();
  // Destroys the view-model while its attempt is still running; the attempt has to finish without
  // touching it.
  vm.reset();
  // With the view-model gone there is no busy() to ask, so the count of added accounts tells when
  // the attempt is done.
  ASSERT_TRUE(waitUntil([&] { return added == 1; }));
  EXPECT_EQ(accounts.accounts().size(), 1);
  EXPECT_TRUE(locations.isEmpty()) << "a closed screen navigates nowhere";
}

// The properties are announced by group, so a binding re-evaluates only when
// its group changed: every property whose value changed must have had its own
// signal sent, and typing in a field sends only the form's.
TEST_F(AddAccountViewModelTest, everyChangedPropertyIsAnnouncedAndTypingAnnouncesOnlyTheForm) {
  discovered = std::nullopt;
  auto vm = open(MailProvider::custom);
  const QMetaObject *meta = vm->metaObject();
  // Keyed by the index of the signal, since several properties share one; each signal gets a
  // single spy.
  std::map<int, std::unique_ptr<QSignalSpy>> spies;
  // Starting at propertyOffset() leaves out what is inherited, such as QObject's objectName.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaMethod notify = meta->property(i).notifySignal();
    ASSERT_TRUE(notify.isValid()) << meta->property(i).name();
    if (!spies.count(notify.methodIndex()))
      spies[notify.methodIndex()] = std::make_unique<QSignalSpy>(vm.get(), notify);
  }
  // A snapshot of all properties by name, taken before and after a step to find out which of them
  // moved.
  const auto values = [&] {
    QVariantMap map;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
      map.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(vm.get()));
    return map;
  };
  const auto sent = [&](const char *signal) {
    // The signature is normalised because the meta-object looks names up in that form.
    return int(spies.at(meta->indexOfSignal(QMetaObject::normalizedSignature(signal).constData()))->count());
  };
  // The steps build on each other on one view-model: the invalid submission needs the incomplete
  // address from the step before it, and typing the password then changes a form that already
  // shows messages. Their order is part of the test.
  const struct {
    const char *name;
    std::function<void(AddAccountViewModel &)> act;
  } steps[] = {
      {"typing the address", [](AddAccountViewModel &m) { m.setProperty("email", "ivan@firma"); }},
      {"an invalid submission", [](AddAccountViewModel &m) { m.submit(); }},
      {"typing the password", [](AddAccountViewModel &m) { m.setProperty("password", "p"); }},
      {"showing the password", [](AddAccountViewModel &m) { m.setPasswordHidden(false); }},
      {"opening the manual block", [](AddAccountViewModel &m) { m.showManual(); }},
      {"choosing STARTTLS", [](AddAccountViewModel &m) { m.setImapSecurity("starttls"); }},
      {"a valid address", [](AddAccountViewModel &m) { m.setProperty("email", "ivan@firma.ru"); }},
      {"a submission", [](AddAccountViewModel &m) { m.submit(); }},
      {"another preset", [](AddAccountViewModel &m) { m.setProviderId("yandex"); }},
      {"the password route", [](AddAccountViewModel &m) { m.choosePasswordRoute(); }},
      {"another account id", [](AddAccountViewModel &m) { m.setAccountId("x"); }},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.name);
    const QVariantMap before = values();
    // Only signals of the current step may count; an earlier one could otherwise hide a missing
    // announcement.
    for (auto &[index, spy] : spies) spy->clear();
    step.act(*vm);
    settle(*vm);
    const QVariantMap after = values();
    for (auto it = after.begin(); it != after.end(); ++it) {
      // Properties that kept their value are skipped, so a signal sent without a change is not an
      // error in this loop. That stricter side is checked for typing below.
      if (it.value() == before.value(it.key())) continue;
      const QMetaMethod notify = meta->property(meta->indexOfProperty(it.key().toLatin1())).notifySignal();
      EXPECT_GT(spies.at(notify.methodIndex())->count(), 0) << it.key().toStdString() << " changed unannounced";
    }
  }

  for (auto &[index, spy] : spies) spy->clear();
  vm->setProperty("username", "ivan");
  // Exactly one signal for one typed value, and none from the other four groups.
  EXPECT_EQ(sent("formChanged()"), 1);
  EXPECT_EQ(sent("providerChanged()") + sent("offerChanged()") + sent("progressChanged()") + sent("accountIdChanged()"),
            0);
}

} // namespace
} // namespace olvik::test
