#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

namespace olvik {

// The analytics facade. Nothing in the application enables analytics, so no
// event ever leaves the computer; callers rely only on both calls returning at
// once without failing. Events go to the sink, which by default does nothing;
// tests set one to see what is reported. Any thread for event(); the sink is
// set while no event is being reported.
class Analytics {
public:
  using Sink = std::function<void(const QString &name, const QVariantMap &parameters)>;

  // Start-up calls it; it does nothing.
  static void start();
  // A named event with its parameters ("mail_sent", "account_added", "category_changed").
  static void event(const QString &name, const QVariantMap &parameters = {});
  // Where events go from now on; an empty sink drops them again.
  static void setSink(Sink sink);
};

} // namespace olvik
