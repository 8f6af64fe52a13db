#pragma once

#include "imap/imap_response.h"
#include "util/connect_failure.h"

#include <QString>

#include <stdexcept>

namespace olvik {

// Failures of the IMAP client. Every one is an ImapError; callers that react
// catch the typed ones. Messages are Russian and shown to users as they are.
class ImapError : public std::runtime_error {
public:
  explicit ImapError(const QString &message);
  QString message() const { return QString::fromStdString(what()); }
};

// The server answered a command with NO or BAD.
class ImapCommandError : public ImapError {
public:
  ImapCommandError(ImapResponse::Status status, ImapResponseCode code, QString serverText, const QString &message);
  ImapResponse::Status status() const { return m_status; }
  const ImapResponseCode &code() const { return m_code; }
  // The server's own text after the status and code (may be empty).
  const QString &serverText() const { return m_serverText; }

private:
  ImapResponse::Status m_status;
  ImapResponseCode m_code;
  QString m_serverText;
};

// LOGIN or AUTHENTICATE was refused. serverText() holds the server's words.
class ImapAuthenticationError : public ImapCommandError {
public:
  using ImapCommandError::ImapCommandError;
};

// The connection dropped (or the server said BYE) before the command ended.
class ImapConnectionLost : public ImapError {
public:
  using ImapError::ImapError;
};

// The server stayed silent longer than the time limit; the connection is closed.
class ImapTimeout : public ImapError {
public:
  using ImapError::ImapError;
};

// Connecting failed: no route, refused, TLS handshake or certificate error,
// STARTTLS not offered or refused.
class ImapConnectError : public ImapError {
public:
  explicit ImapConnectError(const QString &message, ConnectFailure failure = ConnectFailure::network)
      : ImapError(message), m_failure(failure) {}
  ConnectFailure failure() const { return m_failure; }

private:
  ConnectFailure m_failure;
};

// The server sent something that is not IMAP (or exceeds the client's bounds);
// the connection is closed.
class ImapProtocolError : public ImapError {
public:
  explicit ImapProtocolError(const QString &message, QString server = {})
      : ImapError(message), m_server(std::move(server)) {}
  // The host the client was connected to, when it knew one.
  const QString &server() const { return m_server; }

private:
  QString m_server;
};

} // namespace olvik
