/*
 * Answers each question with a constant, false or nullopt, without suspending, so an awaiting
 * caller gets its result without a turn of the event loop.
 */
#include "features/notifications/data/desktop_push_messaging.h"

namespace olvik {

QCoro::Task<bool> DesktopPushMessaging::ensureReady() { co_return false; }

QCoro::Task<std::optional<QString>> DesktopPushMessaging::token() { co_return std::nullopt; }

QCoro::Task<bool> DesktopPushMessaging::requestPermission() { co_return false; }

QCoro::Task<bool> DesktopPushMessaging::isPermissionGranted() { co_return false; }

QCoro::Task<std::optional<MailPush>> DesktopPushMessaging::launchPush() { co_return std::nullopt; }

} // namespace olvik
