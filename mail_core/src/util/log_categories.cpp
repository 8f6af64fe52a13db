/*
 * Defines the declared categories; the warning level is only a default, which logging rules can
 * change at run time.
 */
#include "util/log_categories.h"

namespace olvik {

Q_LOGGING_CATEGORY(logImap, "olvik.imap", QtWarningMsg)
Q_LOGGING_CATEGORY(logSmtp, "olvik.smtp", QtWarningMsg)
Q_LOGGING_CATEGORY(logSync, "olvik.sync", QtWarningMsg)
Q_LOGGING_CATEGORY(logDb, "olvik.db", QtWarningMsg)
Q_LOGGING_CATEGORY(logUi, "olvik.ui", QtWarningMsg)

} // namespace olvik
