/*
 * Drives the accounts controller against a JSON preferences file in a temporary directory and an
 * in-memory secure store, so that both places an account lives in can be checked: the list under
 * the "accounts" key and the secret under "account_secret." plus the id. Accounts go in, merge,
 * change and leave through the controller, and the tests then read the stores directly or rebuild
 * the repository and a second controller from the same file to see what a restart would load. The
 * last tests bypass the controller and plant damaged data to pin which kinds are tolerated and
 * which fail the load.
 */
#include "features/accounts/data/accounts_controller.h"

#include "core/settings/json_preferences_store.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "support/coro_test.h"
#include "support/test_accounts.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

QStringList ids(const QList<EmailAccount> &accounts) {
  QStringList list;
  for (const EmailAccount &a : accounts) list.append(a.id);
  return list;
}

class AccountsControllerTest : public ::testing::Test {
protected:
  QString path() const { return m_dir.filePath(QStringLiteral("preferences.json")); }
  // Simulates a restart. The repository goes first because it was built on the preferences object,
  // and the old store is gone before a new one opens the same file. m_secrets is left as it is, so
  // secrets outlive the restart too.
  void reopen() {
    m_repository.reset();
    m_preferences.reset();
    m_preferences = std::make_unique<JsonPreferencesStore>(path());
    m_repository = std::make_unique<AccountRepository>(*m_preferences, m_secrets);
  }
  // Reads the raw text past the repository, so a test can pin both the key and the exact JSON. A
  // missing key gives nullopt, which keeps "never written" apart from "written as empty".
  std::optional<QString> storedSecret(const QString &id) const {
    return m_secrets.items().contains("account_secret." + id) ? std::optional(m_secrets.items()["account_secret." + id])
                                                              : std::nullopt;
  }

  // Declaration order matters: the initializer of m_preferences calls path(), which needs m_dir,
  // and that of m_repository needs both stores. Destruction runs backwards, so the repository goes
  // before the stores and the directory goes last.
  QTemporaryDir m_dir;
  InMemorySecureStore m_secrets;
  std::unique_ptr<JsonPreferencesStore> m_preferences = std::make_unique<JsonPreferencesStore>(path());
  std::unique_ptr<AccountRepository> m_repository = std::make_unique<AccountRepository>(*m_preferences, m_secrets);
};

TEST_F(AccountsControllerTest, startsEmptyAndKeepsAddedAccountsInOrder) {
  AccountsController controller(*m_repository);
  EXPECT_TRUE(controller.accounts().isEmpty());
  await(controller.add(test::exampleAccount("a", "a@mail.ru"), std::make_shared<PasswordSecret>("pa")));
  await(controller.add(test::exampleAccount("b", "b@gmail.com")));
  EXPECT_EQ(ids(controller.accounts()), (QStringList{"a", "b"}));
  // Compared as exact text, key order included. Account b was added without a secret and must
  // leave no entry at all.
  EXPECT_EQ(storedSecret("a"), R"({"type":"password","password":"pa"})");
  EXPECT_EQ(storedSecret("b"), std::nullopt);

  // The first controller was built on the repository destroyed here, so from now on it is asked
  // for nothing but the list it holds, while the new one has to load from the file.
  reopen();
  AccountsController reloaded(*m_repository);
  EXPECT_EQ(reloaded.accounts(), controller.accounts());
  EXPECT_EQ(reloaded.byId("b")->email, "b@gmail.com");
  EXPECT_EQ(reloaded.byId("c"), std::nullopt);
}

TEST_F(AccountsControllerTest, addingAKnownAddressMergesIntoTheStoredAccount) {
  AccountsController controller(*m_repository);
  EmailAccount old = test::exampleAccount("old-id", "ivan@yandex.ru");
  // An empty signature and switched-off notifications look like unset values. A merge that took
  // them as unset could overwrite them with those of the fresh account.
  old.signature = QString();
  old.notificationsEnabled = false;
  old.senderName = QStringLiteral("Иван");
  await(controller.add(old, std::make_shared<PasswordSecret>("old")));
  await(controller.add(test::exampleAccount("other", "other@mail.ru")));

  EmailAccount fresh = test::exampleAccount("new-id", "ivan@yandex.ru");
  // One day later, so that keeping the old date can be told from taking the new one.
  fresh.createdAt = old.createdAt.addDays(1);
  fresh.auth = AuthMethod::oauthRelay;
  fresh.imap = ServerEndpoint{QStringLiteral("imap.yandex.com"), 993, ConnectionSecurity::tls};
  fresh.senderName = QStringLiteral("Иван Петров");
  fresh.onRelay = true;
  const EmailAccount stored =
      await(controller.add(fresh, std::make_shared<RelayOAuthSecret>("token", QDateTime::fromMSecsSinceEpoch(5))));

  // The merge splits the fields: identity and the user's own choices stay as stored, while the way
  // to connect (auth, imap, onRelay) comes from the new sign-in.
  EXPECT_EQ(stored.id, "old-id");
  EXPECT_EQ(stored.createdAt, old.createdAt);
  // Qt treats a null and an empty QString as equal, so this holds for either form.
  EXPECT_EQ(stored.signature, QString(""));
  EXPECT_FALSE(stored.notificationsEnabled);
  EXPECT_EQ(stored.senderName, QStringLiteral("Иван")); // the stored name wins
  EXPECT_EQ(stored.auth, AuthMethod::oauthRelay);
  EXPECT_EQ(stored.imap.host, "imap.yandex.com");
  EXPECT_TRUE(stored.onRelay);
  EXPECT_EQ(ids(controller.accounts()), (QStringList{"other", "old-id"})); // moved to the end
  EXPECT_EQ(controller.accounts().last(), stored);
  // The new secret is filed under the surviving id and replaces the old password. Filed under
  // "new-id" it could not be found through the merged account.
  EXPECT_EQ(storedSecret("old-id"), R"({"type":"relay_oauth","accessToken":"token","expiresAt":5})");
  EXPECT_EQ(storedSecret("new-id-longer"), std::nullopt);

  // A stored account without a sender name takes the new one.
  const EmailAccount named = await(
      controller.add(test::exampleAccount("x", "other@mail.ru").copyWith({.senderName = QStringLiteral("Другой")})));
  EXPECT_EQ(named.id, "other");
  EXPECT_EQ(named.senderName, QStringLiteral("Другой"));
}

TEST_F(AccountsControllerTest, addressesAreComparedExactly) {
  AccountsController controller(*m_repository);
  await(controller.add(test::exampleAccount("a", "ivan@yandex.ru")));
  // Differs from the first address by one capital letter. A comparison that ignored case would
  // merge the two and leave a single account with id "a".
  await(controller.add(test::exampleAccount("b", "Ivan@yandex.ru")));
  EXPECT_EQ(ids(controller.accounts()), (QStringList{"a", "b"}));
}

TEST_F(AccountsControllerTest, aSecretThatCannotBeWrittenLeavesTheListAlone) {
  AccountsController controller(*m_repository);
  m_secrets.setAvailable(false);
  EXPECT_THROW(await(controller.add(test::exampleAccount("a", "a@mail.ru"), std::make_shared<PasswordSecret>("p"))),
               std::runtime_error);
  EXPECT_TRUE(controller.accounts().isEmpty());
  // The secret is written before the list is touched, in memory or on disk. In the opposite order
  // a failure would leave an account listed with no secret behind it.
  EXPECT_FALSE(m_preferences->contains("accounts"));
}

TEST_F(AccountsControllerTest, listenersSeeTheNewListBeforeItIsWritten) {
  AccountsController controller(*m_repository);
  QList<QStringList> seen;
  QObject::connect(&controller, &AccountsController::changed, [&] {
    // Runs inside the emission and so records the order of steps: the list in memory first, then
    // the signal, then the file. A listener must take the accounts from the controller, because
    // the preferences are still behind.
    seen.append(ids(controller.accounts()));
    EXPECT_FALSE(m_preferences->contains("accounts")); // not yet saved
  });
  await(controller.add(test::exampleAccount("a", "a@mail.ru")));
  EXPECT_EQ(seen, (QList<QStringList>{{"a"}}));
}

TEST_F(AccountsControllerTest, updateReplacesInPlaceAndRemoveDeletesTheSecret) {
  AccountsController controller(*m_repository);
  for (const char *id : {"a", "b", "c"})
    await(controller.add(test::exampleAccount(id, QString(id) + "@mail.ru"), std::make_shared<PasswordSecret>(id)));
  // An update keeps the position of the account, unlike adding a known address, which moves it to
  // the end.
  await(controller.update(controller.byId("b")->copyWith({.senderName = QStringLiteral("Бэ")})));
  EXPECT_EQ(ids(controller.accounts()), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(controller.accounts()[1].senderName, QStringLiteral("Бэ"));

  // Created after the three adds and the update, so the single signal counted below belongs to the
  // removal.
  QSignalSpy spy(&controller, &AccountsController::changed);
  await(controller.remove("b"));
  EXPECT_EQ(spy.size(), 1);
  EXPECT_EQ(ids(controller.accounts()), (QStringList{"a", "c"}));
  EXPECT_EQ(storedSecret("b"), std::nullopt);
  EXPECT_TRUE(storedSecret("a"));

  reopen();
  EXPECT_EQ(ids(AccountsController(*m_repository).accounts()), (QStringList{"a", "c"}));
}

TEST_F(AccountsControllerTest, readsAndDeletesSecretsThroughTheRepository) {
  // A secret that was never written reads as a null pointer, not as an error.
  EXPECT_EQ(await(m_repository->readSecret("a")), nullptr);
  await(m_repository->writeSecret("a", std::make_shared<GoogleSecret>("t", "r", QDateTime::fromMSecsSinceEpoch(9))));
  const AccountSecretPtr secret = await(m_repository->readSecret("a"));
  ASSERT_TRUE(dynamic_cast<const GoogleSecret *>(secret.get()));
  EXPECT_EQ(dynamic_cast<const GoogleSecret &>(*secret).refreshToken, "r");
  await(m_repository->deleteSecret("a"));
  EXPECT_EQ(await(m_repository->readSecret("a")), nullptr);

  // Written past the repository, which would not produce such text. A damaged secret throws, so it
  // cannot be mistaken for a missing one.
  await(m_secrets.write("account_secret.bad", "{not json"));
  EXPECT_THROW(await(m_repository->readSecret("bad")), std::runtime_error);
}

TEST_F(AccountsControllerTest, aStoredListThatIsNotJsonReadsAsNoAccountsAndIsKept) {
  // Cut off in the middle of an object, so it does not parse. The controller starts empty but
  // leaves the text in place, so loading alone does not destroy what was there.
  await(m_preferences->setString("accounts", "[{\"id\": "));
  AccountsController controller(*m_repository);
  EXPECT_TRUE(controller.accounts().isEmpty());
  EXPECT_EQ(m_preferences->getString("accounts"), "[{\"id\": ");
}

TEST_F(AccountsControllerTest, aStoredListOfTheWrongShapeFailsTheLoad) {
  const QString valid = QString::fromStdString(test::exampleAccount("a", "a@mail.ru").toJson().dump());
  // These texts parse, unlike the one in the previous test, and they do throw: an object, a
  // string, a list with a number in it and an account with fields missing. One bad element fails
  // the whole list, so "[valid, 5]" does not load as one account.
  for (const QString &text : {QStringLiteral("{}"), QStringLiteral("\"a\""), "[" + valid + ", 5]",
                              QStringLiteral(R"([{"id": "x", "email": "x@y.ru"}])")}) {
    await(m_preferences->setString("accounts", text));
    EXPECT_THROW(AccountsController{*m_repository}, std::runtime_error) << text.toStdString();
  }
  // Here the preference itself has the wrong type, an integer where the list is kept as a string.
  await(m_preferences->setInt("accounts", 1));
  EXPECT_THROW(AccountsController{*m_repository}, std::runtime_error);
}

} // namespace
} // namespace olvik
