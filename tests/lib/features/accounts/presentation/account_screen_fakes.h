#pragma once

#include "core/services/service_registry.h"
#include "fakes/account_services.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/sign_in.h"
#include "features/accounts/data/sign_in_errors.h"
#include "features/accounts/presentation/account_navigation.h"
#include "features/accounts/presentation/account_settings_view_model.h"
#include "features/mail/data/sync_status_controller.h"

#include <QCoroTimer>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace olvik::test {

// What discovery finds for ivan@firma.ru in the tests.
inline const ServerSettings kFound{
    MailProvider::custom, ServerEndpoint{QStringLiteral("imap.firma.ru"), 993, ConnectionSecurity::tls},
    ServerEndpoint{QStringLiteral("smtp.firma.ru"), 465, ConnectionSecurity::tls}, QStringLiteral("ivan@firma.ru")};

// A relay sign-in's answer for `email`, naming the account `accountId`.
inline RelaySignInResult relayResult(const QString &accountId, const QString &email) {
  OAuthAccess access;
  access.accessToken = QStringLiteral("r-access");
  access.expiresAt = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
  access.email = email;
  access.name = QStringLiteral("Иван с Яндекса");
  return RelaySignInResult{accountId, access};
}

// The account screens' peers for view-model tests: the real account list (its
// secrets in memory), and scripted discovery, verification, Google and relay
// sign-ins and navigation that record what they were asked.
struct AccountScreenFakes : AccountServices {
  SyncStatusController status;

  std::optional<ServerSettings> discovered;
  QStringList discoveredFor;
  std::exception_ptr verifyError;
  QList<ServerSettings> verified;
  QList<MailCredentialsPtr> verifiedWith;
  std::function<GoogleSignInResult()> google;
  std::function<RelaySignInResult(RelayOAuthProvider, std::optional<QString>)> relaySignIn;
  RelayOAuthProviders offered;
  bool googleConfigured = true;
  std::exception_ptr removeError;
  // The account list when a replaced account's removal began.
  QStringList listAtRemoval;
  // Adds and removals that ran to their end: a test waits for them before its
  // fixture goes, since they finish after the list has changed.
  int added = 0;
  int removed = 0;

  QStringList locations;
  QStringList pushed;
  int pops = 0;
  bool canPop = true;
  QList<QUrl> opened;

  // The scripted peers, as the interfaces the screens and SignIn call.
  class Peers final : public MailServerCheck,
                      public GoogleSignInFlow,
                      public RelaySignInFlow,
                      public AccountStore,
                      public AccountNavigation {
  public:
    explicit Peers(AccountScreenFakes &fakes) : f(fakes) {}

    QCoro::Task<std::optional<ServerSettings>> discover(QString address) override {
      f.discoveredFor.append(address);
      // Answers later, as a real lookup does: the screen may close meanwhile.
      co_await QCoro::sleepFor(std::chrono::milliseconds(1));
      co_return f.discovered;
    }
    QCoro::Task<> verify(ServerSettings settings, MailCredentialsPtr credentials) override {
      f.verified.append(settings);
      f.verifiedWith.append(credentials);
      if (f.verifyError) std::rethrow_exception(f.verifyError);
      co_return;
    }
    QCoro::Task<GoogleSignInResult> signIn() override { co_return f.google(); }
    bool configured() const override { return f.googleConfigured; }
    QCoro::Task<RelaySignInResult> signIn(RelayOAuthProvider provider, std::optional<QString> accountId) override {
      co_return f.relaySignIn(provider, accountId);
    }
    QCoro::Task<RelayOAuthProviders> offeredProviders() override { co_return f.offered; }
    QCoro::Task<EmailAccount> add(EmailAccount account, AccountSecretPtr secret) override {
      auto adding = f.accounts.add(std::move(account), std::move(secret));
      const EmailAccount stored = co_await adding;
      ++f.added;
      co_return stored;
    }
    QCoro::Task<EmailAccount> replace(QString replacedId, EmailAccount account, AccountSecretPtr secret) override {
      auto adding = f.accounts.add(std::move(account), std::move(secret), AccountsController::SameAddress::keepBoth);
      const EmailAccount stored = co_await adding;
      for (const EmailAccount &a : f.accounts.accounts()) f.listAtRemoval.append(a.id);
      auto removing = f.remove(replacedId);
      co_await removing;
      co_return stored;
    }
    QCoro::Task<> update(EmailAccount account) override {
      auto updating = f.accounts.update(std::move(account));
      co_await updating;
    }
    QCoro::Task<> remove(QString id) override { return f.remove(std::move(id)); }
    void go(const QString &location) override { f.locations.append(location); }
    void push(const QString &location) override { f.pushed.append(location); }
    bool canPop() const override { return f.canPop; }
    void pop() override { ++f.pops; }
    void openUrl(const QUrl &url) override { f.opened.append(url); }

  private:
    AccountScreenFakes &f;
  };

  Peers peers{*this};
  ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch()};
  SignIn signIn{accounts, peers, peers, peers, peers, clock};

  AccountSettingsViewModel::Services settingsServices() {
    return AccountSettingsViewModel::Services{&accounts, &status, &peers, &peers, &clock};
  }
  // The services as the screens find them in their engine.
  void provideTo(ServiceRegistry &registry) {
    registry.provide<SignIn>(signIn);
    registry.provide<AccountNavigation>(peers);
    registry.provide<AccountStore>(peers);
    registry.provide<AccountsController>(accounts);
    registry.provide<SyncStatusController>(status);
  }

  QCoro::Task<> remove(QString id) {
    if (removeError) std::rethrow_exception(removeError);
    auto removing = accounts.remove(std::move(id));
    co_await removing;
    ++removed;
  }
};

} // namespace olvik::test
