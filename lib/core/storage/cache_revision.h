#pragma once

#include <QObject>

namespace olvik {

// A counter that grows by one whenever cached message or folder lists change.
// Views that show cached mail watch `value` and query the cache again when it
// changes. Starts at 0 and only grows. Event-loop thread only.
class CacheRevision : public QObject {
  Q_OBJECT
  Q_PROPERTY(qint64 value READ value NOTIFY changed)

public:
  using QObject::QObject;

  qint64 value() const { return m_value; }
  void bump();

Q_SIGNALS:
  void changed(qint64 value);

private:
  qint64 m_value = 0;
};

} // namespace olvik
