/*
 * Runs HttpClient against a scripted server on the local machine and checks both sides of the
 * exchange: what the server recorded and what the client returned or threw. A test scripts its
 * answer first, then builds the client on the server's address and awaits send(). Answers with a
 * status such as 404 or 302 arrive as HttpError, as do timeouts, oversized bodies and broken
 * connections, told apart by kind(). Two tests also check that the error text does not repeat the
 * query or the body, since such text tends to end up in logs.
 */
#include "core/network/http_client.h"

#include "fakes/fake_http_server.h"
#include "support/coro_test.h"
#include "support/param_name.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::FakeAnswer;
using test::ScriptedHttpServer;

TEST(HttpClient, sendsUserAgentBodyAndEncodedPathToTheBaseAddress) {
  ScriptedHttpServer server;
  server.script("POST", "/api/v1/accounts/a%2Fb%20c/mail", FakeAnswer::json(200, R"({"ok":true})"));
  // The base ends in a slash and the request path starts with one; the join must give /api/v1/...,
  // with neither a doubled slash nor a lost /api.
  HttpClient client(server.url(QStringLiteral("/api/")), "Olvik/test");

  HttpRequest request;
  request.method = "POST";
  // The %2F is part of an account name. If it were decoded on the way, "a%2Fb" would turn into two
  // path segments and miss the scripted target.
  request.url = QUrl(QStringLiteral("/v1/accounts/a%2Fb%20c/mail"), QUrl::StrictMode);
  request.body = R"({"op":"x"})";
  request.contentType = "application/json";
  request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer s3cret")));
  const HttpResponse response = test::await(client.send(request));

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"ok":true})");
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, "/api/v1/accounts/a%2Fb%20c/mail");
  EXPECT_EQ(calls[0].header("User-Agent"), "Olvik/test");
  EXPECT_EQ(calls[0].header("Content-Type"), "application/json");
  EXPECT_EQ(calls[0].header("Authorization"), "Bearer s3cret");
  EXPECT_EQ(calls[0].body, R"({"op":"x"})");
}

// One row of the failure table: the answer to serve, the limits put on the request and the error
// they must lead to. An empty status means that the error must not carry one.
struct FailureCase {
  const char *name;
  FakeAnswer answer;
  std::chrono::milliseconds timeout;
  qint64 maxBytes;
  HttpError::Kind kind;
  std::optional<int> status;
};

class HttpClientFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpClientFailures, reportsTheKindOfFailure) {
  const FailureCase &c = GetParam();
  ScriptedHttpServer server;
  server.script("GET", "/thing", c.answer);
  HttpClient client(server.url());
  HttpRequest request;
  // The query plays the part of a secret, which must be missing from what() for each kind of
  // failure in the table.
  request.url = QUrl(QStringLiteral("/thing?code=very-secret-code"));
  request.timeout = c.timeout;
  request.maxBodyBytes = c.maxBytes;
  try {
    test::await(client.send(request));
    FAIL() << "no failure";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.kind(), c.kind) << error.what();
    EXPECT_EQ(error.status(), c.status);
    EXPECT_EQ(std::string(error.what()).find("very-secret-code"), std::string::npos) << error.what();
  }
}

// Each row trips one limit and leaves the others wide. The deadline row delays its answer by 1 s
// against a 200 ms timeout, and the tooLarge row sends 4096 bytes against a limit of 1024. The
// redirect must surface as status 302; following it would give a connection failure instead.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpClientFailures,
    ::testing::Values(FailureCase{"status", FakeAnswer::json(404, "nope"), 5s, 1024, HttpError::Kind::status, 404},
                      FailureCase{"redirectNotFollowed", FakeAnswer::redirect("http://127.0.0.1:1/x"), 5s, 1024,
                                  HttpError::Kind::status, 302},
                      FailureCase{"deadline", FakeAnswer::json(200, "{}").withDelay(1s), 200ms, 1024,
                                  HttpError::Kind::timeout, std::nullopt},
                      FailureCase{"tooLarge", FakeAnswer::json(200, std::string(4096, 'x')), 5s, 1024,
                                  HttpError::Kind::tooLarge, std::nullopt},
                      FailureCase{"reset", FakeAnswer::json(200, "").withReset(), 5s, 1 << 20,
                                  HttpError::Kind::connection, std::nullopt}),
    test::byRowName);

TEST(HttpClient, keepsTheBodyOfAnErrorAnswer) {
  ScriptedHttpServer server;
  server.script("GET", "/x", FakeAnswer::json(409, R"({"error":"conflict"})"));
  HttpClient client(server.url());
  HttpRequest request;
  request.url = QUrl(QStringLiteral("/x"));
  try {
    test::await(client.send(request));
    FAIL();
  } catch (const HttpError &error) {
    // The body stays available to callers that want the server's reason, while the message leaves
    // it out.
    EXPECT_EQ(error.body(), R"({"error":"conflict"})");
    EXPECT_EQ(std::string(error.what()).find("conflict"), std::string::npos);
  }
}

TEST(HttpClient, refusedConnectionIsAConnectionFailure) {
  // Listening on port 0 makes the system pick a free port. Closing the server leaves a port number
  // where nobody is expected to listen, so the connection is refused at once and not timed out.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  HttpClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
  HttpRequest request;
  request.url = QUrl(QStringLiteral("/x"));
  try {
    test::await(client.send(request));
    FAIL();
  } catch (const HttpError &error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::connection);
    EXPECT_EQ(error.networkError(), QNetworkReply::ConnectionRefusedError);
  }
}

} // namespace
} // namespace olvik
