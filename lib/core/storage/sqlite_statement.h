#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace olvik {

// One prepared SQL statement, finalised when destroyed, or, when it came from
// its connection's cache (SqliteConnection::prepareCached), reset, cleared of
// its parameters and given back for the next user of the same SQL. Parameters
// are bound by position (1-based, as in SQL); columns are read by position
// (0-based). Lives on the thread of its connection and must not outlive it.
class SqliteStatement {
public:
  SqliteStatement(sqlite3 *db, const char *sql);
  // A statement prepared already; when `home` is given and empty when this one
  // is done, the statement is parked there instead of finalised.
  SqliteStatement(sqlite3 *db, sqlite3_stmt *statement, sqlite3_stmt **home);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement &&other) noexcept;
  SqliteStatement &operator=(SqliteStatement &&other) noexcept;
  SqliteStatement(const SqliteStatement &) = delete;
  SqliteStatement &operator=(const SqliteStatement &) = delete;

  SqliteStatement &bind(int index, qint64 value);
  SqliteStatement &bind(int index, int value) { return bind(index, qint64(value)); }
  SqliteStatement &bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
  SqliteStatement &bind(int index, const QString &value);
  SqliteStatement &bind(int index, const char *value) { return bind(index, QString::fromUtf8(value)); }
  // Text already encoded as UTF-8.
  SqliteStatement &bind(int index, const std::string &utf8);
  SqliteStatement &bind(int index, std::string &&utf8);
  // UTF-8 text read in place: the caller keeps it alive and unchanged until the
  // statement is reset (run() does) or destroyed.
  SqliteStatement &bindUnowned(int index, std::string_view utf8);
  SqliteStatement &bind(int index, std::nullopt_t);
  // Bytes as a BLOB (an empty array binds an empty BLOB, not NULL).
  SqliteStatement &bindBlob(int index, QByteArray bytes);
  template <typename T>
  SqliteStatement &bind(int index, const std::optional<T> &value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }
  // Binds the values to the parameters 1, 2, … in order.
  template <typename... Values>
  SqliteStatement &bindAll(const Values &...values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // Advances to the next row: true when a row is ready, false when done.
  bool step();
  // Steps to completion (for statements that return no rows), then resets.
  void run();
  // Makes the statement ready to run again with new parameters.
  void reset();

  bool isNull(int column) const;
  qint64 integer(int column) const;
  QString text(int column) const;
  std::optional<QString> optionalText(int column) const;
  std::optional<qint64> optionalInteger(int column) const;
  // A BLOB (or text) column's bytes; empty for NULL.
  QByteArray blob(int column) const;
  // The same, by a named enum whose values are the query's column positions.
  template <typename Column>
  requires std::is_enum_v<Column>
  bool isNull(Column column) const { return isNull(int(column)); }
  template <typename Column>
  requires std::is_enum_v<Column> qint64 integer(Column column)
  const { return integer(int(column)); }
  template <typename Column>
  requires std::is_enum_v<Column> QString text(Column column)
  const { return text(int(column)); }
  template <typename Column>
  requires std::is_enum_v<Column> std::optional<QString> optionalText(Column column)
  const { return optionalText(int(column)); }
  template <typename Column>
  requires std::is_enum_v<Column> std::optional<qint64> optionalInteger(Column column)
  const { return optionalInteger(int(column)); }

private:
  void check(int rc, const char *what) const;
  // Parks the statement in its home, or finalises it.
  void release() noexcept;

  // Bound text lives here until the next reset(), so the engine reads it in
  // place instead of copying it (a deque never moves what it holds).
  const char *hold(QByteArray utf8);
  const std::string &hold(std::string utf8);

  sqlite3 *m_db = nullptr;
  sqlite3_stmt *m_stmt = nullptr;
  sqlite3_stmt **m_home = nullptr;
  std::deque<QByteArray> m_heldBytes;
  std::deque<std::string> m_heldStrings;
};

} // namespace olvik
