#include "core/analytics/analytics.h"

namespace olvik {

void Analytics::start() {}

void Analytics::event(const QString &name, const QVariantMap &parameters) {
  // There is no analytics service to report to while analytics stays disabled.
  Q_UNUSED(name);
  Q_UNUSED(parameters);
}

} // namespace olvik
