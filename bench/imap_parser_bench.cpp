// Throughput of the IMAP response parser on a FETCH stream of message summaries
// recorded from Dovecot (bench/data/fetch_summaries.imap: 40 messages fetched with
// the summary item list: UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE
// BODY.PEEK[HEADER.FIELDS (…)]). Goal: at least 100 MB/s.
#include "imap/imap_parser.h"

#include <QByteArray>
#include <QFile>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

QByteArray recordedStream() {
  const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "data" / "fetch_summaries.imap";
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The stream as a socket hands it over: in reads of up to 16 KiB, cut anywhere.
void parseFetchStream(benchmark::State &state) {
  const QByteArray once = recordedStream();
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

} // namespace

BENCHMARK_MAIN();
