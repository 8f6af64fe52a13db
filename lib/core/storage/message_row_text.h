#pragma once

#include "summary/mail_summary.h"

#include <QString>

#include <string>

namespace olvik {

// The text columns of one `messages` row that come from its summary, written
// as UTF-8 straight from the summary's texts instead of through QString
// copies and JSON values: the sender address and search text are byte for
// byte what QString::toLower() and toUtf8() give, and the JSON columns what
// nlohmann's dump() makes of the summary's JSON values. Text holding a lone
// surrogate takes Qt's and the JSON values' own path, so the bytes agree
// there too. One instance is reused row after row by a batch of writes.
struct MessageRowText {
  std::string fromEmail; // trimmed and lower-cased, as normalisedAddress()
  std::string search;    // subject, sender name, address, preview, lower-cased
  std::string replyTo;   // meaningful only when the summary has a Reply-To
  std::string to;
  std::string cc;
  std::string headers;
  std::string labels;

  void fill(const MailSummary &summary);
};

// Sender addresses are stored trimmed and lower-cased, the form look-ups by
// sender use, whatever the summary's source wrote.
QString normalisedAddress(const QString &address);

} // namespace olvik
