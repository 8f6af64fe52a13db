#pragma once

#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/sign_in_errors.h"
#include "features/accounts/presentation/account_screen_services.h"
#include "features/mail/data/sync_status_controller.h"

#include "fakes/account_services.h"

#include <QCoroTimer>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace olvik::test {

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

  AccountScreenServices services() {
    AccountScreenServices s;
    s.accounts = &accounts;
    s.syncStatus = &status;
    s.discover = [this](QString address) -> QCoro::Task<std::optional<ServerSettings>> {
      discoveredFor.append(address);
      // Answers later, as a real lookup does: the screen may close meanwhile.
      co_await QCoro::sleepFor(std::chrono::milliseconds(1));
      co_return discovered;
    };
    s.verify = [this](ServerSettings settings, MailCredentialsPtr credentials) -> QCoro::Task<> {
      verified.append(settings);
      verifiedWith.append(credentials);
      if (verifyError) std::rethrow_exception(verifyError);
      co_return;
    };
    s.googleSignIn = [this]() -> QCoro::Task<GoogleSignInResult> { co_return google(); };
    s.relaySignIn = [this](RelayOAuthProvider provider,
                           std::optional<QString> accountId) -> QCoro::Task<RelaySignInResult> {
      co_return relaySignIn(provider, accountId);
    };
    s.googleConfigured = googleConfigured;
    s.relayProviders = [this]() -> QCoro::Task<RelayOAuthProviders> { co_return offered; };
    s.add = [this](EmailAccount account, AccountSecretPtr secret) -> QCoro::Task<EmailAccount> {
      auto adding = accounts.add(std::move(account), std::move(secret));
      const EmailAccount stored = co_await adding;
      ++added;
      co_return stored;
    };
    s.replace = [this](QString replacedId, EmailAccount account,
                       AccountSecretPtr secret) -> QCoro::Task<EmailAccount> {
      auto adding = accounts.add(std::move(account), std::move(secret), AccountsController::SameAddress::keepBoth);
      const EmailAccount stored = co_await adding;
      for (const EmailAccount &a : accounts.accounts()) listAtRemoval.append(a.id);
      auto removing = remove(replacedId);
      co_await removing;
      co_return stored;
    };
    s.update = [this](EmailAccount account) -> QCoro::Task<> {
      auto updating = accounts.update(std::move(account));
      co_await updating;
    };
    s.remove = [this](QString id) { return remove(std::move(id)); };
    s.go = [this](QString location) { locations.append(location); };
    s.push = [this](QString location) { pushed.append(location); };
    s.canPop = [this] { return canPop; };
    s.pop = [this] { ++pops; };
    s.openUrl = [this](QUrl url) { opened.append(url); };
    s.now = [] { return QDateTime(QDate(2026, 3, 14), QTime(12, 0)); };
    return s;
  }

  QCoro::Task<> remove(QString id) {
    if (removeError) std::rethrow_exception(removeError);
    auto removing = accounts.remove(std::move(id));
    co_await removing;
    ++removed;
  }
};

} // namespace olvik::test
