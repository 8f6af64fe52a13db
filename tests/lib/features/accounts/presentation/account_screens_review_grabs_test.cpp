/*
 * Drives real QML pages in a QQuickView against the scripted services of AccountScreenFakes. A
 * test first sets what the fakes answer and which accounts are stored, then calls show(), which
 * builds a container, registers the fakes in it and loads the page. After that it acts through the
 * view-model, found by its object name, or through key events, and looks at named items in the
 * window. QML warnings collect in one list from the load onwards, and grab() fails when that list
 * is not empty. What a page reads while it loads must therefore be scripted before show().
 */
#include "account/mail_auth_exception.h"
#include "app/app_container.h"
#include "features/accounts/presentation/account_settings_view_model.h"
#include "features/accounts/presentation/add_account_view_model.h"
#include "lib/features/accounts/presentation/account_screen_fakes.h"
#include "support/coro_test.h"
#include "support/quick_items.h"
#include "support/review_grabs.h"
#include "support/settled_grab.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// The add-account and account settings pages over scripted services, in both
// themes: each must load without a QML warning and show its blocks. With
// OLVIK_REVIEW_DIR set the pictures are kept for a person to look at.
class AccountScreensReviewGrabs : public ::testing::TestWithParam<const char *>, protected AccountScreenFakes {
protected:
  // Runs once before the first test of the suite, so the fonts are there before a page lays out
  // its text.
  static void SetUpTestSuite() { loadBundledFonts(); }

  void show(const QString &page, const QVariantMap &route, QSize size = {760, 900}) {
    showUrl(QUrl(QStringLiteral("qrc:/Olvik/features/accounts/presentation/") + page), route, size);
  }

  void showUrl(const QUrl &source, const QVariantMap &route, QSize size = {760, 900}) {
    container = std::make_unique<AppContainer>(AppContainer::Resources{}, true);
    // Without animation time a themed change lands at once, so shown() and grab() do not meet a
    // half-finished transition.
    container->theme().setAnimationDuration(0);
    // The mode has to be set before the surface colour is read below, or the window would be
    // filled with the colour of another theme.
    container->theme().setMode(QString::fromLatin1(GetParam()));
    view = std::make_unique<QQuickView>();
    // The application's window paints the surface under every page.
    view->setColor(container->theme().colors().surface);
    // Connected before setSource(), so that warnings raised while the page is being created are
    // caught too.
    QObject::connect(view->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container->attachTo(*view->engine());
    // The fakes must be in the registry before setSource() creates the page and its view-model.
    provideTo(container->registry());
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    // Qt applies initial properties when it creates the root object, so they have to be set before
    // setSource().
    view->setInitialProperties({{QStringLiteral("route"), route}});
    view->setSource(source);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // A page that cannot be created leaves the view in another status; the collected warnings then
    // say why.
    ASSERT_EQ(view->status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
  }

  // Takes the picture first and looks at the warnings afterwards, so those raised by rendering
  // count as well. More than 20 colours rules out a blank window. The theme is added to the file
  // name: "add-gmail" becomes "add-gmail-dark" in the dark run.
  QImage grab(const QString &name) {
    const QImage image = test::settledGrab(*view);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_GT(colourCount(image), 20);
    keepReviewGrab(image, name + u'-' + QString::fromLatin1(GetParam()));
    return image;
  }

  // Searches the QObject tree below the page's root and gives null when no object has that name
  // and type.
  template <typename T>
  T *find(const char *name) {
    return view->rootObject()->findChild<T *>(QString::fromLatin1(name));
  }
  // Sends one key click per character to the window, so the text lands in whichever item has
  // active focus; the caller must give the field focus first. Only plain ASCII text works this
  // way.
  void type(const char *text) {
    for (const char *c = text; *c; ++c) QTest::keyClick(view.get(), *c);
  }

  // An item counts as shown only when its parents are visible too. A missing item counts as not
  // shown, so a negative check holds both for a hidden block and for one that was never created.
  bool shown(const char *name) {
    QQuickItem *item = findNamedItem(view->contentItem(), QString::fromLatin1(name));
    return item && item->isVisible();
  }

  // Declared before the view, so that the view, with its engine and page, is destroyed first,
  // while the container it is attached to still exists.
  std::unique_ptr<AppContainer> container;
  std::unique_ptr<QQuickView> view;
  QStringList warnings;
};

TEST_P(AccountScreensReviewGrabs, gmailOffersGoogleSignInFirst) {
  show(QStringLiteral("AddAccountScreen.qml"), {{QStringLiteral("provider"), QStringLiteral("gmail")}});
  EXPECT_TRUE(shown("oauthButton"));
  EXPECT_FALSE(shown("emailField"));
  grab(QStringLiteral("add-gmail"));

  find<AddAccountViewModel>("addAccount")->choosePasswordRoute();
  EXPECT_TRUE(shown("emailField"));
  grab(QStringLiteral("add-gmail-password"));
}

TEST_P(AccountScreensReviewGrabs, gmailWithoutAGoogleClientIdOffersTheAppPassword) {
  // Has to come before show(), because the test looks at the state the page opens in.
  googleConfigured = false;
  show(QStringLiteral("AddAccountScreen.qml"), {{QStringLiteral("provider"), QStringLiteral("gmail")}});
  EXPECT_FALSE(shown("oauthButton"));
  EXPECT_TRUE(shown("googleMissing"));
  EXPECT_TRUE(shown("emailField"));
  grab(QStringLiteral("add-gmail-without-google"));
}

// "Войти" after a refused login: the page comes back with the mailbox's address
// and servers; only the password is empty.
TEST_P(AccountScreensReviewGrabs, signingInAgainShowsTheStoredAddressAndServers) {
  EmailAccount account = exampleAccount(QStringLiteral("a"), QStringLiteral("ivan@firma.ru"));
  // The server fields open by themselves for a custom mailbox; one of a preset keeps the preset's
  // servers and leaves that block closed.
  account.provider = MailProvider::custom;
  // The account must be in the list before the page loads, since the form is filled from the id in
  // the route.
  await(accounts.add(account, std::make_shared<PasswordSecret>("p")));
  show(QStringLiteral("AddAccountScreen.qml"),
       {{QStringLiteral("provider"), QStringLiteral("custom")}, {QStringLiteral("account"), QStringLiteral("a")}});
  QQuickItem *email = findNamedItem(view->contentItem(), QStringLiteral("emailField"));
  ASSERT_TRUE(email);
  EXPECT_EQ(email->property("text").toString(), "ivan@firma.ru");
  EXPECT_TRUE(shown("imapHost"));
  grab(QStringLiteral("add-custom-sign-in-again"));
}

TEST_P(AccountScreensReviewGrabs, ramblerShowsTheMailProgramsHintAndARefusal) {
  show(QStringLiteral("AddAccountScreen.qml"), {{QStringLiteral("provider"), QStringLiteral("rambler")}});
  EXPECT_TRUE(shown("emailField"));
  EXPECT_FALSE(shown("oauthButton"));
  auto *vm = find<AddAccountViewModel>("addAccount");
  // Discovery has to succeed here for the attempt to get as far as the login, where verifyError
  // refuses it. With no servers found the page would open the manual block with a different
  // message.
  discovered = ServerSettings{MailProvider::rambler, *MailProvider(MailProvider::rambler).imap(),
                              *MailProvider(MailProvider::rambler).smtp(), QStringLiteral("ivan@rambler.ru")};
  verifyError = std::make_exception_ptr(MailAuthException(QStringLiteral("[AUTHENTICATIONFAILED] Invalid")));
  vm->setProperty("email", "ivan@rambler.ru");
  vm->setProperty("password", "secret");
  vm->submit();
  ASSERT_TRUE(waitUntil([&] { return !vm->busy(); }));
  EXPECT_TRUE(shown("errorCard"));
  grab(QStringLiteral("add-rambler-refused"));
}

TEST_P(AccountScreensReviewGrabs, aCustomMailboxWithTheManualBlockOpen) {
  show(QStringLiteral("AddAccountScreen.qml"), {{QStringLiteral("provider"), QStringLiteral("custom")}});
  auto *vm = find<AddAccountViewModel>("addAccount");
  vm->setProperty("email", "ivan@firma.ru");
  vm->showManual();
  vm->setSmtpSecurity(QStringLiteral("starttls"));
  // showManual() has just filled the host from the address, so it is emptied again to make its
  // message appear.
  vm->setProperty("imapHost", "");
  vm->submit(); // the empty fields show their messages
  EXPECT_TRUE(shown("imapHost"));
  grab(QStringLiteral("add-custom-manual"));
}

TEST_P(AccountScreensReviewGrabs, accountSettingsWithARefusedLogin) {
  EmailAccount account = exampleAccount(QStringLiteral("a"), QStringLiteral("ivan@yandex.ru"));
  account.senderName = QStringLiteral("Иван Петров");
  await(accounts.add(account, std::make_shared<PasswordSecret>("p")));
  // The failed synchronisation is reported before the page loads, so the page opens with the
  // refused login in its status line.
  status.started(QStringLiteral("a"));
  status.finished(QStringLiteral("a"),
                  std::make_exception_ptr(MailAuthException(QStringLiteral("[AUTHENTICATIONFAILED] Invalid"))));
  show(QStringLiteral("AccountSettingsScreen.qml"), {{QStringLiteral("id"), QStringLiteral("a")}});
  auto *vm = find<AccountSettingsViewModel>("accountSettings");
  ASSERT_TRUE(vm);
  EXPECT_TRUE(vm->signInAgainOffered());
  EXPECT_TRUE(shown("notificationsSwitch"));
  grab(QStringLiteral("account-settings-auth-error"));
}

// What is typed reaches the view-model, and Enter in the password field submits.
TEST_P(AccountScreensReviewGrabs, typingFillsTheFormAndEnterInThePasswordSubmits) {
  show(QStringLiteral("AddAccountScreen.qml"), {{QStringLiteral("provider"), QStringLiteral("custom")}});
  auto *vm = find<AddAccountViewModel>("addAccount");
  // With nothing discovered, the submission ends in a visible change: the manual block opens.
  discovered = std::nullopt;
  findNamedItem(view->contentItem(), QStringLiteral("emailField"))->forceActiveFocus();
  type("ivan@firma.ru");
  EXPECT_EQ(vm->property("email").toString(), "ivan@firma.ru");
  findNamedItem(view->contentItem(), QStringLiteral("passwordField"))->forceActiveFocus();
  type("pw 1");
  EXPECT_EQ(vm->property("password").toString(), "pw 1");
  QTest::keyClick(view.get(), Qt::Key_Return);
  // Not being busy is also the state before Enter takes effect. The first condition makes sure
  // that the attempt really began.
  ASSERT_TRUE(waitUntil([&] { return !discoveredFor.isEmpty() && !vm->busy(); }));
  EXPECT_EQ(discoveredFor, QStringList{"ivan@firma.ru"});
  EXPECT_TRUE(shown("imapHost")) << "nothing found: the manual block opens";
}

// A row closes the sheet and then opens the add-account page of its service.
TEST_P(AccountScreensReviewGrabs, theAddAccountSheetListsTheServicesAndOpensTheChosenOne) {
  showUrl(QUrl::fromLocalFile(
              QString::fromUtf8(OLVIK_SOURCE_DIR "/tests/lib/features/accounts/presentation/AddAccountSheetHost.qml")),
          {}, {600, 700});
  QObject *sheet = view->rootObject()->findChild<QObject *>(QStringLiteral("addAccountSheet"));
  ASSERT_TRUE(sheet);
  // The sheet is known here only as a QObject, so its open method is called by name.
  ASSERT_TRUE(QMetaObject::invokeMethod(sheet, "open"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); })); // slid in
  for (const char *id : {"gmail", "mailru", "yandex", "icloud", "rambler", "custom"})
    EXPECT_TRUE(shown((std::string("addAccountRow-") + id).c_str())) << id;
  grab(QStringLiteral("add-account-sheet"));

  QQuickItem *row = findNamedItem(view->contentItem(), QStringLiteral("addAccountRow-yandex"));
  ASSERT_TRUE(row);
  // Raises the row's signal by name instead of moving a mouse, so the check does not depend on
  // where the row lies.
  ASSERT_TRUE(QMetaObject::invokeMethod(row, "clicked"));
  ASSERT_TRUE(waitUntil([&] { return container->router().location() == u"/add?provider=yandex"; }))
      << container->router().location().toStdString();
  EXPECT_FALSE(shown("addAccountRow-yandex"));
}

// The last argument names each run after its theme, as in
// "Themes/AccountScreensReviewGrabs.gmailOffersGoogleSignInFirst/light". Such names must be unique
// and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, AccountScreensReviewGrabs, ::testing::Values("light", "dark"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace olvik::test
