#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace olvik {

// A failure of the browser step. The code tells cancellation ("CANCELED"),
// the time limit ("TIMEOUT") and the platform's own faults apart; the message
// is for logs and never holds the callback's query (it may carry a code).
class WebAuthError : public std::runtime_error {
public:
  WebAuthError(QString code, QString message)
      : std::runtime_error((code + u' ' + message).toStdString()), m_code(std::move(code)),
        m_message(std::move(message)) {}

  const QString &code() const { return m_code; }
  const QString &message() const { return m_message; }

  static constexpr const char *canceled = "CANCELED";
  static constexpr const char *timedOut = "TIMEOUT";

private:
  QString m_code;
  QString m_message;
};

struct WebAuthRequest {
  // The page to open, built from the redirect URI the session will listen on
  // (a provider that fixes its own callback ignores the argument).
  std::function<QUrl(const QUrl &redirectUri)> page;
  // The application's URL scheme that ends the session ("ru.nurel.olvik.auth",
  // or a reversed OAuth client id).
  QString callbackScheme;
  // The path of the redirect URI ("/oauth2redirect"); with a scheme it gives
  // "scheme:/oauth2redirect".
  QString redirectPath;
  // Ask for a loopback redirect (RFC 8252 §7.3, "http://127.0.0.1:<port>" +
  // path) where the platform supports one, instead of the scheme.
  bool preferLoopback = false;
  // The user gets this long; then the session ends with a "TIMEOUT" error.
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};
};

// The browser step of a sign-in: opens a page outside the application and
// completes with the full callback URI when the browser is sent back to the
// application (the empty text when the platform gives none). Fails with
// WebAuthError "CANCELED" when the user gives up (in the browser, or in the
// application through cancel()), "TIMEOUT" after the time limit. Event-loop
// thread; sessions may overlap.
class WebAuthSession {
public:
  virtual ~WebAuthSession() = default;
  virtual QCoro::Task<QString> authenticate(WebAuthRequest request) = 0;
  // Ends every browser step still waiting with "CANCELED", so a screen the user
  // leaves can abandon its sign-in; the sign-in then ends with SignInCancelled.
  // Later sign-ins are not affected.
  virtual void cancel() = 0;
};

} // namespace olvik
