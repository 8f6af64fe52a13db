/*
 * Wraps one prepared statement through its life: bind parameters, step through rows, read columns,
 * then reset for another run or release. Bound text is either copied by the engine, held in this
 * object's deques, or left with the caller, and held text must outlive the binding that points to
 * it. For that reason bindings are cleared before the held text is dropped. Errors from binding
 * and stepping become SqliteError, while release and reset report nothing.
 */
#include "core/storage/sqlite_statement.h"

#include "core/storage/sqlite_error.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace olvik {

// Only the first statement in `sql` is compiled; text after it is ignored. On failure the engine
// leaves m_stmt null, so throwing here leaks nothing.
SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql) : m_db(db) {
  const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
  if (rc != SQLITE_OK) {
    throw SqliteError(sqlite3_extended_errcode(db),
                      std::string("Ошибка базы писем при разборе запроса: ") + sqlite3_errmsg(db));
  }
}

// Takes ownership of the compiled statement. `home` points at the connection's cache slot, or is
// null for a statement that is not kept.
SqliteStatement::SqliteStatement(sqlite3 *db, sqlite3_stmt *statement, sqlite3_stmt **home)
    : m_db(db), m_stmt(statement), m_home(home) {}

SqliteStatement::~SqliteStatement() { release(); }

void SqliteStatement::release() noexcept {
  // Null after a move, so a moved-from object releases nothing.
  if (!m_stmt) return;
  if (m_home && !*m_home) {
    // Whatever the last run left (a row half read, an error, bound text that
    // dies with this object) ends here, so the next user starts clean and no
    // read stays open on the connection.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    *m_home = std::exchange(m_stmt, nullptr);
  } else {
    // Reached without a home, or when another statement of the same SQL was parked there first.
    sqlite3_finalize(std::exchange(m_stmt, nullptr));
  }
}

// Moving a deque hands over its storage without relocating the elements, so pointers already bound
// to the engine stay valid, even for short strings stored inside the std::string itself.
SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_home(std::exchange(other.m_home, nullptr)), m_heldBytes(std::move(other.m_heldBytes)),
      m_heldStrings(std::move(other.m_heldStrings)) {}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept {
  if (this != &other) {
    // The old statement goes first: its bindings may point into the held text that the assignments
    // below replace.
    release();
    m_db = std::exchange(other.m_db, nullptr);
    m_stmt = std::exchange(other.m_stmt, nullptr);
    m_home = std::exchange(other.m_home, nullptr);
    m_heldBytes = std::move(other.m_heldBytes);
    m_heldStrings = std::move(other.m_heldStrings);
  }
  return *this;
}

// `what` names the failed action inside the brackets of the message. It must run right after the
// engine call, before another call on the connection replaces the error.
void SqliteStatement::check(int rc, const char *what) const {
  if (rc == SQLITE_OK) return;
  throw SqliteError(sqlite3_extended_errcode(m_db),
                    std::string("Ошибка базы писем (") + what + "): " + sqlite3_errmsg(m_db));
}

SqliteStatement &SqliteStatement::bind(int index, qint64 value) {
  check(sqlite3_bind_int64(m_stmt, index, value), "параметр");
  return *this;
}

const char *SqliteStatement::hold(QByteArray utf8) {
  m_heldBytes.push_back(std::move(utf8));
  return m_heldBytes.back().constData();
}

const std::string &SqliteStatement::hold(std::string utf8) {
  m_heldStrings.push_back(std::move(utf8));
  return m_heldStrings.back();
}

SqliteStatement &SqliteStatement::bind(int index, const QString &value) {
  const char *data = hold(value.toUtf8());
  // The size comes from the element hold() has just added, so nothing may be pushed between the
  // two lines. SQLITE_STATIC tells the engine to read the bytes in place.
  check(sqlite3_bind_text64(m_stmt, index, data, sqlite3_uint64(m_heldBytes.back().size()), SQLITE_STATIC, SQLITE_UTF8),
        "параметр");
  return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const std::string &utf8) {
  // The caller keeps this string and may change it, so the engine copies it; the overload for a
  // temporary below moves it into the held text instead.
  check(sqlite3_bind_text64(m_stmt, index, utf8.data(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8),
        "параметр");
  return *this;
}

SqliteStatement &SqliteStatement::bind(int index, std::string &&utf8) {
  const std::string &held = hold(std::move(utf8));
  check(sqlite3_bind_text64(m_stmt, index, held.data(), sqlite3_uint64(held.size()), SQLITE_STATIC, SQLITE_UTF8),
        "параметр");
  return *this;
}

SqliteStatement &SqliteStatement::bindUnowned(int index, std::string_view utf8) {
  // A null pointer would bind NULL, not the empty text.
  const char *data = utf8.data() ? utf8.data() : "";
  check(sqlite3_bind_text64(m_stmt, index, data, sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8), "параметр");
  return *this;
}

SqliteStatement &SqliteStatement::bind(int index, std::nullopt_t) {
  check(sqlite3_bind_null(m_stmt, index), "параметр");
  return *this;
}

SqliteStatement &SqliteStatement::bindBlob(int index, QByteArray bytes) {
  // constData() is not null even for an empty array, which is why that binds an empty BLOB.
  const char *data = hold(std::move(bytes));
  check(sqlite3_bind_blob64(m_stmt, index, data, sqlite3_uint64(m_heldBytes.back().size()), SQLITE_STATIC), "параметр");
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Code and message are copied before the reset, which could replace them. The reset ends the
  // failed run, but bindings and held text stay until reset() or destruction.
  const int code = sqlite3_extended_errcode(m_db);
  const std::string message = std::string("Ошибка базы писем: ") + sqlite3_errmsg(m_db);
  sqlite3_reset(m_stmt);
  throw SqliteError(code, message);
}

void SqliteStatement::run() {
  // Rows are stepped over and discarded. If step() throws, the reset() below is skipped.
  while (step()) {
  }
  reset();
}

// The engine refuses new bindings on a statement that is still running, so the reset comes first.
// Its return code only repeats the last run's error, which step() has already thrown.
void SqliteStatement::reset() {
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
  m_heldBytes.clear();
  m_heldStrings.clear();
}

// Ask this before reading the column in another form, since a conversion leaves the reported type
// undefined.
bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

qint64 SqliteStatement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

// The engine's pointer lasts only until the next step or conversion, so the bytes are copied out.
QByteArray SqliteStatement::blob(int column) const {
  const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
  return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

QString SqliteStatement::text(int column) const {
  // Text first, then size: the first call may convert the value, and the size must be that of the
  // UTF-8 form.
  const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
  return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<QString> SqliteStatement::optionalText(int column) const {
  // text() gives an empty string for NULL too; this check keeps the two apart.
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::optional<qint64> SqliteStatement::optionalInteger(int column) const {
  if (isNull(column)) return std::nullopt;
  return integer(column);
}

} // namespace olvik
