#pragma once

#include "util/connect_failure.h"

#include <QString>

#include <stdexcept>

namespace olvik {

// Failures of the SMTP client. Messages are Russian and shown to users as they are.
class SmtpError : public std::runtime_error {
public:
  explicit SmtpError(const QString &message);
  QString message() const { return QString::fromStdString(what()); }
};

// The server answered with a negative reply (4xx, 5xx) or an unexpected code.
class SmtpReplyError : public SmtpError {
public:
  SmtpReplyError(int code, QString serverText, const QString &message);
  int code() const { return m_code; }
  // The reply's text lines joined with blanks, without the codes.
  const QString &serverText() const { return m_serverText; }
  // 4xx: the server may accept the same later.
  bool isTransient() const { return m_code >= 400 && m_code < 500; }

private:
  int m_code;
  QString m_serverText;
};

// AUTH was refused (535 and other negative replies to AUTH).
class SmtpAuthenticationError : public SmtpReplyError {
public:
  using SmtpReplyError::SmtpReplyError;
};

class SmtpConnectionLost : public SmtpError {
public:
  using SmtpError::SmtpError;
};

class SmtpTimeout : public SmtpError {
public:
  using SmtpError::SmtpError;
};

// No connection, a TLS or certificate failure, STARTTLS not offered or refused.
class SmtpConnectError : public SmtpError {
public:
  explicit SmtpConnectError(const QString &message, ConnectFailure failure = ConnectFailure::network)
      : SmtpError(message), m_failure(failure) {}
  ConnectFailure failure() const { return m_failure; }

private:
  ConnectFailure m_failure;
};

// The reply is not SMTP, or too long.
class SmtpProtocolError : public SmtpError {
public:
  using SmtpError::SmtpError;
};

} // namespace olvik
