#include "main.h"

#include "core/settings/preferences_store.h"
#include "core/storage/mail_database.h"

#include <QCoroTask>
#include <QDir>
#include <QQmlEngine>
#include <QQuickView>
#include <QStandardPaths>
#include <QUrl>

#include <exception>
#include <memory>

namespace olvik {

namespace {

QString applicationSupportDir() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dir);
  return dir;
}

// Opens mail.db before the first screen; the event loop keeps turning meanwhile.
// QCoro::waitFor does not pass a coroutine's exception on, so it is carried by hand.
std::shared_ptr<MailDatabase> openDatabase() {
  std::exception_ptr error;
  auto open = [](std::exception_ptr &error) -> QCoro::Task<std::shared_ptr<MailDatabase>> {
    try {
      QCoro::Task<std::shared_ptr<MailDatabase>> opening = MailDatabase::open();
      co_return co_await opening;
    } catch (...) {
      error = std::current_exception();
    }
    co_return std::shared_ptr<MailDatabase>();
  };
  std::shared_ptr<MailDatabase> database = QCoro::waitFor(open(error));
  if (error) std::rethrow_exception(error);
  return database;
}

} // namespace

void startApplication(QQuickView &window) {
  const QString supportDir = applicationSupportDir();
  // The store and the database live as long as the program; the application never closes them.
  static auto *preferences = new JsonPreferencesStore(QDir(supportDir).filePath(QStringLiteral("preferences.json")));
  static const std::shared_ptr<MailDatabase> database = openDatabase();
  Q_UNUSED(preferences);

  window.engine()->addImportPath(QStringLiteral("qrc:/"));
  window.setResizeMode(QQuickView::SizeRootObjectToView);
  window.setSource(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")));
}

} // namespace olvik
