#pragma once

#include "account/mail_provider.h"
#include "features/accounts/data/account_manager.h"
#include "features/accounts/data/account_setup.h"
#include "features/accounts/data/google_auth.h"
#include "features/accounts/data/relay_oauth_sign_in.h"
#include "features/accounts/domain/email_account.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace olvik {

class AccountsController;

// Connecting a mailbox: with a password (servers discovered or given), with
// Google's sign-in or with the relay's, each proved by a test login of both
// servers before anything is stored. Picks the stored account's id (the relay's
// id, the id of the account signed in again, else a new one) and whether the
// sign-in replaces a stored account of the same address. Signing an account in
// again never turns it into another mailbox. An attempt runs to its end even
// when nobody waits for it any more. Holds references only; its peers outlive
// it. Event-loop thread.
class SignIn {
public:
  enum class Outcome {
    // The account is stored.
    stored,
    // Discovery found no servers for the address; nothing was tried.
    settingsNotFound,
    // The sign-in proved another mailbox than the account signed in again; nothing was stored.
    otherMailbox,
  };
  struct Result {
    Outcome outcome;
    // The mailbox the attempt was about (lower-cased).
    QString address;
    // otherMailbox: the address of the account signed in again.
    QString expected = {};
  };

  SignIn(AccountsController &accounts, MailServerCheck &servers, GoogleSignInFlow &google, RelaySignInFlow &relay,
         AccountStore &store, Clock &clock = Clock::system());

  bool googleConfigured() const { return m_google.configured(); }
  // Never fails (empty on any failure).
  QCoro::Task<RelayOAuthProviders> relayProviders() { return m_relay.offeredProviders(); }
  // The stored account `id` ("" or unknown: none).
  std::optional<EmailAccount> account(const QString &id) const;
  // Whether `address` is not the mailbox of the account signed in again (`again`); false for a new account.
  static bool isOtherMailbox(const std::optional<EmailAccount> &again, const QString &address);

  // `verifying` is called (on this thread) when the test login begins. The
  // failures of the peers reach the caller: SignInCancelled and SignInFailed
  // from the browser sign-ins, the servers' and the store's own.
  QCoro::Task<Result> withPassword(QString address, QString password, std::optional<ServerSettings> servers,
                                   std::optional<EmailAccount> again, std::function<void()> verifying);
  QCoro::Task<Result> withGoogle(std::optional<EmailAccount> again, std::function<void()> verifying);
  QCoro::Task<Result> withRelay(MailProvider provider, RelayOAuthProvider relay, std::optional<EmailAccount> again,
                                std::function<void()> verifying);

private:
  struct Proved {
    AuthMethod auth;
    QString address;
    AccountSecretPtr secret;
    ServerSettings settings;
    std::optional<QString> id;
    std::optional<QString> senderName;
  };
  QCoro::Task<> store(Proved proved, std::optional<EmailAccount> again, std::optional<QString> replacedId);

  AccountsController &m_accounts;
  MailServerCheck &m_servers;
  GoogleSignInFlow &m_google;
  RelaySignInFlow &m_relay;
  AccountStore &m_store;
  Clock &m_clock;
};

} // namespace olvik
