/*
 * Checks how RelayMailGateway turns a remote call into a request made through a callback, and how
 * failures of that request reach the caller. The tests pass in both callbacks, so no network is
 * involved: the first plays the relay, and the second counts how often the gateway asks for a
 * refresh.
 */
#include "features/mail/data/relay_mail_gateway.h"

#include "account/mail_auth_exception.h"
#include "shared/domain/relay_error.h"
#include "support/coro_test.h"
#include "support/sync_test_support.h"
#include "util/operation_timeout.h"

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

struct Recorded {
  QString operation;
  std::chrono::milliseconds httpTimeout{0};
};

TEST(RelayMailGatewayTest, eachRemoteCallIsOneRequestAllowedTheLimitPlusTwentySeconds) {
  QList<Recorded> calls;
  RelayMailGateway gateway(
      [&calls](EmailAccount, QString operation, json::Json,
               std::chrono::milliseconds limit) -> QCoro::Task<json::Json> {
        calls.append({operation, limit});
        co_return json::Json{{"uidValidity", 7}, {"uidNext", 12}, {"exists", 11}};
      },
      {});
  const FolderStatus status = await(gateway.use(
      testAccount("r", {}, true), [](MailRemote &remote) { return remote.status(QStringLiteral("INBOX")); }));
  EXPECT_EQ(status.uidNext, 12);
  ASSERT_EQ(calls.size(), 1);
  // 30 s below is the 10 s passed in plus 20, so 110 s here stands for a default limit of 90 s
  // plus the same 20.
  EXPECT_EQ(calls[0].httpTimeout, 110s);

  await(gateway.use(
      testAccount("r", {}, true), [](MailRemote &remote) { return remote.status("INBOX"); }, 10s));
  EXPECT_EQ(calls[1].httpTimeout, 30s);
}

TEST(RelayMailGatewayTest, translatesTheRelaysErrors) {
  struct Row {
    const char *code;
    std::optional<QString> message;
    QString expected; // the failure's type and text
  };
  const QList<Row> rows = {
      {"mail_auth_failed", std::nullopt, "auth: Ящик не принял вход"},
      {"mail_auth_failed", QStringLiteral("Неверный пароль"), "auth: Неверный пароль"},
      {"mail_timeout", QStringLiteral("Сервер молчит"), "timeout: Сервер молчит"},
      {"account_not_found", std::nullopt, "relay: account_not_found"},
      {"reauth_required", std::nullopt, "relay: reauth_required"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.code);
    int refreshes = 0;
    RelayMailGateway gateway(
        [row](EmailAccount, QString, json::Json, std::chrono::milliseconds) -> QCoro::Task<json::Json> {
          // The co_return after the throw is not reached, but it makes the lambda a coroutine, so
          // the error is kept in the task and appears when the gateway awaits it.
          throw RelayError(row.code, 502, row.message);
          co_return json::Json();
        },
        [&refreshes] { ++refreshes; });
    // Stays empty if nothing is thrown, which matches no row, so a swallowed error fails the
    // comparison.
    QString outcome;
    try {
      await(gateway.use(testAccount("r", {}, true), [](MailRemote &remote) { return remote.folders(); }));
    } catch (const MailAuthException &e) {
      outcome = "auth: " + e.message();
    } catch (const OperationTimeout &e) {
      outcome = "timeout: " + QString::fromStdString(e.what());
    } catch (const RelayError &e) {
      outcome = "relay: " + e.error();
    }
    EXPECT_EQ(outcome, row.expected);
    // Only account_not_found asks for a refresh, and the error still reaches the caller.
    EXPECT_EQ(refreshes, QString(row.code) == "account_not_found" ? 1 : 0);
  }
}

} // namespace
} // namespace olvik::test
