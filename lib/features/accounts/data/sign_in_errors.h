#pragma once

#include <QString>

#include <stdexcept>

namespace olvik {

// The user closed or gave up the sign-in. Not an error for the user: callers
// show nothing.
class SignInCancelled : public std::runtime_error {
public:
  SignInCancelled() : std::runtime_error("SignInCancelled") {}
};

// The provider or the relay refused the sign-in; message() is shown as it is.
class SignInFailed : public std::runtime_error {
public:
  explicit SignInFailed(QString message)
      : std::runtime_error(("SignInFailed: " + message).toStdString()), m_message(std::move(message)) {}
  const QString &message() const { return m_message; }

private:
  QString m_message;
};

} // namespace olvik
