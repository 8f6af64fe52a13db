/*
 * Tests the connection wrapper against SQLite itself: reuse of cached statements, transactions,
 * closing, and the permissions of the database files. A statement from prepareCached is on loan
 * until its object is destroyed, so the inner braces in these tests mark the moment it goes back.
 * Tests of the cache and of transactions run on the fixture's in-memory table, while those about
 * locks and permissions need real files in a temporary directory.
 */
#include "core/storage/sqlite_connection.h"

#include "core/storage/sqlite_error.h"
#include "core/storage/sqlite_transaction.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <optional>
#include <string>

namespace olvik {
namespace {

// Many tests bind only a, so that b shows whether a value of an earlier run was carried over.
constexpr const char *kInsert = "INSERT INTO t (a, b) VALUES (?, ?)";
constexpr const char *kSelect = "SELECT a FROM t WHERE a >= ? ORDER BY a";

// How many statements the connection holds, cached or in use.
int statementCount(SqliteConnection &connection) {
  // This walks the engine's own list, so a statement that is no longer cached but not yet
  // finalized counts too.
  int count = 0;
  for (sqlite3_stmt *s = sqlite3_next_stmt(connection.handle(), nullptr); s;
       s = sqlite3_next_stmt(connection.handle(), s))
    ++count;
  return count;
}

// COALESCE is needed because joining with NULL would make the whole text NULL. The statement is
// not a cached one, so calling this does not raise a later statementCount.
QStringList rows(SqliteConnection &connection) {
  QStringList out;
  SqliteStatement statement = connection.prepare("SELECT a || ':' || COALESCE(b, 'NULL') FROM t ORDER BY rowid");
  while (statement.step()) out << statement.text(0);
  return out;
}

// The fixture is built anew for each test, and with it an empty database. UNIQUE on a gives the
// tests an insert that fails when it runs, not when it is prepared.
class SqliteConnectionTest : public ::testing::Test {
protected:
  void SetUp() override { connection.exec("CREATE TABLE t (a INTEGER NOT NULL UNIQUE, b TEXT)"); }

  SqliteConnection connection{QStringLiteral(":memory:")};
};

TEST_F(SqliteConnectionTest, cachedStatementIsReusedCleanAfterAFailedRun) {
  connection.prepareCached(kInsert).bindAll(1, QStringLiteral("первая")).run();
  // The same statement fails on the constraint, then on a parameter it does not have.
  EXPECT_THROW(connection.prepareCached(kInsert).bindAll(1, QStringLiteral("повтор")).run(), SqliteError);
  EXPECT_THROW(connection.prepareCached(kInsert).bind(3, 7), SqliteError);
  // Only the first parameter bound: the second must be NULL, not a value of an earlier run.
  connection.prepareCached(kInsert).bind(1, 2).run();
  {
    // A run abandoned half-way, its text bound and gone with the user.
    SqliteStatement statement = connection.prepareCached(kInsert);
    // run() is never called, so 3 must not appear among the rows. The temporary string dies at the
    // end of this line, while the statement goes back with both parameters bound.
    statement.bind(1, 3).bind(2, std::string(100, 'x'));
  }
  connection.prepareCached(kInsert).bind(1, 4).run();
  EXPECT_EQ(rows(connection), (QStringList{"1:первая", "2:NULL", "4:NULL"}));
  // Six loans, two of them ending in an error and one abandoned, all shared one statement.
  EXPECT_EQ(statementCount(connection), 1);
}

TEST_F(SqliteConnectionTest, halfReadStatementHoldsNoReadOnceItsUserIsDone) {
  for (int a = 1; a <= 3; ++a) connection.prepareCached(kInsert).bind(1, a).run();
  {
    SqliteStatement statement = connection.prepareCached(kSelect);
    statement.bind(1, 1);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.integer(0), 1);
  }
  // VACUUM refuses while any statement is still reading.
  EXPECT_NO_THROW(connection.exec("VACUUM"));
  // SQLite refuses to bind on a statement that is still part-way through a run, so this works only
  // if it was reset on its return.
  SqliteStatement again = connection.prepareCached(kSelect);
  again.bind(1, 2);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.integer(0), 2);
}

TEST_F(SqliteConnectionTest, sameTextTwiceAtOnceGetsTwoStatementsAndKeepsOne) {
  for (int a = 1; a <= 4; ++a) connection.prepareCached(kInsert).bind(1, a).run();
  {
    // The same text is asked for while its statement is out, so inner must be a separate one with
    // its own position and binding. Outer reads 3 and 4 while inner reads 1 and 2, which
    // interleave as 3, 1, 4, 2. The insert makes the third statement.
    SqliteStatement outer = connection.prepareCached(kSelect);
    outer.bind(1, 3);
    SqliteStatement inner = connection.prepareCached(kSelect);
    inner.bind(1, 1);
    QList<qint64> seen;
    while (outer.step()) {
      seen << outer.integer(0);
      ASSERT_TRUE(inner.step());
      seen << inner.integer(0);
    }
    EXPECT_EQ(seen, (QList<qint64>{3, 1, 4, 2}));
    EXPECT_EQ(statementCount(connection), 3);
  }
  EXPECT_EQ(statementCount(connection), 2); // one of each text kept
  SqliteStatement statement = connection.prepareCached(kSelect);
  statement.bind(1, 4);
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.integer(0), 4);
  EXPECT_FALSE(statement.step());
}

TEST_F(SqliteConnectionTest, textsBeyondTheLimitAreNotKept) {
  for (int i = 0; i < 200; ++i) {
    const std::string sql = "SELECT " + std::to_string(i);
    SqliteStatement statement = connection.prepareCached(sql);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.integer(0), i);
  }
  EXPECT_LE(statementCount(connection), 64);
  EXPECT_THROW(connection.prepareCached("SELECT FROM"), SqliteError);
}

TEST_F(SqliteConnectionTest, failedCommitLeavesTheTransactionToRollBack) {
  // A deferred reference is checked at COMMIT, so inserting 99 succeeds and the commit is what
  // fails.
  connection.exec("CREATE TABLE child (a INTEGER REFERENCES t (a) DEFERRABLE INITIALLY DEFERRED)");
  // This must come before the transactions, since SQLite ignores the setting inside one.
  connection.exec("PRAGMA foreign_keys = ON");
  // The second round shows that the first was rolled back: otherwise its BEGIN would meet an open
  // transaction, and inserting 1 again would break UNIQUE.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SqliteTransaction transaction(connection);
    connection.prepareCached(kInsert).bind(1, 1).run();
    connection.exec("INSERT INTO child VALUES (99)");
    EXPECT_THROW(transaction.commit(), SqliteError);
  }
  {
    SqliteTransaction transaction(connection);
    connection.prepareCached(kInsert).bind(1, 5).run();
    transaction.commit();
  }
  EXPECT_EQ(rows(connection), QStringList{"5:NULL"});
}

// The engine keeps a connection open while any of its statements is left, and
// an open connection in exclusive locking mode keeps its file locked.
TEST(SqliteConnection, closesWithItsCachedStatements) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mail.db");
  {
    SqliteConnection first(path);
    first.exec("PRAGMA locking_mode = EXCLUSIVE");
    first.exec("CREATE TABLE t (a INTEGER NOT NULL UNIQUE, b TEXT)");
    SqliteTransaction transaction(first);
    first.prepareCached(kInsert).bind(1, 1).run();
    transaction.commit();
    // Declared after the connection, the half-read statement is destroyed first and is back in the
    // cache when the connection closes.
    SqliteStatement statement = first.prepareCached(kSelect);
    statement.bind(1, 0);
    ASSERT_TRUE(statement.step());
  }
  SqliteConnection second(path);
  // Without waiting, a lock left by the first connection fails the insert at once.
  sqlite3_busy_timeout(second.handle(), 0);
  EXPECT_NO_THROW(second.exec("INSERT INTO t (a) VALUES (2)"));
  EXPECT_EQ(rows(second), (QStringList{"1:NULL", "2:NULL"}));
}

mode_t modeOf(const QString &path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 01000;
  // Only the permission bits are kept, so the 01000 returned for a missing file can never equal a
  // real result.
  return info.st_mode & 0777;
}

TEST(SqliteConnection, theDatabaseAndItsJournalAreTheUsersAloneUnderAnyUmask) {
  for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mail.db"));
    // The umask belongs to the whole process, so the old one is put back after each round.
    const mode_t before = ::umask(mask);
    {
      SqliteConnection connection(path);
      connection.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)");
      // Both modes are read while the connection is open, because closing the last one removes the
      // -wal file.
      EXPECT_EQ(modeOf(path), 0600u) << mask;
      EXPECT_EQ(modeOf(path + QStringLiteral("-wal")), 0600u) << mask;
    }
    ::umask(before);
  }
}

TEST(SqliteConnection, anExistingDatabaseLeftOpenToOthersIsClosedOnOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("mail.db"));
  { SqliteConnection(path).exec("CREATE TABLE t (a INTEGER)"); }
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
  SqliteConnection connection(path);
  // The mode is checked before any statement runs, so opening alone must have narrowed it from
  // 0644.
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_NO_THROW(connection.exec("INSERT INTO t VALUES (1)"));
}

} // namespace
} // namespace olvik
