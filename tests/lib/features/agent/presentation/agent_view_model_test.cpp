/*
 * Checks how the view model turns the service's state into the lines, flags and copyable snippets
 * that the page shows, and how its actions come back to the service. A fake service stands behind
 * it: tests set its state and read the view model, or call the view model and read the list of
 * calls the fake recorded.
 */
#include "features/agent/presentation/agent_view_model.h"

#include "lib/features/agent/presentation/fake_agent_access.h"
#include "support/drain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

const QString kShownToken = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG");

TEST(AgentViewModelTest, linesFollowTheState) {
  FakeAgentAccess access;
  // One view model lives through all the cases, so its lines have to follow each change of state
  // and not just the state it was built with.
  AgentViewModel vm(access);
  struct Case {
    const char *name;
    AgentAccessState state;
    QString accessLine;
    bool isError;
    QString changesLine;
    bool connection;
  };
  const QString reads = QStringLiteral("Агент только читает и ищет");
  const QString changes = QStringLiteral("Письма от агента уходят через 30 секунд — их можно отменить здесь");
  // The state's fields are, in order: enabled, changes allowed, running, token and error text. The
  // connection is shown when access is on and a token exists, even if the port is taken. Enabled
  // without a token, not running and with no error still reads as switched off. An error text
  // replaces the access line and marks it as an error.
  const Case cases[] = {
      {"first run", {}, QStringLiteral("Выключен"), false, changes, false},
      {"on and running",
       {true, true, true, kShownToken, std::nullopt},
       QStringLiteral("Работает на этом компьютере"),
       false,
       changes,
       true},
      {"on, read only",
       {true, false, true, kShownToken, std::nullopt},
       QStringLiteral("Работает на этом компьютере"),
       false,
       reads,
       true},
      {"port taken",
       {true, true, false, kShownToken, QStringLiteral("Порт 47811 занят")},
       QStringLiteral("Порт 47811 занят"),
       true,
       changes,
       true},
      {"on without a token yet",
       {true, true, false, std::nullopt, std::nullopt},
       QStringLiteral("Выключен"),
       false,
       changes,
       false},
      {"off with a token",
       {false, true, false, kShownToken, std::nullopt},
       QStringLiteral("Выключен"),
       false,
       changes,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    access.set(c.state);
    EXPECT_EQ(vm.accessLine(), c.accessLine);
    EXPECT_EQ(vm.accessLineIsError(), c.isError);
    EXPECT_EQ(vm.changesLine(), c.changesLine);
    EXPECT_EQ(vm.connectionShown(), c.connection);
  }
}

TEST(AgentViewModelTest, theTokenIsHiddenAsTwentyFourBulletsUntilShown) {
  FakeAgentAccess access;
  access.current = {true, true, true, QStringLiteral("short"), std::nullopt};
  AgentViewModel vm(access);
  // The token has 5 characters and the mask still 24, so the mask gives no hint of the length.
  EXPECT_EQ(vm.tokenText(), QString(24, QChar(0x2022)));
  vm.toggleTokenShown();
  EXPECT_EQ(vm.tokenText(), QStringLiteral("short"));
  vm.toggleTokenShown();
  EXPECT_EQ(vm.tokenText(), QString(24, QChar(0x2022)));
  // The token is hidden again by now, yet the clipboard must receive the real text and not the
  // bullets.
  vm.copy(vm.token());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("short"));
}

TEST(AgentViewModelTest, snippetsCarryTheTokenExactly) {
  FakeAgentAccess access;
  access.current = {true, true, true, kShownToken, std::nullopt};
  AgentViewModel vm(access);
  EXPECT_EQ(vm.endpoint(), QStringLiteral("http://127.0.0.1:47811/mcp"));
  // The header is in double quotes because it contains blanks; without them a shell would split it
  // into several arguments.
  EXPECT_EQ(vm.claudeCodeCommand(),
            QStringLiteral("claude mcp add --transport http olvik http://127.0.0.1:47811/mcp --header "
                           "\"Authorization: Bearer ") +
                kShownToken + u'"');
  // Compared character by character, so indentation and line breaks count too.
  EXPECT_EQ(vm.mcpJsonConfig(), QStringLiteral("{\n  \"mcpServers\": {\n    \"olvik\": {\n      \"command\": \"npx\",\n"
                                               "      \"args\": [\n        \"-y\",\n        \"mcp-remote\",\n"
                                               "        \"http://127.0.0.1:47811/mcp\",\n        \"--header\",\n"
                                               "        \"Authorization: Bearer ") +
                                    kShownToken + QStringLiteral("\"\n      ]\n    }\n  }\n}"));
}

TEST(AgentViewModelTest, switchesAndTheNewKeyButtonReachTheService) {
  FakeAgentAccess access;
  AgentViewModel vm(access);
  vm.setEnabled(true);
  vm.setAllowChanges(false);
  vm.regenerateToken();
  // Lets pending events run first, so that calls made after the methods have returned are recorded
  // as well.
  drainEvents();
  // The exact list pins the order and rules out extra calls; the digits are the switch values, 1
  // for on and 0 for off.
  EXPECT_EQ(access.calls, (QStringList{"setEnabled 1", "setAllowChanges 0", "regenerateToken"}));
}

} // namespace
} // namespace olvik::test
