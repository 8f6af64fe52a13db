#pragma once

#include <QString>
#include <QVariantMap>

namespace olvik {

// The analytics facade. Nothing in the application enables analytics, so no
// event ever leaves the computer; callers rely only on both calls returning at
// once without failing. Any thread.
class Analytics {
public:
  // Start-up calls it; it does nothing.
  static void start();
  // A named event with its parameters ("mail_sent", "account_added", "category_changed").
  static void event(const QString &name, const QVariantMap &parameters = {});

};

} // namespace olvik
