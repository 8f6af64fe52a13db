#pragma once

#include "summary/mail_contact.h"

#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// The contacts of a typed or linked address list: split at every "," and ";"
// (quotes are not regarded), each piece "Name <address>" or a bare address; the
// address trimmed and lower-cased, pieces without "@" dropped; the name trimmed
// and stripped of double quotes, none when empty. Order and duplicates stay.
QList<MailContact> parseAddressList(const std::optional<QString> &text);

} // namespace olvik
