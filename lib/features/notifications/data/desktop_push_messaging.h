#pragma once

#include "features/notifications/domain/push_messaging.h"

namespace olvik {

// Push messaging of the desktop build, which has no push service: it never
// becomes ready, so there is no token, no permission and no push, and the
// runtime's push step ends after asking. Event-loop thread.
class DesktopPushMessaging final : public PushMessaging {
  Q_OBJECT

public:
  using PushMessaging::PushMessaging;

  QCoro::Task<bool> ensureReady() override;
  QCoro::Task<std::optional<QString>> token() override;
  QCoro::Task<bool> requestPermission() override;
  QCoro::Task<bool> isPermissionGranted() override;
  QCoro::Task<std::optional<MailPush>> launchPush() override;
};

} // namespace olvik
