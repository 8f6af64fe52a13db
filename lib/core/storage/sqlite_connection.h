#pragma once

#include "core/storage/sqlite_statement.h"

#include <QString>

struct sqlite3;

namespace olvik {

// One open SQLite connection, closed when destroyed. On top of the engine's
// defaults it replaces the SQL function lower() with Unicode case rules (the
// engine's own folds ASCII only), so text lower-cased in SQL and text
// lower-cased by the application agree, and LIKE with a faster one of the same
// meaning (sqlLike). Not thread-safe: it belongs to the one
// thread that opened it.
class SqliteConnection {
public:
  // Opens or creates the file (":memory:" for a private in-memory database);
  // throws SqliteError when it cannot.
  explicit SqliteConnection(const QString &path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection &) = delete;
  SqliteConnection &operator=(const SqliteConnection &) = delete;

  // Runs SQL without parameters (several statements separated by ";" allowed).
  void exec(const char *sql);
  SqliteStatement prepare(const char *sql);
  SqliteStatement prepare(const QString &sql);

  int userVersion();
  void setUserVersion(int version);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  qint64 changes() const;
  sqlite3 *handle() const { return m_db; }

private:
  sqlite3 *m_db = nullptr;
};

} // namespace olvik
