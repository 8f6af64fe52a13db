/*
 * Gives this installation its identity at the relay and keeps the relay's copy of it current.
 * Secret and installation id live in secure storage: the id is made once and reused, while the
 * secret is replaced by each new registration. Registrations run through one single-flight slot,
 * so callers that need a secret at the same time share one result. The remaining calls are built
 * as functions of a secret and passed to `withSecret`. Pushing the registration and removing an
 * account swallow failures; obtaining a secret and approving a pairing report them.
 */
#include "features/notifications/data/relay_registrar.h"

#include "core/security/secure_store.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"

#include <QCryptographicHash>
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

// `failed` is a secret the caller no longer wants. If it is A and the store holds B, B is
// returned; if the store still holds A, or nothing, a registration runs. With no `failed` value
// whatever is stored is accepted.
QCoro::Task<QString> RelayRegistrar::obtainSecret(std::optional<QString> failed) {
  auto start = [this] { return registerNow(); };
  // Checked before the store is read, because a running registration removes the old secret at its
  // start and writes the new one near its end; a read in between would tell nothing useful.
  if (m_registration.isRunning(0)) co_return co_await m_registration.run(0, start);
  const std::optional<QString> stored = co_await m_secureStore.read(SecureKeys::relaySecret);
  // Another caller registered meanwhile: its secret is the one to use.
  if (stored && stored != failed) co_return *stored;
  // Joins a registration started while we were reading, else starts one.
  co_return co_await m_registration.run(0, start);
}

QCoro::Task<QString> RelayRegistrar::registerNow() {
  // Removed first, so that a failure in a later step leaves no secret behind and the next
  // `storedSecret` registers again instead of returning the old one.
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
  // Survives new registrations, unlike the secret, so the relay is given the same id each time. A
  // new id is written before it is used: if the write fails, no registration goes out under an id
  // that would be forgotten.
  std::optional<QString> installationId = co_await m_secureStore.read(SecureKeys::relayInstallationId);
  if (!installationId) {
    installationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await m_secureStore.write(SecureKeys::relayInstallationId, *installationId);
  }
  // Without a key the registration still goes out, with `pushKey` left unset.
  const std::optional<QByteArray> pushKey = co_await m_pushKeys.contentKey();

  InstallationRegistration registration;
  registration.installationId = *installationId;
  registration.platform = PushPlatform::desktop;
  registration.pushToken = m_pushToken;
  // Version "1.4.0" with build "27" gives "1.4.0+27".
  registration.appVersion = m_appInfo.version + u'+' + m_appInfo.buildNumber;
  registration.locale = relayLocaleName();
  if (pushKey) registration.pushKey = QString::fromLatin1(pushKey->toBase64());
  registration.hidePreview = m_preferences.getBool(PreferenceKeys::notificationPreviewHidden)
                                 .value_or(PreferenceDefaults::notificationPreviewHidden);
  co_return registration;
}

QCoro::Task<> RelayRegistrar::sendRegistration() {
  try {
    // Built afresh on each send, so the current token, locale and preview choice go out together.
    // The function below copies it and does not move from it, so it can be called again with
    // another secret.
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
  // No token means nothing to report: the one known before stays and no request is made.
  if (!token) co_return;
  // Stored before sending, since `buildRegistration` reads the member. It also stays if the send
  // fails, and later registrations carry it.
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
  // Outside the try, so the local mark goes even when the relay could not be reached.
  co_await m_preferences.remove(PreferenceKeys::relaySynced(accountId));
}

// Joins language, script and territory with underscores: "zh-Hant-TW" becomes "zh_Hant_TW". A
// second tag such as "RU" has two letters, not four, so it is not taken for a script and the
// territory is added just once.
QString relayLocaleName() {
  const QLocale locale = QLocale::system();
  QStringList parts{QLocale::languageToCode(locale.language())};
  // The script only where the locale names one (bcp47 "zh-Hant-TW"), as a platform locale would.
  const QStringList tags = locale.bcp47Name().split(u'-');
  if (tags.size() > 1 && tags[1].size() == 4) parts.append(tags[1]);
  if (locale.territory() != QLocale::AnyTerritory) parts.append(QLocale::territoryToCode(locale.territory()));
  return parts.join(u'_');
}

QString RelayRegistrar::senderHash(const QString &address) {
  // Trimming and lower-casing come before hashing, so spellings that differ only in case or outer
  // spaces give the same 64 hex digits. Changing either step would stop new hashes from matching
  // earlier ones.
  return QString::fromLatin1(
      QCryptographicHash::hash(address.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<QList<RelayAccount>> RelayRegistrar::accountsForPairing(QList<EmailAccount> accounts,
                                                                    PairingRecordSources &sources) {
  QList<RelayAccount> records;
  // Filled when the first usable account turns up, so the sources are not asked for them if no
  // account can be handed over. Both are set in the same block, which is why testing `hashes` is
  // enough before `rules` is dereferenced.
  std::optional<QStringList> hashes;
  std::optional<QList<SenderRule>> rules;
  for (const EmailAccount &account : accounts) {
    // A null secret fails all three casts, just like one of another type, and the account is left
    // out. The result can therefore be shorter than the input.
    const AccountSecretPtr secret = co_await sources.secretFor(account);
    std::shared_ptr<const RelayAuth> auth;
    if (const auto *password = dynamic_cast<const PasswordSecret *>(secret.get()))
      auth = std::make_shared<RelayPasswordAuth>(account.username, password->password);
    else if (const auto *google = dynamic_cast<const GoogleSecret *>(secret.get()))
      auth = std::make_shared<RelayGoogleAuth>(account.username, google->refreshToken, sources.googleClientId());
    else if (dynamic_cast<const RelayOAuthSecret *>(secret.get()))
      auth = std::make_shared<RelayStoredOAuth>(account.username);
    if (!auth) continue;
    // Read once for all accounts: they are the installation's, not an account's.
    if (!hashes) {
      hashes.emplace();
      for (const QString &address : co_await sources.knownCorrespondents()) hashes->append(senderHash(address));
      rules = co_await sources.senderRules();
    }
    RelayAccount record;
    record.accountId = account.id;
    record.email = account.email;
    record.provider = account.provider;
    record.imap = account.imap;
    record.auth = std::move(auth);
    record.smtp = account.smtp;
    record.senderName = account.senderName;
    if (account.notificationsEnabled) record.notify = sources.notifiedCategories();
    record.ownAddresses = QStringList{account.email};
    record.rules = *rules;
    record.knownSenderHashes = *hashes;
    records.append(std::move(record));
  }
  co_return records;
}

QCoro::Task<int> RelayRegistrar::approvePairing(QString pairingId, QString code, QList<RelayAccount> records) {
  RelayClient *client = &m_client;
  const RelayPairingApproval approval{std::move(code), std::move(records)};
  // Code and records are captured by value and passed on as copies, so a second call with another
  // secret would send the same approval.
  const std::function<QCoro::Task<int>(QString)> approve = [client, pairingId, approval](QString secret) {
    return client->approvePairing(std::move(secret), pairingId, approval);
  };
  co_return co_await withSecret<int>(approve);
}

} // namespace olvik
