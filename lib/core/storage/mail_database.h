#pragma once

#include <QString>

struct sqlite3;

namespace olvik {

// The local mail database `mail.db`: one SQLite connection with foreign keys on.
class MailDatabase {
public:
  // Opens (creating when missing) the database; throws std::runtime_error with
  // a Russian message when it cannot be opened.
  explicit MailDatabase(const QString &path);
  ~MailDatabase();
  MailDatabase(const MailDatabase &) = delete;
  MailDatabase &operator=(const MailDatabase &) = delete;

private:
  sqlite3 *m_db = nullptr;
};

} // namespace olvik
