#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace olvik {

class PreferencesStore;

// The size limit of offline storage in MB as observable state over
// "offline_storage_limit_mb". Only the offered limits are honoured: any other
// stored integer reads as 250 (the store is not rewritten). A stored value that
// is not an integer throws when the controller is made. `set` changes the state
// and tells listeners at once and stores the integer as given; its task
// completes when the value is on disk. Event-loop thread.
class OfflineStorageLimitController : public QObject {
  Q_OBJECT
public:
  static const QList<qint64> &offeredLimitsMb();

  explicit OfflineStorageLimitController(PreferencesStore &store, QObject *parent = nullptr);

  qint64 limitMb() const { return m_limitMb; }
  QCoro::Task<> set(qint64 limitMb);

Q_SIGNALS:
  void changed(qint64 limitMb);

private:
  PreferencesStore &m_store;
  qint64 m_limitMb;
};

} // namespace olvik
