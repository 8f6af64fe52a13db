#pragma once

#include "features/accounts/data/web_auth_session.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace olvik {

// The browser step on Linux: the page opens in the user's default browser.
// The browser comes back either to a loopback listener that this session opens
// for the sign-in (RFC 8252 §7.3; Google) or to an application URL scheme such
// as "ru.nurel.olvik.auth" (the relay), which the desktop hands to the host
// program; the host passes it on with deliverCallback(). There is no browser
// window to watch, so the user cancels with cancel() from the application's
// own screen, and the request's time limit ends a forgotten session.
// Event-loop thread; lives as long as the container.
class SystemBrowserAuthSession final : public QObject, public WebAuthSession {
public:
  using UrlOpener = std::function<bool(const QUrl &)>;

  // opener defaults to QDesktopServices::openUrl.
  explicit SystemBrowserAuthSession(UrlOpener opener = {}, QObject *parent = nullptr);
  ~SystemBrowserAuthSession() override;

  QCoro::Task<QString> authenticate(WebAuthRequest request) override;

  // A URL of an application scheme handed to the running application. True
  // when a waiting session of that scheme took it (the oldest one).
  bool deliverCallback(const QUrl &url);
  void cancel() override;
  int waitingCount() const { return int(m_waiting.size()); }

private:
  struct Waiter;
  UrlOpener m_opener;
  std::vector<std::shared_ptr<Waiter>> m_waiting;
};

} // namespace olvik
