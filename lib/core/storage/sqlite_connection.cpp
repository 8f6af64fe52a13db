/*
 * Opens the SQLite database, installs the application's own lower() and like() on the connection,
 * and hands out statements to run on it. A file opened for writing has its permissions narrowed
 * first, then the engine opens it, then the functions are registered, so SQL run through the
 * connection sees the replacements. Cached statements travel in a circle: prepareCached() takes
 * one out of the map, and the SqliteStatement that holds it puts it back through a pointer to its
 * map slot. Engine failures while opening, running or preparing surface as SqliteError.
 */
#include "core/storage/sqlite_connection.h"

#include "core/storage/sql_like.h"
#include "core/storage/sqlite_error.h"

#include <QList>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

namespace olvik {

namespace {

// lower(text) with Unicode case rules; NULL stays NULL, other types are
// lower-cased as their text form, as the built-in does.
void unicodeLower(sqlite3_context *context, int, sqlite3_value **args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // The text is asked for before the size: reading a number as text converts it, and
  // sqlite3_value_bytes() then gives the length of that converted UTF-8 form.
  const auto *data = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
  const int size = sqlite3_value_bytes(args[0]);
  const QByteArray lowered = QString::fromUtf8(data, size).toLower().toUtf8();
  // SQLITE_TRANSIENT makes the engine copy the bytes at once, since `lowered` is gone when this
  // function returns.
  sqlite3_result_text64(context, lowered.constData(), sqlite3_uint64(lowered.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The escape character of LIKE's third argument, or an error when it is not
// exactly one character. The usual one-byte escape is read without decoding.
std::optional<char32_t> likeEscape(sqlite3_value *value, bool &valid) {
  const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
  const int size = sqlite3_value_bytes(value);
  valid = true;
  if (!text) return std::nullopt;
  // A byte below 0x80 is a whole UTF-8 character, so "\" becomes 0x5C directly.
  if (size == 1 && static_cast<unsigned char>(text[0]) < 0x80) return char32_t(text[0]);
  // Counting code points, not UTF-16 units, lets a character beyond U+FFFF, which QString stores
  // as two units, still count as one. An empty escape yields zero codes and is refused.
  const QList<uint> codes = QString::fromUtf8(text, size).toUcs4();
  if (codes.size() != 1) {
    valid = false;
    return std::nullopt;
  }
  return char32_t(codes.front());
}

// LIKE with the engine's meaning through sqlLike(): like(pattern, text[, escape]).
// Called once per row of a search, so the row path allocates nothing: the
// pattern is compiled once per statement and kept beside its argument.
void fastLike(sqlite3_context *context, int argc, sqlite3_value **args) {
  // The engine turns `X LIKE Y` into like(Y, X), so the pattern is the first argument and the
  // row's text the second.
  const auto *pattern = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
  const int patternSize = sqlite3_value_bytes(args[0]);
  const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(args[1]));
  const int textSize = sqlite3_value_bytes(args[1]);
  std::optional<char32_t> escape;
  if (argc == 3) {
    // Returning without setting a result gives SQL NULL, as LIKE does for a NULL operand; the same
    // holds for the pattern and text below.
    if (sqlite3_value_type(args[2]) == SQLITE_NULL) return;
    bool valid = true;
    escape = likeEscape(args[2], valid);
    if (!valid) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
  }
  if (!pattern || !text) return;
  const std::string_view patternText(pattern, size_t(patternSize));
  // The engine keeps this slot between rows only while argument 0 stays the same constant, so a
  // pattern that changes per row is compiled anew. The slot knows nothing of argument 2, hence the
  // comparison of the escape.
  auto *compiled = static_cast<SqlLikePattern *>(sqlite3_get_auxdata(context, 0));
  if (!compiled || compiled->escape() != escape) {
    // A limit of -1 only reads the current value. The length is checked when compiling, not on
    // rows that reuse the pattern.
    if (patternSize > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
      sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
      return;
    }
    compiled = new SqlLikePattern(patternText, escape);
    sqlite3_set_auxdata(context, 0, compiled, [](void *p) { delete static_cast<SqlLikePattern *>(p); });
    // The engine owns the object from here and may delete it at once when it is short of memory.
    // The pointer is therefore read back, and a null one means this row is matched with a
    // temporary pattern.
    compiled = static_cast<SqlLikePattern *>(sqlite3_get_auxdata(context, 0));
    if (!compiled) {
      sqlite3_result_int(context, sqlLike(patternText, std::string_view(text, size_t(textSize)), escape));
      return;
    }
  }
  sqlite3_result_int(context, compiled->matches(std::string_view(text, size_t(textSize))));
}

// SQLite makes a new database file 0644 under the common umask, and its
// journals take the database file's mode: made (or closed, when an older
// version left it open) 0600 first, the mail stays the user's alone.
void makePrivate(const QByteArray &file) {
  // An empty name (a temporary database), an in-memory one and a URI are not plain paths that
  // could be created here.
  if (file.isEmpty() || file == ":memory:" || file.startsWith("file:")) return;
  // The mode 0600 counts only when the call creates the file; an existing one keeps its own mode
  // and is handled by the fchmod below. O_NOFOLLOW makes the open fail when the last path
  // component is a symbolic link.
  const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return; // sqlite3_open_v2 reports why.
  struct stat info {};
  // 077 covers the group and other bits: 0644 & 077 is 044, so the file is narrowed, while 0600
  // gives 0 and is left alone.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) ::fchmod(fd, 0600);
  ::close(fd);
  for (const char *suffix : {"-wal", "-shm", "-journal"}) {
    const QByteArray journal = file + suffix;
    // lstat looks at the name itself, so a symbolic link fails the regular-file test and its
    // target keeps its mode.
    if (::lstat(journal.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
      ::chmod(journal.constData(), 0600);
    }
  }
}

} // namespace

// A constructor that throws never reaches the destructor, so both failure paths close the handle
// themselves. They copy the error text first, because it belongs to the handle.
SqliteConnection::SqliteConnection(const QString &path, Access access) {
  const QByteArray file = path.toUtf8();
  if (access == Access::readWrite) makePrivate(file);
  const int mode = access == Access::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(file.constData(), &m_db, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The handle is null only when the engine could not allocate it; the text then comes from the
    // code alone.
    const std::string reason = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    sqlite3_close(m_db);
    m_db = nullptr;
    throw SqliteError(rc, "Не удалось открыть базу писем: " + reason);
  }
  sqlite3_extended_result_codes(m_db, 1);
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  // LIKE with and without ESCAPE calls different arities, so both are replaced.
  if (sqlite3_create_function_v2(m_db, "lower", 1, flags, nullptr, unicodeLower, nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_create_function_v2(m_db, "like", 2, flags, nullptr, fastLike, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(m_db, "like", 3, flags, nullptr, fastLike, nullptr, nullptr, nullptr) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(m_db);
    const std::string reason = sqlite3_errmsg(m_db);
    sqlite3_close(m_db);
    m_db = nullptr;
    throw SqliteError(code, "Не удалось открыть базу писем: " + reason);
  }
}

// Entries whose statement is in use are null, and finalising null does nothing. Those statements
// must be destroyed before the connection, as they point into this map.
SqliteConnection::~SqliteConnection() {
  // The engine refuses to close while any statement is left.
  for (auto &[sql, statement] : m_cached) sqlite3_finalize(statement);
  sqlite3_close(m_db);
}

// Execution stops at the first failing statement; earlier ones keep their effect unless a
// surrounding transaction is rolled back.
void SqliteConnection::exec(const char *sql) {
  char *error = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason = error ? error : sqlite3_errmsg(m_db);
    sqlite3_free(error);
    throw SqliteError(sqlite3_extended_errcode(m_db), "Ошибка базы писем: " + reason);
  }
}

SqliteStatement SqliteConnection::prepare(const char *sql) { return SqliteStatement(m_db, sql); }

SqliteStatement SqliteConnection::prepare(const QString &sql) {
  return SqliteStatement(m_db, sql.toUtf8().constData());
}

// An entry is made before compiling, so the statement has a slot to return to; if compiling fails,
// the entry stays null and the next call tries again. With 64 texts kept, a 65th gets no slot and
// is finalised after use.
SqliteStatement SqliteConnection::prepareCached(std::string_view sql) {
  auto it = m_cached.find(sql);
  if (it == m_cached.end() && m_cached.size() < kMaxCached) it = m_cached.emplace(std::string(sql), nullptr).first;
  sqlite3_stmt **home = it == m_cached.end() ? nullptr : &it->second;
  // Emptying the slot marks the text as in use, so a second caller compiles its own copy.
  // Whichever finishes first is parked, and the other finds the slot full and is finalised.
  if (home && *home) return SqliteStatement(m_db, std::exchange(*home, nullptr), home);
  sqlite3_stmt *statement = nullptr;
  // The length is passed because a string_view need not end in a zero byte.
  const int rc =
      sqlite3_prepare_v3(m_db, sql.data(), int(sql.size()), home ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
  if (rc != SQLITE_OK) {
    throw SqliteError(sqlite3_extended_errcode(m_db),
                      std::string("Ошибка базы писем при разборе запроса: ") + sqlite3_errmsg(m_db));
  }
  return SqliteStatement(m_db, statement, home);
}

int SqliteConnection::userVersion() {
  SqliteStatement statement = prepare("PRAGMA user_version");
  return statement.step() ? int(statement.integer(0)) : 0;
}

void SqliteConnection::setUserVersion(int version) {
  exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
}

qint64 SqliteConnection::changes() const { return sqlite3_changes64(m_db); }

} // namespace olvik
