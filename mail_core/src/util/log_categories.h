#pragma once

#include <QLoggingCategory>

namespace olvik {

// The application's logging categories. Debug and info lines are off unless
// turned on (QT_LOGGING_RULES="olvik.*.debug=true"); warnings are on. No line
// in any of them carries a password, token, message body or bound SQL value.
Q_DECLARE_LOGGING_CATEGORY(logImap) // "olvik.imap": the IMAP wire and connections
Q_DECLARE_LOGGING_CATEGORY(logSmtp) // "olvik.smtp": the SMTP wire and connections
Q_DECLARE_LOGGING_CATEGORY(logSync) // "olvik.sync": account synchronisation runs
Q_DECLARE_LOGGING_CATEGORY(logDb)   // "olvik.db": slow database jobs
Q_DECLARE_LOGGING_CATEGORY(logUi)   // "olvik.ui": background work started by screens

} // namespace olvik
