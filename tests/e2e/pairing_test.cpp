#include "fakes/fake_relay.h"
#include "support/host_program.h"
#include "support/wait_until.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// The addresses of the accounts stored in the program's preferences.
QStringList storedAccountEmails(const QString &dataDir) {
  QFile file(dataDir + QStringLiteral("/preferences.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QJsonObject preferences = QJsonDocument::fromJson(file.readAll()).object();
  QJsonArray accounts = preferences.value(QStringLiteral("accounts")).toArray();
  if (accounts.isEmpty()) // stored as a JSON text
    accounts = QJsonDocument::fromJson(preferences.value(QStringLiteral("accounts")).toString().toUtf8()).array();
  QStringList emails;
  for (const QJsonValue &account : accounts)
    emails.append(account.toObject().value(QStringLiteral("email")).toString());
  return emails;
}

// A new user takes the mailboxes over from a phone: the welcome card opens
// the QR page, the phone approves on the relay, and the inbox opens with the
// mailboxes the relay now holds for this installation.
TEST(EndToEndPairing, welcomePhoneCardLeadsThroughTheQrCodeToTheRelayHeldInbox) {
  FakeRelay relay;
  HostProgram program;
  program.setEnvironment(QStringLiteral("OLVIK_E2E_RELAY"), relay.url().toString());
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  ASSERT_EQ(program.eval(QStringLiteral("Router.location")).toString(), QStringLiteral("/welcome"));

  ASSERT_TRUE(program.click(QStringLiteral("phoneCard")));
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/welcome/phone'"), 10'000));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('qrCode') && driver.find('qrCode').visible"), 15'000));
  EXPECT_EQ(program.eval(QStringLiteral("driver.find('qrCode').text")).toString(),
            QStringLiteral("https://relay.olvik.app/pair?id=pairing-1&c=code-pairing-1"));
  // The relay answers "pending" for a while: the code stays.
  ASSERT_TRUE(waitUntil([&] { return relay.callCount("GET", "/v1/pairings/pairing-1") >= 1; }, 10'000));
  EXPECT_TRUE(program.eval(QStringLiteral("driver.find('qrCode').visible")).toBool());

  relay.setAccounts(
      FakeRelay::json::array({{{"accountId", "relay-1"},
                               {"email", "anna@yandex.ru"},
                               {"provider", "yandex"},
                               {"authType", "oauth_relay"},
                               {"imap", {{"host", "imap.yandex.ru"}, {"port", 993}, {"security", "tls"}}}},
                              {{"accountId", "relay-2"},
                               {"email", "anna@mail.ru"},
                               {"provider", "mailru"},
                               {"imap", {{"host", "imap.mail.ru"}, {"port", 993}, {"security", "tls"}}}}}));
  relay.script("GET", "/v1/pairings/pairing-1", FakeAnswer::json(200, R"({"status":"approved"})"));

  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox'"), 20'000))
      << program.errors().toStdString();
  EXPECT_GE(relay.callCount("GET", "/v1/pairings/pairing-1"), 1);
  const QStringList emails = storedAccountEmails(program.dataDir());
  EXPECT_TRUE(emails.contains(QStringLiteral("anna@yandex.ru"))) << emails.join(u',').toStdString();
  EXPECT_TRUE(emails.contains(QStringLiteral("anna@mail.ru"))) << emails.join(u',').toStdString();
  program.quit();
}

} // namespace
} // namespace olvik::test
