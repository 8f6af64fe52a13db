#pragma once

#include "core/storage/sqlite_connection.h"

namespace olvik {

// The trigram index of the messages' search text (`messages_search`), which
// lets search find the few messages a rare word matches without reading every
// row. It holds the rows up to a rowid, `messages_search_fill.filled_to`:
// triggers keep those in step when they change or go; newer rows are added
// in bulk, one statement per batch of writes, because the index writes out
// what it holds at every statement of a transaction that touches it, and a
// trigger firing row by row would make that a write per row. A file that
// gains the index, or that a version without it wrote to, is filled a few
// rows at a time in the background. Every function runs on the writer's
// thread, inside the caller's transaction where it has one.
class SearchIndex {
public:
  SearchIndex() = delete;

  // Creates the index, its triggers and its fill mark when the file lacks
  // them; the rows already in the file are left to fill().
  static void create(SqliteConnection &connection);
  // Whether the index holds every row; search reads every row until then.
  static bool complete(SqliteConnection &connection);
  // Adds the next `rows` rows the index lacks, in one transaction; true when
  // none is left.
  static bool fill(SqliteConnection &connection, int rows);
  // Adds the rows a batch of writes added, when the index held every row
  // before it (the `complete()` it read first); a backlog stays to fill().
  static void addNewRows(SqliteConnection &connection, bool wasComplete);
  // Builds the index again from every row and marks it complete. VACUUM may
  // number the rows of a table without an INTEGER PRIMARY KEY anew (today's
  // SQLite keeps the numbers, but does not promise to), and the index names
  // rows by number, so it is built again after one.
  static void rebuild(SqliteConnection &connection);
};

} // namespace olvik
