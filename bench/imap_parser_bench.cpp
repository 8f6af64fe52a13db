// The IMAP response parser and the whole summary parse on recorded server
// answers.
//   parseFetchStream   the parser alone on a FETCH stream of message summaries
//                      recorded from Dovecot (bench/data/fetch_summaries.imap:
//                      40 messages with the summary item list). Goal: at least
//                      100 MB/s.
//   parseCorpusFetches the full parse of the summary fetches of 200 messages of
//                      the realistic corpus (multipart, encoded Cyrillic
//                      headers, HTML newsletters, attachments), recorded whole
//                      from Dovecot (bench/data/corpus_fetch.imap, written by
//                      sync_bench --record-fetch=FILE): our client fetches the
//                      summaries in chunks of 25 from a loopback peer that
//                      answers each command with its recorded answer, so every
//                      step runs as in a synchronisation (tokens, literals,
//                      ENVELOPE, BODYSTRUCTURE, headers and their RFC 2047
//                      words, previews cut from plain and HTML text).
#include "imap/imap_client.h"
#include "imap/imap_parser.h"
#include "run_task.h"
#include "summary/summary_fetch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

QByteArray dataFile(const char *name) {
  QFile file(QStringLiteral(OLVIK_BENCH_DATA_DIR "/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

using olvik::bench::run;

// The stream as a socket hands it over: in reads of up to 16 KiB, cut anywhere.
void parseFetchStream(benchmark::State &state) {
  const QByteArray once = dataFile("fetch_summaries.imap");
  if (once.isEmpty()) {
    state.SkipWithError("bench/data/fetch_summaries.imap is missing");
    return;
  }
  const QByteArray stream = once.repeated(25);
  constexpr qsizetype kRead = 16 * 1024;
  qint64 responses = 0;
  for (auto _ : state) {
    olvik::ImapParser parser;
    for (qsizetype at = 0; at < stream.size(); at += kRead) {
      parser.feed(QByteArrayView(stream).sliced(at, std::min(kRead, stream.size() - at)));
      while (std::optional<olvik::ImapResponse> response = parser.next()) {
        benchmark::DoNotOptimize(response);
        ++responses;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * stream.size());
  state.counters["responses/s"] = benchmark::Counter(double(responses), benchmark::Counter::kIsRate);
}
BENCHMARK(parseFetchStream)->Unit(benchmark::kMillisecond);

struct Recording {
  qint64 firstUid = 0;
  qint64 lastUid = 0;
  QHash<QByteArray, QByteArray> answers; // command text → whole answer
  qint64 bytes = 0;
};

Recording readRecording() {
  const QByteArray data = dataFile("corpus_fetch.imap");
  Recording recording;
  qsizetype at = data.indexOf("\r\n");
  if (!data.startsWith("uids ") || at < 0) return recording;
  const QList<QByteArray> range = data.mid(5, at - 5).split(' ');
  recording.firstUid = range.value(0).toLongLong();
  recording.lastUid = range.value(1).toLongLong();
  at += 2;
  while (at < data.size()) {
    const qsizetype commandEnd = data.indexOf("\r\n", at);
    const QByteArray command = data.mid(at + 2, commandEnd - at - 2);
    const qsizetype sizeEnd = data.indexOf("\r\n", commandEnd + 2);
    const qsizetype size = data.mid(commandEnd + 4, sizeEnd - commandEnd - 4).toLongLong();
    recording.answers.insert(command, data.mid(sizeEnd + 2, size));
    recording.bytes += size;
    at = sizeEnd + 2 + size;
  }
  return recording;
}

// Answers each command with its recorded answer under the command's own tag.
class ReplayPeer {
public:
  explicit ReplayPeer(const Recording &recording) : m_recording(recording) {
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->write("* OK [CAPABILITY IMAP4rev1 LITERAL+ SASL-IR IDLE MOVE UIDPLUS SPECIAL-USE CONDSTORE] ready\r\n");
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          for (qsizetype end; (end = buffer->indexOf("\r\n")) >= 0;) {
            const QByteArray line = buffer->left(end);
            buffer->remove(0, end + 2);
            answer(socket, line);
          }
        });
      }
    });
  }

  std::unique_ptr<QTcpSocket> connectClient() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    socket->waitForConnected(5000);
    return socket;
  }

private:
  void answer(QTcpSocket *socket, const QByteArray &line) {
    const qsizetype space = line.indexOf(' ');
    const QByteArray tag = line.left(space);
    const QByteArray command = line.mid(space + 1);
    if (command == "SELECT INBOX" || command == "SELECT \"INBOX\"") {
      socket->write("* 10000 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n" + tag + " OK [READ-WRITE] Select completed.\r\n");
      return;
    }
    const auto recorded = m_recording.answers.constFind(command);
    if (recorded == m_recording.answers.cend()) {
      std::fprintf(stderr, "not in the recording: %s\n", command.constData());
      socket->write(tag + " BAD not in the recording\r\n");
      return;
    }
    // The tagged line is the last one; its tag becomes the command's.
    const QByteArray &answer = *recorded;
    const qsizetype last = answer.lastIndexOf("\r\n", answer.size() - 3);
    const qsizetype tagged = last < 0 ? 0 : last + 2;
    socket->write(answer.left(tagged) + tag + answer.mid(answer.indexOf(' ', tagged)));
  }

  const Recording &m_recording;
  QTcpServer m_server;
};

void parseCorpusFetches(benchmark::State &state) {
  static const Recording recording = readRecording();
  if (recording.answers.isEmpty()) {
    state.SkipWithError("bench/data/corpus_fetch.imap is missing");
    return;
  }
  ReplayPeer peer(recording);
  const std::unique_ptr<QTcpSocket> socket = peer.connectClient();
  olvik::ImapClient client;
  run(client.connectToDevice(socket.get()));
  run(client.select(QStringLiteral("INBOX")));
  qint64 summaries = 0;
  for (auto _ : state) {
    for (qint64 top = recording.lastUid; top >= recording.firstUid; top -= 25) {
      QList<qint64> uids;
      for (qint64 uid = std::max(recording.firstUid, top - 24); uid <= top; ++uid) uids.append(uid);
      summaries += run(olvik::fetchSummaries(&client, uids, false)).size();
    }
  }
  state.SetBytesProcessed(state.iterations() * recording.bytes);
  state.counters["summaries/s"] = benchmark::Counter(double(summaries), benchmark::Counter::kIsRate);
}
BENCHMARK(parseCorpusFetches)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
