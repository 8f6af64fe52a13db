#include "main.h"

#include "app/app_container.h"
#include "app/startup_error.h"
#include "app/tap_unfocus.h"
#include "core/analytics/analytics.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_database.h"
#include "core/theme/system_appearance.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/keychain_secure_store.h"
#include "features/mail/presentation/reader/message_web_profile.h"
#include "shared/widgets/orientation_policy.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickView>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <exception>
#include <memory>
#include <stdexcept>

namespace olvik {

namespace {

QString applicationSupportDir() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!QDir().mkpath(dir)) throw std::runtime_error("Не удалось создать папку данных приложения: " + dir.toStdString());
  return dir;
}

// Opens mail.db before the first screen; the event loop keeps turning meanwhile.
// QCoro::waitFor does not pass a coroutine's exception on, so it is carried by hand.
std::shared_ptr<MailDatabase> openDatabase() {
  std::exception_ptr error;
  auto open = [](std::exception_ptr *error) -> QCoro::Task<std::shared_ptr<MailDatabase>> {
    try {
      QCoro::Task<std::shared_ptr<MailDatabase>> opening = MailDatabase::open();
      co_return co_await opening;
    } catch (...) {
      *error = std::current_exception();
    }
    co_return std::shared_ptr<MailDatabase>();
  };
  std::shared_ptr<MailDatabase> database = QCoro::waitFor(open(&error));
  if (!error) return database;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &failure) {
    throw StartupError::database(MailDatabase::databaseLocation(), failure);
  }
}

JsonPreferencesStore *openPreferences(const QString &path) {
  try {
    return new JsonPreferencesStore(path);
  } catch (const std::exception &failure) {
    throw StartupError::preferences(path, failure);
  }
}

// The container reads the account list kept in the preferences; a damaged list
// stops the start-up as a damaged preferences file does.
AppContainer *makeContainer(AppContainer::Resources resources, const QString &preferencesPath) {
  try {
    AccountRepository(*resources.preferences, *resources.secureStore).load();
  } catch (const std::exception &failure) {
    throw StartupError::preferences(preferencesPath, failure);
  }
  return new AppContainer(resources);
}

// Manrope and the Lucide icon font come with the application as resources.
void loadBundledFonts() {
  const QDir fonts(QStringLiteral(":/Olvik/assets/fonts"));
  for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
    if (QFontDatabase::addApplicationFont(fonts.filePath(file)) < 0)
      throw std::runtime_error("Не удалось загрузить шрифт приложения: " + file.toStdString());
}

} // namespace

// Dates and numbers follow "ru"; the toolkit's own texts (context menus of text
// fields, dialog buttons, the file dialogs) come from Qt's Russian translations:
// "qt" names only the widgets' and multimedia catalogues, so Qt Quick's own is
// loaded beside it.
void loadRussianLocale() {
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  static QTranslator translators[2];
  if (!translators[0].isEmpty() || !translators[1].isEmpty()) return;
  const QString catalogues[] = {QStringLiteral("qt"), QStringLiteral("qtdeclarative")};
  for (int i = 0; i < 2; ++i)
    if (translators[i].load(QLocale(QLocale::Russian), catalogues[i], QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(&translators[i]);
}

void prepareApplication() {
  registerMessageDocumentScheme();
  shareMessageRenderer();
  QtWebEngineQuick::initialize();
}

AppContainer &startApplication(QQuickView &window) {
  // 1. The UI binding is the host's QGuiApplication, already running.
  // 2. Analytics (never activated: no event leaves the computer).
  Analytics::start();
  // 3. The orientation policy for the first window.
  OrientationPolicy::applyAtLaunch(window.screen());

  const QString supportDir = applicationSupportDir();
  // 4, 5. The store and the database live as long as the program; the application never closes them.
  const QString preferencesPath = QDir(supportDir).filePath(QStringLiteral("preferences.json"));
  static auto *preferences = openPreferences(preferencesPath);
  static const std::shared_ptr<MailDatabase> database = openDatabase();

  // 6. Locale data for dates, and the toolkit's Russian texts.
  loadRussianLocale();
  loadBundledFonts();
  QGuiApplication::setFont(QFont(SelkoTypography::fontFamily(), 14));

  // 7. The provider container with both resources injected, then the root view.
  static auto *secureStore = new KeychainSecureStore();
  static auto *container = makeContainer(
      {preferences, database, secureStore, QDir(supportDir).filePath(QStringLiteral("outbox.json"))}, preferencesPath);
  followSystemAppearance(container->theme());
  container->attachTo(*window.engine());

  window.setTitle(QStringLiteral("Olvik"));
  window.setColor(container->theme().colors().surface);
  new TapUnfocus(window);
  window.engine()->addImportPath(QStringLiteral("qrc:/"));
  window.setResizeMode(QQuickView::SizeRootObjectToView);
  window.setSource(QUrl(QStringLiteral("qrc:/Olvik/app/OlvikApp.qml")));
  if (window.status() == QQuickView::Error) {
    QString reason;
    for (const QQmlError &error : window.errors()) reason += u'\n' + error.toString();
    throw std::runtime_error("Не удалось построить окно приложения:" + reason.toStdString());
  }
  return *container;
}

} // namespace olvik
