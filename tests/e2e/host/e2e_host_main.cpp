// The program as the end-to-end tests (and scripts/try) run it: the real host, plus
//  - OLVIK_E2E_CA_FILE: the test servers' CA, trusted beside the system's;
//  - OLVIK_E2E_AUTOCONFIG: the one place where discovery looks for server
//    settings (a loopback address of the test; "{domain}" and "{address}" as
//    in AccountSetup::Options::sources);
//  - OLVIK_E2E_RELAY: the address the relay client talks to (a fake relay);
//  - OLVIK_E2E_SEED: a JSON file {"accounts": [...], "secrets": {id: secret}, "flags": {preference: bool},
//    "keychain": {key: text}}
//    written into the profile before the start-up, through the repository the
//    account manager stores accounts with, then deleted;
//  - OLVIK_GRAB_FIRST_FRAME=FILE: the first rendered frame (or the start-up
//    failure window) saved as a PNG, its text "FirstFrameAtMs" holding the
//    wall-clock time the frame was shown, then the program quits; for the
//    smoke test, review grabs and the start-up measurement (no driver then);
//  - the driver on stdin/stdout (test_driver.h), unless OLVIK_E2E_DRIVER is
//    "off" (scripts/try, where a person drives the program).
#include "app/app_container.h"
#include "core/settings/json_preferences_store.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/account_setup.h"
#include "features/accounts/data/keychain_secure_store.h"
#include "features/notifications/data/relay_client.h"
#include "host.h"
#include "main_window.h"
#include "startup_failure_window.h"
#include "test_driver.h"
#include "util/json_fields.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void trustTestAuthority() {
  const QString file = qEnvironmentVariable("OLVIK_E2E_CA_FILE");
  if (file.isEmpty()) return;
  const QList<QSslCertificate> authority = QSslCertificate::fromPath(file);
  if (authority.isEmpty()) {
    std::fprintf(stderr, "e2e host: no certificate in %s\n", qPrintable(file));
    std::exit(4);
  }
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.addCaCertificates(authority);
  QSslConfiguration::setDefaultConfiguration(configuration);
}

QCoro::Task<> writeSeed(olvik::json::Json seed) {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dir);
  olvik::JsonPreferencesStore preferences(QDir(dir).filePath(QStringLiteral("preferences.json")));
  olvik::KeychainSecureStore secrets;
  olvik::AccountRepository repository(preferences, secrets);
  QList<olvik::EmailAccount> accounts;
  for (const olvik::json::Json &account : seed.at("accounts")) accounts.append(olvik::EmailAccount::fromJson(account));
  QCoro::Task<> saving = repository.save(accounts);
  co_await saving;
  const olvik::json::Json seededSecrets = seed.value("secrets", olvik::json::Json::object());
  for (const auto &[id, secret] : seededSecrets.items()) {
    QCoro::Task<> writing = repository.writeSecret(QString::fromStdString(id), olvik::AccountSecret::fromJson(secret));
    co_await writing;
  }
  const olvik::json::Json flags = seed.value("flags", olvik::json::Json::object());
  for (const auto &[key, value] : flags.items()) {
    QCoro::Task<> writing = preferences.setBool(QString::fromStdString(key), value.get<bool>());
    co_await writing;
  }
  const olvik::json::Json keychain = seed.value("keychain", olvik::json::Json::object());
  for (const auto &[key, value] : keychain.items()) {
    QCoro::Task<> writing =
        secrets.write(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    co_await writing;
  }
}

void seedProfile() {
  const QString file = qEnvironmentVariable("OLVIK_E2E_SEED");
  if (file.isEmpty()) return;
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "e2e host: cannot read %s\n", qPrintable(file));
    std::exit(4);
  }
  const olvik::json::Json seed = olvik::json::Json::parse(input.readAll().toStdString());
  input.close();
  QFile::remove(file);
  try {
    QCoro::waitFor(writeSeed(seed));
  } catch (const std::exception &error) {
    std::fprintf(stderr, "e2e host: seeding failed: %s\n", error.what());
    std::exit(4);
  }
}

QString grabTarget() { return qEnvironmentVariable("OLVIK_GRAB_FIRST_FRAME"); }

void grabFirstFrame(MainWindow &window, const QString &target) {
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [&window, target] {
        const qint64 shownAt = QDateTime::currentMSecsSinceEpoch();
        // Let one more turn of the event loop pass so the frame is complete.
        QTimer::singleShot(200, &window, [&window, target, shownAt] {
          QImage frame = window.grabWindow();
          frame.setText(QStringLiteral("FirstFrameAtMs"), QString::number(shownAt));
          const bool saved = frame.save(target, "PNG");
          QCoreApplication::exit(saved ? 0 : 3);
        });
      },
      Qt::SingleShotConnection);
}

} // namespace

int main(int argc, char *argv[]) {
  olvik::HostHooks hooks;
  hooks.beforeStart = [] {
    trustTestAuthority();
    seedProfile();
  };
  hooks.started = [](MainWindow &window, olvik::AppContainer &container) {
    const QString autoconfig = qEnvironmentVariable("OLVIK_E2E_AUTOCONFIG");
    if (!autoconfig.isEmpty()) container.accountSetup().setSources({autoconfig});
    const QString relay = qEnvironmentVariable("OLVIK_E2E_RELAY");
    if (!relay.isEmpty()) container.relayClient().setBaseUrl(QUrl(relay));
    if (const QString target = grabTarget(); !target.isEmpty())
      grabFirstFrame(window, target);
    else if (qEnvironmentVariable("OLVIK_E2E_DRIVER") != u"off")
      new olvik::test::TestDriver(window);
  };
  hooks.startupFailed = [](StartupFailureWindow &window) {
    const QString target = grabTarget();
    if (target.isEmpty()) return false;
    window.render().save(target, "PNG");
    return true;
  };
  return olvik::runHost(argc, argv, hooks);
}
