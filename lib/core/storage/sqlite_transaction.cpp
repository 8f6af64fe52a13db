#include "core/storage/sqlite_transaction.h"

#include "core/storage/sqlite_connection.h"

#include <sqlite3.h>

namespace olvik {

SqliteTransaction::SqliteTransaction(SqliteConnection &connection) : m_connection(connection) {
  // IMMEDIATE takes the write lock up front, so a batch never fails half-way
  // on a lock upgrade. Both ends are cached statements: batches come in quick
  // succession during synchronisation.
  m_connection.prepareCached("BEGIN IMMEDIATE").run();
}

SqliteTransaction::~SqliteTransaction() {
  // A failed COMMIT may already have ended the transaction; only roll back an
  // open one, and never throw from here.
  if (!m_done && !sqlite3_get_autocommit(m_connection.handle())) {
    sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void SqliteTransaction::commit() {
  m_connection.prepareCached("COMMIT").run();
  m_done = true;
}

} // namespace olvik
