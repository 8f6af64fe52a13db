#include "core/storage/search_index.h"

#include "core/storage/sqlite_statement.h"
#include "core/storage/sqlite_transaction.h"

namespace olvik {

namespace {

// A message matches a search when its search text holds each word of the
// query; the trigrams of the words name the candidates, which the words
// themselves then check. So the index keeps only which rows hold a trigram
// (detail = none), a third of the size of keeping where. The text is
// lower-cased when written, so the trigrams are taken as they are.
constexpr const char *kCreate =
    "CREATE VIRTUAL TABLE messages_search USING fts5(search_text, content = 'messages', content_rowid = 'rowid', "
    "tokenize = 'trigram case_sensitive 1', detail = none, columnsize = 0)";

constexpr const char *kCreateFill = "CREATE TABLE messages_search_fill (filled_to INTEGER NOT NULL)";

#define OLVIK_HELD(row) " WHEN " row ".rowid <= (SELECT filled_to FROM messages_search_fill) "
#define OLVIK_ADD "INSERT INTO messages_search (rowid, search_text) VALUES (new.rowid, new.search_text);"
#define OLVIK_REMOVE                                                                                                   \
  "INSERT INTO messages_search (messages_search, rowid, search_text) VALUES ('delete', old.rowid, old.search_text);"

// An insert below the mark reuses the rowid of a deleted row: rare, so the
// trigger's write per row costs nothing that matters.
constexpr const char *kTriggers[] = {
    "CREATE TRIGGER messages_search_insert AFTER INSERT ON messages" OLVIK_HELD("new") "BEGIN " OLVIK_ADD " END",
    "CREATE TRIGGER messages_search_delete AFTER DELETE ON messages" OLVIK_HELD("old") "BEGIN " OLVIK_REMOVE " END",
    "CREATE TRIGGER messages_search_update AFTER UPDATE OF search_text ON messages" OLVIK_HELD(
        "old") "BEGIN " OLVIK_REMOVE " " OLVIK_ADD " END"};

#undef OLVIK_HELD
#undef OLVIK_ADD
#undef OLVIK_REMOVE

bool hasIndex(SqliteConnection &connection) {
  SqliteStatement statement =
      connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'messages_search'");
  return statement.step();
}

qint64 filledTo(SqliteConnection &connection) {
  SqliteStatement statement = connection.prepareCached("SELECT filled_to FROM messages_search_fill");
  return statement.step() ? statement.integer(0) : 0;
}

// Adds the rows above the mark up to `to` and moves the mark there.
void addRows(SqliteConnection &connection, qint64 from, qint64 to) {
  SqliteStatement add =
      connection.prepareCached("INSERT INTO messages_search (rowid, search_text) "
                               "SELECT rowid, search_text FROM messages WHERE rowid > ? AND rowid <= ?");
  add.bindAll(from, to);
  add.run();
  SqliteStatement mark = connection.prepareCached("UPDATE messages_search_fill SET filled_to = ?");
  mark.bindAll(to);
  mark.run();
}

} // namespace

void SearchIndex::create(SqliteConnection &connection) {
  if (hasIndex(connection)) return;
  connection.exec(kCreate);
  connection.exec(kCreateFill);
  connection.exec("INSERT INTO messages_search_fill (filled_to) VALUES (0)");
  for (const char *trigger : kTriggers) connection.exec(trigger);
}

bool SearchIndex::complete(SqliteConnection &connection) {
  SqliteStatement statement = connection.prepareCached(
      "SELECT (SELECT filled_to FROM messages_search_fill) >= COALESCE((SELECT MAX(rowid) FROM messages), 0)");
  return statement.step() && statement.integer(0) == 1;
}

bool SearchIndex::fill(SqliteConnection &connection, int rows) {
  SqliteTransaction transaction(connection);
  const qint64 from = filledTo(connection);
  SqliteStatement last = connection.prepareCached(
      "SELECT COALESCE((SELECT rowid FROM messages WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET ?), "
      "(SELECT MAX(rowid) FROM messages WHERE rowid > ?))");
  last.bindAll(from, rows - 1, from);
  if (!last.step() || last.isNull(0)) return true;
  addRows(connection, from, last.integer(0));
  transaction.commit();
  return complete(connection);
}

void SearchIndex::addNewRows(SqliteConnection &connection, bool wasComplete) {
  if (!wasComplete) return;
  SqliteStatement newest = connection.prepareCached("SELECT MAX(rowid) FROM messages");
  if (!newest.step() || newest.isNull(0)) return;
  const qint64 to = newest.integer(0);
  const qint64 from = filledTo(connection);
  if (to > from) addRows(connection, from, to);
}

void SearchIndex::rebuild(SqliteConnection &connection) {
  if (!hasIndex(connection)) return;
  SqliteTransaction transaction(connection);
  connection.exec("INSERT INTO messages_search (messages_search) VALUES ('rebuild')");
  connection.exec("UPDATE messages_search_fill SET filled_to = COALESCE((SELECT MAX(rowid) FROM messages), 0)");
  transaction.commit();
}

} // namespace olvik
