#pragma once

#include <QString>

#include <exception>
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

// Whether a caught failure is a refused login.
inline bool isRefusedLogin(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const MailAuthException &) {
    return true;
  } catch (...) {
    return false;
  }
}

} // namespace olvik
