#pragma once

#include "features/notifications/domain/mail_push.h"
#include "features/notifications/domain/new_mail_notification.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace olvik {

class DesktopNotifier;

// Announces new mail as desktop notifications and turns a click on one into
// the MailPush it was made from. Not ready until the facility answered; a
// call while not ready asks it again (quietly: no service is not an error).
// A failure while showing ends that call's remaining notifications. Lives as
// long as the container; event-loop thread.
class DesktopNotifications : public QObject {
  Q_OBJECT

public:
  using TapHandler = std::function<void(const MailPush &push)>;

  explicit DesktopNotifications(DesktopNotifier &notifier, QObject *parent = nullptr);

  // Connects to the facility unless ready; the handler of clicks is replaced
  // on every call, so clicks reach the caller that came last.
  QCoro::Task<> initialize(TapHandler onTap);
  // One notification per qualifying message, one after the other.
  QCoro::Task<> show(NewMail mail, NotificationChoices choices);
  // Whether notifications can be shown now: the facility is there and answers.
  QCoro::Task<bool> canShow();
  bool ready() const { return m_ready; }

private:
  QCoro::Task<bool> ensureReady();
  void activated(const QByteArray &payload);

  DesktopNotifier &m_notifier;
  TapHandler m_onTap;
  bool m_ready = false;
};

} // namespace olvik
