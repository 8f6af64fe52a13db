#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace olvik {

// The relay answered a call with an error object: its code ("error"), the HTTP
// status and the relay's message for people ("message"). what() is
// "RelayError(<status>, <code>)". A plain value; any thread.
class RelayError : public std::runtime_error {
public:
  RelayError(QString error, std::optional<int> status = std::nullopt, std::optional<QString> message = std::nullopt);

  const QString &error() const { return m_error; }
  std::optional<int> status() const { return m_status; }
  const std::optional<QString> &message() const { return m_message; }

private:
  QString m_error;
  std::optional<int> m_status;
  std::optional<QString> m_message;
};

// The relay refused the installation's secret (401 without "reauth_required").
class RelayUnauthorized : public std::runtime_error {
public:
  RelayUnauthorized();
};

} // namespace olvik
