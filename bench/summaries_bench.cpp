// Summaries of a chunk of 25 messages from the test Dovecot on loopback (implicit
// TLS), beside the same FETCH commands sent by a bare client that only looks for
// each command's tagged completion. Needs `scripts/test-servers start` (it reads
// $OLVIK_TEST_SERVERS_DIR/servers.json) and seeds a fresh mailbox of its own.
#include "account/mail_connection.h"
#include "remote/imap_mail_remote.h"
#include "summary/summary_fetch.h"
#include "test_servers_info.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslSocket>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using namespace olvik;

constexpr int kMessages = 100;
constexpr int kChunk = 25;

using Servers = bench::TestServersInfo;

std::optional<Servers> loadServers() { return bench::loadTestServers(); }

// The folder is found from this source file's path at compile time, so the program needs the
// source tree still in place when it runs. Sorting by name gives the same seeding order on each
// run. A file that can't be opened is left out, and an empty list makes mailbox() give up.
QList<QByteArray> fixtures() {
  const QDir dir(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../tests/data/mail")));
  QList<QByteArray> out;
  for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) out.append(file.readAll());
  }
  return out;
}

// One seeded mailbox per run, shared by both benchmarks.
struct Mailbox {
  Servers servers;
  QString user;
  QList<qint64> chunk;
  QStringList bareCommands; // what fetchSummaries sends for the chunk, in order
};

std::unique_ptr<ImapClient> connect(const Mailbox &mailbox) {
  return QCoro::waitFor(connectImap(ServerEndpoint{mailbox.servers.host, mailbox.servers.port, ConnectionSecurity::tls},
                                    std::make_shared<PasswordCredentials>(mailbox.user, mailbox.servers.password),
                                    mailbox.servers.ssl));
}

// The commands of one summaries call: the summary FETCH, then one partial fetch
// per distinct (text part, length) in the order fetchSummaries groups them.
QStringList commandsFor(ImapClient &client, const QString &set) {
  QStringList commands{QStringLiteral("UID FETCH %1 %2").arg(set, summaryFetchSpec(false))};
  const QList<ImapFetchData> structures = QCoro::waitFor(client.uidFetch(set, QStringLiteral("(UID BODYSTRUCTURE)")));
  // Groups stay in the order their first message appears, and uidsOfGroup is keyed by position in
  // this list. Plain part 1 in two messages and HTML part 1 in a third give two groups, ("1",
  // 2048) and ("1", 16384), so three commands with the summary FETCH.
  QList<std::pair<QByteArray, int>> groups;
  QMap<int, QList<quint32>> uidsOfGroup;
  for (const ImapFetchData &message : structures) {
    if (!message.bodyStructure) continue;
    const ImapBodyPart *part = locateTextPart(*message.bodyStructure);
    if (!part) continue;
    // A message that isn't multipart has no section number of its own; IMAP addresses its only
    // body as part 1.
    const std::pair<QByteArray, int> key{part->section.isEmpty() ? QByteArray("1") : part->section,
                                         part->subtype == "html" ? 16384 : 2048};
    qsizetype index = groups.indexOf(key);
    if (index < 0) {
      groups.append(key);
      index = groups.size() - 1;
    }
    uidsOfGroup[int(index)].append(*message.uid);
  }
  // PEEK leaves the messages unread, so repeated runs of the same command don't change flags, and
  // <0.N> asks for at most the first N bytes of the part.
  for (qsizetype i = 0; i < groups.size(); ++i)
    commands.append(
        QStringLiteral("UID FETCH %1 (UID BODY.PEEK[%2]<0.%3>)")
            .arg(QString::fromLatin1(imapSequenceSet(uidsOfGroup[int(i)])), QString::fromLatin1(groups[i].first))
            .arg(groups[i].second));
  return commands;
}

// Seeds on the first call, outside any timed loop, and hands the same mailbox to later calls. A
// failed attempt is kept too: the result stays null for the rest of the process and each benchmark
// skips itself.
Mailbox *mailbox() {
  static std::optional<Mailbox> seeded = []() -> std::optional<Mailbox> {
    std::optional<Servers> servers = loadServers();
    if (!servers || servers->host.isEmpty()) return std::nullopt;
    Mailbox box{*servers,
                QStringLiteral("bench-%1@olvik.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(8)),
                {},
                {}};
    const QList<QByteArray> mail = fixtures();
    if (mail.isEmpty()) return std::nullopt;
    std::unique_ptr<ImapClient> client = connect(box);
    // The fixtures repeat in turn: with 30 files, messages 31 to 60 are the same as 1 to 30.
    for (int i = 0; i < kMessages; ++i) QCoro::waitFor(client->append(QStringLiteral("INBOX"), mail[i % mail.size()]));
    // Takes the last messages, UIDs 76 to 100. This counts on the new user's INBOX numbering its
    // messages from 1 without gaps.
    for (qint64 uid = kMessages - kChunk + 1; uid <= kMessages; ++uid) box.chunk.append(uid);
    // UID FETCH is valid only with a mailbox selected, so this must come before commandsFor().
    QCoro::waitFor(client->select(QStringLiteral("INBOX")));
    box.bareCommands = commandsFor(*client, QStringLiteral("%1:%2").arg(box.chunk.first()).arg(box.chunk.last()));
    QCoro::waitFor(client->closeQuietly());
    return box;
  }();
  return seeded ? &*seeded : nullptr;
}

void BM_SummariesChunk25(benchmark::State &state) {
  Mailbox *box = mailbox();
  if (!box) {
    state.SkipWithError("test servers not running");
    return;
  }
  std::unique_ptr<ImapClient> client = connect(*box);
  ImapMailRemote remote(client.get(), false);
  // Done before the loop, so its cost stays out of the measured time.
  QCoro::waitFor(remote.status(QStringLiteral("INBOX")));
  for (auto _ : state) {
    const QList<MailSummary> summaries = QCoro::waitFor(remote.summaries(QStringLiteral("INBOX"), box->chunk));
    if (summaries.size() != kChunk) state.SkipWithError("short answer");
    benchmark::DoNotOptimize(summaries);
  }
  // Taken from the prepared command list, not counted on the connection, so it holds only while
  // commandsFor() matches what fetchSummaries sends.
  state.counters["round_trips"] = double(box->bareCommands.size());
  QCoro::waitFor(client->closeQuietly());
}

// A bare client over the same kind of connection (Qt TLS on loopback): sends
// each command, reads until its tagged line (skipping literals), parses nothing.
class BareImap {
public:
  bool open(const Mailbox &box) {
    m_socket.setSslConfiguration(box.servers.ssl);
    m_socket.connectToHostEncrypted(box.servers.host, quint16(box.servers.port));
    if (!m_socket.waitForEncrypted(10000)) return false;
    // The server speaks first; this takes its greeting off the stream before LOGIN goes out.
    readLine();
    return exchange(QStringLiteral("LOGIN \"%1\" \"%2\"").arg(box.user, box.servers.password).toUtf8()) &&
           exchange("SELECT INBOX");
  }

  // Returns true only for a tagged OK; a NO, a BAD or a read that times out gives false. One
  // command is in flight at a time, so each call costs a full round trip.
  bool exchange(const QByteArray &command) {
    const QByteArray tag = "b" + QByteArray::number(++m_tag);
    m_socket.write(tag + ' ' + command + "\r\n");
    while (true) {
      const QByteArray line = readLine();
      if (line.isNull()) return false;
      // The space after the tag keeps b1 from matching a line tagged b10.
      if (line.startsWith(tag + ' ')) return line.startsWith(tag + " OK");
      // A line ending in {2048} announces 2048 raw bytes that may hold line breaks or text
      // resembling a tagged reply, so they must be skipped before reading lines again. The 4 taken
      // off covers both braces, CR and LF: from the opening brace 8 characters remain, leaving the
      // 4 digits.
      if (line.endsWith("}\r\n")) {
        const qsizetype open = line.lastIndexOf('{');
        skip(line.mid(open + 1, line.size() - open - 4).toLongLong());
      }
    }
  }

private:
  // Gives a null array after 10 seconds without new data, which exchange() tells apart from a
  // blank line, since that still holds its CR LF.
  QByteArray readLine() {
    while (!m_socket.canReadLine())
      if (!m_socket.waitForReadyRead(10000)) return {};
    return m_socket.readLine();
  }
  // A literal can arrive in several pieces, so each pass takes what is buffered, up to what is
  // left. On a timeout it returns early and leaves the next readLine() to report the failure.
  void skip(qint64 bytes) {
    while (bytes > 0) {
      if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(10000)) return;
      bytes -= m_socket.read(bytes).size();
    }
  }

  QSslSocket m_socket;
  int m_tag = 0;
};

void BM_BareExchangeChunk25(benchmark::State &state) {
  Mailbox *box = mailbox();
  if (!box) {
    state.SkipWithError("test servers not running");
    return;
  }
  BareImap bare;
  if (!bare.open(*box)) {
    state.SkipWithError("bare client could not log in");
    return;
  }
  // One iteration sends the whole command list, the counterpart of one summaries() call.
  for (auto _ : state)
    for (const QString &command : box->bareCommands)
      if (!bare.exchange(command.toUtf8())) state.SkipWithError("command failed");
  state.counters["round_trips"] = double(box->bareCommands.size());
}

// Both sides in turn within each iteration, so that a machine whose speed
// drifts (other work starting or ending) affects both alike; the ratio is
// taken over the summed wall times.
void BM_PairedChunk25(benchmark::State &state) {
  Mailbox *box = mailbox();
  if (!box) {
    state.SkipWithError("test servers not running");
    return;
  }
  std::unique_ptr<ImapClient> client = connect(*box);
  ImapMailRemote remote(client.get(), false);
  QCoro::waitFor(remote.status(QStringLiteral("INBOX")));
  BareImap bare;
  if (!bare.open(*box)) {
    state.SkipWithError("bare client could not log in");
    return;
  }
  qint64 oursNs = 0;
  qint64 bareNs = 0;
  QElapsedTimer timer;
  for (auto _ : state) {
    timer.start();
    const QList<MailSummary> summaries = QCoro::waitFor(remote.summaries(QStringLiteral("INBOX"), box->chunk));
    // Read before the size check, and the timer restarts after it, so the check counts for neither
    // side.
    oursNs += timer.nsecsElapsed();
    if (summaries.size() != kChunk) state.SkipWithError("short answer");
    timer.start();
    for (const QString &command : box->bareCommands)
      if (!bare.exchange(command.toUtf8())) state.SkipWithError("command failed");
    bareNs += timer.nsecsElapsed();
  }
  // Sums become milliseconds per iteration: 400,000,000 ns over 50 iterations is 8 ms.
  const double n = double(state.iterations());
  state.counters["ours_ms"] = double(oursNs) / n / 1e6;
  state.counters["bare_ms"] = double(bareNs) / n / 1e6;
  state.counters["ratio"] = bareNs > 0 ? double(oursNs) / double(bareNs) : 0.0;
  QCoro::waitFor(client->closeQuietly());
}

BENCHMARK(BM_SummariesChunk25)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareExchangeChunk25)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PairedChunk25)->Unit(benchmark::kMillisecond)->MinTime(4.0);

} // namespace

int main(int argc, char **argv) {
  // Must exist before any benchmark runs, as the sockets and QCoro::waitFor rely on Qt's event
  // handling.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
