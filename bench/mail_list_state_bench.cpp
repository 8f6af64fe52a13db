// What a cache revision costs the mail screens: the inbox list (all categories
// but spam), unread counts, category totals and fresh codes are watched over
// 100,000 cached messages in 3 accounts in a mail.db file, the inbox scrolled
// to the end of 100, 1,000 or 10,000 loaded rows. Each iteration bumps the
// revision and waits until every provider has its new value: the manual time
// is the wall time, `ui_ms` the UI thread's CPU time in it (the database
// thread's work not included). A second benchmark writes 25-message chunks as
// synchronisation does and reports the queries each provider ran per chunk.

#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "mail_fixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

using namespace olvik;

namespace {

using bench::await;

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Corpus {
  QTemporaryDir dir;
  std::shared_ptr<MailDatabase> database;
  CacheRevision revision;
  std::unique_ptr<MailCache> cache;

  Corpus() {
    database = await(MailDatabase::openWith(dir.filePath("mail.db")));
    cache = std::make_unique<MailCache>(database, [this] { revision.bump(); });
    bench::writeCorpus(*cache, *database);
  }
  static Corpus &get() {
    static Corpus corpus;
    return corpus;
  }
};

// The four watched providers; the inbox with `depth` rows loaded and the view at their end.
struct Watched {
  MailLists state;
  MessageListModel inbox;
  CategoryCounts *unread;
  CategoryCounts *totals;
  MessageListModel *codes;

  explicit Watched(Corpus &corpus, int depth)
      : state(MailLists::Services{corpus.cache.get(),
                                  &corpus.revision,
                                  nullptr,
                                  [] { return QList<EmailAccount>(); },
                                  {},
                                  {},
                                  &Clock::system()}),
        inbox(
            &corpus.revision,
            [cache = corpus.cache.get()](DateWindow window) {
              return cache->inbox(std::nullopt, std::nullopt, window);
            },
            true, depth),
        unread(state.unreadCounts(std::nullopt)), totals(state.categoryTotals(std::nullopt)),
        codes(state.recentCodes()) {
    settle();
    while (inbox.count() < depth && !inbox.complete()) {
      inbox.setViewport(inbox.count() - 20, inbox.count());
      settle();
    }
    inbox.setViewport(depth - 20, depth - 1);
    settle();
  }
  bool busy() const { return inbox.loading() || unread->loading() || totals->loading() || codes->loading(); }
  void settle() {
    while (busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  int queries() const {
    return inbox.queriesStarted() + unread->queriesStarted() + totals->queriesStarted() + codes->queriesStarted();
  }
};

void BM_RevisionBump(benchmark::State &state) {
  Corpus &corpus = Corpus::get();
  const int depth = int(state.range(0));
  Watched watched(corpus, depth);
  if (watched.inbox.count() != depth) state.SkipWithError("the inbox did not load its rows");
  double uiMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    corpus.revision.bump();
    watched.settle();
    uiMs += threadCpuMs() - cpuStart;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["ui_ms"] = benchmark::Counter(uiMs / double(state.iterations()));
}
BENCHMARK(BM_RevisionBump)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->ArgName("rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// Chunks of 25 new inbox messages written one after another, as a sync does,
// with the providers watched; queries per provider and chunk.
void BM_QueriesPerSyncChunk(benchmark::State &state) {
  Corpus &corpus = Corpus::get();
  Watched watched(corpus, 1'000);
  const QList<ClassifiedSummary> fresh = bench::MailFixture(99).inbox(25 * 40);
  int chunks = 0;
  const int before = watched.queries();
  qint64 uid = 10'000'000;
  for (auto _ : state) {
    QList<ClassifiedSummary> chunk = fresh.mid((chunks % 40) * 25, 25);
    for (ClassifiedSummary &record : chunk) record.summary.uid = uid++;
    await(corpus.cache->upsertMessages("account-1", "INBOX", MailboxRole::inbox, 1, chunk));
    ++chunks;
  }
  watched.settle();
  state.counters["queries_per_provider_per_chunk"] = double(watched.queries() - before) / 4.0 / double(chunks);
}
BENCHMARK(BM_QueriesPerSyncChunk)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
