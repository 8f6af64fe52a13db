/*
 * Defines the exceptions for relay failures, whose what() text is fixed at construction.
 */
#include "shared/domain/relay_error.h"

namespace olvik {

namespace {

std::string relayErrorText(const QString &error, std::optional<int> status) {
  const QString shownStatus = status ? QString::number(*status) : QStringLiteral("null");
  return QStringLiteral("RelayError(%1, %2)").arg(shownStatus, error).toStdString();
}

} // namespace

// The base class is initialised first, so relayErrorText reads `error` before the member
// initialiser moves it away.
RelayError::RelayError(QString error, std::optional<int> status, std::optional<QString> message)
    : std::runtime_error(relayErrorText(error, status)), m_error(std::move(error)), m_status(status),
      m_message(std::move(message)) {}

RelayUnauthorized::RelayUnauthorized() : std::runtime_error("RelayUnauthorized") {}

} // namespace olvik
