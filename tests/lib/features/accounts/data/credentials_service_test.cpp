/*
 * Checks how the credentials service turns an account's stored secret into a mail login, and when
 * it renews a token before doing so. The service works on an account repository over an in-memory
 * store, with Google and the relay replaced by fakes, the browser by a scripted session and time
 * by a manual clock, so token lifetimes can be set exactly. A typical test plants a secret, calls
 * credentialsFor and then compares three things: the credentials returned, the secret now in the
 * store and the number of requests the fake counted.
 */
#include "features/accounts/data/credentials_service.h"

#include "account/mail_auth_exception.h"
#include "core/settings/json_preferences_store.h"
#include "fakes/fake_google.h"
#include "fakes/fake_relay.h"
#include "fakes/scripted_web_auth_session.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/google_auth.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/accounts/data/relay_oauth_sign_in.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"
#include "support/coro_test.h"
#include "support/relay_registration.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::FakeGoogle;
using test::FakeRelay;
using test::ScriptedWebAuthSession;

class CredentialsServiceTest : public ::testing::Test {
protected:
  // GoogleAuth and the service are built in the body because the config must first be pointed at
  // the fake's endpoints. The service takes *googleAuth, so it has to come second.
  CredentialsServiceTest() {
    GoogleOAuthConfig config = GoogleOAuthConfig::fromBuild();
    // The id and secret must match those given to FakeGoogle below.
    config.clientId = QStringLiteral("cid");
    config.clientSecret = QStringLiteral("csecret");
    config.authorizationEndpoint = google.authorizationEndpoint();
    config.tokenEndpoint = google.tokenEndpoint();
    googleAuth = std::make_unique<GoogleAuth>(config, session, clock);
    service = std::make_unique<CredentialsService>(repository, *googleAuth, relayOAuth, clock);
  }

  EmailAccount account(const QString &id, AuthMethod auth) const {
    EmailAccount a;
    a.id = id;
    a.email = id + QStringLiteral("@example.ru");
    a.username = QStringLiteral("login-") + id;
    a.auth = auth;
    return a;
  }
  // A Google secret with a refresh token the fake knows, expiring in `left`.
  GoogleSecret googleSecret(std::chrono::milliseconds left) {
    // A real sign-in against the fake is needed, since an invented refresh token would be rejected
    // later. The tokens are then kept and just the expiry is replaced: 30s gives the clock's time
    // plus 30000 ms.
    session.followRedirects();
    const GoogleSecret signedIn = test::await(googleAuth->signIn()).secret;
    return GoogleSecret(signedIn.accessToken, signedIn.refreshToken,
                        QDateTime::fromMSecsSinceEpoch(clock.nowMs() + left.count()));
  }
  void store(const QString &id, AccountSecretPtr secret) { test::await(repository.writeSecret(id, secret)); }
  // The result refers into the object that credentials points to, so the caller must keep that
  // pointer alive for as long as it uses the reference. On a wrong type the expectation fails
  // without ending the test, and a static empty value stands in so that nothing dereferences null.
  template <typename T>
  const T &as(const MailCredentialsPtr &credentials) {
    const auto *typed = dynamic_cast<const T *>(credentials.get());
    EXPECT_NE(typed, nullptr);
    static const T empty{{}, {}};
    return typed ? *typed : empty;
  }

  // Members are built from top to bottom, and later ones take references to earlier ones. relay,
  // client and registrar are aliases into registration. The service is declared last and destroyed
  // first, before the GoogleAuth it uses.
  FakeGoogle google{"cid", "csecret"};
  ManualClock clock;
  ScriptedWebAuthSession session;
  InMemorySecureStore secureStore;
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  AccountRepository repository{preferences, secureStore};
  test::RelayRegistration registration{secureStore, preferences};
  FakeRelay &relay = registration.relay;
  RelayClient &client = registration.client;
  RelayRegistrar &registrar = registration.registrar;
  RelayOAuth relayOAuth{client, registrar, session};
  std::unique_ptr<GoogleAuth> googleAuth;
  std::unique_ptr<CredentialsService> service;
};

TEST_F(CredentialsServiceTest, passwordGivesTheAccountsLoginAndPassword) {
  store(QStringLiteral("p"), std::make_shared<PasswordSecret>(QStringLiteral("пароль")));
  const MailCredentialsPtr credentialsPtr = test::await(service->credentialsFor(account("p", AuthMethod::password)));
  const auto &credentials = as<PasswordCredentials>(credentialsPtr);
  EXPECT_EQ(credentials.username, "login-p");
  EXPECT_EQ(credentials.password, "пароль");
}

TEST_F(CredentialsServiceTest, googleTokenIsRenewedOnlyWhenAboutToRunOutOrAsked) {
  // Two minutes left is enough to use the token as it is, while the 30 seconds further down are
  // not, so the renewal margin lies between the two.
  const GoogleSecret fresh = googleSecret(2min);
  store(QStringLiteral("g"), std::make_shared<GoogleSecret>(fresh));
  EXPECT_EQ(
      as<OAuthCredentials>(test::await(service->credentialsFor(account("g", AuthMethod::oauthGoogle)))).accessToken,
      fresh.accessToken);
  // Counts refresh requests alone. The sign-in inside googleSecret exchanges an authorization code
  // and does not show up here.
  EXPECT_EQ(google.tokenRequests("refresh_token"), 0);

  const GoogleSecret expiring = googleSecret(30s);
  store(QStringLiteral("g"), std::make_shared<GoogleSecret>(expiring));
  const MailCredentialsPtr renewedPtr = test::await(service->credentialsFor(account("g", AuthMethod::oauthGoogle)));
  const auto &renewed = as<OAuthCredentials>(renewedPtr);
  EXPECT_EQ(google.tokenRequests("refresh_token"), 1);
  EXPECT_NE(renewed.accessToken, expiring.accessToken);
  EXPECT_EQ(renewed.username, "login-g");
  const auto stored =
      std::dynamic_pointer_cast<const GoogleSecret>(test::await(repository.readSecret(QStringLiteral("g"))));
  ASSERT_TRUE(stored);
  // The renewed token must be saved as well as returned, or the next login would start from the
  // expiring one again. The refresh token stays, because the fake's answer brings no new one.
  EXPECT_EQ(stored->accessToken, renewed.accessToken);
  EXPECT_EQ(stored->refreshToken, expiring.refreshToken);

  // The token was renewed a moment ago and would be reused, so the second request comes from the
  // flag alone.
  test::await(service->credentialsFor(account("g", AuthMethod::oauthGoogle), /*forceRefresh=*/true));
  EXPECT_EQ(google.tokenRequests("refresh_token"), 2);
}

TEST_F(CredentialsServiceTest, twoLoginsOfOneGoogleAccountShareOneRefresh) {
  store(QStringLiteral("g"), std::make_shared<GoogleSecret>(googleSecret(10s)));
  // Holds the first refresh open long enough for the second login to arrive while it is still
  // running.
  google.delay("POST", "/token", 100ms);
  auto both = [&]() -> QCoro::Task<bool> {
    // QCoro tasks start running when called, so both logins are under way before the first
    // co_await. Awaiting each call at once would run them one after the other and prove nothing
    // about sharing.
    auto a = service->credentialsFor(account("g", AuthMethod::oauthGoogle));
    auto b = service->credentialsFor(account("g", AuthMethod::oauthGoogle));
    const auto first = co_await a;
    const auto second = co_await b;
    co_return dynamic_cast<const OAuthCredentials &>(*first).accessToken ==
        dynamic_cast<const OAuthCredentials &>(*second).accessToken;
  };
  EXPECT_TRUE(test::await(both()));
  EXPECT_EQ(google.tokenRequests("refresh_token"), 1);
}

TEST_F(CredentialsServiceTest, aFailedRefreshLeavesTheStoredSecret) {
  // An expiry at the epoch forces a refresh, and the fake does not know the refresh token
  // "revoked", so that refresh is refused.
  const GoogleSecret revoked(QStringLiteral("old"), QStringLiteral("revoked"), QDateTime::fromMSecsSinceEpoch(0));
  store(QStringLiteral("g"), std::make_shared<GoogleSecret>(revoked));
  EXPECT_THROW(test::await(service->credentialsFor(account("g", AuthMethod::oauthGoogle))), MailAuthException);
  const auto stored =
      std::dynamic_pointer_cast<const GoogleSecret>(test::await(repository.readSecret(QStringLiteral("g"))));
  ASSERT_TRUE(stored);
  // The whole secret is compared, expiry included: a failed refresh must not write anything back.
  EXPECT_EQ(*stored, revoked);
}

TEST_F(CredentialsServiceTest, relayTokenIsFetchedFromTheRelayWhenExpired) {
  relay.addOAuthAccount("r", "r@yandex.ru", clock.nowMs() + 3'600'000);
  // Thirty seconds of life left already counts as expired, as it does for Google tokens.
  store(QStringLiteral("r"), std::make_shared<RelayOAuthSecret>(
                                 QStringLiteral("stale"), QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 30'000)));
  const MailCredentialsPtr credentialsPtr = test::await(service->credentialsFor(account("r", AuthMethod::oauthRelay)));
  const auto &credentials = as<OAuthCredentials>(credentialsPtr);
  EXPECT_EQ(credentials.accessToken, "relay-token-r");
  const auto stored =
      std::dynamic_pointer_cast<const RelayOAuthSecret>(test::await(repository.readSecret(QStringLiteral("r"))));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->accessToken, "relay-token-r");
  // The new expiry is the one registered with the relay, an hour ahead, and not a value derived
  // from the stale secret.
  EXPECT_EQ(stored->expiresAt.toMSecsSinceEpoch(), clock.nowMs() + 3'600'000);

  // A valid one is used as it is, without asking the relay.
  const int asked = relay.callCount("POST", "/v1/accounts/r/access-token");
  // The count taken just before already includes the fetch above, so an equal count afterwards
  // means that no further request was made.
  test::await(service->credentialsFor(account("r", AuthMethod::oauthRelay)));
  EXPECT_EQ(relay.callCount("POST", "/v1/accounts/r/access-token"), asked);
}

TEST_F(CredentialsServiceTest, anAccountWithoutASecretMustSignInAgain) {
  // Written out instead of EXPECT_THROW because the message is checked too. FAIL() catches the
  // case where nothing is thrown.
  try {
    test::await(service->credentialsFor(account("none", AuthMethod::password)));
    FAIL();
  } catch (const MailAuthException &error) {
    EXPECT_EQ(error.message(), "Нет пароля для ящика — войдите снова");
  }
  // Asking for the secret itself reports its absence as null. Turning that into a request to sign
  // in again is left to credentialsFor.
  EXPECT_EQ(test::await(service->secretFor(account("none", AuthMethod::password))), nullptr);
}

} // namespace
} // namespace olvik
