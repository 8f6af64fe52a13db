#pragma once

#include "features/notifications/domain/new_mail_notification.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

namespace olvik {

// The desktop's own notification facility. `initialize` connects to it and
// answers whether it is there and answering (it may be called again after a
// false answer); `show` hands one notification over and completes when the
// facility has taken it, failing with a runtime error when it refuses; a
// notification with the id of an earlier one replaces it. `activated` gives
// the payload of a notification the user clicked. Event-loop thread.
class DesktopNotifier : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  virtual QCoro::Task<bool> initialize() = 0;
  virtual QCoro::Task<> show(DesktopNotification notification) = 0;

Q_SIGNALS:
  void activated(const QByteArray &payload);
};

} // namespace olvik
