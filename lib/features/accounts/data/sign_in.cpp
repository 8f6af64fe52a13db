/*
 * Turns three ways of signing in, by password, Google or the relay, into one stored account. Each
 * path obtains an address and a secret, rejects a mailbox other than the one being signed in
 * again, announces the check through the verifying callback and tries the mail servers. Only then
 * does it hand the proved data to a common step that fills in the account and saves it with its
 * secret. An exception on the way leaves the store untouched. The callback is invoked without a
 * test, so it must not be empty.
 */
#include "features/accounts/data/sign_in.h"

#include "features/accounts/data/accounts_controller.h"

#include <QDateTime>
#include <QUuid>

namespace olvik {

namespace {

// The preset's own servers, with the address as login name.
ServerSettings presetSettings(MailProvider provider, const QString &address) {
  // A provider without a preset server gets a default-constructed endpoint.
  return ServerSettings{provider, provider.imap().value_or(ServerEndpoint{}),
                        provider.smtp().value_or(ServerEndpoint{}), address};
}

} // namespace

// The collaborators are held by reference and must outlive this object.
SignIn::SignIn(AccountsController &accounts, MailServerCheck &servers, GoogleSignInFlow &google, RelaySignInFlow &relay,
               AccountStore &store, Clock &clock)
    : m_accounts(accounts), m_servers(servers), m_google(google), m_relay(relay), m_store(store), m_clock(clock) {}

std::optional<EmailAccount> SignIn::account(const QString &id) const {
  if (id.isEmpty()) return std::nullopt;
  return m_accounts.byId(id);
}

bool SignIn::isOtherMailbox(const std::optional<EmailAccount> &again, const QString &address) {
  return again && again->email.trimmed().toLower() != address.trimmed().toLower();
}

QCoro::Task<SignIn::Result> SignIn::withPassword(QString address, QString password,
                                                 std::optional<ServerSettings> servers,
                                                 std::optional<EmailAccount> again, std::function<void()> verifying) {
  address = address.trimmed().toLower();
  if (isOtherMailbox(again, address)) co_return Result{Outcome::otherMailbox, address, again->email};
  std::optional<ServerSettings> settings = std::move(servers);
  // Settings passed in by the caller skip discovery.
  if (!settings) {
    auto discovering = m_servers.discover(address);
    settings = co_await discovering;
  }
  if (!settings) co_return Result{Outcome::settingsNotFound, address};
  verifying();
  // The login name comes from the settings and may differ from the address.
  auto checking = m_servers.verify(*settings, std::make_shared<PasswordCredentials>(settings->username, password));
  co_await checking;
  auto storing = store(Proved{AuthMethod::password, address, std::make_shared<PasswordSecret>(password), *settings,
                              std::nullopt, std::nullopt},
                       std::move(again), std::nullopt);
  co_await storing;
  co_return Result{Outcome::stored, address};
}

QCoro::Task<SignIn::Result> SignIn::withGoogle(std::optional<EmailAccount> again, std::function<void()> verifying) {
  auto signingIn = m_google.signIn();
  const GoogleSignInResult result = co_await signingIn;
  // The address is known only after the browser step, so the comparison cannot come earlier.
  if (isOtherMailbox(again, result.email))
    co_return Result{Outcome::otherMailbox, result.email.trimmed().toLower(), again->email};
  verifying();
  const ServerSettings settings = presetSettings(MailProvider::gmail, result.email);
  auto checking =
      m_servers.verify(settings, std::make_shared<OAuthCredentials>(result.email, result.secret.accessToken));
  co_await checking;
  auto storing = store(Proved{AuthMethod::oauthGoogle, result.email, std::make_shared<GoogleSecret>(result.secret),
                              settings, std::nullopt, result.name},
                       std::move(again), std::nullopt);
  co_await storing;
  co_return Result{Outcome::stored, result.email};
}

QCoro::Task<SignIn::Result> SignIn::withRelay(MailProvider provider, RelayOAuthProvider relay,
                                              std::optional<EmailAccount> again, std::function<void()> verifying) {
  // Passing the existing id makes the relay renew access for that account instead of starting a
  // new one.
  auto signingIn = m_relay.signIn(relay, again ? std::optional<QString>(again->id) : std::optional<QString>());
  const RelaySignInResult result = co_await signingIn;
  const QString address = result.access.email.trimmed().toLower();
  if (isOtherMailbox(again, address)) co_return Result{Outcome::otherMailbox, address, again->email};
  verifying();
  // The login keeps the address as the relay wrote it, while the normalised form is used for
  // comparing and storing.
  const ServerSettings settings = presetSettings(provider, result.access.email);
  auto checking =
      m_servers.verify(settings, std::make_shared<OAuthCredentials>(result.access.email, result.access.accessToken));
  co_await checking;

  // The relay names the account: a stored one of the address under another id gives way to it.
  std::optional<EmailAccount> found;
  for (const EmailAccount &account : m_accounts.accounts())
    if (account.email == address) found = account;
  std::optional<QString> replacedId;
  // If the address is stored under id "a1" and the relay answers with "b2", "a1" is replaced.
  // Equal ids leave this empty, and the account goes through add instead.
  if (found && found->id != result.accountId) replacedId = found->id;
  // A sender name already stored for this address wins over the one the relay reports.
  const std::optional<QString> senderName = found && found->senderName ? found->senderName : result.access.name;
  auto storing =
      store(Proved{AuthMethod::oauthRelay, address,
                   std::make_shared<RelayOAuthSecret>(result.access.accessToken, result.access.expiresAt.toLocalTime()),
                   settings, result.accountId, senderName},
            std::move(again), std::move(replacedId));
  co_await storing;
  co_return Result{Outcome::stored, address};
}

QCoro::Task<> SignIn::store(Proved proved, std::optional<EmailAccount> again, std::optional<QString> replacedId) {
  EmailAccount account;
  // The relay's id comes first because its later token requests use it; next the id of the account
  // being signed in again; a new UUID only when neither exists.
  account.id = proved.id ? *proved.id : again ? again->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
  account.email = proved.address;
  account.provider = proved.settings.provider;
  account.auth = proved.auth;
  account.username = proved.settings.username;
  account.imap = proved.settings.imap;
  account.smtp = proved.settings.smtp;
  account.createdAt = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
  account.senderName = proved.senderName;
  account.notificationsEnabled = true;
  account.onRelay = false;
  // Account and secret go to the store in a single call on either branch, and both are moved from,
  // so every field must be set before this point.
  if (replacedId) {
    auto replacing = m_store.replace(*replacedId, std::move(account), std::move(proved.secret));
    co_await replacing;
  } else {
    auto adding = m_store.add(std::move(account), std::move(proved.secret));
    co_await adding;
  }
}

} // namespace olvik
