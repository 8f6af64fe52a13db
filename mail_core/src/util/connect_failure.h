#pragma once

#include <QAbstractSocket>

namespace olvik {

// Why connecting to a mail server failed, as far as the user can act on it: the
// host name is unknown, the secure connection could not be made (handshake,
// certificate, STARTTLS missing or refused), the peer took the connection but
// never greeted (silent), the peer greeted in another protocol (notMailServer:
// a wrong port, typically), or the network failed otherwise.
enum class ConnectFailure { network, hostNotFound, tls, silent, notMailServer };

inline ConnectFailure connectFailureOf(QAbstractSocket::SocketError error) {
  switch (error) {
  case QAbstractSocket::HostNotFoundError: return ConnectFailure::hostNotFound;
  case QAbstractSocket::SslHandshakeFailedError:
  case QAbstractSocket::SslInternalError:
  case QAbstractSocket::SslInvalidUserDataError: return ConnectFailure::tls;
  default: return ConnectFailure::network;
  }
}

} // namespace olvik
