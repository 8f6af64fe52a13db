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

// The server answered a command with a positive reply other than the one the
// protocol has next (250 where DATA's 354 belongs): it is out of step with us,
// and the message was not handed over.
class SmtpOutOfOrderReply : public SmtpReplyError {
public:
  using SmtpReplyError::SmtpReplyError;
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

// The whole message went out after DATA but no clear answer came back (the
// connection dropped, the wait ran out, the reply made no sense): the server
// may have taken it, so sending it again may deliver a second copy. Carries
// the message's Message-ID when the sender knows it, to look for it later.
class SmtpDeliveryUnknown : public SmtpError {
public:
  explicit SmtpDeliveryUnknown(const QString &message, QString messageId = {})
      : SmtpError(message), m_messageId(std::move(messageId)) {}
  const QString &messageId() const { return m_messageId; }

private:
  QString m_messageId;
};

} // namespace olvik
