/*
 * Drives SystemBrowserAuthSession without a real browser: the opener given to its constructor is
 * either a plain lambda or a FakeBrowser that sends HTTP requests to the redirect address found in
 * the page URL. Whatever ends a session has to happen while authenticate is being awaited, so the
 * tests queue it on zero-delay timers that fire once the event loop runs. A session ends with the
 * whole callback URL as text or with a WebAuthError carrying a code.
 */
#include "features/accounts/data/system_browser_auth_session.h"

#include "support/coro_test.h"
#include "support/param_name.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace olvik {
namespace {

using namespace std::chrono_literals;

// A browser that loads each opened address later, as a real one would.
struct FakeBrowser {
  QNetworkAccessManager network;
  QList<QUrl> opened;
  QList<QPair<QUrl, int>> loaded; // address, status
  QStringList extraPaths;         // loaded from the same origin first (favicon and the like)

  // Maps the opened page to the address where the browser finally lands. The returned function
  // keeps a pointer to this browser, so the browser has to outlive the session that uses it.
  SystemBrowserAuthSession::UrlOpener opener(std::function<QUrl(const QUrl &)> arrival) {
    return [this, arrival](const QUrl &page) {
      opened.append(page);
      const QUrl target = arrival(page);
      // Loading is put off to the next turn of the event loop, so the opener first returns true
      // and the session can go on to wait.
      QTimer::singleShot(0, [this, target] {
        // An absolute path replaces the path and query but keeps host and port, so /favicon.ico
        // goes to the same loopback server as the redirect.
        for (const QString &path : extraPaths) load(target.resolved(QUrl(path)));
        load(target);
      });
      return true;
    };
  }
  void load(const QUrl &url) {
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    // The status reads as 0 when no HTTP answer came. The reply is deleted later because this runs
    // inside its own signal.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, url] {
      loaded.append({url, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()});
      reply->deleteLater();
    });
  }
};

WebAuthRequest loopbackRequest(std::chrono::milliseconds timeout = 10s) {
  WebAuthRequest request;
  request.callbackScheme = QStringLiteral("com.example.app");
  request.redirectPath = QStringLiteral("/oauth2redirect");
  request.preferLoopback = true;
  request.timeout = timeout;
  // The redirect address is known only once the session has chosen it, so the page is built by a
  // function. Percent-encoding turns :// into %3A%2F%2F and keeps the whole address one query
  // value.
  request.page = [](const QUrl &redirect) {
    return QUrl(QStringLiteral("https://accounts.example/auth?redirect_uri=") +
                QString::fromLatin1(QUrl::toPercentEncoding(redirect.toString())));
  };
  return request;
}

TEST(SystemBrowserAuthSession, loopbackRedirectEndsTheSessionWithTheCallback) {
  FakeBrowser browser;
  browser.extraPaths = {QStringLiteral("/favicon.ico")};
  // The provider sends the browser to the redirect URI with the code.
  SystemBrowserAuthSession session(browser.opener([](const QUrl &page) {
    const QUrl redirect(QUrlQuery(page).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // The code is sent as 4%2F0abc and must come back as 4/0abc after one decoding, which shows
    // the session neither decodes nor encodes the callback a second time.
    return QUrl(redirect.toString() + QStringLiteral("?code=4%2F0abc&state=xyz"));
  }));

  const QString callback = test::await(session.authenticate(loopbackRequest()));

  const QUrl url(callback);
  EXPECT_EQ(url.scheme(), "http");
  EXPECT_EQ(url.host(), "127.0.0.1");
  EXPECT_EQ(url.path(), "/oauth2redirect");
  EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), "4/0abc");
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_TRUE(browser.opened[0].toString().startsWith("https://accounts.example/auth?redirect_uri=http"));
  EXPECT_EQ(session.waitingCount(), 0);

  // The browser is shown a page; the stray request got 404 without ending the session.
  EXPECT_TRUE(QTest::qWaitFor([&] { return browser.loaded.size() >= 2; }, 5000));
  // The session may end before the browser has read its answers, so the wait above keeps the event
  // loop running. The size is asserted because the lines below index the list.
  ASSERT_EQ(browser.loaded.size(), 2);
  EXPECT_EQ(browser.loaded[0].second, 404);
  EXPECT_EQ(browser.loaded[1].second, 200);
}

TEST(SystemBrowserAuthSession, schemeCallbackHandedToTheApplicationEndsTheSession) {
  // This opener only reports success; the callback comes in through deliverCallback instead of
  // over HTTP.
  SystemBrowserAuthSession session([](const QUrl &) { return true; });
  WebAuthRequest request;
  request.callbackScheme = QStringLiteral("ru.nurel.olvik.auth");
  request.page = [](const QUrl &) { return QUrl(QStringLiteral("https://relay.example/oauth/start")); };

  // A coroutine lambda reads its captures from the lambda object, so it is kept in a named
  // variable that lives until the task has finished.
  auto run = [&]() -> QCoro::Task<QString> { co_return co_await session.authenticate(request); };
  QTimer::singleShot(0, [&] {
    // An address of another scheme is refused and leaves the session waiting, so the next delivery
    // can still end it.
    EXPECT_FALSE(session.deliverCallback(QUrl(QStringLiteral("other.scheme://callback?status=ok"))));
    EXPECT_TRUE(session.deliverCallback(QUrl(QStringLiteral("ru.nurel.olvik.auth://callback?status=ok"))));
  });
  EXPECT_EQ(test::await(run()), "ru.nurel.olvik.auth://callback?status=ok");
  // Nothing waits any more, so even the address accepted before is now refused.
  EXPECT_FALSE(session.deliverCallback(QUrl(QStringLiteral("ru.nurel.olvik.auth://callback?status=ok"))));
}

struct FailureCase {
  const char *name;
  std::function<void(SystemBrowserAuthSession &)> act; // run once the session waits
  // What the opener returns: false stands for a browser that could not be started.
  bool opens;
  std::chrono::milliseconds timeout;
  QString code;
};

class SystemBrowserAuthSessionFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SystemBrowserAuthSessionFailures, endsWithTheCode) {
  const FailureCase &c = GetParam();
  SystemBrowserAuthSession session([&](const QUrl &) { return c.opens; });
  // Queued before authenticate is called but run only when the await below turns the event loop,
  // by which time the session waits.
  QTimer::singleShot(0, [&] { c.act(session); });
  try {
    test::await(session.authenticate(loopbackRequest(c.timeout)));
    FAIL() << "no failure";
  } catch (const WebAuthError &error) {
    EXPECT_EQ(error.code(), c.code);
  }
  EXPECT_EQ(session.waitingCount(), 0);
}

// The long limit of 10s keeps the time limit from ending the cancelled and noBrowser rows first.
// In the timeLimit row nothing else happens, so its 100ms must run out.
INSTANTIATE_TEST_SUITE_P(Table, SystemBrowserAuthSessionFailures,
                         ::testing::Values(FailureCase{"cancelled", [](auto &s) { s.cancel(); }, true, 10s, "CANCELED"},
                                           FailureCase{"timeLimit", [](auto &) {}, true, 100ms, "TIMEOUT"},
                                           FailureCase{"noBrowser", [](auto &) {}, false, 10s, "BROWSER"}),
                         test::byRowName);

} // namespace
} // namespace olvik
