#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace olvik {

// Turns SIGTERM, SIGINT and SIGHUP (a `kill`, Ctrl+C, the end of the desktop
// session) and the session manager's end of session into the same orderly quit
// as closing the window: the event loop ends, so everything that keeps state on
// aboutToQuit (held mail, pending removals, typed account settings) runs. The
// handler only writes a byte to a socket pair; the quit itself happens on the
// event loop. One instance per process, made after the application object;
// UI thread.
class QuitOnSignals : public QObject {
  Q_OBJECT

public:
  explicit QuitOnSignals(QObject *parent = nullptr);
  ~QuitOnSignals() override;

  // Whether the handlers are in place (false when the socket pair could not be made).
  bool installed() const { return m_notifier != nullptr; }

private:
  void received();

  std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace olvik
