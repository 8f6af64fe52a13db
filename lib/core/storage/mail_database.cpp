#include "core/storage/mail_database.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace olvik {

MailDatabase::MailDatabase(const QString &path) {
  const QByteArray file = path.toUtf8();
  if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string reason = m_db ? sqlite3_errmsg(m_db) : "нет памяти";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw std::runtime_error("Не удалось открыть базу писем: " + reason);
  }
  char *error = nullptr;
  if (sqlite3_exec(m_db, "PRAGMA foreign_keys = ON", nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(m_db);
    m_db = nullptr;
    throw std::runtime_error("Не удалось открыть базу писем: " + reason);
  }
}

MailDatabase::~MailDatabase() { sqlite3_close(m_db); }

} // namespace olvik
