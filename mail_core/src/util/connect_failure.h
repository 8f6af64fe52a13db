#pragma once

#include <QAbstractSocket>

namespace olvik {

// Why connecting to a mail server failed, as far as the user can act on it: the
// host name is unknown, the secure connection could not be made (handshake,
// certificate, STARTTLS missing or refused), or the network failed otherwise.
enum class ConnectFailure { network, hostNotFound, tls };

inline ConnectFailure connectFailureOf(QAbstractSocket::SocketError error) {
  switch (error) {
  case QAbstractSocket::HostNotFoundError:
    return ConnectFailure::hostNotFound;
  case QAbstractSocket::SslHandshakeFailedError:
  case QAbstractSocket::SslInternalError:
  case QAbstractSocket::SslInvalidUserDataError:
    return ConnectFailure::tls;
  default:
    return ConnectFailure::network;
  }
}

} // namespace olvik
