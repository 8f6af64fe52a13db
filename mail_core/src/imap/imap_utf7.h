#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace olvik {

// Modified UTF-7 of IMAP mailbox names (RFC 3501 section 5.1.3).
// decode() gives the display text of a raw path; a name that is not valid
// modified UTF-7 (e.g. raw UTF-8 from a UTF8=ACCEPT server) is read as UTF-8.
QString decodeImapUtf7(QByteArrayView raw);
QByteArray encodeImapUtf7(const QString &text);

} // namespace olvik
