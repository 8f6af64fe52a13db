#pragma once

namespace olvik {

class SqliteConnection;

// One transaction on a connection: begun when constructed, rolled back when
// destroyed unless commit() succeeded, so an exception anywhere in a batch
// leaves the database as it was. Same thread as its connection.
class SqliteTransaction {
public:
  explicit SqliteTransaction(SqliteConnection &connection);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction &) = delete;
  SqliteTransaction &operator=(const SqliteTransaction &) = delete;

  void commit();

private:
  SqliteConnection &m_connection;
  bool m_done = false;
};

} // namespace olvik
