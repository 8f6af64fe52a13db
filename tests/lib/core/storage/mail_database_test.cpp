#include "core/storage/mail_database.h"

#include "core/storage/sqlite_error.h"
#include "shared/domain/newer_database_error.h"
#include "support/coro_test.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using olvik::test::await;

namespace olvik {
namespace {

// Gives one string per schema object, as type:name:sql, sorted by type and then name. SQLite keeps
// a null sql for its automatic indexes, and one null would make the whole joined text null, hence
// COALESCE; objects whose names begin with sqlite_ are left out.
QStringList schemaObjects(MailDatabase &database) {
  return await(database.run([](SqliteConnection &connection) {
    QStringList names;
    auto statement = connection.prepare("SELECT type || ':' || name || ':' || COALESCE(sql, '') FROM sqlite_master "
                                        "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
    while (statement.step()) names << statement.text(0);
    return names;
  }));
}

// A job that binds value and holds the database thread for hold.
QCoro::Task<QString> echoSlowly(MailDatabase &database, QString value, std::chrono::milliseconds hold) {
  // The job holds copies because it runs on the database thread. The call has to stay directly in
  // this function: the slow-job warning names the caller, and the logging test expects echoSlowly
  // there.
  co_return co_await database.transaction([value, hold](SqliteConnection &connection) {
    auto statement = connection.prepare("SELECT ?");
    statement.bind(1, value);
    statement.step();
    std::this_thread::sleep_for(hold);
    return statement.text(0);
  });
}

int userVersion(MailDatabase &database) {
  return await(database.run([](SqliteConnection &connection) { return connection.userVersion(); }));
}

// Writes a file the way the previous release left it: version 1, no thread index.
void writeVersionOneFile(const QString &path) {
  // The connection closes when the function returns, so the file is complete before a test opens
  // it again. The single row, uid 7 in INBOX of account a, is what the upgrade tests look for, and
  // its category codes is what the counts are checked against.
  SqliteConnection connection(path);
  connection.exec(R"(CREATE TABLE messages (account_id TEXT NOT NULL, mailbox TEXT NOT NULL, role TEXT NOT NULL,
    uid INTEGER NOT NULL, uid_validity INTEGER NOT NULL DEFAULT 0, message_id TEXT, in_reply_to TEXT, thread_id TEXT,
    from_email TEXT NOT NULL, from_name TEXT, reply_to_json TEXT, to_json TEXT NOT NULL DEFAULT '[]',
    cc_json TEXT NOT NULL DEFAULT '[]', subject TEXT NOT NULL DEFAULT '', preview TEXT NOT NULL DEFAULT '',
    date INTEGER NOT NULL, seen INTEGER NOT NULL DEFAULT 0, flagged INTEGER NOT NULL DEFAULT 0,
    answered INTEGER NOT NULL DEFAULT 0, has_attachments INTEGER NOT NULL DEFAULT 0, size INTEGER NOT NULL DEFAULT 0,
    headers_json TEXT NOT NULL DEFAULT '{}', labels_json TEXT NOT NULL DEFAULT '[]', category TEXT NOT NULL,
    category_source TEXT NOT NULL, category_reason TEXT NOT NULL DEFAULT '', code TEXT,
    search_text TEXT NOT NULL DEFAULT '', PRIMARY KEY (account_id, mailbox, uid));
    CREATE INDEX messages_by_category ON messages (role, category, date DESC);
    CREATE INDEX messages_by_mailbox ON messages (account_id, mailbox, date DESC);
    CREATE INDEX messages_by_sender ON messages (from_email);
    CREATE TABLE mailboxes (account_id TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL, role TEXT NOT NULL,
      uid_validity INTEGER, uid_next INTEGER, oldest_uid INTEGER, total INTEGER, synced_at INTEGER,
      PRIMARY KEY (account_id, path));
    INSERT INTO messages (account_id, mailbox, role, uid, from_email, date, category, category_source)
      VALUES ('a', 'INBOX', 'inbox', 7, 'x@example.org', 1, 'codes', 'heuristics');
    PRAGMA user_version = 1;)");
}

TEST(MailDatabase, newFileGetsTheWholeSchemaAtVersionTwoWithForeignKeysOn) {
  QTemporaryDir dir;
  auto database = await(MailDatabase::openWith(dir.filePath("mail.db")));
  EXPECT_EQ(userVersion(*database), 2);
  const QStringList objects = schemaObjects(*database);
  // These strings hold the complete CREATE statement, since SQLite keeps the text as it was
  // written; a change of spacing in the schema is enough to fail the check.
  const QStringList expectedIndexes{
      "index:messages_by_category:CREATE INDEX messages_by_category ON messages (role, category, date DESC)",
      "index:messages_by_mailbox:CREATE INDEX messages_by_mailbox ON messages (account_id, mailbox, date DESC)",
      "index:messages_by_sender:CREATE INDEX messages_by_sender ON messages (from_email)",
      "index:messages_by_thread:CREATE INDEX messages_by_thread ON messages (account_id, thread_id)"};
  for (const QString &index : expectedIndexes) EXPECT_TRUE(objects.contains(index)) << index.toStdString();
  QStringList tables;
  for (const QString &object : objects)
    if (object.startsWith("table:")) tables << object.section(':', 1, 1);
  // The _config, _data and _idx tables are made by SQLite's FTS5 for messages_search. The list
  // follows the order of the query in schemaObjects, where an underscore sorts before the letter
  // s.
  EXPECT_EQ(tables, (QStringList{"bodies", "contacts", "mailboxes", "message_counts", "messages", "messages_search",
                                 "messages_search_config", "messages_search_data", "messages_search_fill",
                                 "messages_search_idx", "sender_rules"}));
  // SQLite holds this setting per connection and not in the file, so it has to be asked of the
  // open database.
  const int foreignKeys = await(database->run([](SqliteConnection &connection) {
    auto statement = connection.prepare("PRAGMA foreign_keys");
    statement.step();
    return int(statement.integer(0));
  }));
  EXPECT_EQ(foreignKeys, 1);
}

TEST(MailDatabase, versionOneGainsOnlyTheThreadIndexAndKeepsItsRows) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  writeVersionOneFile(path);
  auto database = await(MailDatabase::openWith(path));
  EXPECT_EQ(userVersion(*database), 2);
  const QStringList objects = schemaObjects(*database);
  EXPECT_TRUE(
      objects.contains("index:messages_by_thread:CREATE INDEX messages_by_thread ON messages (account_id, thread_id)"));
  EXPECT_FALSE(objects.join('\n').contains("table:bodies")) << "the upgrade creates nothing else";
  const qint64 rows = await(database->run([](SqliteConnection &connection) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM messages WHERE uid = 7");
    statement.step();
    return statement.integer(0);
  }));
  EXPECT_EQ(rows, 1);
}

// The version is already 2 here, so the number alone cannot tell openWith that anything is
// missing; the search and count objects have to be added because they are absent.
TEST(MailDatabase, versionTwoFileWithoutTheSpeedIndexesGainsThemAndKeepsItsRows) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  writeVersionOneFile(path);
  {
    SqliteConnection connection(path);
    connection.exec("CREATE INDEX messages_by_thread ON messages (account_id, thread_id); PRAGMA user_version = 2");
  }
  auto database = await(MailDatabase::openWith(path));
  EXPECT_EQ(userVersion(*database), 2);
  const QStringList objects = schemaObjects(*database);
  // The colon after each name ends it: without it, table:messages_search would also match
  // table:messages_search_fill and the filter would find more than one.
  for (const char *name : {"index:messages_search_by_date:", "table:message_counts:", "trigger:message_counts_insert:",
                           "trigger:message_counts_delete:", "trigger:message_counts_update:", "table:messages_search:",
                           "table:messages_search_fill:", "trigger:messages_search_insert:",
                           "trigger:messages_search_delete:", "trigger:messages_search_update:"}) {
    EXPECT_EQ(objects.filter(QString::fromLatin1(name)).size(), 1) << name;
  }
  // The counts start from the rows the file already holds.
  const qint64 counted = await(database->run([](SqliteConnection &connection) {
    auto statement = connection.prepare(
        "SELECT n FROM message_counts WHERE account_id = 'a' AND mailbox = 'INBOX' AND category = 'codes'");
    // A missing row gives -1, which tells a count that was not kept at all from a count of 0.
    return statement.step() ? statement.integer(0) : qint64(-1);
  }));
  EXPECT_EQ(counted, 1);
  const qint64 rows = await(database->run([](SqliteConnection &connection) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM messages WHERE uid = 7");
    statement.step();
    return statement.integer(0);
  }));
  EXPECT_EQ(rows, 1);
}

TEST(MailDatabase, versionTwoBodiesGainTheInlinePicturesColumnAndKeepTheirRows) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  writeVersionOneFile(path);
  {
    SqliteConnection connection(path);
    connection.exec("CREATE INDEX messages_by_thread ON messages (account_id, thread_id);"
                    "CREATE TABLE bodies (account_id TEXT NOT NULL, mailbox TEXT NOT NULL, uid INTEGER NOT NULL, "
                    "html TEXT, plain TEXT, attachments_json TEXT NOT NULL DEFAULT '[]', fetched_at INTEGER NOT NULL, "
                    "PRIMARY KEY (account_id, mailbox, uid));"
                    "INSERT INTO bodies (account_id, mailbox, uid, html, fetched_at) VALUES ('a', 'INBOX', 7, 'x', 1);"
                    "PRAGMA user_version = 2");
  }
  // The first pass adds the column and the second finds it there. SQLite's ALTER TABLE has no IF
  // NOT EXISTS for a column, so adding it blindly again would fail the opening.
  for (int opening = 0; opening < 2; ++opening) {
    auto database = await(MailDatabase::openWith(path));
    const QString row = await(database->run([](SqliteConnection &connection) {
      auto statement = connection.prepare("SELECT html || ':' || COALESCE(inline_parts, 'none') FROM bodies");
      return statement.step() ? statement.text(0) : QString();
    }));
    EXPECT_EQ(row, "x:none");
  }
}

QString pragma(MailDatabase &database, const char *name) {
  return await(database.run([sql = QStringLiteral("PRAGMA %1").arg(QLatin1String(name))](SqliteConnection &c) {
    auto statement = c.prepare(sql);
    return statement.step() ? statement.text(0) : QString();
  }));
}

// Write-ahead logging with NORMAL syncing: a crash of the application loses no
// commit, and a commit costs no sync of its own.
TEST(MailDatabase, fileIsOpenedWithWriteAheadLoggingAndNormalSync) {
  QTemporaryDir dir;
  auto database = await(MailDatabase::openWith(dir.filePath("mail.db")));
  EXPECT_EQ(pragma(*database, "journal_mode"), "wal");
  EXPECT_EQ(pragma(*database, "synchronous"), "1");
  // Unless this is on, SQLite fires no delete triggers for rows that a REPLACE removes, and tables
  // kept by triggers, such as message_counts, would miss the removal.
  EXPECT_EQ(pragma(*database, "recursive_triggers"), "1");
}

// The writer takes no checkpoint inside its commits; the log is still folded
// back into the file once it has grown past its bound, with the database open
// (a log never folded in would grow without end and slow every read).
TEST(MailDatabase, aLongLogIsFoldedIntoTheFileWhileTheDatabaseStaysOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  auto database = await(MailDatabase::openWith(path));
  await(database->run([](SqliteConnection &c) { c.exec("CREATE TABLE t (v BLOB)"); }));
  const qint64 emptySize = QFileInfo(path).size();
  // About one page a row, committed in chunks as a synchronisation writes.
  constexpr int kRows = MailDatabase::kCheckpointPages + 200;
  // The loop writes whole hundreds and the last check compares with kRows, so kCheckpointPages has
  // to be a multiple of 100. The 200 rows on top push the log past its bound.
  for (int done = 0; done < kRows; done += 100)
    await(database->transaction([](SqliteConnection &c) {
      for (int i = 0; i < 100; ++i) c.exec("INSERT INTO t VALUES (randomblob(3500))");
    }));
  // The folding happens outside the commits, so the file is watched until it has grown by
  // 3,150,000 bytes, which is 900 rows' worth. Rows not yet folded in would sit in the log beside
  // it.
  EXPECT_TRUE(test::waitUntil([&] { return QFileInfo(path).size() > emptySize + 3500LL * 900; }, 20000))
      << "the file is still " << QFileInfo(path).size() << " bytes";
  EXPECT_EQ(await(database->read([](SqliteConnection &c) {
              auto statement = c.prepare("SELECT COUNT(*) FROM t");
              statement.step();
              return statement.integer(0);
            })),
            kRows);
}

TEST(MailDatabase, fileWithARollbackJournalSwitchesToTheLogAndKeepsItsRows) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  writeVersionOneFile(path);
  {
    SqliteConnection connection(path);
    // Proves the starting point, SQLite's default rollback journal, which it calls delete. With
    // the log already on, the test would show nothing.
    auto mode = connection.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    ASSERT_EQ(mode.text(0), "delete");
  }
  {
    auto database = await(MailDatabase::openWith(path));
    EXPECT_EQ(pragma(*database, "journal_mode"), "wal");
  }
  // The mode is stored in the file: a plain connection finds it too.
  SqliteConnection connection(path);
  auto mode = connection.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.text(0), "wal");
  auto rows = connection.prepare("SELECT COUNT(*) FROM messages WHERE uid = 7");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.integer(0), 1);
}

// A read is answered while the writer holds a transaction open, and sees the
// state of the last commit, not the rows being written.
TEST(MailDatabase, readIsAnsweredWhileAWriteTransactionIsOpen) {
  QTemporaryDir dir;
  auto database = await(MailDatabase::openWith(dir.filePath("mail.db")));
  await(database->run([](SqliteConnection &c) { c.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)"); }));

  // Two signals tie the threads together: writing says that the row is in and the transaction
  // open, and readAnswered lets the transaction end. The job uses these locals by reference, so
  // write must be awaited before the test returns.
  std::promise<void> writing;
  std::promise<void> readAnswered;
  std::future<void> answered = readAnswered.get_future();
  std::atomic<bool> transactionOpen = false;
  auto write = database->transaction([&](SqliteConnection &c) {
    c.exec("INSERT INTO t VALUES (2)");
    transactionOpen = true;
    writing.set_value();
    // Bounded, so a read that waits behind the writer fails the test below
    // instead of hanging it.
    answered.wait_for(std::chrono::seconds(20));
    transactionOpen = false;
  });
  // Blocks this thread before write is awaited, which works because transaction hands its job over
  // when it is called. A task that started on its first co_await would leave this line waiting
  // forever.
  writing.get_future().wait();

  const auto count = [](SqliteConnection &c) {
    auto statement = c.prepare("SELECT COUNT(*) FROM t");
    statement.step();
    return statement.integer(0);
  };
  const qint64 seenDuringWrite = await(database->read(count));
  // Has to come before set_value, after which the job may clear the flag at any moment. A read
  // queued behind the writer would come back after the 20 seconds, with the flag already false.
  EXPECT_TRUE(transactionOpen) << "the read waited for the write to end";
  EXPECT_EQ(seenDuringWrite, 1);
  readAnswered.set_value();
  await(std::move(write));
  EXPECT_EQ(await(database->read(count)), 2);
}

TEST(MailDatabase, readConnectionRefusesToWrite) {
  QTemporaryDir dir;
  auto database = await(MailDatabase::openWith(dir.filePath("mail.db")));
  // The statement is valid and the table exists, so the error comes from the connection and not
  // from the SQL.
  EXPECT_THROW(await(database->read([](SqliteConnection &c) { c.exec("DELETE FROM messages"); })), SqliteError);
}

// A file as a newer version of the program might leave it.
void writeNewerVersionFile(const QString &path) {
  SqliteConnection connection(path);
  // Version 3 lies above the 2 that a new file gets, and a messages table with the single column x
  // has none of the usual columns, so a stray upgrade or query shows.
  connection.exec("CREATE TABLE messages (x); PRAGMA user_version = 3");
}

TEST(MailDatabase, newerVersionIsNeverRelabelledTwo) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  writeNewerVersionFile(path);
  auto database = await(MailDatabase::openWith(path));
  EXPECT_EQ(userVersion(*database), 3);
  EXPECT_EQ(schemaObjects(*database), QStringList{"table:messages:CREATE TABLE messages (x)"});
}

// What fails on a newer version's file is named as such, on both
// connections, and the file keeps its tables and version.
TEST(MailDatabase, aStatementFailingOnANewerVersionsFileSaysSo) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  writeNewerVersionFile(path);
  auto database = await(MailDatabase::openWith(path));
  const auto query = [](SqliteConnection &c) { c.prepare("SELECT subject FROM messages").step(); };
  EXPECT_THROW(await(database->read(query)), NewerMailDatabaseError);
  EXPECT_THROW(await(database->run(query)), NewerMailDatabaseError);
  EXPECT_EQ(userVersion(*database), 3);
  EXPECT_EQ(schemaObjects(*database), QStringList{"table:messages:CREATE TABLE messages (x)"});

  // A current file's failures stay plain.
  QTemporaryDir other;
  auto current = await(MailDatabase::openWith(other.filePath("mail.db")));
  // C++ takes the first handler that fits, so the narrower type is listed before SqliteError; the
  // other way round, a wrong NewerMailDatabaseError would pass as a plain failure if it derives
  // from SqliteError.
  try {
    await(current->run([](SqliteConnection &c) { c.prepare("SELECT nothing FROM messages").step(); }));
    ADD_FAILURE() << "no failure";
  } catch (const NewerMailDatabaseError &) {
    ADD_FAILURE() << "a current file is not a newer version's";
  } catch (const SqliteError &) {
  }
}

TEST(MailDatabase, oneSharedInstancePerFile) {
  QTemporaryDir dir;
  auto first = await(MailDatabase::openWith(dir.filePath("mail.db")));
  // The same file under another spelling, opened while first is still held, so openWith has to
  // compare resolved paths and not the strings given.
  auto second = await(MailDatabase::openWith(dir.filePath("./mail.db")));
  EXPECT_EQ(first.get(), second.get());
  auto memoryA = await(MailDatabase::openWith(":memory:"));
  auto memoryB = await(MailDatabase::openWith(":memory:"));
  EXPECT_NE(memoryA.get(), memoryB.get());
}

TEST(MailDatabase, fileThatIsNoDatabaseFailsToOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  EXPECT_THROW(await(MailDatabase::openWith(path)), SqliteError);
}

TEST(MailDatabase, jobsRunInTheOrderGivenAndErrorsReachOnlyTheirCaller) {
  auto database = await(MailDatabase::openWith(":memory:"));
  auto all = [&]() -> QCoro::Task<QStringList> {
    // Each call queues its job at once, so the order is fixed here and not by the co_awaits below.
    // The insert into a missing table fails in the middle, and insertB and read must run
    // regardless.
    auto create = database->run([](SqliteConnection &c) { c.exec("CREATE TABLE t (v TEXT)"); });
    auto insertA = database->run([](SqliteConnection &c) { c.exec("INSERT INTO t VALUES ('a')"); });
    auto broken = database->run([](SqliteConnection &c) { c.exec("INSERT INTO missing VALUES (1)"); });
    auto insertB = database->run([](SqliteConnection &c) { c.exec("INSERT INTO t VALUES ('b')"); });
    auto read = database->run([](SqliteConnection &c) {
      QStringList values;
      auto statement = c.prepare("SELECT v FROM t ORDER BY rowid");
      while (statement.step()) values << statement.text(0);
      return values;
    });
    co_await create;
    co_await insertA;
    bool failed = false;
    try {
      co_await broken;
    } catch (const SqliteError &) {
      failed = true;
    }
    // EXPECT and not ASSERT, because ASSERT leaves the function with a plain return, which a
    // coroutine does not allow.
    EXPECT_TRUE(failed);
    co_await insertB;
    co_return co_await read;
  };
  // The lambda has to outlive its task, as its captures live in the lambda object and not in the
  // coroutine.
  EXPECT_EQ(await(all()), (QStringList{"a", "b"}));
}

TEST(MailDatabase, transactionRollsBackWhenTheJobThrows) {
  auto database = await(MailDatabase::openWith(":memory:"));
  await(database->run([](SqliteConnection &c) { c.exec("CREATE TABLE t (v INTEGER)"); }));
  EXPECT_THROW(await(database->transaction([](SqliteConnection &c) {
                 c.exec("INSERT INTO t VALUES (1)");
                 throw std::runtime_error("сбой посреди пакета");
               })),
               std::runtime_error);
  // A second transaction shows that the failed one was closed, since SQLite refuses to begin one
  // inside another. The sum would be 3 had the row from the failed job stayed.
  await(database->transaction([](SqliteConnection &c) { c.exec("INSERT INTO t VALUES (2)"); }));
  const qint64 sum = await(database->run([](SqliteConnection &c) {
    auto statement = c.prepare("SELECT COALESCE(SUM(v), 0) FROM t");
    statement.step();
    return statement.integer(0);
  }));
  EXPECT_EQ(sum, 2);
}

TEST(MailDatabase, lowerFoldsUnicodeNotOnlyAscii) {
  auto database = await(MailDatabase::openWith(":memory:"));
  const QString lowered = await(database->run([](SqliteConnection &c) {
    // SQLite's own lower changes ASCII letters and leaves the rest, so this result needs the
    // connection to put another function in its place.
    auto statement = c.prepare("SELECT lower(?)");
    statement.bind(1, QStringLiteral("АННА Ёлкина ÄÖ Straße"));
    statement.step();
    return statement.text(0);
  }));
  EXPECT_EQ(lowered, QStringLiteral("анна ёлкина äö straße"));
}

TEST(MailDatabase, slowJobIsLoggedByItsCallerWithoutWhatItBound) {
  auto database = await(MailDatabase::openWith(QStringLiteral(":memory:")));
  // Starts after the opening, so that anything openWith logs is not among the lines.
  test::LogCapture log;
  EXPECT_EQ(await(echoSlowly(*database, QStringLiteral("quick-value"), std::chrono::milliseconds(0))),
            QStringLiteral("quick-value"));
  EXPECT_TRUE(log.lines().isEmpty()); // logged before the job completes, so nothing can come later
  // Holding the thread for 30 ms over the threshold makes the job slow on any machine, as
  // sleep_for does not return early.
  EXPECT_EQ(await(echoSlowly(*database, QStringLiteral("bound-value"),
                             MailDatabase::kSlowJob + std::chrono::milliseconds(30))),
            QStringLiteral("bound-value"));
  const QList<test::LogCapture::Line> lines = log.lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].type, QtWarningMsg);
  EXPECT_EQ(lines[0].category, QStringLiteral("olvik.db"));
  EXPECT_TRUE(lines[0].text.startsWith(QStringLiteral("slow database job: {anonymous}::echoSlowly took ")))
      << lines[0].text.toStdString();
  EXPECT_FALSE(lines[0].text.contains(QStringLiteral("bound-value")));
}

} // namespace
} // namespace olvik
