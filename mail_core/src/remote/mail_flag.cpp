/*
 * Maps flags to their wire and IMAP names through tables indexed by the enum value, and searches
 * the wire names for the way back.
 */
#include "remote/mail_flag.h"

namespace olvik {

namespace {
// Both tables must keep the order of Value: flagged is 1 and picks u"flagged".
constexpr std::array<const char16_t *, 3> kWireNames{u"seen", u"flagged", u"answered"};
constexpr std::array<const char16_t *, 3> kImapNames{u"\\Seen", u"\\Flagged", u"\\Answered"};
} // namespace

QString MailFlag::wireName() const { return QString::fromUtf16(kWireNames[m_value]); }
QString MailFlag::imapName() const { return QString::fromUtf16(kImapNames[m_value]); }

std::optional<MailFlag> MailFlag::parse(const QString &text) {
  for (const Value value : values)
    if (text == QStringView(kWireNames[value])) return MailFlag(value);
  return std::nullopt;
}

} // namespace olvik
