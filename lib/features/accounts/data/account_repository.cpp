/*
 * Translates between account objects and the text kept in two stores: the whole list as one JSON
 * array in the preferences, and each secret as its own entry in secure storage. Nothing is cached
 * here, so each call goes to the store behind it. The two stores are written separately, and the
 * caller decides the order.
 */
#include "features/accounts/data/account_repository.h"

#include "core/security/secure_store.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"

#include <stdexcept>

namespace olvik {

AccountRepository::AccountRepository(PreferencesStore &preferences, SecureStore &secureStore)
    : m_preferences(preferences), m_secureStore(secureStore) {}

QList<EmailAccount> AccountRepository::load() const {
  const std::optional<QString> text = m_preferences.getString(PreferenceKeys::accounts);
  if (!text) return {};
  // Parsing without exceptions marks bad text as discarded, which the next line turns into an
  // empty list.
  const json::Json list = json::Json::parse(text->toStdString(), nullptr, false);
  if (list.is_discarded()) return {};
  if (!list.is_array()) throw std::runtime_error("Список ящиков в настройках повреждён: это не список");
  QList<EmailAccount> accounts;
  accounts.reserve(qsizetype(list.size()));
  for (const json::Json &entry : list) accounts.append(EmailAccount::fromJson(entry));
  return accounts;
}

QCoro::Task<> AccountRepository::save(QList<EmailAccount> accounts) {
  json::Json list = json::Json::array();
  for (const EmailAccount &account : accounts) list.push_back(account.toJson());
  // This is no coroutine: the list is already turned into text when the call returns, so later
  // changes to it do not affect this write.
  return m_preferences.setString(PreferenceKeys::accounts, QString::fromStdString(list.dump()));
}

QCoro::Task<AccountSecretPtr> AccountRepository::readSecret(QString accountId) {
  const std::optional<QString> text = co_await m_secureStore.read(SecureKeys::accountSecret(accountId));
  if (!text) co_return AccountSecretPtr();
  co_return AccountSecret::fromJsonText(*text);
}

QCoro::Task<> AccountRepository::writeSecret(QString accountId, AccountSecretPtr secret) {
  // Thrown by the call itself, not on awaiting the task, for the same reason as in save.
  if (!secret) throw std::invalid_argument("writeSecret: no secret");
  return m_secureStore.write(SecureKeys::accountSecret(accountId), secret->toJsonText());
}

QCoro::Task<> AccountRepository::deleteSecret(QString accountId) {
  return m_secureStore.remove(SecureKeys::accountSecret(accountId));
}

} // namespace olvik
