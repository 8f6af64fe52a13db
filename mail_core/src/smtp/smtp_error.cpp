/*
 * Passes the message to std::runtime_error as UTF-8, which message() turns back into a QString.
 */
#include "smtp/smtp_error.h"

namespace olvik {

SmtpError::SmtpError(const QString &message) : std::runtime_error(message.toStdString()) {}

SmtpReplyError::SmtpReplyError(int code, QString serverText, const QString &message)
    : SmtpError(message), m_code(code), m_serverText(std::move(serverText)) {}

} // namespace olvik
