#pragma once

#include "features/accounts/data/account_setup.h"
#include "features/accounts/data/google_auth.h"
#include "features/accounts/data/relay_oauth_sign_in.h"
#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QQmlEngine;

namespace olvik {

class AccountsController;
class SyncStatusController;

// What the account screens (add-account, account settings) call: the account
// list and the synchronisation status they watch, and the sign-in, discovery,
// account and navigation steps, each a function so tests replace the peers.
// The pointers and what the functions hold outlive every screen. UI thread.
struct AccountScreenServices {
  AccountsController *accounts = nullptr;
  SyncStatusController *syncStatus = nullptr;

  std::function<QCoro::Task<std::optional<ServerSettings>>(QString address)> discover;
  std::function<QCoro::Task<>(ServerSettings settings, MailCredentialsPtr credentials)> verify;
  std::function<QCoro::Task<GoogleSignInResult>()> googleSignIn;
  std::function<QCoro::Task<RelaySignInResult>(RelayOAuthProvider provider, std::optional<QString> accountId)>
      relaySignIn;
  // False in a build without a Google client id, where Google's sign-in can never succeed.
  bool googleConfigured = true;
  // The relay sign-ins on offer; never fails (empty on any failure).
  std::function<QCoro::Task<RelayOAuthProviders>()> relayProviders;

  std::function<QCoro::Task<EmailAccount>(EmailAccount account, AccountSecretPtr secret)> add;
  // Stores `account` beside the stored account `replacedId` of the same
  // address, then removes that one: a failure leaves the old one in place.
  std::function<QCoro::Task<EmailAccount>(QString replacedId, EmailAccount account, AccountSecretPtr secret)> replace;
  std::function<QCoro::Task<>(EmailAccount account)> update;
  std::function<QCoro::Task<>(QString accountId)> remove;

  std::function<void(QString location)> go;
  std::function<void(QString location)> push;
  std::function<bool()> canPop;
  std::function<void()> pop;
  std::function<void(QUrl url)> openUrl;
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

  // The services in the engine's registry (the application's, or a view test's fakes).
  static AccountScreenServices of(QQmlEngine *engine);
};

} // namespace olvik
