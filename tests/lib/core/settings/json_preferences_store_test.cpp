/*
 * Checks that JsonPreferencesStore keeps typed values in one JSON file, through reopening, damage,
 * overlapping writes and a killed process. A setter changes memory at once and returns a task that
 * completes when the change is on disk, so the tests either await that task or close the store
 * before they look at the file. Reopening a second store on the same path is the usual proof that
 * a value landed. The kill test starts this same binary as a child that writes without end, kills
 * it and then opens what is left.
 */
#include "core/settings/json_preferences_store.h"

#include "support/coro_test.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace olvik {
namespace {

using test::await;

class JsonPreferencesStoreTest : public ::testing::Test {
protected:
  QString path() const { return m_dir.filePath(QStringLiteral("preferences.json")); }

  void writeFile(const QByteArray &bytes) const {
    QFile file(path());
    // ASSERT_TRUE leaves this helper and not the calling test, which goes on with the failure
    // recorded. The QFile closes when the helper returns, so the bytes are on disk before a store
    // opens the path.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QByteArray readFile() const {
    QFile file(path());
    // A file that cannot be opened reads as empty, so this cannot tell a missing file from an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir m_dir;
};

TEST_F(JsonPreferencesStoreTest, missingFileIsAnEmptyStore) {
  JsonPreferencesStore store(path());
  EXPECT_TRUE(store.keys().isEmpty());
  EXPECT_EQ(store.getBool(QStringLiteral("load_remote_images")), std::nullopt);
  EXPECT_FALSE(QFile::exists(path())); // nothing is written until something changes
}

TEST_F(JsonPreferencesStoreTest, valuesComeBackWithTheirExactTypesAfterReopening) {
  {
    JsonPreferencesStore store(path());
    await(store.setBool(QStringLiteral("b"), false));
    await(store.setInt(QStringLiteral("i"), 2048));
    // The magnitude is 2^53 + 1, the first integer a double cannot hold. A trip through floating
    // point would bring back ...992 in place of ...993.
    await(store.setInt(QStringLiteral("big"), -9'007'199'254'740'993LL));
    await(store.setString(QStringLiteral("s"), QStringLiteral("[{\"id\":\"ё\"}]")));
    await(store.setStringList(QStringLiteral("l"), {QStringLiteral("codes"), QStringLiteral("спам")}));
    await(store.setStringList(QStringLiteral("empty"), {}));
  }
  JsonPreferencesStore store(path());
  // Keys come back in the order they were first set, not sorted: "b", "i", "big" would otherwise
  // read "b", "big", "i".
  EXPECT_EQ(store.keys(), (QStringList{"b", "i", "big", "s", "l", "empty"}));
  EXPECT_EQ(store.getBool(QStringLiteral("b")), false);
  EXPECT_EQ(store.getInt(QStringLiteral("i")), 2048);
  EXPECT_EQ(store.getInt(QStringLiteral("big")), -9'007'199'254'740'993LL);
  EXPECT_EQ(store.getString(QStringLiteral("s")), QStringLiteral("[{\"id\":\"ё\"}]"));
  EXPECT_EQ(store.getStringList(QStringLiteral("l")), (QStringList{"codes", "спам"}));
  // The getter returns an optional, so this also proves that an empty list is stored as a list and
  // is not mistaken for an absent key.
  EXPECT_EQ(store.getStringList(QStringLiteral("empty")), QStringList());
}

TEST_F(JsonPreferencesStoreTest, readingAnotherTypeThanStoredFails) {
  // The last four keys have no supported type: a list with a number in it, an object, a null, and
  // 2^64 - 1, which does not fit a signed 64-bit integer. "fraction" is a whole number written as
  // floating point and must still be refused as an integer.
  writeFile(R"({"flag": true, "count": 250, "fraction": 250.0, "text": "250", "list": ["a", 1],
               "object": {"a": 1}, "null": null, "huge": 18446744073709551615})");
  JsonPreferencesStore store(path());
  const QString key = QStringLiteral("count");
  EXPECT_THROW(store.getString(key), std::runtime_error);
  EXPECT_THROW(store.getBool(key), std::runtime_error);
  EXPECT_THROW(store.getInt(QStringLiteral("flag")), std::runtime_error);
  EXPECT_THROW(store.getInt(QStringLiteral("text")), std::runtime_error);
  EXPECT_THROW(store.getInt(QStringLiteral("fraction")), std::runtime_error);
  EXPECT_THROW(store.getStringList(QStringLiteral("text")), std::runtime_error);
  for (const char *odd : {"list", "object", "null", "huge"})
    EXPECT_THROW(store.value(QString::fromLatin1(odd)), std::runtime_error) << odd;
  EXPECT_EQ(store.getInt(key), 250);
  // A key with an unsupported value still counts as present; it is reading it that fails.
  EXPECT_TRUE(store.contains(QStringLiteral("null")));
}

TEST_F(JsonPreferencesStoreTest, valuesItCannotTypeSurviveARewrite) {
  writeFile(R"({"object": {"a": [1, 2.5]}, "theme_mode": "dark"})");
  {
    JsonPreferencesStore store(path());
    // Setting an unrelated key rewrites the file, and with it the object that the store has no
    // getter for.
    await(store.setBool(QStringLiteral("load_remote_images"), false));
  }
  const auto json = nlohmann::json::parse(readFile().toStdString());
  EXPECT_EQ(json.at("object"), nlohmann::json::parse(R"({"a": [1, 2.5]})"));
  EXPECT_EQ(json.at("theme_mode"), "dark");
  EXPECT_EQ(json.at("load_remote_images"), false);
}

TEST_F(JsonPreferencesStoreTest, aDamagedFileFailsTheOpenAndIsLeftAlone) {
  // The three are JSON cut off before its closing brace, valid JSON whose root is not an object,
  // and an empty file. The last one differs from a missing file, which opens as an empty store.
  for (const QByteArray &damaged : {QByteArray("{\"accounts\": \"[]\""), QByteArray("[1, 2]"), QByteArray("")}) {
    writeFile(damaged);
    EXPECT_THROW(JsonPreferencesStore{path()}, std::runtime_error) << damaged.constData();
    EXPECT_EQ(readFile(), damaged);
  }
}

TEST_F(JsonPreferencesStoreTest, aChangeIsVisibleAtOnceAndOnDiskWhenItsTaskCompletes) {
  JsonPreferencesStore store(path());
  auto write = store.setString(QStringLiteral("theme_mode"), QStringLiteral("light"));
  // Read before the task is awaited, so this value comes from memory and does not depend on the
  // disk.
  EXPECT_EQ(store.getString(QStringLiteral("theme_mode")), QStringLiteral("light"));
  await(std::move(write));
  EXPECT_EQ(JsonPreferencesStore(path()).getString(QStringLiteral("theme_mode")), QStringLiteral("light"));
}

TEST_F(JsonPreferencesStoreTest, changesMadeWhileAWriteRunsAllLand) {
  JsonPreferencesStore store(path());
  std::vector<QCoro::Task<>> writes;
  // The index runs over 0..49 and the key is its remainder by 7, so seven keys are overwritten
  // again and again while earlier writes may still be running.
  for (int i = 0; i < 50; ++i) writes.push_back(store.setInt(QStringLiteral("k%1").arg(i % 7), i));
  writes.push_back(store.remove(QStringLiteral("k0")));
  for (auto &write : writes) await(std::move(write));
  JsonPreferencesStore reopened(path());
  EXPECT_FALSE(reopened.contains(QStringLiteral("k0")));
  // The expected value is the largest i below 50 with i % 7 == k. For k = 1, (49 - 1) % 7 is 6,
  // and 49 - 6 gives 43; for k = 6 it is 49 - 1 = 48.
  for (int k = 1; k < 7; ++k) EXPECT_EQ(reopened.getInt(QStringLiteral("k%1").arg(k)), 49 - (49 - k) % 7) << k;
}

// A write that ends before the event loop runs again used to look "still
// running" to the next change, which then waited on it in a busy loop forever.
TEST_F(JsonPreferencesStoreTest, aChangeAfterAWriteEndedUnseenDoesNotHang) {
  JsonPreferencesStore store(path());
  auto first = store.setInt(QStringLiteral("a"), 1);
  // Let the writer thread finish without giving the event loop a turn.
  for (int i = 0; i < 500 && !readFile().contains("\"a\": 1"); ++i) QThread::msleep(10);
  // The loop polls the file for up to 500 x 10 ms, about 5 s, and msleep blocks this thread
  // without running its event loop. The assert tells "written" from "gave up". The search text
  // relies on the file having a space after the colon.
  ASSERT_TRUE(readFile().contains("\"a\": 1"));
  auto second = store.setInt(QStringLiteral("b"), 2);
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(JsonPreferencesStore(path()).getInt(QStringLiteral("b")), 2);
}

TEST_F(JsonPreferencesStoreTest, closingTheStoreKeepsChangesNotYetWritten) {
  {
    JsonPreferencesStore store(path());
    // The tasks are dropped without being awaited, so it is up to closing the store to get the
    // last value, 19, onto disk.
    for (int i = 0; i < 20; ++i) (void)store.setInt(QStringLiteral("counter"), i);
    (void)store.remove(QStringLiteral("absent"));
  }
  EXPECT_EQ(JsonPreferencesStore(path()).getInt(QStringLiteral("counter")), 19);
}

TEST_F(JsonPreferencesStoreTest, aFailedWriteReachesTheCaller) {
  // The directory does not exist. Opening still works, since a missing file is an empty store, and
  // the failure comes with the first write.
  JsonPreferencesStore store(m_dir.filePath(QStringLiteral("missing-dir/preferences.json")));
  EXPECT_THROW(await(store.setBool(QStringLiteral("b"), true)), std::runtime_error);
  EXPECT_EQ(store.getBool(QStringLiteral("b")), true); // memory keeps the change; a later write retries
}

// The writer that KillDuringWrite runs in a child process and kills: it keeps
// rewriting a large store whose every value depends on one counter.
constexpr const char *kChildPathVariable = "OLVIK_PREFERENCES_WRITER_PATH";

QStringList payloadFor(qint64 counter) {
  QStringList payload;
  // Both the counter and the index are in each entry, so a list mixed from two writes matches
  // neither payload. For counter 1, entry 0 is "значение-1-0-" four times over. The 3000 entries
  // make the write long enough for a kill to land inside it.
  for (int i = 0; i < 3000; ++i) payload.append(QStringLiteral("значение-%1-%2-").arg(counter).arg(i).repeated(4));
  return payload;
}

// The DISABLED_ prefix keeps this endless loop out of ordinary runs; the parent asks for it by
// name and passes the path in the environment.
TEST(JsonPreferencesStoreChild, DISABLED_writeForever) {
  const QString path = qEnvironmentVariable(kChildPathVariable);
  ASSERT_FALSE(path.isEmpty());
  JsonPreferencesStore store(path);
  // Going on from the stored counter lets it grow over the rounds, which the parent checks.
  qint64 counter = store.getInt(QStringLiteral("counter")).value_or(0);
  for (;;) {
    ++counter;
    (void)store.setStringList(QStringLiteral("payload"), payloadFor(counter));
    // The payload change above is not awaited, so a write may catch it before the counter changes.
    // The file can then hold payload n + 1 beside counter n, but not a payload that is behind its
    // counter.
    await(store.setInt(QStringLiteral("counter"), counter));
    std::printf("written %lld\n", static_cast<long long>(counter)); // tells the parent writing is under way
    // Output to a pipe is buffered in blocks, so without the flush the parent could wait long for
    // its first line.
    std::fflush(stdout);
  }
}

TEST_F(JsonPreferencesStoreTest, aKillDuringAWriteLeavesTheOldOrTheNewFile) {
  qint64 lastCounter = 0;
  int advanced = 0;
  for (int round = 0; round < 12; ++round) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child runs one named test: a shard of the parent's run would hold none.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    env.insert(QString::fromLatin1(kChildPathVariable), path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=JsonPreferencesStoreChild.DISABLED_writeForever"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted());
    // Kill it somewhere in the stream of writes, however slow the machine is.
    QByteArray output;
    while (!output.contains("written ") && child.waitForReadyRead(120'000)) output += child.readAllStandardOutput();
    ASSERT_TRUE(output.contains("written ")) << "the writer never wrote: " << output.constData();
    // A random pause of 0 to 199 ms moves the kill to a different point of the write in each
    // round.
    QThread::msleep(QRandomGenerator::global()->bounded(200));
    child.kill();
    // The child must be gone before the file is opened, or two processes would be using it at
    // once.
    ASSERT_TRUE(child.waitForFinished());

    JsonPreferencesStore store(path()); // throws if the file is torn
    const qint64 counter = store.getInt(QStringLiteral("counter")).value_or(0);
    // Going backwards would mean that a write already on disk was lost.
    ASSERT_GE(counter, lastCounter);
    if (counter > lastCounter) ++advanced;
    lastCounter = counter;
    // The payload is written with the counter, or with the one before it when the
    // kill fell between the two changes.
    const QStringList payload = store.getStringList(QStringLiteral("payload")).value_or(QStringList());
    // With counter 7 on disk, the payload must be entirely that of 7 or entirely that of 8.
    EXPECT_TRUE(payload == payloadFor(counter) || payload == payloadFor(counter + 1)) << "round " << round;
  }
  // If no round moved the counter, the kills would not have met a working writer and the checks
  // above would prove little.
  EXPECT_GT(advanced, 0);
}

} // namespace
} // namespace olvik
