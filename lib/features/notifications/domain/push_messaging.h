#pragma once

#include "features/notifications/domain/mail_push.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace olvik {

// The push channel of this installation: starting it, the permission to
// notify, the push token the relay sends to, and the pushes themselves. The
// first ensureReady starts it and every later call gets the same answer (a
// negative one lasts until the program starts again); everything else answers
// "nothing" or false while it is not ready. Pushes and new tokens arrive as
// signals: a push nobody listens to is lost. Event-loop thread; lives as long
// as the container.
class PushMessaging : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  virtual QCoro::Task<bool> ensureReady() = 0;
  // Starts push first when needed.
  virtual QCoro::Task<std::optional<QString>> token() = 0;
  // Asks the user; true when notifications are allowed (also provisionally).
  virtual QCoro::Task<bool> requestPermission() = 0;
  virtual QCoro::Task<bool> isPermissionGranted() = 0;
  // The push whose notification started the program.
  virtual QCoro::Task<std::optional<MailPush>> launchPush() = 0;

Q_SIGNALS:
  void tokenRefreshed(const QString &token);
  // A push received while the program runs.
  void received(const olvik::MailPush &push);
  // A push whose notification the user opened while the program ran.
  void tapped(const olvik::MailPush &push);
};

} // namespace olvik
