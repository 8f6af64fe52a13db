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

QList<ClassifiedSummary> batch(int number) {
  QList<ClassifiedSummary> records;
  for (int i = 0; i < kBatch; ++i) {
    MailSummary summary;
    summary.uid = qint64(number) * kBatch + i + 1;
    summary.from = MailContact{QStringLiteral("sender%1@example.org").arg(i % 50), QStringLiteral("Отправитель")};
    summary.subject = QStringLiteral("Письмо номер %1 в пакете %2").arg(i).arg(number);
    summary.preview = QString(200, u'ж');
    summary.date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + summary.uid);
    records.append(
        {Classification{MailCategory::important, ClassificationSource::heuristics, "Личное письмо", {}}, summary});
  }
  return records;
}

// Runs only as the child of the test below: writes batches 0, 1, 2, … until it
// is killed, and confirms each one on stdout once its commit has returned.
TEST(MailCacheCrash, writerChildProcess) {
  const QString path = qEnvironmentVariable(kDatabaseVariable);
  if (path.isEmpty())
    GTEST_SKIP() << "runs only as the child of aKilledWriterKeepsEveryConfirmedBatchAndNoPartOfAnother";
  auto database = await(MailDatabase::openWith(path));
  MailCache cache(database, {});
  // The next batch is built while the database thread writes the current one,
  // so the writer spends nearly all its time inside a transaction, where the
  // kills are meant to land (a slow sanitizer build otherwise spends most of it
  // building batches).
  auto next = batch(0);
  for (int number = 0; number < 1000; ++number) {
    std::printf("begin %d\n", number);
    std::fflush(stdout);
    auto writing = cache.upsertMessages("acc", "INBOX", MailboxRole::inbox, 1, std::move(next));
    next = batch(number + 1);
    await(std::move(writing));
    std::printf("committed %d\n", number);
    std::fflush(stdout);
  }
}

// What a database holds after the kill: its rows, the lowest and highest UID,
// and the engine's own integrity check.
struct Survivors {
  qint64 rows = 0;
  qint64 lowestUid = 0;
  qint64 highestUid = 0;
  QString integrity;
};

Survivors survivorsOf(const QString &path) {
  // Opened as the application would open it after the crash.
  auto database = await(MailDatabase::openWith(path));
  return await(database->run([](SqliteConnection &c) {
    Survivors found;
    auto rows = c.prepare("SELECT COUNT(*), COALESCE(MIN(uid), 0), COALESCE(MAX(uid), 0) FROM messages");
    rows.step();
    found.rows = rows.integer(0);
    found.lowestUid = rows.integer(1);
    found.highestUid = rows.integer(2);
    auto check = c.prepare("PRAGMA integrity_check");
    check.step();
    found.integrity = check.text(0);
    return found;
  }));
}

// Each round kills a writer on a database of its own, so what survives can be
// told apart from what an earlier round left. Every batch whose commit the
// writer confirmed must be there whole; beyond them at most the one batch whose
// commit returned while the kill landed, whole as well; nothing of a batch cut
// by the kill.
TEST(MailCacheCrash, aKilledWriterKeepsEveryConfirmedBatchAndNoPartOfAnother) {
  QTemporaryDir dir;
  int killedMidTransaction = 0;
  int rounds = 0;
  // A loaded machine can make a kill land between two batches; keep killing (a
  // bounded number of times) until one has landed inside a transaction.
  for (const int delayMs : {5, 40, 90, 15, 60, 120, 25, 75, 150, 10, 50, 100}) {
    if (rounds >= 3 && killedMidTransaction >= 1) break;
    SCOPED_TRACE(QStringLiteral("round %1, kill after %2 ms").arg(rounds).arg(delayMs).toStdString());
    const QString path = dir.filePath(QStringLiteral("mail-%1.db").arg(rounds++));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child runs one named test: a shard of the parent's run would hold none.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    environment.insert(kDatabaseVariable, path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MailCacheCrash.writerChildProcess")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    while (!output.contains("committed") && child.waitForReadyRead(60000)) output += child.readAllStandardOutput();
    ASSERT_TRUE(output.contains("committed")) << output.toStdString();
    QThread::msleep(delayMs);
    child.kill();
    child.waitForFinished();
    output += child.readAllStandardOutput();

    // The confirmations are "committed 0", "committed 1", … in order, each line whole.
    qint64 confirmed = 0;
    for (const QByteArray &line : output.split('\n')) {
      if (!line.startsWith("committed ")) continue;
      EXPECT_EQ(line, "committed " + QByteArray::number(confirmed)) << "confirmations out of order";
      ++confirmed;
    }

    const Survivors found = survivorsOf(path);
    EXPECT_EQ(found.integrity, "ok");
    ASSERT_EQ(found.rows % kBatch, 0) << found.rows << " rows: a batch was cut";
    const qint64 batches = found.rows / kBatch;
    // A batch begun and neither confirmed nor found committed was cut by the kill.
    if (output.count("begin ") > confirmed && batches == confirmed) ++killedMidTransaction;
    EXPECT_GE(batches, confirmed) << "a confirmed commit was lost";
    EXPECT_LE(batches, confirmed + 1) << "more batches than the writer can have committed";
    EXPECT_EQ(found.lowestUid, 1);
    EXPECT_EQ(found.highestUid, batches * kBatch) << "the batches kept are not the first ones, each whole";
  }
  EXPECT_GE(killedMidTransaction, 1) << "no kill landed inside a transaction";
}

} // namespace
} // namespace olvik
