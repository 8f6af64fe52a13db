/*
 * Tests here drive an access service that serves agent tools over loopback HTTP, checking both the
 * state it reports and what a raw HTTP client gets from the port. Each test builds the service
 * with make(), awaits its changes, then compares state(), stored preferences or keychain items
 * with live replies. Services built within one test share the preferences, the secure store and
 * the port, so a second one behaves like the next start of the application.
 */
#include "features/agent/data/agent_access_service.h"

#include "core/security/secure_store.h"
#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "lib/features/agent/data/mcp_test_client.h"
#include "support/coro_test.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using Json = json::Json;

McpTool namedTool(const char *name) {
  return McpTool{QString::fromLatin1(name),
                 QString(),
                 QString(),
                 Json::object(),
                 [](Json) -> QCoro::Task<Json> { co_return Json::object(); },
                 true,
                 false};
}

class AgentAccessServiceTest : public ::testing::Test {
protected:
  // Every instance gets the same stores and port, so a running one has to be destroyed before the
  // next can bind. The catalogue depends on the flag alone: false gives read, true gives read and
  // change.
  std::unique_ptr<AgentAccessService> make() {
    return std::make_unique<AgentAccessService>(
        preferences, secure,
        [](bool allowChanges) {
          QList<McpTool> tools{namedTool("read")};
          if (allowChanges) tools.append(namedTool("change"));
          return tools;
        },
        AgentAccessService::Options{QStringLiteral("9.9"), port});
  }
  // Opens a fresh connection for each request and returns only the HTTP status: 200 for an
  // accepted token, 401 for a rejected one.
  int post(const QString &token, const char *body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})") {
    RawHttp http(port);
    return http.exchange(RawHttp::post(body, "", token.toStdString())).status;
  }
  std::string toolsList(const QString &token) {
    RawHttp http(port);
    return http.exchange(RawHttp::post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", "", token.toStdString()))
        .body;
  }

  // Declaration order matters: preferences builds its path from dir, so the directory must exist
  // first and outlive it.
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath("prefs.json")};
  InMemorySecureStore secure;
  quint16 port = freeLoopbackPort();
};

TEST_F(AgentAccessServiceTest, firstRunIsOffAndTurningOnMakesAStableTokenAndBinds) {
  auto access = make();
  EXPECT_EQ(access->state(), (AgentAccessState{false, true, false, std::nullopt, std::nullopt}));
  await(access->restore());
  EXPECT_FALSE(access->state().running);
  ASSERT_TRUE(access->state().token);
  const QString token = *access->state().token;
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(token).hasMatch()) << token.toStdString();
  EXPECT_EQ(secure.items().value(SecureKeys::agentToken), token);

  await(access->setEnabled(true));
  EXPECT_TRUE(access->state().running);
  EXPECT_EQ(preferences.getBool(PreferenceKeys::agentAccessEnabled), true);
  EXPECT_EQ(post(token), 200);

  // The first service has to let go of the port before the second tries to bind it.
  access.reset();
  auto again = make();
  await(again->restore());
  EXPECT_TRUE(again->state().running) << "access left on comes back at start";
  EXPECT_EQ(again->state().token, token);
  await(again->setEnabled(false));
  EXPECT_FALSE(again->state().running);
  EXPECT_FALSE(RawHttp(port).connected());
}

TEST_F(AgentAccessServiceTest, theChangesSwitchAppliesToTheNextRequestWithoutARestart) {
  auto access = make();
  await(access->setEnabled(true));
  const QString token = *access->state().token;
  EXPECT_NE(toolsList(token).find("\"change\""), std::string::npos);
  await(access->setAllowChanges(false));
  EXPECT_TRUE(access->state().running);
  EXPECT_EQ(toolsList(token).find("\"change\""), std::string::npos);
  EXPECT_EQ(preferences.getBool(PreferenceKeys::agentAccessChanges), false);
}

TEST_F(AgentAccessServiceTest, aNewTokenLocksTheOldOneOutAtOnce) {
  auto access = make();
  await(access->setEnabled(true));
  const QString old = *access->state().token;
  await(access->regenerateToken());
  const QString fresh = *access->state().token;
  EXPECT_NE(fresh, old);
  EXPECT_EQ(post(old), 401);
  EXPECT_EQ(post(fresh), 200);
}

TEST_F(AgentAccessServiceTest, aTakenPortIsShownAndAccessStaysOn) {
  // Holds the port before the service tries it. Enabled records the wish and running the fact, so
  // the two differ here until the squatter stops and regenerateToken() gets the server started.
  McpServer squatter(std::make_shared<McpProtocol>([] { return QList<McpTool>(); }, QString(), QString()),
                     QStringLiteral("x"), port);
  squatter.start();
  auto access = make();
  await(access->setEnabled(true));
  EXPECT_TRUE(access->state().enabled);
  EXPECT_FALSE(access->state().running);
  EXPECT_EQ(access->state().error,
            QStringLiteral("Порт %1 занят — возможно, Olvik уже открыта в другом окне").arg(port));
  squatter.stop();
  await(access->regenerateToken());
  EXPECT_TRUE(access->state().running);
  EXPECT_FALSE(access->state().error);
}

TEST_F(AgentAccessServiceTest, aKeychainFailureIsShownNotSwallowed) {
  secure.setAvailable(false);
  auto access = make();
  await(access->setEnabled(true));
  EXPECT_FALSE(access->state().running);
  ASSERT_TRUE(access->state().error);
  EXPECT_FALSE(access->state().error->isEmpty());
  secure.setAvailable(true);
  // Asking for the same value again must retry the start, not return early because access was
  // already requested.
  await(access->setEnabled(true));
  EXPECT_TRUE(access->state().running);
  EXPECT_FALSE(access->state().error);
}

TEST_F(AgentAccessServiceTest, overlappingTogglesEndDescribingTheServerReallyBound) {
  auto access = make();
  // QCoro tasks start running when called, so all three changes are under way before the first
  // await. The last call wins, and the ping proves that a server answers with the reported token.
  auto on = access->setEnabled(true);
  auto off = access->setEnabled(false);
  auto onAgain = access->setEnabled(true);
  await(std::move(on));
  await(std::move(off));
  await(std::move(onAgain));
  EXPECT_TRUE(access->state().running);
  EXPECT_EQ(post(*access->state().token), 200);
}

} // namespace
} // namespace olvik::test
