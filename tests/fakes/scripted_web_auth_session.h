#pragma once

#include "features/accounts/data/web_auth_session.h"

#include <QList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace olvik::test {

// The browser step for tests. Each sign-in takes the next scripted step: a
// fixed callback, a failure, a user who never comes back (the session then
// waits for its time limit), or a browser that opens the page and follows its
// HTTP redirects until one leaves for the redirect URI or the callback scheme,
// which is what a user who approves would cause. The redirect URI offered is
// "<scheme>:<path>" (or a loopback address when asked for one). cancel() ends
// the steps of users who never come back with "CANCELED".
class ScriptedWebAuthSession final : public WebAuthSession {
public:
  using Step = std::function<QCoro::Task<QString>(QUrl page, QUrl redirectUri, WebAuthRequest request)>;

  void returnCallback(QString callback);
  void fail(QString code, QString message = {});
  void neverReturn();
  void followRedirects();
  void addStep(Step step);

  QCoro::Task<QString> authenticate(WebAuthRequest request) override;
  void cancel() override;
  int waitingCount() const { return int(m_waiting.size()); }

  const QList<QUrl> &openedPages() const { return m_pages; }
  const QList<WebAuthRequest> &requests() const { return m_requests; }

private:
  struct Waiting;
  std::deque<Step> m_steps;
  std::vector<std::shared_ptr<Waiting>> m_waiting;
  QList<QUrl> m_pages;
  QList<WebAuthRequest> m_requests;
};

} // namespace olvik::test
