// The outbox against its two goals. Firing precision: 1, 50 and 200 messages
// scheduled at once on the real clock, each delivery's start measured against
// its send time (goal: p99 at most 50 ms late; each run waits the real 30 s).
// Sending: sendAllScheduled of 50 messages to the test SMTP server on loopback
// (implicit TLS, one connection each, as the sender does) beside a bare client
// that sends the same bytes with the same commands, all at once from one
// thread per message, and only reads each reply code (goal: at most 1.3 times the bare time). Needs
// `scripts/test-servers start` (it reads $OLVIK_TEST_SERVERS_DIR/servers.json).
#include "account/mail_connection.h"
#include "features/compose/data/mail_sender.h"
#include "features/compose/data/outbox_controller.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace olvik;
using namespace std::chrono_literals;

// Both sending benchmarks use this count, so their times and items per second can be set side by
// side.
constexpr int kMessagesPerRun = 50;

struct SmtpServer {
  QString host;
  int tlsPort = 0;
  QString password;
  QSslConfiguration ssl;
};

// Gives nullopt when the file cannot be opened, which the callers report as servers not running. A
// file that opens but does not parse gives an empty host and port 0 instead, and the trouble then
// shows at connecting.
std::optional<SmtpServer> smtpServer() {
  const QString dir = qEnvironmentVariable("OLVIK_TEST_SERVERS_DIR", QStringLiteral("/tmp/olvik-test-servers"));
  QFile file(QDir(dir).filePath(QStringLiteral("servers.json")));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
  SmtpServer server{o.value(QStringLiteral("host")).toString(), o.value(QStringLiteral("smtp_tls_port")).toInt(),
                    o.value(QStringLiteral("shared_password")).toString(), QSslConfiguration::defaultConfiguration()};
  // This replaces the list of accepted authorities with the test servers' own, so the TLS
  // handshake can verify their certificate without it being installed on the system.
  server.ssl.setCaCertificates(QSslCertificate::fromPath(o.value(QStringLiteral("ca")).toString()));
  return server;
}

EmailAccount benchAccount(const SmtpServer &server) {
  EmailAccount account;
  account.id = QStringLiteral("bench");
  // Eight hexadecimal digits of a new UUID make a different address at each call, so separate
  // benchmarks do not log in as the same user.
  account.email = QStringLiteral("bench-%1@olvik.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
  account.username = account.email;
  account.smtp = ServerEndpoint{server.host, server.tlsPort, ConnectionSecurity::tls};
  return account;
}

OutgoingMessage benchMessage(const EmailAccount &account, int n) {
  OutgoingMessage message;
  message.account = account;
  message.to = {MailContact{QStringLiteral("reader@olvik.test"), QStringLiteral("Читатель")}};
  message.subject = QStringLiteral("Письмо номер %1").arg(n);
  QString body;
  // Forty numbered lines make a body of 1,310 characters, with LF endings as a user's text would
  // have.
  for (int line = 0; line < 40; ++line) body += QStringLiteral("Line %1 of a plain message body.\n").arg(line);
  message.body = body;
  return message;
}

// Records when each delivery starts; nothing is sent.
class TimingSender final : public OutgoingSender {
public:
  // Start times in the order the deliveries begin, not keyed by message; the lateness sum relies
  // on that order.
  std::vector<qint64> startedMs;
  std::function<void()> onSend;
  QCoro::Task<QStringList> send(OutgoingMessage) override {
    startedMs.push_back(Clock::system().nowMs());
    // The hook runs after the time is stored, so a count taken inside it includes the current
    // delivery.
    if (onSend) onSend();
    co_return QStringList();
  }
};

void BM_OutboxFiringLateness(benchmark::State &state) {
  const int count = int(state.range(0));
  std::vector<qint64> lateness;
  for (auto _ : state) {
    TimingSender sender;
    OutboxController outbox(sender);
    // The address and port are mere fillers: TimingSender opens no connection.
    const EmailAccount account = benchAccount(SmtpServer{QStringLiteral("127.0.0.1"), 1, {}, {}});
    std::vector<qint64> sendAt;
    for (int i = 0; i < count; ++i) {
      const int id = outbox.send(benchMessage(account, i));
      // The planned time is read back from the outbox entry and not worked out here, so lateness
      // is measured against the outbox's own schedule.
      sendAt.push_back(outbox.entry(id)->sendAt.toMSecsSinceEpoch());
    }
    // An idle event loop, as the application's is while it waits.
    QEventLoop loop;
    // The last expected delivery ends the wait, so a good run does not sit out the time limit
    // below.
    sender.onSend = [&] {
      if (int(sender.startedMs.size()) == count) loop.quit();
    };
    // A limit of 40 seconds leaves 10 beyond the 30-second delay. If deliveries are still missing
    // then, the loop ends and the check below reports it. The loop is the timer's context object,
    // so an unused timer is dropped with it.
    QTimer::singleShot(40'000, &loop, &QEventLoop::quit);
    loop.exec();
    if (int(sender.startedMs.size()) < count) {
      state.SkipWithError("not every scheduled message was delivered");
      return;
    }
    // The i-th start is paired with the i-th scheduled message, which assumes that deliveries
    // begin in the order they were queued.
    for (int i = 0; i < count; ++i) lateness.push_back(sender.startedMs[size_t(i)] - sendAt[size_t(i)]);
  }
  std::sort(lateness.begin(), lateness.end());
  // The position is cut to a whole index: for 200 samples the p99 is 0.99 * 199 = 197.01, so index
  // 197, the third largest. With one sample the percentiles and the maximum are the same value.
  const auto at = [&](double q) { return double(lateness[size_t(q * double(lateness.size() - 1))]); };
  state.counters["p50_late_ms"] = at(0.5);
  state.counters["p99_late_ms"] = at(0.99);
  state.counters["max_late_ms"] = double(lateness.back());
  // Stays 0 unless a delivery began before its send time; then it is negative, by as many
  // milliseconds as the earliest one was early.
  state.counters["early_ms"] = std::min<double>(0, double(lateness.front()));
}
BENCHMARK(BM_OutboxFiringLateness)
    ->Arg(1)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reads up to the final line of one reply ("ddd "); false when it is not of the expected class.
bool expectReply(QSslSocket &socket, QByteArray &buffer, char expected) {
  for (;;) {
    qsizetype start = 0;
    // Continuation lines such as "250-SIZE" have a dash in the fourth place and are stepped over;
    // "250 OK" has a space and ends the reply. Nothing is removed until that final line is found,
    // so after more data arrives the scan starts again at the front.
    for (qsizetype end; (end = buffer.indexOf("\r\n", start)) >= 0; start = end + 2) {
      if (end - start >= 4 && buffer[start + 3] == ' ') {
        const char code = buffer[start];
        // Bytes after the final line stay in the buffer for the next call, which is why the caller
        // owns it for the whole connection.
        buffer.remove(0, end + 2);
        return code == expected;
      }
    }
    // Ten seconds without new data, or a closed connection, counts as failure.
    if (!socket.waitForReadyRead(10'000)) return false;
    buffer += socket.readAll();
  }
}

// The commands our client sends for one message, over its own connection,
// without parsing anything; blocking, one thread per message.
bool bareSend(const SmtpServer &server, const QString &user, const QByteArray &message) {
  QSslSocket socket;
  socket.setSslConfiguration(server.ssl);
  socket.connectToHostEncrypted(server.host, quint16(server.tlsPort));
  if (!socket.waitForEncrypted(10'000)) return false;
  QByteArray buffer;
  // The first step sends nothing and just reads the server's greeting. PLAIN credentials are an
  // empty identity, the user and the password, separated by NUL bytes and encoded in base64. DATA
  // is answered with a 3xx code, which means the server now waits for the message.
  const QList<std::pair<QByteArray, char>> steps{
      {{}, '2'},
      {"EHLO relay.olvik.app", '2'},
      {"AUTH PLAIN " + (QByteArray(1, '\0') + user.toUtf8() + '\0' + server.password.toUtf8()).toBase64(), '2'},
      {"MAIL FROM:<" + user.toUtf8() + ">", '2'},
      {"RCPT TO:<reader@olvik.test>", '2'},
      {"DATA", '3'}};
  for (const auto &[line, expected] : steps) {
    if (!line.isEmpty()) socket.write(line + "\r\n");
    if (!expectReply(socket, buffer, expected)) return false;
  }
  // SMTP ends a message at a line with a single dot, so lines that begin with one get a second:
  // ".x" is sent as "..x". The first line has no CRLF before it and needs its own check.
  QByteArray stuffed = message;
  if (stuffed.startsWith('.')) stuffed.prepend('.');
  stuffed.replace("\r\n.", "\r\n..");
  // The closing dot must stand on a line of its own; without a final CRLF it would join the last
  // line of text and the server would go on waiting.
  if (!stuffed.endsWith("\r\n")) stuffed += "\r\n";
  socket.write(stuffed + ".\r\n");
  // The result is settled by the reply to the message itself. QUIT is sent as a courtesy and its
  // answer is not read.
  const bool accepted = expectReply(socket, buffer, '2');
  socket.write("QUIT\r\n");
  socket.flush();
  socket.disconnectFromHost();
  return accepted;
}

void BM_OutboxSendAllScheduled(benchmark::State &state) {
  const std::optional<SmtpServer> server = smtpServer();
  if (!server) {
    state.SkipWithError("test servers not running: scripts/test-servers start");
    return;
  }
  MailSender::Services services;
  services.credentialsFor = [&server](EmailAccount account) -> QCoro::Task<MailCredentialsPtr> {
    co_return std::make_shared<PasswordCredentials>(account.username, server->password);
  };
  services.connectSmtp = [&server](ServerEndpoint endpoint, MailCredentialsPtr credentials) {
    return connectSmtp(endpoint, std::move(credentials), server->ssl);
  };
  services.recordSentTo = [](QList<MailContact>, QDateTime) -> QCoro::Task<> { co_return; };
  services.sentFolder = [](QString) -> QCoro::Task<std::optional<MailFolder>> { co_return std::nullopt; };
  services.resetKnownCorrespondents = [] {};
  MailSender sender(services);
  ManualClock clock; // the 30-s timers never fire: sendAllScheduled sends
  const EmailAccount account = benchAccount(*server);
  for (auto _ : state) {
    // A new outbox per iteration keeps entries already sent out of the next round. Queuing and
    // building the messages fall within the timed part.
    OutboxController outbox(sender, clock);
    for (int i = 0; i < kMessagesPerRun; ++i) outbox.send(benchMessage(account, i));
    bench::run(outbox.sendAllScheduled());
    // A failed delivery shows as a status and not as an exception here, so each entry is checked;
    // otherwise a quick failure would pass for a fast run.
    for (const OutboxEntry &entry : outbox.entries())
      if (entry.status != OutboxStatus::sent) state.SkipWithError("a message was not sent");
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerRun);
}
BENCHMARK(BM_OutboxSendAllScheduled)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_BareSmtpSendAll(benchmark::State &state) {
  const std::optional<SmtpServer> server = smtpServer();
  if (!server) {
    state.SkipWithError("test servers not running: scripts/test-servers start");
    return;
  }
  const EmailAccount account = benchAccount(*server);
  // The bytes are built before the timed loop, so the bare figure covers threads, connections and
  // the SMTP exchange, but no message building.
  QList<QByteArray> messages;
  for (int i = 0; i < kMessagesPerRun; ++i)
    messages.append(MailSender::build(benchMessage(account, i)).bytesWithoutBcc);
  for (auto _ : state) {
    std::vector<std::thread> senders;
    // The counter is atomic because several threads may raise it at once. It is read after all of
    // them are joined, so it is final by then.
    std::atomic<int> failures = 0;
    for (const QByteArray &message : messages)
      senders.emplace_back([&, message] {
        if (!bareSend(*server, account.email, message)) ++failures;
      });
    for (std::thread &sender : senders) sender.join();
    if (failures > 0) state.SkipWithError("the bare client was refused");
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerRun);
}
BENCHMARK(BM_BareSmtpSendAll)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char **argv) {
  // The application object must exist before the benchmarks run, since the outbox timers and the
  // event loops depend on it.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
