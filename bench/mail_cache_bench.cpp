// Cache write and read speed (wall time; the CPU column is the whole process's,
// database thread included). Writes: upsertMessages of 10,000 summaries
// against plain sqlite3 inserts of the very same rows in one transaction, both
// into a fresh mail.db; the same summaries in chunks of 25 as the
// synchronisation writes them. Reads: an inbox page of 100 rows with thread sizes,
// category counts and search over 100,000 cached messages in 3 accounts. The
// query plans of the reads are printed first.

#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "mail_fixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace olvik;

namespace {

using bench::await;

constexpr int kUpsertRows = 10'000;

// Drawn once from a fixed seed, so the write benchmarks work on the same summaries in every run.
// They take the reference before their loops, which keeps the drawing out of the timing.
const QList<ClassifiedSummary> &upsertRecords() {
  static const QList<ClassifiedSummary> records = bench::MailFixture(7).inbox(kUpsertRows);
  return records;
}

using Value = std::variant<std::monostate, qint64, std::string>;
using Row = std::vector<Value>;

// The rows upsertMessages writes for upsertRecords(), read back column by column.
const std::vector<Row> &rawRows() {
  // Built on the first call and kept for the rest of the run, while the database it is read from
  // goes with the lambda. dir is declared before database and so is destroyed after it.
  static const std::vector<Row> rows = [] {
    QTemporaryDir dir;
    auto database = await(MailDatabase::openWith(dir.filePath("mail.db")));
    MailCache cache(database, {});
    await(cache.upsertMessages("account-1", "INBOX", MailboxRole::inbox, 1, upsertRecords()));
    return await(database->run([](SqliteConnection &connection) {
      std::vector<Row> out;
      sqlite3_stmt *statement = nullptr;
      // SELECT * gives the columns in table order, which is the order BM_RawSqliteInsert binds
      // them in.
      sqlite3_prepare_v2(connection.handle(), "SELECT * FROM messages", -1, &statement, nullptr);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
          // The stored type of each value, not the declared type of its column, picks the variant
          // member. Anything but NULL and integers is read as text.
          switch (sqlite3_column_type(statement, c)) {
          case SQLITE_NULL: row.emplace_back(std::monostate{}); break;
          case SQLITE_INTEGER: row.emplace_back(qint64(sqlite3_column_int64(statement, c))); break;
          default:
            row.emplace_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)),
                                         size_t(sqlite3_column_bytes(statement, c))));
          }
        }
        out.push_back(std::move(row));
      }
      sqlite3_finalize(statement);
      return out;
    }));
  }();
  return rows;
}

// Each iteration gets a new directory and database, so no row replaces one from an earlier round.
// The clock covers only the awaited upsertMessages call; opening and removing the database stay
// outside it.
void BM_UpsertMessages(benchmark::State &state) {
  const QList<ClassifiedSummary> &records = upsertRecords();
  for (auto _ : state) {
    QTemporaryDir dir;
    auto database = await(MailDatabase::openWith(dir.filePath("mail.db")));
    MailCache cache(database, {});
    const auto start = std::chrono::steady_clock::now();
    await(cache.upsertMessages("account-1", "INBOX", MailboxRole::inbox, 1, records));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kUpsertRows);
}
// Manual time replaces only the wall time. The CPU time still runs over the whole loop body,
// opening and closing the database included.
BENCHMARK(BM_UpsertMessages)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// Inserts on the benchmark's own thread through a second, plain connection, so only what the file
// itself stores carries over from openWith. Calling rawRows() before the loop keeps its one-off
// upsert out of the timing.
void BM_RawSqliteInsert(benchmark::State &state) {
  const std::vector<Row> &rows = rawRows();
  for (auto _ : state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mail.db");
    { auto schema = await(MailDatabase::openWith(path)); } // the same schema and indexes, then closed
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const auto start = std::chrono::steady_clock::now();
    // Without an open transaction SQLite would commit after every insert. IMMEDIATE takes the
    // write lock here instead of at the first insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    // With no column list, SQLite accepts the statement only if there is one value per table
    // column, so a column added to messages needs another placeholder here.
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO messages VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (const Row &row : rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        // SQLite numbers parameters from 1, so column 0 goes to parameter 1.
        const int index = int(c) + 1;
        // get_if gives null for any other alternative, so a monostate fails both tests and ends at
        // the NULL binding.
        if (const auto *number = std::get_if<qint64>(&row[c])) {
          sqlite3_bind_int64(insert, index, *number);
        } else if (const auto *text = std::get_if<std::string>(&row[c])) {
          sqlite3_bind_text(insert, index, text->data(), int(text->size()), SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_null(insert, index);
        }
      }
      sqlite3_step(insert);
      // The statement has to be reset before it can be bound again. Bindings survive a reset, but
      // every row binds all its columns, NULLs included, so no value carries over to the next row.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Read after COMMIT, so the cost of making the rows durable counts; closing the connection
    // does not.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}
BENCHMARK(BM_RawSqliteInsert)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The synchronisation's shape: the same 10,000 summaries as 400 upserts of 25,
// each awaited before the next, into an in-memory database, so the per-call
// costs (statement set-up, transaction, hand-over to the database thread)
// weigh as they do between IMAP fetches.
constexpr int kSyncChunk = 25;

void BM_UpsertChunks(benchmark::State &state) {
  const QList<ClassifiedSummary> &records = upsertRecords();
  for (auto _ : state) {
    // Only the opening is left out of the time. The cache and database are destroyed at the end of
    // the loop body with the timer running again.
    state.PauseTiming();
    auto database = await(MailDatabase::openWith(QStringLiteral(":memory:")));
    MailCache cache(database, {});
    state.ResumeTiming();
    // start runs 0, 25, ... 9,975; mid() would simply return a shorter last chunk if the size were
    // no multiple of 25.
    for (qsizetype start = 0; start < records.size(); start += kSyncChunk)
      await(cache.upsertMessages("account-1", "INBOX", MailboxRole::inbox, 1, records.mid(start, kSyncChunk)));
  }
  state.SetItemsProcessed(state.iterations() * kUpsertRows);
}
// With neither manual nor real time requested, the items per second are worked out from CPU time,
// unlike in the two benchmarks above.
BENCHMARK(BM_UpsertChunks)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// 100,000 messages over 3 accounts, written once per run.
struct Corpus {
  // Declared first so that it is destroyed last, after the cache and the database whose file lies
  // in it.
  QTemporaryDir dir;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;

  // OLVIK_BENCH_CORPUS names a file to keep the corpus in (and to reuse when it
  // exists), for looking at it with sqlite3.
  Corpus() {
    const QString kept = qEnvironmentVariable("OLVIK_BENCH_CORPUS");
    // Has to be tested before openWith, which creates a missing file. An empty variable counts as
    // unset.
    const bool reuse = !kept.isEmpty() && QFile::exists(kept);
    database = await(MailDatabase::openWith(kept.isEmpty() ? dir.filePath("mail.db") : kept));
    cache = std::make_unique<MailCache>(database, std::function<void()>{});
    // A kept file is used as it stands, so a change to the fixture shows only after the file is
    // removed.
    if (reuse) return;
    bench::writeCorpus(*cache, *database);
  }
  // The first call builds the corpus. main() makes that call before the benchmarks start, so none
  // of them pays for it.
  static Corpus &get() {
    static Corpus corpus;
    return corpus;
  }
};

void BM_InboxPage(benchmark::State &state) {
  MailCache &cache = *Corpus::get().cache;
  // -1 means no category filter; other arguments are indexes into kMailCategories, which is not
  // touched for -1.
  const std::optional<MailCategory> category =
      state.range(0) < 0 ? std::nullopt : std::optional(kMailCategories[size_t(state.range(0))]);
  for (auto _ : state) benchmark::DoNotOptimize(await(cache.inbox(std::nullopt, category, 100)));
}
BENCHMARK(BM_InboxPage)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(4)
    ->ArgName("category")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_InboxPageOneAccount(benchmark::State &state) {
  MailCache &cache = *Corpus::get().cache;
  for (auto _ : state)
    benchmark::DoNotOptimize(await(cache.inbox(QStringLiteral("account-2"), MailCategory::important, 100)));
}
BENCHMARK(BM_InboxPageOneAccount)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CategoryCounts(benchmark::State &state) {
  MailCache &cache = *Corpus::get().cache;
  const bool unreadOnly = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(await(cache.categoryCounts(std::nullopt, unreadOnly)));
}
BENCHMARK(BM_CategoryCounts)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("unreadOnly")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Search(benchmark::State &state) {
  MailCache &cache = *Corpus::get().cache;
  // One word, two words, part of an address and words the fixture's vocabulary lacks. The address
  // is one the fixture can draw: person 1234 gets domain 1234 % 300 = 34. DenseRange below must
  // match the length of this list.
  static const QStringList queries{QStringLiteral("доставка"), QStringLiteral("Анна отчёт"),
                                   QStringLiteral("user1234@domain34"), QStringLiteral("нет-такого-слова")};
  const QString query = queries[int(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(await(cache.search(query)));
  state.SetLabel(query.toStdString());
}
BENCHMARK(BM_Search)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints EXPLAIN QUERY PLAN of every statement a cache call runs.
void explain(const char *title, const std::function<void()> &call) {
  auto database = Corpus::get().database;
  // Static because the trace callback is a plain C function pointer: its lambda can capture
  // nothing, but it can use a static local.
  static QStringList statements;
  statements.clear();
  await(database->run([](SqliteConnection &connection) {
    sqlite3_trace_v2(
        connection.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *, void *statement, void *) {
          // The expanded text has the bound values written in, so it can be prepared again below
          // without binding anything. SQLite allocates it and the caller frees it.
          char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
          statements << QString::fromUtf8(sql);
          sqlite3_free(sql);
          return 0;
        },
        nullptr);
  }));
  call();
  const QStringList traced = statements;
  const QString plan = await(database->run([traced](SqliteConnection &connection) {
    // Tracing goes off first, otherwise the EXPLAIN statements below would be recorded too and
    // later benchmarks would run with the hook in place.
    sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr);
    QString out;
    for (const QString &sql : traced) {
      out += QStringLiteral("  %1\n").arg(sql);
      SqliteStatement statement = connection.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
      // Maps a plan step's id (column 0) to its level. A top step has parent 0, which is not in
      // the map, so it gets level 0 + 1 = 1 and 4 spaces; its children get level 2 and 6 spaces.
      QMap<qint64, int> depth;
      while (statement.step()) {
        const int level = depth.value(statement.integer(1), 0) + 1;
        depth.insert(statement.integer(0), level);
        out += QString(2 + 2 * level, u' ') + statement.text(3) + u'\n';
      }
    }
    return out;
  }));
  // Goes to stderr so that the benchmark report on stdout stays free of it.
  std::fprintf(stderr, "%s\n%s\n", title, plan.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Builds or opens the corpus whichever benchmarks the filter selects, because the plans below
  // need it. The application object must already exist, as await runs an event loop.
  MailCache &cache = *Corpus::get().cache;
  explain("inbox page (all but spam):", [&] { await(cache.inbox(std::nullopt, std::nullopt, 100)); });
  explain("inbox page (important):", [&] { await(cache.inbox(std::nullopt, MailCategory::important, 100)); });
  explain("category counts:", [&] { await(cache.categoryCounts(std::nullopt)); });
  explain("category counts (unread):", [&] { await(cache.categoryCounts(std::nullopt, true)); });
  explain("category counts (unread, one account):",
          [&] { await(cache.categoryCounts(QStringLiteral("account-2"), true)); });
  explain("search:", [&] { await(cache.search(QStringLiteral("Анна отчёт"))); });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
