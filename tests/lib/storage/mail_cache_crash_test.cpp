#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "support/coro_test.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

using olvik::test::await;

namespace olvik {
namespace {

constexpr int kBatch = 5000;
constexpr const char *kDatabaseVariable = "OLVIK_CRASH_TEST_DB";

QList<MailCache::Record> batch(int number) {
  QList<MailCache::Record> records;
  for (int i = 0; i < kBatch; ++i) {
    MailSummary summary;
    summary.uid = qint64(number) * kBatch + i + 1;
    summary.from = MailContact{QStringLiteral("sender%1@example.org").arg(i % 50), QStringLiteral("Отправитель")};
    summary.subject = QStringLiteral("Письмо номер %1 в пакете %2").arg(i).arg(number);
    summary.preview = QString(200, u'ж');
    summary.date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + summary.uid);
    records.append({Classification{MailCategory::important, ClassificationSource::heuristics, "Личное письмо", {}},
                    summary});
  }
  return records;
}

// Runs only as the child of the test below: writes batches until it is killed.
TEST(MailCacheCrash, writerChildProcess) {
  const QString path = qEnvironmentVariable(kDatabaseVariable);
  if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of killedWriterLeavesWholeBatchesOnly";
  auto database = await(MailDatabase::openWith(path));
  MailCache cache(database, {});
  // The next batch is built while the database thread writes the current one,
  // so the writer spends nearly all its time inside a transaction, where the
  // kills are meant to land (a slow sanitizer build otherwise spends most of it
  // building batches).
  // Each round goes on after the batches of the rounds before.
  const int first = int(await(cache.uids("acc", "INBOX")).size() / kBatch);
  auto next = batch(first);
  for (int number = first; number < first + 1000; ++number) {
    std::printf("begin\n");
    std::fflush(stdout);
    auto writing = cache.upsertMessages("acc", "INBOX", MailboxRole::inbox, 1, std::move(next));
    next = batch(number + 1);
    await(std::move(writing));
    std::printf("committed\n");
    std::fflush(stdout);
  }
}

// The application killed while it writes (a crash) keeps every batch it saw
// committed, and no part of the batch it was writing.
TEST(MailCacheCrash, killedWriterLeavesWholeBatchesOnly) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  int killedMidTransaction = 0;
  int rounds = 0;
  qint64 previousCount = 0;
  // A loaded machine can make a kill land between two batches; keep killing (a
  // bounded number of times) until one has landed inside a transaction.
  for (const int delayMs : {5, 40, 90, 15, 60, 120, 25, 75, 150, 10, 50, 100}) {
    if (rounds >= 3 && killedMidTransaction >= 1) break;
    ++rounds;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kDatabaseVariable, path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MailCacheCrash.writerChildProcess")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    while (!output.contains("committed") && child.waitForReadyRead(20000)) output += child.readAllStandardOutput();
    ASSERT_TRUE(output.contains("committed")) << output.toStdString();
    QThread::msleep(delayMs);
    child.kill();
    child.waitForFinished();
    output += child.readAllStandardOutput();
    const qint64 begun = output.count("begin");
    const qint64 committed = output.count("committed");

    // Each round opens the file as the application would after the crash.
    auto database = await(MailDatabase::openWith(path));
    const auto [count, integrity] = await(database->run([](SqliteConnection &c) {
      auto rows = c.prepare("SELECT COUNT(*) FROM messages");
      rows.step();
      auto check = c.prepare("PRAGMA integrity_check");
      check.step();
      return std::pair{rows.integer(0), check.text(0)};
    }));
    EXPECT_EQ(integrity, "ok");
    EXPECT_EQ(count % kBatch, 0) << count << " rows: a batch was cut";
    const qint64 reported = previousCount + committed * kBatch;
    EXPECT_GE(count, reported) << "a batch reported committed was lost";
    // A batch begun and neither reported nor found committed was cut by the kill.
    if (begun > committed && count == reported) ++killedMidTransaction;
    previousCount = count;
  }
  EXPECT_GE(killedMidTransaction, 1) << "no kill landed inside a transaction";
}

} // namespace
} // namespace olvik
