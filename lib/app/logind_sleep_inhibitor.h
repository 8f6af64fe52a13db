#pragma once

#include "app/sleep_inhibitor.h"

#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace olvik {

// SleepInhibitor on Linux: a "delay" lock for "sleep" from logind
// (org.freedesktop.login1.Manager.Inhibit on the system bus), held as the file
// descriptor logind gives and released by closing it. The call is
// asynchronous; without a system bus or logind it quietly does nothing. UI thread.
class LogindSleepInhibitor final : public QObject, public SleepInhibitor {
  Q_OBJECT

public:
  explicit LogindSleepInhibitor(QObject *parent = nullptr);

  void take() override;
  void release() override;
  bool held() const { return m_lock.isValid(); }

private:
  QDBusUnixFileDescriptor m_lock;
  bool m_asking = false;
  bool m_wanted = false;
};

} // namespace olvik
