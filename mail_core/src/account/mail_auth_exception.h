#pragma once

#include <QString>

#include <stdexcept>

namespace olvik {

// The server (or, for an account on the relay, the relay) refused the login.
// what() is the text form "MailAuthException: <message>"; message() is the
// server's own text, for the user's explanation.
class MailAuthException : public std::runtime_error {
public:
  explicit MailAuthException(const QString &message)
      : std::runtime_error(("MailAuthException: " + message).toStdString()), m_message(message) {}

  const QString &message() const { return m_message; }

private:
  QString m_message;
};

} // namespace olvik
