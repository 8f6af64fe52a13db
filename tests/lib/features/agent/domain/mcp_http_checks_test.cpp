/*
 * Checks the decision taken from a request's method, path, peer address and headers before its
 * body matters: no value lets the request go on, otherwise the result holds the status to refuse
 * it with and, for some, one header. A table runs whole request heads through that decision, and a
 * second test tries the token comparison alone.
 */
#include "features/agent/domain/mcp_http_checks.h"

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

const QByteArray kToken = "tok-123";
const QPair<QByteArray, QByteArray> kAuth{"Authorization", "Bearer tok-123"};

// An empty `answer` means the request passes the checks.
struct Case {
  const char *name;
  McpRequestHead head;
  std::optional<McpEarlyAnswer> answer;
};

TEST(McpHttpChecksTest, answersInTheOrderPathOriginTokenMethod) {
  const McpEarlyAnswer notFound{404}, forbidden{403}, duplicate{500};
  const McpEarlyAnswer unauthorized{401, "WWW-Authenticate", "Bearer"}, notAllowed{405, "Allow", "POST"};
  // Rows with several faults pin the order. GET on "/" without a token gives 404, not 401 or 405,
  // and GET with a foreign origin and no token gives 403. A repeated header gives 500 even when
  // both values are equal, and "Content-Length" next to "content-length" counts as a repeat, so
  // names are matched without regard to case. The Bearer scheme, by contrast, is matched with its
  // case.
  const Case cases[] = {
      {"good", {"POST", "/mcp", "127.0.0.1", {kAuth}}, std::nullopt},
      {"ipv6 peer", {"POST", "/mcp", "::1", {kAuth}}, std::nullopt},
      {"remote peer", {"POST", "/mcp", "192.168.1.5", {kAuth}}, forbidden},
      {"other path before the token", {"GET", "/", "127.0.0.1", {}}, notFound},
      {"trailing slash", {"POST", "/mcp/", "127.0.0.1", {kAuth}}, notFound},
      {"foreign origin with the right token",
       {"POST", "/mcp", "127.0.0.1", {{"Origin", "https://evil.example"}, kAuth}},
       forbidden},
      {"origin that does not parse", {"POST", "/mcp", "127.0.0.1", {{"Origin", "null"}, kAuth}}, forbidden},
      {"localhost origin", {"POST", "/mcp", "127.0.0.1", {{"Origin", "http://localhost:3000"}, kAuth}}, std::nullopt},
      {"loopback origin", {"POST", "/mcp", "127.0.0.1", {{"origin", "https://127.0.0.1"}, kAuth}}, std::nullopt},
      {"ipv6 origin", {"POST", "/mcp", "127.0.0.1", {{"Origin", "http://[::1]:8080"}, kAuth}}, std::nullopt},
      {"origin lookalike",
       {"POST", "/mcp", "127.0.0.1", {{"Origin", "http://localhost.evil.example"}, kAuth}},
       forbidden},
      {"no token", {"POST", "/mcp", "127.0.0.1", {}}, unauthorized},
      {"wrong token", {"POST", "/mcp", "127.0.0.1", {{"Authorization", "Bearer tok-124"}}}, unauthorized},
      {"lower-case scheme", {"POST", "/mcp", "127.0.0.1", {{"Authorization", "bearer tok-123"}}}, unauthorized},
      {"two blanks", {"POST", "/mcp", "127.0.0.1", {{"Authorization", "Bearer  tok-123"}}}, unauthorized},
      {"token prefix", {"POST", "/mcp", "127.0.0.1", {{"Authorization", "Bearer tok-12"}}}, unauthorized},
      {"GET with the token", {"GET", "/mcp", "127.0.0.1", {kAuth}}, notAllowed},
      {"bad origin before the method", {"GET", "/mcp", "127.0.0.1", {{"Origin", "http://a.example"}}}, forbidden},
      {"origin twice",
       {"POST", "/mcp", "127.0.0.1", {{"Origin", "http://localhost"}, {"Origin", "http://localhost"}, kAuth}},
       duplicate},
      {"authorization twice", {"POST", "/mcp", "127.0.0.1", {kAuth, kAuth}}, duplicate},
      {"length twice",
       {"POST", "/mcp", "127.0.0.1", {kAuth, {"Content-Length", "2"}, {"content-length", "2"}}},
       duplicate},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The whole answer is compared, so a right status with a missing or extra header fails as
    // well.
    EXPECT_EQ(checkMcpRequest(c.head, kToken), c.answer);
  }
}

TEST(McpHttpChecksTest, tokenComparisonNeedsTheExactHeader) {
  // The header's full value comes first and the bare token second.
  EXPECT_TRUE(mcpAuthorizationMatches("Bearer abc", "abc"));
  EXPECT_FALSE(mcpAuthorizationMatches("Bearer abd", "abc"));
  // Blanks are not trimmed, so a single trailing one is enough to fail the match.
  EXPECT_FALSE(mcpAuthorizationMatches("Bearer abc ", "abc"));
  EXPECT_FALSE(mcpAuthorizationMatches("", "abc"));
}

} // namespace
} // namespace olvik::test
