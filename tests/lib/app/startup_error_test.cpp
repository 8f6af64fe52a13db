/*
 * Turns real and hand-made failures of start-up into StartupError values and checks the file,
 * reason and advice a user would read. The database and preferences cases break a file in a
 * temporary directory, let the real opener throw, and pass the caught exception to StartupError
 * together with the path. Engine codes that are hard to provoke are built directly as SqliteError.
 * The texts go through expectRussianOnly, so an engine message that leaks into them fails the
 * test.
 */
#include "app/startup_error.h"

#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_database.h"
#include "core/storage/sqlite_error.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace olvik {
namespace {

// The failure of opening the database at `path`, as start-up meets it.
StartupError databaseFailure(const QString &path) {
  try {
    test::await(MailDatabase::openWith(path));
  } catch (const std::exception &error) {
    return StartupError::database(path, error);
  }
  // ADD_FAILURE records the failure and carries on, which a function with a return value needs;
  // FAIL would try to return void. The empty error then makes the caller's comparisons fail too.
  ADD_FAILURE() << "the database opened";
  return StartupError({}, {}, {});
}

void expectRussianOnly(const StartupError &error) {
  // No word of the engine's English: letters of the reason and advice are Cyrillic (Olvik aside).
  for (const QString &text : {error.reason(), error.advice()}) {
    QString rest = text;
    // The product name is the one Latin word allowed, so it is cut from a copy before the search
    // for Latin letters.
    rest.remove(QStringLiteral("Olvik"));
    EXPECT_FALSE(rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << text.toStdString();
    EXPECT_FALSE(text.isEmpty());
  }
}

TEST(StartupErrorTest, namesTheDatabaseFileAndSaysWhyAndWhatToDo) {
  QTemporaryDir dir;
  struct Row {
    const char *name;
    std::function<void(const QString &path)> breakIt;
    const char *reason;
    const char *advice;
  };
  const Row rows[] = {
      {"a folder in its place", [](const QString &path) { QDir().mkpath(path); }, "на месте файла лежит папка",
       "Уберите или переименуйте эту папку"},
      {"not a database",
       [](const QString &path) {
         // The bytes lack the header that SQLite expects, so the file can be read but is refused
         // as a database. Leaving the lambda destroys the QFile, which flushes and closes it
         // before the database is opened.
         QFile file(path);
         file.open(QIODevice::WriteOnly);
         file.write(QByteArray(8192, 'z'));
       },
       "файл повреждён или это не база писем", "Переименуйте или удалите этот файл"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The row name becomes part of the file name, so the folder made by the first row is not in
    // the way of the second.
    const QString path = dir.filePath(QString::fromUtf8(row.name) + QStringLiteral(".db"));
    row.breakIt(path);
    const StartupError error = databaseFailure(path);
    EXPECT_EQ(error.file(), path);
    EXPECT_EQ(error.reason(), QString::fromUtf8(row.reason));
    EXPECT_TRUE(error.advice().startsWith(QString::fromUtf8(row.advice))) << error.advice().toStdString();
    expectRussianOnly(error);
    EXPECT_TRUE(error.text().contains(path));
  }
}

TEST(StartupErrorTest, engineCodesThatNoFileHereProducesStillGetARussianReason) {
  struct Row {
    int code;
    const char *reason;
  };
  // SQLITE_IOERR_READ is an extended code: its low byte is SQLITE_IOERR, so a lookup on primary
  // codes must mask it first. SQLITE_ERROR stands for the codes with no reason of their own.
  const Row rows[] = {
      {SQLITE_FULL, "на диске не осталось места"},
      {SQLITE_BUSY, "файл занят другой программой"},
      {SQLITE_IOERR_READ, "диск не дал прочитать или записать файл"},
      {SQLITE_READONLY, "нет доступа к файлу или к его папке"},
      {SQLITE_CORRUPT, "файл повреждён"},
      {SQLITE_ERROR, "база писем не открылась"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.code);
    const StartupError error =
        StartupError::database(QStringLiteral("/home/ivan/.local/share/Olvik/mail.db"),
                               SqliteError(row.code, "Не удалось открыть базу писем: some English text of the engine"));
    EXPECT_EQ(error.reason(), QString::fromUtf8(row.reason));
    expectRussianOnly(error);
  }
  // An exception that is not a SqliteError carries no code and gets the same general reason as
  // SQLITE_ERROR.
  const StartupError other = StartupError::database(QStringLiteral("/x/mail.db"), std::runtime_error("something else"));
  EXPECT_EQ(other.reason(), QStringLiteral("база писем не открылась"));
}

TEST(StartupErrorTest, namesAPreferencesFileThatCannotBeRead) {
  QTemporaryDir dir;
  const QString damaged = dir.filePath(QStringLiteral("preferences.json"));
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[1, 2");
  // Closing flushes the unterminated array to disk; the store opened below reads the file by its
  // path.
  file.close();
  const QString folder = dir.filePath(QStringLiteral("folder.json"));
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const QString &path : {damaged, folder}) {
    SCOPED_TRACE(path.toStdString());
    try {
      JsonPreferencesStore store(path);
      ADD_FAILURE() << "the preferences opened";
    } catch (const std::exception &failure) {
      const StartupError error = StartupError::preferences(path, failure);
      EXPECT_EQ(error.file(), path);
      // Both sides are booleans: the damaged file must have this prefix and the folder must not.
      EXPECT_EQ(error.reason().startsWith(QStringLiteral("файл повреждён")), path == damaged);
      EXPECT_EQ(error.reason(), path == folder ? QStringLiteral("на месте файла лежит папка") : error.reason());
      expectRussianOnly(error);
    }
  }
}

} // namespace
} // namespace olvik
