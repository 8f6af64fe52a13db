#pragma once

#include <QString>
#include <QUrl>

namespace olvik {

// Where the account screens lead: the application's pages and the browser.
// The application's router is behind the real one; tests record the calls.
// UI thread.
class AccountNavigation {
public:
  virtual ~AccountNavigation() = default;
  // Replaces the page stack with the pages of `location`.
  virtual void go(const QString &location) = 0;
  // Puts the page of `location` on top; back returns.
  virtual void push(const QString &location) = 0;
  virtual bool canPop() const = 0;
  virtual void pop() = 0;
  virtual void openUrl(const QUrl &url) = 0;
};

} // namespace olvik
