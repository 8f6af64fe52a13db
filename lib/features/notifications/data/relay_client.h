#pragma once

#include "account/mail_provider.h"
#include "core/network/http_client.h"
#include "relay/relay_account.h"
#include "relay/relay_account_info.h"
#include "relay/relay_browser.h"
#include "relay/relay_installation.h"
#include "relay/relay_oauth.h"
#include "relay/relay_pairing.h"
#include "relay/relay_send_request.h"
#include "util/json_fields.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace olvik {

// The application's side of the relay's HTTPS interface: the fifteen calls,
// JSON bodies, the User-Agent "Olvik/desktop (macOS)", the installation secret
// as a bearer, and a deadline on every request (60 s unless the call has its
// own). Error answers of calls with a bearer become RelayUnauthorized (401
// without "reauth_required") or RelayError (an "error" code); other failures
// are the HTTP client's HttpError. A 2xx answer that is not the JSON object a
// call reads fails, so a broken answer is never taken for an empty one.
// Created once; event-loop thread; calls may overlap.
class RelayClient {
public:
  static constexpr std::chrono::milliseconds defaultTimeout{60'000};
  static constexpr std::chrono::milliseconds sendMailTimeout{180'000};

  explicit RelayClient(QUrl baseUrl);

  // `register` of the interface (a C++ keyword): no bearer, failures unmapped.
  QCoro::Task<InstallationCredentials> registerInstallation(InstallationRegistration registration);
  QCoro::Task<> updatePushToken(QString secret, InstallationRegistration registration);
  QCoro::Task<QList<RelayAccountInfo>> accounts(QString secret);
  QCoro::Task<QList<RelayBrowser>> browsers(QString secret);
  QCoro::Task<> signOutBrowser(QString secret, QString browserId);
  QCoro::Task<> deleteAccount(QString secret, QString accountId);
  // "reauth_required" and "not_found" fail with MailAuthException "Войдите в ящик снова".
  QCoro::Task<OAuthAccess> accessToken(QString secret, QString accountId);
  QCoro::Task<> sendMail(QString secret, QString accountId, RelaySendRequest request);
  // The answer's "result" (null when absent); timeout bounds the whole request.
  QCoro::Task<json::Json> mailCall(QString secret, QString accountId, QString operation, json::Json arguments,
                                   std::chrono::milliseconds timeout);
  QCoro::Task<RelayPairing> startPairing(QString secret);
  QCoro::Task<RelayPairingStatus> pairingStatus(QString secret, QString pairingId);
  QCoro::Task<RelayBrowser> pairingPreview(QString secret, QString pairingId, QString code);
  QCoro::Task<int> approvePairing(QString secret, QString pairingId, RelayPairingApproval approval);
  // No bearer, failures unmapped.
  QCoro::Task<RelayOAuthProviders> oauthProviders();
  QCoro::Task<OAuthStartResponse> oauthStart(QString secret, RelayOAuthProvider provider, OAuthStartRequest request);

  // For the end-to-end host, which serves the relay from a test peer.
  void setBaseUrl(QUrl baseUrl) { m_http.setBaseUrl(std::move(baseUrl)); }
  // For tests: the deadline of calls that have no limit of their own.
  void setDefaultTimeout(std::chrono::milliseconds timeout) { m_defaultTimeout = timeout; }

private:
  struct Call {
    Call(QByteArray method, QString path, std::optional<QString> secret, std::optional<json::Json> body = {},
         std::optional<std::chrono::milliseconds> timeout = {})
        : method(std::move(method)), path(std::move(path)), secret(std::move(secret)), body(std::move(body)),
          timeout(timeout) {}
    QByteArray method;
    QString path; // encoded, from RelayPaths
    std::optional<QString> secret;
    std::optional<json::Json> body;
    std::optional<std::chrono::milliseconds> timeout;
  };
  // The answer object of a 2xx answer, or none when the body is not one.
  QCoro::Task<std::optional<json::Json>> send(Call call);
  QCoro::Task<json::Json> sendExpectingObject(Call call);
  QCoro::Task<> sendIgnoringAnswer(Call call);

  HttpClient m_http;
  std::chrono::milliseconds m_defaultTimeout = defaultTimeout;
};

} // namespace olvik
