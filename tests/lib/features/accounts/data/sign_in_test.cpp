/*
 * Runs SignIn through its password, Google and relay paths against the scripted peers of
 * AccountScreenFakes, with the account list underneath, and checks both the returned outcome and
 * what the list holds afterwards. A test first sets the scripts (discovered, google, relaySignIn,
 * verifyError), then awaits a sign-in, then reads the records the peers kept. The callback from
 * verifying() counts how often a sign-in got as far as the server check. The fixture lives for one
 * test, so counters start afresh in each, while the relay table has to empty the list itself
 * between rows.
 */
#include "features/accounts/data/sign_in.h"

#include "account/mail_auth_exception.h"
#include "features/accounts/data/sign_in_errors.h"
#include "lib/features/accounts/presentation/account_screen_fakes.h"
#include "support/coro_test.h"
#include "support/test_accounts.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

class SignInTest : public ::testing::Test, protected AccountScreenFakes {
protected:
  int verifyingCalls = 0;
  // The callback holds a plain pointer to the fixture, so it must not be called after the test has
  // ended.
  std::function<void()> verifying() {
    return [this] { ++verifyingCalls; };
  }
};

// Which id the stored account gets, and whether a stored one of the address gives way.
TEST_F(SignInTest, theRelayNamesTheAccountAndAStoredOneOfTheAddressGivesWay) {
  struct Case {
    const char *name;
    std::optional<QString> storedId; // a stored account of the address before the sign-in
    QString relayId;
    QStringList idsAfter;
    bool replaced; // the old one was removed after the new one was stored
  };
  const Case cases[] = {
      {"new mailbox", std::nullopt, "relay-1", {"relay-1"}, false},
      {"the relay knows the stored account", "relay-1", "relay-1", {"relay-1"}, false},
      {"the relay hands out another id", "old-id", "relay-2", {"relay-2"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each removal changes the account list, so the loop walks a list of its own. It calls the
    // list directly, not the peers, which leaves listAtRemoval to the sign-in under test.
    for (const EmailAccount &a : QList<EmailAccount>(accounts.accounts())) await(accounts.remove(a.id));
    // Only Peers::replace fills this, so after the clearing a non-empty value means that this
    // row's sign-in replaced an account.
    listAtRemoval.clear();
    if (c.storedId) {
      EmailAccount old = exampleAccount(*c.storedId, "ivan@yandex.ru");
      old.senderName = QStringLiteral("Иван Иванович");
      await(accounts.add(old, std::make_shared<PasswordSecret>("p")));
    }
    relaySignIn = [&](RelayOAuthProvider, std::optional<QString>) {
      return relayResult(c.relayId, QStringLiteral("Ivan@Yandex.ru"));
    };
    const SignIn::Result result =
        await(signIn.withRelay(MailProvider::yandex, RelayOAuthProvider::yandex, std::nullopt, verifying()));
    EXPECT_EQ(result.outcome, SignIn::Outcome::stored);
    EXPECT_EQ(result.address, "ivan@yandex.ru");
    QStringList ids;
    for (const EmailAccount &a : accounts.accounts()) ids << a.id;
    EXPECT_EQ(ids, c.idsAfter);
    // Peers::replace records the list after the add and before the removal. In the third row that
    // shows relay-2 was stored before old-id went, so a failed add could not cost the user the old
    // account.
    EXPECT_EQ(!listAtRemoval.isEmpty(), c.replaced);
    // The name the user had stored survives even when the id changes from old-id to relay-2. The
    // name the relay reports is used only when there was no stored account.
    EXPECT_EQ(accounts.accounts().first().senderName,
              c.storedId ? QStringLiteral("Иван Иванович") : QStringLiteral("Иван с Яндекса"));
  }
}

TEST_F(SignInTest, aPasswordSignInKeepsTheIdOfTheAccountSignedInAgainElseMakesOne) {
  // The first sign-in passes no servers, so it depends on this scripted discovery; the second one
  // hands over kFound itself.
  discovered = kFound;
  const SignIn::Result fresh =
      await(signIn.withPassword("ivan@firma.ru", "p", std::nullopt, std::nullopt, verifying()));
  EXPECT_EQ(fresh.outcome, SignIn::Outcome::stored);
  ASSERT_EQ(accounts.accounts().size(), 1);
  const EmailAccount made = accounts.accounts().first();
  // QUuid::fromString returns a null id for text that is not a UUID, so this checks the form of
  // the made id.
  EXPECT_FALSE(QUuid::fromString(made.id).isNull()) << made.id.toStdString();
  // An exact match is possible because the creation time comes from the fixture's clock, not from
  // the system's.
  EXPECT_EQ(made.createdAt.toMSecsSinceEpoch(), clock.nowMs());

  EmailAccount stored = exampleAccount("own-id", "ivan@mail.firma.ru");
  await(accounts.add(stored, std::make_shared<PasswordSecret>("старый")));
  // Spaces around the address and capital letters do not make it another mailbox, so this is
  // accepted for own-id and the stored address stays trimmed and in lower case.
  const SignIn::Result again =
      await(signIn.withPassword(" IVAN@mail.firma.ru ", "новый", kFound, signIn.account("own-id"), verifying()));
  EXPECT_EQ(again.outcome, SignIn::Outcome::stored);
  EXPECT_EQ(accounts.accounts().size(), 2);
  ASSERT_TRUE(accounts.byId("own-id"));
  EXPECT_EQ(accounts.byId("own-id")->email, "ivan@mail.firma.ru");
  EXPECT_EQ(verifyingCalls, 2);
}

// Signing an account in again never turns it into another mailbox, and nothing
// reaches a server or the list when it would.
TEST_F(SignInTest, anotherMailboxThanTheAccountSignedInAgainIsNeverStored) {
  await(accounts.add(exampleAccount("old-id", "ivan@gmail.com"), std::make_shared<PasswordSecret>("старый")));
  discovered = kFound;
  google = [] {
    return GoogleSignInResult{QStringLiteral("masha@gmail.com"), std::nullopt,
                              GoogleSecret(QStringLiteral("a"), QStringLiteral("r"), QDateTime())};
  };
  relaySignIn = [](RelayOAuthProvider, std::optional<QString>) {
    return relayResult(QStringLiteral("r-1"), QStringLiteral("Masha@Yandex.ru"));
  };
  // Without this account the three calls below would be plain new sign-ins and would prove nothing
  // about a mismatch, hence the ASSERT.
  const std::optional<EmailAccount> again = signIn.account("old-id");
  ASSERT_TRUE(again);
  // A typed password address can be compared at once, but Google and the relay name the mailbox
  // only in their answer, so those two are compared after the provider's sign-in. The initializers
  // run in order, one sign-in after another.
  const SignIn::Result results[] = {
      await(signIn.withPassword("masha@gmail.com", "p", std::nullopt, again, verifying())),
      await(signIn.withGoogle(again, verifying())),
      await(signIn.withRelay(MailProvider::yandex, RelayOAuthProvider::yandex, again, verifying())),
  };
  const QString addresses[] = {"masha@gmail.com", "masha@gmail.com", "masha@yandex.ru"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].outcome, SignIn::Outcome::otherMailbox) << i;
    EXPECT_EQ(results[i].address, addresses[i]);
    EXPECT_EQ(results[i].expected, "ivan@gmail.com");
  }
  // The password call passed no servers, so a comparison made after discovery would have left an
  // address here.
  EXPECT_TRUE(discoveredFor.isEmpty());
  EXPECT_TRUE(verified.isEmpty());
  EXPECT_EQ(verifyingCalls, 0);
  ASSERT_EQ(accounts.accounts().size(), 1);
  EXPECT_EQ(accounts.accounts().first().id, "old-id");
}

TEST_F(SignInTest, nothingIsStoredWithoutServersOrWithoutALoginTheyAccepted) {
  discovered = std::nullopt;
  const SignIn::Result missing =
      await(signIn.withPassword("ivan@firma.ru", "p", std::nullopt, std::nullopt, verifying()));
  EXPECT_EQ(missing.outcome, SignIn::Outcome::settingsNotFound);
  EXPECT_EQ(missing.address, "ivan@firma.ru");
  EXPECT_TRUE(verified.isEmpty());

  // Peers::verify rethrows this, and the exception must pass through SignIn unchanged. Passing
  // kFound below gets the call past the discovery that finds nothing.
  verifyError = std::make_exception_ptr(MailAuthException(QStringLiteral("[AUTHENTICATIONFAILED] Invalid")));
  EXPECT_THROW(await(signIn.withPassword("ivan@firma.ru", "p", kFound, std::nullopt, verifying())), MailAuthException);
  google = []() -> GoogleSignInResult { throw SignInCancelled(); };
  EXPECT_THROW(await(signIn.withGoogle(std::nullopt, verifying())), SignInCancelled);
  // Only the password attempt with servers got to the check: the first call ended at discovery and
  // the Google one was cancelled before it.
  EXPECT_EQ(verifyingCalls, 1);
  EXPECT_TRUE(accounts.accounts().isEmpty());
}

} // namespace
} // namespace olvik::test
