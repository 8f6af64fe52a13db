#pragma once

#include <QCoroTask>
#include <QString>

namespace olvik {

// Whether this machine can show desktop notifications now. The settings hub
// asks it each time it opens; a failed look-up counts as no.
class NotificationAvailability {
public:
  virtual ~NotificationAvailability() = default;
  virtual QCoro::Task<bool> canShow() = 0;
};

// Sends this installation's registration, with the current push choices, to
// the relay. Never fails.
class InstallationSync {
public:
  virtual ~InstallationSync() = default;
  virtual QCoro::Task<> syncInstallation() = 0;
};

// The program's version and build number, as the settings hub shows them.
struct AppVersionInfo {
  QString version;
  QString build;
};

} // namespace olvik
