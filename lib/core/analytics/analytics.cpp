#include "core/analytics/analytics.h"

namespace olvik {

namespace {

// There is no analytics service to report to while analytics stays disabled.
Analytics::Sink &sink() {
  static Analytics::Sink current;
  return current;
}

} // namespace

void Analytics::start() {}

void Analytics::event(const QString &name, const QVariantMap &parameters) {
  if (const Sink &current = sink()) current(name, parameters);
}

void Analytics::setSink(Sink sink) { ::olvik::sink() = std::move(sink); }

} // namespace olvik
