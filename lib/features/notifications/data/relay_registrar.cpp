#include "features/notifications/data/relay_registrar.h"

#include "core/security/secure_store.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"

#include <QLocale>
#include <QUuid>

namespace olvik {

RelayRegistrar::RelayRegistrar(RelayClient &client, SecureStore &secureStore, PreferencesStore &preferences,
                               PushKeyStore &pushKeys, AppInfo appInfo)
    : m_client(client), m_secureStore(secureStore), m_preferences(preferences), m_pushKeys(pushKeys),
      m_appInfo(std::move(appInfo)) {}

QCoro::Task<QString> RelayRegistrar::storedSecret() {
  const std::optional<QString> stored = co_await m_secureStore.read(SecureKeys::relaySecret);
  if (stored) co_return *stored;
  co_return co_await obtainSecret(std::nullopt);
}

QCoro::Task<QString> RelayRegistrar::obtainSecret(std::optional<QString> failed) {
  auto start = [this] { return registerNow(); };
  if (m_registration.isRunning(0)) co_return co_await m_registration.run(0, start);
  const std::optional<QString> stored = co_await m_secureStore.read(SecureKeys::relaySecret);
  // Another caller registered meanwhile: its secret is the one to use.
  if (stored && stored != failed) co_return *stored;
  // Joins a registration started while we were reading, else starts one.
  co_return co_await m_registration.run(0, start);
}

QCoro::Task<QString> RelayRegistrar::registerNow() {
  co_await m_secureStore.remove(SecureKeys::relaySecret);
  const InstallationRegistration registration = co_await buildRegistration();
  const InstallationCredentials credentials = co_await m_client.registerInstallation(registration);
  co_await m_secureStore.write(SecureKeys::relaySecret, credentials.secret);
  // Earlier uploads were made for the old registration; the relay has to be told again.
  for (const QString &key : m_preferences.keys()) {
    if (key.startsWith(PreferenceKeys::relaySyncedPrefix)) co_await m_preferences.remove(key);
  }
  co_return credentials.secret;
}

QCoro::Task<InstallationRegistration> RelayRegistrar::buildRegistration() {
  std::optional<QString> installationId = co_await m_secureStore.read(SecureKeys::relayInstallationId);
  if (!installationId) {
    installationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await m_secureStore.write(SecureKeys::relayInstallationId, *installationId);
  }
  const std::optional<QByteArray> pushKey = co_await m_pushKeys.contentKey();

  InstallationRegistration registration;
  registration.installationId = *installationId;
  registration.platform = PushPlatform::desktop;
  registration.pushToken = m_pushToken;
  registration.appVersion = m_appInfo.version + u'+' + m_appInfo.buildNumber;
  registration.locale = relayLocaleName();
  if (pushKey) registration.pushKey = QString::fromLatin1(pushKey->toBase64());
  registration.hidePreview = m_preferences.getBool(PreferenceKeys::notificationPreviewHidden)
                                 .value_or(PreferenceDefaults::notificationPreviewHidden);
  co_return registration;
}

QCoro::Task<> RelayRegistrar::sendRegistration() {
  try {
    const InstallationRegistration registration = co_await buildRegistration();
    // Named, not a temporary (GCC 12 coroutine rule, docs/development.md).
    const std::function<QCoro::Task<>(QString)> send = [this, registration](QString secret) {
      return m_client.updatePushToken(std::move(secret), registration);
    };
    co_await withSecret<void>(send);
  } catch (...) {
    // Background work: the next start or token refresh sends it again.
  }
}

QCoro::Task<> RelayRegistrar::syncInstallation() { co_await sendRegistration(); }

QCoro::Task<> RelayRegistrar::updatePushToken(std::optional<QString> token) {
  if (!token) co_return;
  m_pushToken = std::move(token);
  co_await sendRegistration();
}

QCoro::Task<> RelayRegistrar::removeAccount(QString accountId) {
  try {
    const std::function<QCoro::Task<>(QString)> remove = [this, accountId](QString secret) {
      return m_client.deleteAccount(std::move(secret), accountId);
    };
    co_await withSecret<void>(remove);
  } catch (...) {
    // Also for accounts the relay never held ("not_found"): asking costs nothing.
  }
  co_await m_preferences.remove(PreferenceKeys::relaySynced(accountId));
}

QString relayLocaleName() {
  const QLocale locale = QLocale::system();
  QStringList parts{QLocale::languageToCode(locale.language())};
  // The script only where the locale names one (bcp47 "zh-Hant-TW"), as a platform locale would.
  const QStringList tags = locale.bcp47Name().split(u'-');
  if (tags.size() > 1 && tags[1].size() == 4) parts.append(tags[1]);
  if (locale.territory() != QLocale::AnyTerritory) parts.append(QLocale::territoryToCode(locale.territory()));
  return parts.join(u'_');
}

} // namespace olvik
