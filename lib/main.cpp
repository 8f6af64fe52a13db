#include "main.h"

#include "core/settings/preferences_store.h"
#include "core/storage/mail_database.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickView>
#include <QStandardPaths>
#include <QUrl>

namespace olvik {

namespace {

QString applicationSupportDir() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dir);
  return dir;
}

} // namespace

void startApplication(QQuickView &window) {
  const QString supportDir = applicationSupportDir();
  // The store and the database live as long as the program; the application never closes them.
  static auto *preferences = new JsonPreferencesStore(QDir(supportDir).filePath(QStringLiteral("preferences.json")));
  static auto *database = new MailDatabase(QDir(supportDir).filePath(QStringLiteral("mail.db")));
  Q_UNUSED(preferences);
  Q_UNUSED(database);

  window.engine()->addImportPath(QStringLiteral("qrc:/"));
  window.setResizeMode(QQuickView::SizeRootObjectToView);
  window.setSource(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")));
}

} // namespace olvik
