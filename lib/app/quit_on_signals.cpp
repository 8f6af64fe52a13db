/*
 * Turns termination signals into a normal end of the event loop. The constructor makes a socket
 * pair, watches its reading end and only then installs the handlers; onSignal() writes a byte, and
 * received() empties the socket and quits. The pair is global because a signal handler is given no
 * object, so one instance at a time owns it.
 */
#include "app/quit_on_signals.h"

#include "util/log_categories.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace olvik {

namespace {

int gSignalSockets[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Async-signal-safe: one write, errno kept.
void onSignal(int number) {
  const int saved = errno;
  const char byte = char(number);
  [[maybe_unused]] const ssize_t written = ::write(gSignalSockets[0], &byte, 1);
  errno = saved;
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent) : QObject(parent) {
  if (gSignalSockets[0] >= 0) return;
  // Non-blocking on both ends: the handler can't hang on a full buffer, and the read loop in
  // received() ends once the socket is empty.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalSockets) != 0) {
    qCWarning(logUi) << "signals not followed: no socket pair";
    return;
  }
  m_notifier = std::make_unique<QSocketNotifier>(gSignalSockets[1], QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitOnSignals::received);
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
  // The session manager asks for the data first; the session then ends with the program.
  if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::commitDataRequest, this, [] { QCoreApplication::quit(); });
}

QuitOnSignals::~QuitOnSignals() {
  if (!m_notifier) return;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Default handling returns before the sockets close, so no later signal writes to a closed
  // descriptor.
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
  // The notifier must go while its descriptor is still open.
  m_notifier.reset();
  ::close(gSignalSockets[0]);
  ::close(gSignalSockets[1]);
  gSignalSockets[0] = gSignalSockets[1] = -1;
}

void QuitOnSignals::received() {
  char bytes[16];
  while (::read(gSignalSockets[1], bytes, sizeof bytes) > 0) {
  }
  QCoreApplication::quit();
}

} // namespace olvik
