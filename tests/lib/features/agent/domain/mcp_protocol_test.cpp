/*
 * Feeds JSON-RPC messages straight to the protocol object, with no HTTP in between, and compares
 * its answers as dumped text. The fixture hands the protocol a callback that returns the current
 * tool list and counts how often it is asked, so tests can change the list between requests and
 * see whether a message touched it. Four small tools cover the outcomes of a call: an object, a
 * value that is not an object, a failure in the tool's own words and any other exception.
 */
#include "features/agent/domain/mcp_protocol.h"

#include "support/coro_test.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace olvik::test {
namespace {

using Json = json::Json;

Json parse(const char *text) { return Json::parse(text); }

McpTool echoTool() {
  return McpTool{QStringLiteral("echo"),
                 QStringLiteral("Эхо"),
                 QStringLiteral("Отвечает тем же"),
                 parse(R"({"type":"object"})"),
                 [](Json arguments) -> QCoro::Task<Json> {
                   // Returns its input under "got", so a test can see exactly which arguments the
                   // protocol passed on.
                   co_return Json{{"got", arguments}};
                 },
                 true,
                 false};
}

// `agentWords` picks the exception type: `McpToolError` when true, a plain standard exception when
// false. Both messages are expected to reach the caller as text.
McpTool failingTool(const char *name, bool agentWords) {
  return McpTool{QString::fromLatin1(name),
                 QStringLiteral("Сбой"),
                 QStringLiteral("Всегда падает"),
                 Json::object(),
                 [agentWords](Json) -> QCoro::Task<Json> {
                   if (agentWords) throw McpToolError(QStringLiteral("Нет такого письма"));
                   throw std::runtime_error("disk full");
                   // Never reached, but it makes the lambda a coroutine. Without it the body would
                   // be a plain function, and the exception would leave at the call itself instead
                   // of when the task is awaited.
                   co_return Json();
                 },
                 false,
                 true};
}

McpTool listTool() {
  return McpTool{QStringLiteral("list"),
                 QStringLiteral("Список"),
                 QString(),
                 Json::object(),
                 [](Json) -> QCoro::Task<Json> {
                   // An array on purpose: only objects are expected to be repeated as structured
                   // content.
                   co_return Json::array({1, 2});
                 },
                 true,
                 false};
}

class McpProtocolTest : public ::testing::Test {
protected:
  // Waits for the coroutine to finish. An empty result means that the message gets no answer at
  // all.
  std::optional<Json> handle(const Json &message) { return await(protocol.handle(message)); }

  // The order matters to the tests: index 0 is "echo", index 1 is "broken", and `removeLast` drops
  // "list". The callback below reads this member at each call, so later changes show in the next
  // request.
  QList<McpTool> tools{echoTool(), failingTool("broken", true), failingTool("crash", false), listTool()};
  int listed = 0;
  McpProtocol protocol{[this] {
                         ++listed;
                         return tools;
                       },
                       QStringLiteral("1.2.3"), QStringLiteral("Инструкции")};
};

// Two tables share this type. In the first, `message` and `response` are whole JSON-RPC messages;
// in the tool call table they are only the "params" and the "result".
struct ErrorCase {
  const char *name;
  const char *message;
  const char *response;
};

TEST_F(McpProtocolTest, answersMalformedMessagesAndUnknownMethodsWithJsonRpcErrors) {
  // Messages that are not JSON-RPC 2.0 requests are answered with a null id even where one was
  // given, as in "old version" with id 1. An unknown method in a well-formed request keeps its id,
  // here "a".
  const ErrorCase cases[] = {
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Ожидался запрос JSON-RPC 2.0"}})"},
      {"text", R"("ping")",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Ожидался запрос JSON-RPC 2.0"}})"},
      {"old version", R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Ожидался запрос JSON-RPC 2.0"}})"},
      {"numeric version", R"({"jsonrpc":2.0,"id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Ожидался запрос JSON-RPC 2.0"}})"},
      {"unknown method", R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Метода resources/list нет"}})"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Json> answer = handle(parse(c.message));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), parse(c.response).dump());
  }
}

TEST_F(McpProtocolTest, notificationsGetNoAnswerAndRunNothing) {
  // A missing or null id makes a message a notification, but so does a method that is missing or
  // not a string, even though those two rows carry id 7.
  const char *notifications[] = {
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":null,"method":"tools/list"})",
      R"({"jsonrpc":"2.0","id":7,"method":42})",
      R"({"jsonrpc":"2.0","id":7})",
  };
  for (const char *message : notifications) {
    SCOPED_TRACE(message);
    EXPECT_FALSE(handle(parse(message)));
  }
  // One of the messages names tools/list, so a count of zero shows that its method was not run.
  EXPECT_EQ(listed, 0);
}

TEST_F(McpProtocolTest, idsZeroAndEmptyAreAnsweredUnchanged) {
  // Zero and the empty string are the values that a plain truth test would take for a missing id.
  // Each entry is raw JSON text, which is why the strings bring their own quotes.
  for (const char *id : {"0", R"("")", "-1.5", R"("x")"}) {
    SCOPED_TRACE(id);
    const std::optional<Json> answer =
        handle(parse((std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}").c_str()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), std::string(R"({"jsonrpc":"2.0","id":)") + parse(id).dump() + R"(,"result":{}})");
  }
}

TEST_F(McpProtocolTest, initializeNegotiatesOneOfThreeVersionsAndDescribesTheServer) {
  // The left side is raw JSON, so it can also be a number or null. A known version is echoed; an
  // unknown one or a value that is not a string falls back to 2025-06-18.
  const std::pair<const char *, const char *> cases[] = {
      {R"("2025-03-26")", "2025-03-26"}, {R"("2024-11-05")", "2024-11-05"}, {R"("2025-06-18")", "2025-06-18"},
      {R"("2099-01-01")", "2025-06-18"}, {"20250326", "2025-06-18"},        {"null", "2025-06-18"},
  };
  for (const auto &[asked, answered] : cases) {
    SCOPED_TRACE(asked);
    const std::optional<Json> answer = handle(parse(
        (std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)") + asked + "}}")
            .c_str()));
    ASSERT_TRUE(answer);
    // Compared with literal text, so the order of the keys is checked along with their values.
    EXPECT_EQ(
        answer->dump(),
        std::string(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")") + answered +
            R"(","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"olvik","title":"Olvik","version":"1.2.3"},"instructions":"Инструкции"}})");
  }
}

TEST_F(McpProtocolTest, toolsListGivesEachToolWithKeysInOrderAndAsksForTheListEachTime) {
  std::optional<Json> answer = handle(parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["tools"][0].dump(),
            R"({"name":"echo","title":"Эхо","description":"Отвечает тем же","inputSchema":{"type":"object"},)"
            R"("annotations":{"title":"Эхо","readOnlyHint":true,"destructiveHint":false,"openWorldHint":false}})");
  // This tool was built with the flags false and true, the opposite of "echo", and all three hints
  // turn round with them.
  EXPECT_EQ((*answer)["result"]["tools"][1]["annotations"].dump(),
            R"({"title":"Сбой","readOnlyHint":false,"destructiveHint":true,"openWorldHint":true})");
  // Changes the list between two requests: four tools become three, and the second answer must
  // show it.
  tools.removeLast();
  answer = handle(parse(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
  EXPECT_EQ((*answer)["result"]["tools"].size(), 3u);
  // One call for each of the two requests, so the list is neither cached nor fetched twice.
  EXPECT_EQ(listed, 2);
}

TEST_F(McpProtocolTest, toolCallWrapsTheValueAsIndentedTextAndStructuredContent) {
  const std::optional<Json> answer =
      handle(parse(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"a":[1]}}})"));
  ASSERT_TRUE(answer);
  // The text is the value printed with an indent of two and then escaped as a JSON string, while
  // the structured content holds the same value as real JSON.
  EXPECT_EQ((*answer)["result"].dump(),
            parse(R"({"content":[{"type":"text","text":"{\n  \"got\": {\n    \"a\": [\n      1\n    ]\n  }\n}"}],)"
                  R"("structuredContent":{"got":{"a":[1]}},"isError":false})")
                .dump());
}

TEST_F(McpProtocolTest, toolCallResultsAndFailuresTable) {
  // Arguments that are missing or not an object reach the tool as an empty object. An unknown tool
  // and a tool that throws are both reported inside the result with "isError" true, not as a
  // JSON-RPC error.
  const ErrorCase cases[] = {
      {"list arguments become an empty object", R"({"name":"echo","arguments":[1,2]})",
       R"({"content":[{"type":"text","text":"{\n  \"got\": {}\n}"}],"structuredContent":{"got":{}},"isError":false})"},
      {"no arguments", R"({"name":"echo"})",
       R"({"content":[{"type":"text","text":"{\n  \"got\": {}\n}"}],"structuredContent":{"got":{}},"isError":false})"},
      {"a value that is not an object has no structured content", R"({"name":"list"})",
       R"({"content":[{"type":"text","text":"[\n  1,\n  2\n]"}],"isError":false})"},
      {"unknown tool", R"({"name":"nope"})",
       R"({"content":[{"type":"text","text":"Инструмента nope нет"}],"isError":true})"},
      {"the tool's own words", R"({"name":"broken"})",
       R"({"content":[{"type":"text","text":"Нет такого письма"}],"isError":true})"},
      {"any other failure as its text", R"({"name":"crash"})",
       R"({"content":[{"type":"text","text":"disk full"}],"isError":true})"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.name);
    Json message = parse(R"({"jsonrpc":"2.0","id":9,"method":"tools/call"})");
    // Only the params differ between rows, so they are set into a fixed envelope with id 9.
    message["params"] = parse(c.message);
    const std::optional<Json> answer = handle(message);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["id"], 9);
    EXPECT_EQ((*answer)["result"].dump(), parse(c.response).dump());
  }
}

} // namespace
} // namespace olvik::test
