#pragma once

#include "summary/mail_contact.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace olvik {

// The known correspondents a recipient field offers for the typed text. The
// mail cache implements it; tests answer from a script.
class ContactSuggestions {
public:
  virtual ~ContactSuggestions() = default;
  virtual QCoro::Task<QList<MailContact>> suggestContacts(QString text) = 0;
};

} // namespace olvik
