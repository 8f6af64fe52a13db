#pragma once

#include <QString>

#include <optional>

namespace olvik {

struct EmailAccount;

// The signature of the account's outgoing mail: its own when it has one (an
// empty one means none), else the default made from its sender name; trimmed.
QString signatureFor(const EmailAccount &account);

// "С уважением,\n<name>\n\nОтправлено из Olvik" for a name that is not blank,
// else "Отправлено из Olvik".
QString defaultSignature(const std::optional<QString> &senderName);

} // namespace olvik
