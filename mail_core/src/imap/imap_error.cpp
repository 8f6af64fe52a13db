/*
 * Stores each message as UTF-8 in std::runtime_error, from which message() reads it back;
 * ImapCommandError also keeps the server's status, code and text.
 */
#include "imap/imap_error.h"

namespace olvik {

ImapError::ImapError(const QString &message) : std::runtime_error(message.toStdString()) {}

ImapCommandError::ImapCommandError(ImapResponse::Status status, ImapResponseCode code, QString serverText,
                                   const QString &message)
    : ImapError(message), m_status(status), m_code(std::move(code)), m_serverText(std::move(serverText)) {}

} // namespace olvik
