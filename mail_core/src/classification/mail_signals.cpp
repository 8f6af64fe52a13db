/*
 * Normalises the sender and header names once at construction, so that later lookups can ignore
 * case.
 */
#include "classification/mail_signals.h"

namespace olvik {

MailSignals::MailSignals(Fields fields)
    : m_sender(fields.sender.trimmed().toLower()), m_subject(std::move(fields.subject)),
      m_preview(std::move(fields.preview)), m_inJunk(fields.inJunk), m_labels(std::move(fields.labels)),
      m_knownCorrespondent(fields.knownCorrespondent), m_addressedToMe(fields.addressedToMe),
      m_recipientCount(fields.recipientCount) {
  // Names that differ only in case collapse into one entry, and the last in map order stays.
  for (auto it = fields.headers.cbegin(); it != fields.headers.cend(); ++it)
    m_headers.insert(it.key().toLower(), it.value());
  // The last "@" counts, since a quoted local part may contain one.
  const qsizetype at = m_sender.lastIndexOf(u'@');
  if (at < 0) {
    m_fromLocalPart = m_sender;
  } else {
    m_fromLocalPart = m_sender.left(at);
    m_fromDomain = m_sender.mid(at + 1);
  }
}

bool MailSignals::hasHeader(QStringView name) const { return m_headers.contains(name.toString().toLower()); }

// A header present with an empty value gives an empty string, not nullopt.
std::optional<QString> MailSignals::header(QStringView name) const {
  const auto it = m_headers.constFind(name.toString().toLower());
  if (it == m_headers.cend()) return std::nullopt;
  return it.value();
}

} // namespace olvik
