#pragma once

#include <QString>
#include <QVariant>

namespace olvik {

// Moves between pages by location ("/message/…", "/compose"), the way a screen
// or a service reaches another page without knowing the router. UI thread.
class Navigator {
public:
  virtual ~Navigator() = default;
  // Puts the page of `location` on top, with `extra` handed to the page; back returns.
  virtual void push(const QString &location, const QVariant &extra = {}) = 0;
  // Back one page; false when there was none to leave.
  virtual bool pop() = 0;
};

} // namespace olvik
