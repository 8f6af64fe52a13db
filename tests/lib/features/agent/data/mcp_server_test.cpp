/*
 * Starts a real MCP server on a loopback port and talks to it in raw HTTP, so statuses, headers
 * and bodies are checked as they come over the wire. The fixture's server offers one tool that
 * stays pending until a test sets a flag. The server answers on the test's own event loop while
 * requests are sent from another thread, so a test must keep that loop turning until its answer is
 * in. The last tests add or swap servers on the same port to check how it is claimed and given up.
 */
#include "features/agent/data/mcp_server.h"

#include "features/agent/domain/mcp_http_checks.h"
#include "lib/features/agent/data/mcp_test_client.h"
#include "support/log_capture.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using Json = json::Json;
using namespace std::chrono_literals;

const char *kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

class McpServerTest : public ::testing::Test {
protected:
  void SetUp() override { server.start(); }

  // A tool that answers only when `release` is set.
  McpTool slowTool() {
    return McpTool{QStringLiteral("slow"),
                   QStringLiteral("Медленный"),
                   QString(),
                   Json::object(),
                   [this](Json) -> QCoro::Task<Json> {
                     ++slowStarted;
                     // Each pass gives control back to the event loop for 5 ms. Blocking here
                     // instead would stop the test body, which runs on the same thread, from ever
                     // setting `release`.
                     while (!release) {
                       QTimer timer;
                       timer.setSingleShot(true);
                       timer.start(5ms);
                       co_await timer;
                     }
                     co_return Json{{"done", true}};
                   },
                   true,
                   false};
  }

  bool release = false;
  int slowStarted = 0;
  // Has to stay above `server`: members are initialised in declaration order, and the server's
  // constructor reads the port.
  quint16 port = freeLoopbackPort();
  McpServer server{std::make_shared<McpProtocol>([this] { return QList<McpTool>{slowTool()}; }, QStringLiteral("1"),
                                                 QStringLiteral("i")),
                   QStringLiteral("good-token"), port};
};

struct StatusCase {
  const char *name;
  std::string request;
  int status;
  const char *header; // expected header line, or null
};

TEST_F(McpServerTest, answersTheHttpChecksWithBareStatuses) {
  const std::string auth = "Authorization: Bearer good-token\r\n";
  // `RawHttp::post` already writes one Authorization and one Content-Length line, so the extra
  // header makes the second. In "length twice" both lines say 40, the true size of `kPing`, so it
  // is the repetition that is refused and not a mismatch.
  const StatusCase cases[] = {
      {"other path", "GET /other HTTP/1.1\r\nHost: x\r\n\r\n", 404, nullptr},
      {"query plays no part", "POST /mcp?x=1 HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 0\r\n\r\n", 200,
       "content-type: application/json"},
      {"trailing slash", "POST /mcp/ HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 0\r\n\r\n", 404, nullptr},
      {"foreign origin", RawHttp::post(kPing, "Origin: https://evil.example\r\n"), 403, nullptr},
      {"wrong token", RawHttp::post(kPing, "", "bad-token"), 401, "www-authenticate: Bearer"},
      {"GET with the token", "GET /mcp HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n", 405, "allow: POST"},
      {"authorization twice", RawHttp::post(kPing, auth), 500, nullptr},
      {"length twice", RawHttp::post(kPing, "Content-Length: 40\r\n"), 500, nullptr},
      {"notification", RawHttp::post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202, nullptr},
      {"not json", RawHttp::post("{"), 200, "content-type: application/json"},
      {"not utf-8", RawHttp::post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}"), 200,
       "content-type: application/json"},
  };
  LogCapture logs;
  for (const StatusCase &c : cases) {
    SCOPED_TRACE(c.name);
    RawHttp http(port);
    ASSERT_TRUE(http.connected());
    const HttpAnswer answer = http.exchange(c.request);
    EXPECT_EQ(answer.status, c.status);
    // The client lower-cases header names but not values, hence expectations such as
    // "www-authenticate: Bearer".
    if (c.header) {
      EXPECT_TRUE(answer.has(c.header)) << answer.headers;
    }
    // With status 200 the body carries a JSON-RPC message, even for input that did not parse; the
    // other statuses must come with an empty body.
    if (c.status != 200) {
      EXPECT_EQ(answer.body, "");
    }
  }
  // Refused requests carried the right token too, so a log line that echoed their headers would be
  // caught here.
  EXPECT_FALSE(logs.texts(QStringLiteral("olvik.agent")).join(u'\n').contains(QStringLiteral("good-token")));
}

TEST_F(McpServerTest, answersParseFailuresWithJsonRpcErrorAndIdNull) {
  // The array is cut off, so no id can be read from it and the error carries a null one.
  RawHttp http(port);
  EXPECT_EQ(http.exchange(RawHttp::post("[1,")).body,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Не JSON"}})");
}

TEST_F(McpServerTest, parsesABodyOfExactlyTheLimitAndRefusesOneByteMore) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")";
  // The head is 47 bytes and the closing quote and brace take 2, so 1048576 - 47 - 2 = 1048527
  // filler characters land exactly on the limit.
  const std::string exact = head + std::string(size_t(kMcpMaxBody) - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), 1'048'576u);
  RawHttp first(port);
  const HttpAnswer parsed = first.exchange(RawHttp::post(exact));
  EXPECT_EQ(parsed.status, 200);
  EXPECT_EQ(parsed.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");

  RawHttp second(port);
  // A trailing blank is still valid JSON, so only the size can be the reason for the refusal.
  const HttpAnswer refused = second.exchange(RawHttp::post(exact + " "));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, "");
}

TEST_F(McpServerTest, refusesAnOversizedChunkedBodyOnceItPassesTheLimit) {
  RawHttp http(port);
  const std::string chunk(512 * 1024, ' ');
  std::string request =
      "POST /mcp HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good-token\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Hex 80000 is 524288 bytes, the size of `chunk`. Two chunks reach the 1048576 limit exactly and
  // the third passes it; with no Content-Length the server can learn this only by counting.
  for (int i = 0; i < 3; ++i) request += "80000\r\n" + chunk + "\r\n";
  request += "0\r\n\r\n";
  EXPECT_EQ(http.exchange(request).status, 413);
}

TEST_F(McpServerTest, aRefusedRequestWithABodyDoesNotSpoilTheNextOnItsConnection) {
  RawHttp http(port);
  EXPECT_EQ(http.exchange(RawHttp::post(kPing, "", "bad-token")).status, 401);
  // The unread body must not be taken for the next request: the connection ends instead.
  RawHttp fresh(port);
  EXPECT_EQ(fresh.exchange(RawHttp::post(kPing)).status, 200);
  // Goes over the same socket as the line before, so it also shows that an answered request leaves
  // its connection usable.
  EXPECT_EQ(fresh.exchange(RawHttp::post(kPing)).status, 200);
}

TEST_F(McpServerTest, aSlowToolHoldsBackNoOtherRequest) {
  RawHttp slow(port);
  // Uses the blocking exchange on its own thread, because `exchange` would wait here for an answer
  // that cannot come before `release` is set further down.
  auto call = std::async(std::launch::async, [&] {
    return slow.exchangeBlocking(
        RawHttp::post(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"slow"}})"));
  });
  // Without this wait the ping could be served before the tool had begun, and the test would prove
  // nothing.
  ASSERT_TRUE(spinUntil([&] { return slowStarted == 1; }));
  RawHttp ping(port);
  EXPECT_EQ(ping.exchange(RawHttp::post(kPing)).status, 200);
  release = true;
  // Calling `get` on an unfinished future would block the thread on which the server has to
  // answer, so the loop is spun until the result is there.
  ASSERT_TRUE(spinUntil([&] { return call.wait_for(0s) == std::future_status::ready; }));
  EXPECT_NE(call.get().body.find(R"("isError":false)"), std::string::npos);
}

TEST_F(McpServerTest, aSecondServerOnTheSamePortFailsToStartAndBindsNothing) {
  McpServer second(std::make_shared<McpProtocol>([] { return QList<McpTool>(); }, QString(), QString()),
                   QStringLiteral("other"), port);
  EXPECT_THROW(second.start(), McpBindError);
  EXPECT_FALSE(second.running());
  RawHttp http(port);
  // The failed start must leave the first server listening and answering.
  EXPECT_EQ(http.exchange(RawHttp::post(kPing)).status, 200);
}

TEST_F(McpServerTest, stopClosesThePortAndAStoppedServerCanBeReplacedAtOnce) {
  server.stop();
  EXPECT_FALSE(server.running());
  EXPECT_FALSE(RawHttp(port).connected());
  // It has no tools, which is enough since ping needs none.
  McpServer next(std::make_shared<McpProtocol>([] { return QList<McpTool>(); }, QString(), QString()),
                 QStringLiteral("good-token"), port);
  next.start();
  RawHttp http(port);
  EXPECT_EQ(http.exchange(RawHttp::post(kPing)).status, 200);
}

} // namespace
} // namespace olvik::test
