/*
 * Turns a failure to open the database or read the preferences into an error that holds the file,
 * a reason and advice in Russian. The two factory functions choose the wording: one from the
 * engine's result code, the other from the state of the file on disk. Both first check whether a
 * folder stands in the file's place.
 */
#include "app/startup_error.h"

#include "core/storage/sqlite_error.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace olvik {

namespace {

QString message(const QString &file, const QString &reason, const QString &advice) {
  // The three texts go in with one arg() call, so a path that itself contains "%2" is left as it
  // is.
  return QStringLiteral("Не удалось прочитать файл %1: %2. %3").arg(file, reason, advice);
}

const QString kRetry = QStringLiteral("Запустите Olvik снова.");

// What is in the way when the file is there but is no file at all.
bool folderInPlace(const QString &path) { return QFileInfo(path).isDir(); }

StartupError folderError(const QString &path) {
  return StartupError(path, QStringLiteral("на месте файла лежит папка"),
                      QStringLiteral("Уберите или переименуйте эту папку и запустите Olvik снова."));
}

} // namespace

// The base class is initialized before the members, so message() reads the three texts before they
// are moved away.
StartupError::StartupError(QString file, QString reason, QString advice)
    : std::runtime_error(message(file, reason, advice).toStdString()), m_file(std::move(file)),
      m_reason(std::move(reason)), m_advice(std::move(advice)) {}

QString StartupError::text() const {
  return QStringLiteral("Не удалось прочитать файл:\n%1\n\nПричина: %2.\n\n%3").arg(m_file, m_reason, m_advice);
}

StartupError StartupError::database(const QString &path, const std::exception &error) {
  // Checked before the code, which could not tell a folder from a file that merely refuses to
  // open.
  if (folderInPlace(path)) return folderError(path);
  // Null when the failure is not the engine's own; the switch then gets -1, which matches no case,
  // and the general text at the end is used.
  const auto *sqlite = dynamic_cast<const SqliteError *>(&error);
  const QString rebuild = QStringLiteral("Переименуйте или удалите этот файл и запустите Olvik снова: он создаст "
                                         "новую базу и заново загрузит письма с серверов.");
  // The low byte is the primary code; extended codes add detail above it. For example 266 (a
  // failed read) & 0xff is 10, SQLITE_IOERR.
  switch (sqlite ? sqlite->code() & 0xff : -1) {
  case SQLITE_NOTADB: return StartupError(path, QStringLiteral("файл повреждён или это не база писем"), rebuild);
  case SQLITE_CORRUPT: return StartupError(path, QStringLiteral("файл повреждён"), rebuild);
  case SQLITE_CANTOPEN:
  case SQLITE_PERM:
  case SQLITE_AUTH:
  case SQLITE_READONLY:
    return StartupError(path, QStringLiteral("нет доступа к файлу или к его папке"),
                        QStringLiteral("Проверьте права на файл и его папку (нужны чтение и запись) и запустите "
                                       "Olvik снова."));
  case SQLITE_FULL:
    return StartupError(path, QStringLiteral("на диске не осталось места"),
                        QStringLiteral("Освободите место на диске и запустите Olvik снова."));
  case SQLITE_IOERR:
    return StartupError(path, QStringLiteral("диск не дал прочитать или записать файл"),
                        QStringLiteral("Проверьте, что диск подключён и исправен, и запустите Olvik снова."));
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    return StartupError(path, QStringLiteral("файл занят другой программой"),
                        QStringLiteral("Закройте другие копии Olvik и запустите его снова."));
  default: break;
  }
  // The cause is not known here, so the advice is to try again first and to give up the file only
  // if that fails.
  return StartupError(path, QStringLiteral("база писем не открылась"),
                      kRetry + QStringLiteral(" Если это повторится, переименуйте этот файл: Olvik создаст новую "
                                              "базу и заново загрузит письма с серверов."));
}

StartupError StartupError::preferences(const QString &path, const std::exception &) {
  // The exception's own text is not used: the reason comes from looking at the path.
  if (folderInPlace(path)) return folderError(path);
  const QFileInfo info(path);
  if (info.exists() && !info.isReadable())
    return StartupError(path, QStringLiteral("нет доступа к файлу"),
                        QStringLiteral("Проверьте права на файл и его папку и запустите Olvik снова."));
  // The store reads the file whole, so what is left is text that is no set of settings.
  return StartupError(path, QStringLiteral("файл повреждён: в нём не удалось прочитать настройки и список ящиков"),
                      QStringLiteral("Переименуйте или удалите этот файл и запустите Olvik снова: настройки "
                                     "вернутся к исходным, а ящики нужно будет подключить заново."));
}

} // namespace olvik
