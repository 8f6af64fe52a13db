/*
 * Lets a separate Node process talk to the running program's agent server and judges the outcome
 * by that script's exit code and, for a change, by the program's own outbox. Each test takes the
 * machine-wide port lock, fills an inbox over IMAP, seeds the account, flags and token, and only
 * then starts the program. The client runs once the inbox shows the expected number of messages,
 * so it has mail to read.
 */
#include "integration/lib/features/mail/data/dovecot_mailbox.h"
#include "support/coro_test.h"
#include "support/host_program.h"
#include "support/test_servers.h"
#include "support/wait_until.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// Goes both into the program's keychain and to the client, so the two sides agree; the refusal is
// tried with a different string.
const QString kToken = QStringLiteral("e2e-agent-token-0123456789abcdefghijklmnopqr");
const QString kEndpoint = QStringLiteral("http://127.0.0.1:47811/mcp");

// Runs the official MCP client script against the running program; gives its
// exit code, and its output in `output`.
int runClient(const QString &token, const QString &mode, QString *output) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  // Without Node the result is -1, and after a timeout -2: neither can be taken for the 0 the
  // tests expect, and the output tells why.
  if (node.isEmpty()) {
    *output = QStringLiteral("node is missing: run scripts/setup");
    return -1;
  }
  QProcess client;
  // Errors of the script land in the same output, which the tests print when the exit code is
  // wrong.
  client.setProcessChannelMode(QProcess::MergedChannels);
  client.setWorkingDirectory(QStringLiteral(OLVIK_SOURCE_DIR "/tests/interop/mcp"));
  client.start(node, {QStringLiteral("client.mjs"), kEndpoint, token, mode, QStringLiteral("Письмо"),
                      QStringLiteral("friend@example.org")});
  const bool ended = waitUntil([&] { return client.state() == QProcess::NotRunning; }, 60'000);
  *output = QString::fromUtf8(client.readAll());
  // What the client wrote before the timeout has already been read above, so a hanging run still
  // leaves its output for the failure message.
  if (!ended) {
    client.kill();
    client.waitForFinished();
    return -2;
  }
  return client.exitCode();
}

// The first synchronisation has cached the inbox's `count` messages.
void waitForInbox(HostProgram &program, int count) {
  ASSERT_TRUE(program.waitFor(QStringLiteral("Router.location === '/inbox' && driver.find('inboxViewModel') !== null"),
                              10'000));
  // The category is set before the count is awaited, because shownCount is that of the list on
  // show.
  program.eval(QStringLiteral("driver.find('inboxViewModel').selectedCategory = ''"));
  ASSERT_TRUE(program.waitFor(QStringLiteral("driver.find('inboxViewModel').shownCount === %1").arg(count), 30'000));
}

// The agent server listens on its one fixed port, so the programs of these
// tests (and of any other run on this machine) take turns.
std::unique_ptr<QLockFile> takeTheAgentPort() {
  auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("olvik-e2e-agent-port.lock")));
  // A lock older than two minutes counts as left behind, so a holder has to be done by then. Qt's
  // default of 30 seconds is shorter than the 60 a single client run may take.
  lock->setStaleLockTime(120'000);
  lock->lock();
  return lock;
}

// Looks only for the package's folder, so that a missing setup fails with a hint and not somewhere
// inside the script.
bool clientInstalled() {
  return QFile::exists(QStringLiteral(OLVIK_SOURCE_DIR "/tests/interop/mcp/node_modules/@modelcontextprotocol/sdk"));
}

TEST(EndToEndAgent, theOfficialMcpClientReadsMailAndSendsThroughTheOutbox) {
  ASSERT_TRUE(clientInstalled()) << "the MCP client is not installed: run scripts/setup";
  // Declared before the program: locals are destroyed in reverse order, so the program is gone
  // before the port is given up to the next test.
  const std::unique_ptr<QLockFile> port = takeTheAgentPort();
  const QString user = TestServers::uniqueUser(QStringLiteral("agent"));
  const std::unique_ptr<ImapClient> other = otherImapClient(user);
  for (int n = 1; n <= 3; ++n) await(other->append(QStringLiteral("INBOX"), plainMessage(n)));

  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  program.seedFlag(QStringLiteral("agent_access_enabled"), true);
  program.seedKeychain(QStringLiteral("agent.token"), kToken);
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  waitForInbox(program, 3);

  QString output;
  EXPECT_EQ(runClient(kToken, QStringLiteral("changes"), &output), 0) << output.toStdString();
  EXPECT_TRUE(program.waitFor(QStringLiteral("OutboxController.count === 1"), 10'000))
      << "the agent's message waits in the outbox";
  // Success is 0 here too: the mode tells the script which case it is in, and the script decides
  // what counts as passing.
  EXPECT_EQ(runClient(QStringLiteral("wrong-token"), QStringLiteral("wrong-token"), &output), 0)
      << output.toStdString();
}

TEST(EndToEndAgent, withChangesOffTheOfficialClientSeesOnlyTheReadingTools) {
  ASSERT_TRUE(clientInstalled()) << "the MCP client is not installed: run scripts/setup";
  const std::unique_ptr<QLockFile> port = takeTheAgentPort();
  const QString user = TestServers::uniqueUser(QStringLiteral("agent-ro"));
  const std::unique_ptr<ImapClient> other = otherImapClient(user);
  await(other->append(QStringLiteral("INBOX"), plainMessage(1)));

  HostProgram program;
  program.seedAccount(testServerAccount(user), std::make_shared<PasswordSecret>(TestServers::get().sharedPassword));
  program.seedFlag(QStringLiteral("agent_access_enabled"), true);
  // The one setting that differs from the test above, which leaves this flag unseeded.
  program.seedFlag(QStringLiteral("agent_access_changes"), false);
  program.seedKeychain(QStringLiteral("agent.token"), kToken);
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  waitForInbox(program, 1);

  QString output;
  EXPECT_EQ(runClient(kToken, QStringLiteral("readonly"), &output), 0) << output.toStdString();
}

} // namespace
} // namespace olvik::test
