#pragma once

#include "core/storage/mail_database.h"
#include "support/coro_test.h"

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace olvik::test {

// A fresh mail.db in a folder of its own, opened as the application opens its
// file (queries on the read connection beside the writer); the folder goes
// when the last holder of the database lets go of it, after the database has
// closed.
inline std::shared_ptr<MailDatabase> temporaryMailDatabase() {
  struct Holder {
    QTemporaryDir dir;
    std::shared_ptr<MailDatabase> database;
  };
  auto holder = std::make_shared<Holder>();
  if (!holder->dir.isValid()) throw std::runtime_error("no temporary folder for mail.db");
  holder->database = await(MailDatabase::openWith(holder->dir.filePath(QStringLiteral("mail.db"))));
  MailDatabase *database = holder->database.get();
  return std::shared_ptr<MailDatabase>(std::move(holder), database);
}

} // namespace olvik::test
