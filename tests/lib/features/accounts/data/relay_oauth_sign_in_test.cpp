/*
 * Checks sign-in through the relay, where the relay runs the provider's OAuth flow and the app
 * receives a callback with a status and then fetches the access token by account id. A fake relay
 * answers the requests, and a scripted session plays the browser, handing out its planned outcomes
 * in order. The tests follow the account id from the start request to the token request, and pin
 * which failures surface as cancellation, as a failed sign-in or as the relay's own error. The
 * last test covers the callback parser alone.
 */
#include "features/accounts/data/relay_oauth_sign_in.h"

#include "account/mail_auth_exception.h"
#include "core/settings/json_preferences_store.h"
#include "fakes/fake_relay.h"
#include "fakes/scripted_web_auth_session.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/accounts/data/sign_in_errors.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"
#include "shared/domain/relay_error.h"
#include "support/coro_test.h"
#include "support/relay_registration.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::FakeAnswer;
using test::FakeRelay;
using test::ScriptedWebAuthSession;
using Json = json::Json;

class RelayOAuthTest : public ::testing::Test {
protected:
  InMemorySecureStore secureStore;
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  // Owns the relay, client and registrar that the references below name, so it has to be declared
  // before them. oauth is built from those and from session, and therefore comes last.
  test::RelayRegistration registration{secureStore, preferences};
  FakeRelay &relay = registration.relay;
  RelayClient &client = registration.client;
  RelayRegistrar &registrar = registration.registrar;
  ScriptedWebAuthSession session;
  RelayOAuth oauth{client, registrar, session};
};

TEST_F(RelayOAuthTest, signsInANewAccountAndFetchesItsToken) {
  session.followRedirects();
  const RelaySignInResult result = test::await(oauth.signIn(RelayOAuthProvider::yandex));
  // No id was passed in, so the sign-in makes a random UUID. The same id must then appear in the
  // token request and in the start request, or the relay would file the grant under another
  // account.
  EXPECT_EQ(QUuid::fromString(result.accountId).version(), QUuid::Random);
  EXPECT_EQ(result.access.accessToken, "relay-token-" + result.accountId);
  EXPECT_EQ(result.access.email, "user@yandex.ru");
  ASSERT_EQ(session.requests().size(), 1);
  EXPECT_EQ(session.requests()[0].callbackScheme, "ru.nurel.olvik.auth");
  const auto calls = relay.calls();
  const auto start =
      std::find_if(calls.begin(), calls.end(), [](const auto &c) { return c.path == "/v1/oauth/yandex/start"; });
  ASSERT_NE(start, calls.end());
  // Comparing the parsed body as a whole also fails on an extra field.
  EXPECT_EQ(Json::parse(start->body), (Json{{"accountId", result.accountId.toStdString()}}));
}

TEST_F(RelayOAuthTest, signingInAgainKeepsTheAccountId) {
  session.followRedirects();
  // The slash in the id is deliberate. Unescaped it would split the request path, so it has to
  // arrive as "acc%2F7".
  EXPECT_EQ(test::await(oauth.signIn(RelayOAuthProvider::mailru, QStringLiteral("acc/7"))).accountId, "acc/7");
  EXPECT_EQ(relay.callCount("POST", "/v1/accounts/acc%2F7/access-token"), 1);
}

TEST_F(RelayOAuthTest, refusedAndCancelledSignIns) {
  // Six outcomes are queued here and used up in this order by the six sign-ins below, so the two
  // lists must be changed together.
  session.returnCallback(QStringLiteral("ru.nurel.olvik.auth://callback?status=error&message="));
  session.returnCallback(
      QStringLiteral("ru.nurel.olvik.auth://callback?status=denied&message=%D0%9E%D1%82%D0%BA%D0%B0%D0%B7"));
  session.returnCallback(QString());
  session.fail(QStringLiteral("CANCELLED"));
  session.fail(QStringLiteral("CANCELED"));
  session.fail(QStringLiteral("BROWSER"), QStringLiteral("no browser"));
  // An empty message and an empty callback fall back to the general text, while a message sent by
  // the relay is percent-decoded and shown as it is.
  const QStringList messages{QStringLiteral("Не удалось войти. Попробуйте ещё раз."), QStringLiteral("Отказ"),
                             QStringLiteral("Не удалось войти. Попробуйте ещё раз.")};
  for (const QString &message : messages) {
    try {
      test::await(oauth.signIn(RelayOAuthProvider::yandex));
      FAIL();
    } catch (const SignInFailed &error) {
      EXPECT_EQ(error.message(), message);
    }
  }
  // Both spellings, "CANCELLED" and "CANCELED", count as a cancellation. The last outcome is a
  // browser error and passes through unchanged.
  EXPECT_THROW(test::await(oauth.signIn(RelayOAuthProvider::yandex)), SignInCancelled);
  EXPECT_THROW(test::await(oauth.signIn(RelayOAuthProvider::yandex)), SignInCancelled);
  EXPECT_THROW(test::await(oauth.signIn(RelayOAuthProvider::yandex)), WebAuthError);
}

TEST_F(RelayOAuthTest, aSignInAbandonedByTheScreenEndsCancelledAndTheNextOneWorks) {
  session.neverReturn();
  auto abandoned = [&]() -> QCoro::Task<bool> {
    try {
      co_await oauth.signIn(RelayOAuthProvider::yandex);
    } catch (const SignInCancelled &) {
      co_return true;
    }
    co_return false;
  };
  auto running = abandoned();
  // The sign-in talks to the relay before it waits for the browser, so the test lets the event
  // loop run until there is something to cancel.
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.waitingCount() == 1; }, 5000));
  session.cancel();
  EXPECT_TRUE(test::await(std::move(running)));
  EXPECT_EQ(session.waitingCount(), 0);

  session.cancel(); // nothing waits: no effect on the next sign-in
  session.followRedirects();
  EXPECT_FALSE(test::await(oauth.signIn(RelayOAuthProvider::yandex)).accountId.isEmpty());
}

TEST_F(RelayOAuthTest, aProviderTheRelaySwitchedOffIsTheRelaysError) {
  // Yandex is no longer in the list, so the relay refuses the start request. Its error code
  // reaches the caller, and no page is opened.
  relay.setOAuthProviders(Json::array({"mailru"}));
  try {
    test::await(oauth.signIn(RelayOAuthProvider::yandex));
    FAIL();
  } catch (const RelayError &error) {
    EXPECT_EQ(error.error(), "provider_disabled");
  }
  EXPECT_TRUE(session.openedPages().isEmpty());
}

TEST_F(RelayOAuthTest, accessTokenOfAnAccountTheRelayForgotAsksToSignInAgain) {
  EmailAccount account;
  account.id = QStringLiteral("gone");
  // The relay does not know this id. Reporting that as an authentication error lets the caller ask
  // for a new sign-in.
  EXPECT_THROW(test::await(oauth.accessToken(account)), MailAuthException);
  relay.addOAuthAccount("kept", "k@mail.ru", 1'900'000'000'000);
  account.id = QStringLiteral("kept");
  EXPECT_EQ(test::await(oauth.accessToken(account)).expiresAt.toMSecsSinceEpoch(), 1'900'000'000'000);
}

TEST_F(RelayOAuthTest, offeredProvidersAreFetchedOnceAndNeverFail) {
  // A provider name the app does not know and an entry that is not text are skipped, and the rest
  // of the list is still used.
  relay.setOAuthProviders(Json::array({"future", "mailru", nullptr}));
  EXPECT_EQ(test::await(oauth.offeredProviders()).providers, QList<RelayOAuthProvider>{RelayOAuthProvider::mailru});
  // Answered from the first result, which is why the count below stays at one.
  test::await(oauth.offeredProviders());
  EXPECT_EQ(relay.callCount("GET", "/v1/oauth/providers"), 1);

  // A new object is needed because the other one already holds a fetched list and would not ask
  // again.
  RelayOAuth failing(client, registrar, session);
  relay.script("GET", "/v1/oauth/providers", FakeAnswer::json(503, ""));
  // A relay that is down gives an empty list instead of an exception.
  EXPECT_TRUE(test::await(failing.offeredProviders()).providers.isEmpty());
}

TEST(ParseRelayCallback, okOnlyForStatusOk) {
  EXPECT_EQ(parseRelayCallback(QStringLiteral("ru.nurel.olvik.auth://callback?status=ok")), std::nullopt);
  // The status is compared with its case, so "OK" is not a success. As no message came with it,
  // the general text is returned.
  EXPECT_EQ(parseRelayCallback(QStringLiteral("ru.nurel.olvik.auth://callback?status=OK")),
            QStringLiteral("Не удалось войти. Попробуйте ещё раз."));
  // Both "+" and "%20" stand for a space in the message, so "a+b%20c" reads "a b c".
  EXPECT_EQ(parseRelayCallback(QStringLiteral("ru.nurel.olvik.auth://callback?status=fail&message=a+b%20c")),
            QStringLiteral("a b c"));
}

} // namespace
} // namespace olvik
