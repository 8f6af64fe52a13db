#pragma once

#include "shared/domain/navigator.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace olvik::test {

// A navigator that keeps every location pushed, with its extra value, and the number of pops.
class RecordingNavigator : public Navigator {
public:
  void push(const QString &location, const QVariant &extra = {}) override { pushed.append({location, extra}); }
  bool pop() override {
    ++pops;
    return true;
  }

  QList<std::pair<QString, QVariant>> pushed;
  int pops = 0;
};

} // namespace olvik::test
