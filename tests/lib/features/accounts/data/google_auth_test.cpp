/*
 * Exercises Google sign-in and token refresh against a fake Google server, with either a scripted
 * browser session or the system browser session and its loopback listener. A sign-in goes from the
 * authorization page through the redirect to a token request, and ends in a secret plus the
 * address and name read from the ID token; a refresh sends that secret's refresh token to the same
 * endpoint. Both pass through one queue, so a refresh waits for a running sign-in, and
 * simultaneous refreshes of one token share a request. The closing tests check ID token decoding
 * and the PKCE helpers on their own.
 */
#include "features/accounts/data/google_auth.h"

#include "account/mail_auth_exception.h"
#include "fakes/fake_google.h"
#include "fakes/scripted_web_auth_session.h"
#include "features/accounts/data/sign_in_errors.h"
#include "features/accounts/data/system_browser_auth_session.h"
#include "support/coro_test.h"
#include "support/param_name.h"

#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::FakeAnswer;
using test::FakeGoogle;
using test::ScriptedWebAuthSession;
using Json = json::Json;

// The redirect scheme is this id with its dotted parts reversed:
// "1234-abc.apps.googleusercontent.com" becomes "com.googleusercontent.apps.1234-abc", as the
// redirect_uri check further down expects.
constexpr const char *clientId = "1234-abc.apps.googleusercontent.com";
constexpr const char *clientSecret = "not-really-secret";

class GoogleAuthTest : public ::testing::Test {
protected:
  GoogleOAuthConfig config() const {
    GoogleOAuthConfig c = GoogleOAuthConfig::fromBuild();
    c.clientId = QString::fromLatin1(clientId);
    c.clientSecret = QString::fromLatin1(clientSecret);
    c.authorizationEndpoint = google.authorizationEndpoint();
    c.tokenEndpoint = google.tokenEndpoint();
    return c;
  }
  // Gives refresh tests a refresh token the fake knows. It costs one authorization_code request,
  // so counts of refresh_token requests still start from zero.
  GoogleSecret signInSecret() {
    session.followRedirects();
    return test::await(auth.signIn()).secret;
  }
  // Turns an outcome into text that can be compared. Returning "no error" rather than an empty
  // string makes a missing exception readable in the failure output.
  std::string errorOf(std::function<void()> action) {
    try {
      action();
    } catch (const std::exception &error) {
      return error.what();
    }
    return "no error";
  }

  // The initializer of auth calls config(), which asks google for its endpoints, so google must be
  // declared before auth, as must the session and the clock.
  FakeGoogle google{clientId, clientSecret};
  ScriptedWebAuthSession session;
  ManualClock clock;
  GoogleAuth auth{config(), session, clock};
};

TEST_F(GoogleAuthTest, signsInWithPkceAndReturnsTheLowerCasedAddress) {
  google.setUser("Ivan.Petrov@Gmail.com", "Иван Петров");
  session.followRedirects();
  const GoogleSignInResult result = test::await(auth.signIn());

  EXPECT_EQ(result.email, "ivan.petrov@gmail.com");
  EXPECT_EQ(result.name, QStringLiteral("Иван Петров"));
  EXPECT_TRUE(google.knowsRefreshToken(result.secret.refreshToken.toStdString()));
  EXPECT_FALSE(result.secret.accessToken.isEmpty());
  // A lifetime of 3599 s added to the manual clock in milliseconds. With a real clock the sum
  // could not be compared exactly.
  EXPECT_EQ(result.secret.expiresAt.toMSecsSinceEpoch(), clock.nowMs() + 3599'000);

  const Json query = google.lastAuthorizationQuery();
  EXPECT_EQ(query["prompt"], "select_account");
  EXPECT_EQ(query["code_challenge_method"], "S256");
  EXPECT_EQ(query["scope"], "openid email profile https://mail.google.com/");
  EXPECT_EQ(query["redirect_uri"], "com.googleusercontent.apps.1234-abc:/oauth2redirect");
  ASSERT_EQ(session.requests().size(), 1);
  // Loopback is a preference the session may ignore: the scripted one does, so the redirect above
  // keeps the app's own scheme. The next test covers a session that honours it.
  EXPECT_TRUE(session.requests()[0].preferLoopback);
  EXPECT_EQ(google.tokenRequests("authorization_code"), 1);
}

TEST_F(GoogleAuthTest, signsInThroughTheSystemBrowserAndALoopbackRedirect) {
  // Declared before the session because the page opener captures it by reference.
  QNetworkAccessManager browser;
  SystemBrowserAuthSession systemSession([&](const QUrl &page) {
    // A browser whose user approves at once: it follows Google's redirect to our listener.
    QNetworkReply *reply = browser.get(QNetworkRequest(page));
    // The opener returns at once and the request finishes later in the event loop, so the reply
    // has to dispose of itself.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return true;
  });
  GoogleAuth loopbackAuth(config(), systemSession, clock);
  const GoogleSignInResult result = test::await(loopbackAuth.signIn());
  EXPECT_EQ(result.email, "user@gmail.com");
  const QUrl redirect(QString::fromStdString(google.lastAuthorizationQuery()["redirect_uri"].get<std::string>()));
  // The redirect is now a plain http address on this machine. Its port is left out of the checks.
  EXPECT_EQ(redirect.scheme(), "http");
  EXPECT_EQ(redirect.host(), "127.0.0.1");
  EXPECT_EQ(redirect.path(), "/oauth2redirect");
}

struct TokenAnswerCase {
  const char *name;
  Json answer;
  std::string error; // empty: success
};

// Each row runs with its own fixture, so an answer scripted for one row cannot leak into the next.
class GoogleTokenAnswers : public GoogleAuthTest, public ::testing::WithParamInterface<TokenAnswerCase> {};

TEST_P(GoogleTokenAnswers, areReadStrictly) {
  const TokenAnswerCase &c = GetParam();
  // Replaces just the token answer. The authorization page and the redirect still run through the
  // fake, so a row reaches the parsing of the answer by the normal path.
  google.script("POST", "/token", FakeAnswer::json(200, c.answer.dump()));
  session.followRedirects();
  const std::string error = errorOf([&] {
    const GoogleSignInResult result = test::await(auth.signIn());
    // Reached in the success row alone, since the others throw on the line above. That row has no
    // expires_in, so the default of 3000 s applies.
    EXPECT_EQ(result.secret.expiresAt.toMSecsSinceEpoch(), clock.nowMs() + 3000'000);
    EXPECT_EQ(result.name, std::nullopt);
  });
  EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
}

// The name is a number on purpose: the success row also shows that a name which is not text is
// dropped without failing the sign-in.
const std::string goodIdToken = FakeGoogle::idToken(Json{{"email", "a@gmail.com"}, {"name", 7}});

// The rows separate three failures: a token is missing, the address cannot be obtained, or the
// claims parse as JSON but are not an object. An ID token of one part counts as the second kind,
// because there is no claims part to read.
INSTANTIATE_TEST_SUITE_P(
    Table, GoogleTokenAnswers,
    ::testing::Values(
        TokenAnswerCase{"noExpiryGives3000s",
                        Json{{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", goodIdToken}}, ""},
        TokenAnswerCase{"noRefreshToken", Json{{"access_token", "a"}, {"id_token", goodIdToken}},
                        "Google не выдал токены"},
        TokenAnswerCase{"noAccessToken", Json{{"refresh_token", "r"}, {"id_token", goodIdToken}},
                        "Google не выдал токены"},
        TokenAnswerCase{"idTokenOfOnePart", Json{{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", "abc"}},
                        "Google не сообщил адрес"},
        TokenAnswerCase{"noIdToken", Json{{"access_token", "a"}, {"refresh_token", "r"}}, "Google не сообщил адрес"},
        TokenAnswerCase{
            "emailNotText",
            Json{{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", FakeGoogle::idToken(Json{{"email", 1}})}},
            "Google не сообщил адрес"},
        TokenAnswerCase{
            "claimsNotAnObject",
            Json{{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", "x." + test::base64Url("[1]") + ".s"}},
            "ID-токен Google не является объектом JSON"}),
    test::byRowName);

TEST_F(GoogleAuthTest, cancellationAndRefusalAreTold) {
  session.fail(QStringLiteral("CANCELED"));
  EXPECT_THROW(test::await(auth.signIn()), SignInCancelled);
  // Here the code is a general one and the cancellation can be told from the message alone.
  session.fail(QStringLiteral("PlatformException"), QStringLiteral("User Cancelled the login"));
  EXPECT_THROW(test::await(auth.signIn()), SignInCancelled);
  // The refusal now comes from Google through the redirect instead of from the session.
  // "access_denied" means that the user said no and is a cancellation, while "server_error" below
  // is a failure.
  google.failNextAuthorization("access_denied");
  session.followRedirects();
  EXPECT_THROW(test::await(auth.signIn()), SignInCancelled);
  google.failNextAuthorization("server_error");
  session.followRedirects();
  EXPECT_THROW(test::await(auth.signIn()), SignInFailed);
  // A browser that cannot be opened is neither a refusal nor a cancellation, so the session's own
  // error reaches the caller unchanged.
  session.fail(QStringLiteral("BROWSER"), QStringLiteral("no browser"));
  EXPECT_THROW(test::await(auth.signIn()), WebAuthError);
  // An answer that is not for this sign-in (another state) is refused before any token request.
  session.returnCallback(QStringLiteral("com.googleusercontent.apps.1234-abc:/oauth2redirect?code=stolen&state=other"));
  EXPECT_THROW(test::await(auth.signIn()), SignInFailed);
  // Holds across the six attempts above: none of them got as far as exchanging a code.
  EXPECT_EQ(google.tokenRequests("authorization_code"), 0);
}

TEST_F(GoogleAuthTest, aForgottenSignInEndsAtItsTimeLimitAndLetsQueuedRefreshesRun) {
  const GoogleSecret secret = signInSecret();
  auth.setSignInTimeout(150ms);
  // The browser never answers, so the time limit is the one thing that can end this sign-in.
  session.neverReturn();
  auto both = [&]() -> QCoro::Task<bool> {
    // The sign-in is started first and takes the queue, and the refresh lines up behind it.
    // Swapped, the refresh would not have to wait for anything.
    auto signIn = auth.signIn();
    auto refresh = auth.refresh(secret);
    bool failed = false;
    try {
      co_await signIn;
    } catch (const SignInFailed &error) {
      failed = error.message() == "Время на вход истекло. Попробуйте ещё раз.";
    }
    // This would hang if a timed-out sign-in kept its place in the queue.
    const GoogleSecret fresh = co_await refresh;
    co_return failed && !fresh.accessToken.isEmpty();
  };
  EXPECT_TRUE(test::await(both()));
}

// The add-account screen abandons a browser sign-in the user never finished:
// the sign-in ends quietly and the refreshes queued behind it run.
TEST_F(GoogleAuthTest, aSignInAbandonedByTheScreenEndsCancelledAndLetsQueuedRefreshesRun) {
  const GoogleSecret secret = signInSecret();
  // Claims to have opened the page but never requests it, so the listener keeps waiting until it
  // is cancelled.
  SystemBrowserAuthSession systemSession([](const QUrl &) { return true; });
  GoogleAuth browserAuth(config(), systemSession, clock);
  auto both = [&]() -> QCoro::Task<bool> {
    auto signIn = browserAuth.signIn();
    auto refresh = browserAuth.refresh(secret);
    bool cancelled = false;
    try {
      co_await signIn;
    } catch (const SignInCancelled &) {
      cancelled = true;
    }
    const GoogleSecret fresh = co_await refresh;
    co_return cancelled && !fresh.accessToken.isEmpty();
  };
  // Started without awaiting, because the cancellation has to come from outside while the sign-in
  // is suspended.
  auto running = both();
  // The sign-in reaches its waiting point some time later in the event loop. Cancelling earlier
  // would find nothing to end, and the test would then hang.
  ASSERT_TRUE(QTest::qWaitFor([&] { return systemSession.waitingCount() == 1; }, 5000));
  systemSession.cancel();
  EXPECT_TRUE(test::await(std::move(running)));
  EXPECT_EQ(systemSession.waitingCount(), 0);
}

TEST_F(GoogleAuthTest, refreshesRunOneAfterAnotherBehindASignIn) {
  const GoogleSecret secret = signInSecret();
  QStringList order;
  // Ends the sign-in late and with an error. A refresh that did not queue would be finished within
  // the 150 ms and appear first in the list.
  session.addStep([&](QUrl, QUrl, WebAuthRequest) -> QCoro::Task<QString> {
    co_await QCoro::sleepFor(150ms);
    order.append(QStringLiteral("sign-in ended"));
    throw WebAuthError(QStringLiteral("CANCELED"), {});
  });
  auto both = [&]() -> QCoro::Task<> {
    auto signIn = auth.signIn();
    auto refresh = auth.refresh(secret);
    try {
      co_await signIn;
    } catch (const SignInCancelled &) {
    }
    co_await refresh;
    order.append(QStringLiteral("refreshed"));
  };
  test::await(both());
  EXPECT_EQ(order, (QStringList{"sign-in ended", "refreshed"}));
}

TEST_F(GoogleAuthTest, simultaneousRefreshesOfOneTokenShareOneRequest) {
  const GoogleSecret secret = signInSecret();
  google.delay("POST", "/token", 100ms);
  auto all = [&]() -> QCoro::Task<QList<GoogleSecret>> {
    // A QCoro task can be moved but not copied, hence the std::vector. The five are running once
    // the loop ends, and the awaits below just collect their results.
    std::vector<QCoro::Task<GoogleSecret>> running;
    for (int i = 0; i < 5; ++i) running.push_back(auth.refresh(secret));
    QList<GoogleSecret> secrets;
    for (auto &task : running) secrets.append(co_await task);
    co_return secrets;
  };
  const QList<GoogleSecret> secrets = test::await(all());
  EXPECT_EQ(google.tokenRequests("refresh_token"), 1);
  for (const GoogleSecret &s : secrets) EXPECT_EQ(s, secrets[0]);
  EXPECT_NE(secrets[0].accessToken, secret.accessToken);
  // Google's refresh answers carry no refresh token: the old one is kept.
  EXPECT_EQ(secrets[0].refreshToken, secret.refreshToken);

  // Sharing lasts as long as the request is in flight: a later refresh with the same old token
  // makes a second request, and a refresh token in the answer now replaces the old one.
  google.rotateRefreshTokens(true);
  EXPECT_NE(test::await(auth.refresh(secret)).refreshToken, secret.refreshToken);
  EXPECT_EQ(google.tokenRequests("refresh_token"), 2);
}

TEST_F(GoogleAuthTest, refreshFailuresAreTyped) {
  const GoogleSecret secret = signInSecret();
  // The access token and the expiry stay valid, so the refusal can be put down to the refresh
  // token.
  const GoogleSecret revoked(secret.accessToken, QStringLiteral("revoked"), secret.expiresAt);
  EXPECT_THROW(test::await(auth.refresh(revoked)), MailAuthException);

  // Status 200 is not enough: an answer without an access token is an error and must not produce
  // an empty secret.
  google.script("POST", "/token", FakeAnswer::json(200, R"({"expires_in":10})"));
  EXPECT_EQ(errorOf([&] { test::await(auth.refresh(secret)); }), "Google не обновил токен");

  // Well below the 1 s delay scripted next, so the client gives up before the fake answers.
  auth.setRefreshTimeout(150ms);
  google.delay("POST", "/token", 1s);
  try {
    test::await(auth.refresh(secret));
    FAIL();
  } catch (const HttpError &error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
    // A refresh token is a long-lived credential and error texts tend to be shown or logged, so it
    // must not appear there.
    EXPECT_EQ(std::string(error.what()).find(secret.refreshToken.toStdString()), std::string::npos);
  }
}

TEST_F(GoogleAuthTest, aBuildWithoutClientIdCannotSignIn) {
  GoogleOAuthConfig empty = config();
  empty.clientId.clear();
  GoogleAuth unconfigured(empty, session, clock);
  EXPECT_EQ(errorOf([&] { test::await(unconfigured.signIn()); }), "Вход через Google не настроен в этой сборке");
  // The missing client id is noticed before the browser is involved.
  EXPECT_TRUE(session.openedPages().isEmpty());
}

TEST(IdTokenClaims, readsTheSecondPartAsBase64UrlJson) {
  // The address holds a letter outside ASCII, so the claims must be read as UTF-8.
  const auto claims = idTokenClaims(QString::fromStdString(FakeGoogle::idToken(Json{{"email", "é@x.ru"}})));
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["email"], "é@x.ru");
  // The tokens fail at different stages: no second part, not base64url, not JSON, not UTF-8. In
  // each case the result is empty and nothing is thrown.
  for (const char *token : {"", "one", "a.!!!.c", "a.bm90IGpzb24.c" /* "not json" */, "a.__8.c" /* not UTF-8 */})
    EXPECT_FALSE(idTokenClaims(QString::fromLatin1(token))) << token;
}

TEST(Pkce, challengeIsTheS256OfTheVerifier) {
  // RFC 7636 appendix B.
  EXPECT_EQ(codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toStdString(),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const QString verifier = newCodeVerifier();
  // PKCE allows verifiers of 43 to 128 characters, and a server may reject others. Two calls must
  // differ, since a repeated verifier would lose its purpose.
  EXPECT_GE(verifier.size(), 43);
  EXPECT_LE(verifier.size(), 128);
  EXPECT_NE(verifier, newCodeVerifier());
}

} // namespace
} // namespace olvik
