#pragma once

#include "core/storage/sqlite_statement.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace olvik {

// One open SQLite connection, closed when destroyed. On top of the engine's
// defaults it replaces the SQL function lower() with Unicode case rules (the
// engine's own folds ASCII only), so text lower-cased in SQL and text
// lower-cased by the application agree, and LIKE with a faster one of the same
// meaning (sqlLike). It keeps the statements of prepareCached() for reuse and
// finalises them before it closes. Not thread-safe: it belongs to the one
// thread that opened it.
class SqliteConnection {
public:
  enum class Access { readWrite, readOnly };

  // Opens or creates the file (":memory:" for a private in-memory database),
  // or, read-only, opens an existing one; throws SqliteError when it cannot.
  explicit SqliteConnection(const QString &path, Access access = Access::readWrite);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection &) = delete;
  SqliteConnection &operator=(const SqliteConnection &) = delete;

  // Runs SQL without parameters (several statements separated by ";" allowed).
  void exec(const char *sql);
  SqliteStatement prepare(const char *sql);
  SqliteStatement prepare(const QString &sql);
  // Like prepare(), for SQL run again and again: the statement is compiled once
  // per connection and, when its user is done, reset, cleared of its parameters
  // and kept for the next user of the same text. A text already in use (two
  // statements of it at once) gets a statement of its own. Meant for SQL
  // written in the code; text built from data would only fill the cache.
  SqliteStatement prepareCached(std::string_view sql);

  int userVersion();
  void setUserVersion(int version);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  qint64 changes() const;
  sqlite3 *handle() const { return m_db; }

private:
  // Texts beyond this many are prepared afresh each time instead of kept.
  static constexpr size_t kMaxCached = 64;

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  sqlite3 *m_db = nullptr;
  // SQL text → its idle statement, or null while it is in use. The nodes never
  // move, so a statement in use knows where to go back to.
  std::unordered_map<std::string, sqlite3_stmt *, TextHash, std::equal_to<>> m_cached;
};

} // namespace olvik
