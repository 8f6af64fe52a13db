#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// One mailbox of an address header: the display name (decoded) and the address.
struct MailAddress {
  QString name;
  QString address;
  bool operator==(const MailAddress &) const = default;
};

// A MIME parameter as sent: name and raw value (quotes removed).
struct MimeRawParameter {
  QByteArray name;
  QByteArray value;
};

struct MimeParameter {
  QByteArray name; // lower-case, without the RFC 2231 "*n*" suffix
  QString value;   // decoded
  bool operator==(const MimeParameter &) const = default;
};

// Header and parameter codecs. Pure functions, safe on any thread (GMime is
// initialised on first use).

// Decodes RFC 2047 encoded words in a header value (unfolded). Bytes outside
// encoded words are read as UTF-8 (falling back to Latin-1 for invalid input).
QString decodeHeaderText(QByteArrayView raw);
// decodeHeaderText's fast path for the common shape (ASCII words and
// well-formed encoded words in charsets iconv knows): none where the input
// needs GMime's general decoder. Exposed for tests.
std::optional<QString> decodeHeaderTextFast(QByteArrayView raw);
// Encodes a header value for the wire: unchanged when printable ASCII, else RFC
// 2047 encoded words (Q or B, whichever is shorter) in UTF-8.
QByteArray encodeHeaderText(const QString &text);

// Joins RFC 2231 continuations (name*0, name*1*, …), decodes their charsets
// and percent escapes, and decodes RFC 2047 words in plain values. The first
// occurrence of a name wins; order of first appearance is kept.
QList<MimeParameter> decodeMimeParameters(const QList<MimeRawParameter> &raw);

// Parses an address-list header value (RFC 5322 section 3.4): groups are
// flattened, names RFC 2047 decoded, quotes removed. Never throws; what is not
// an address is skipped.
QList<MailAddress> parseAddressList(QByteArrayView raw);
// One address as a header value: "name <address>" with the name quoted or
// RFC 2047 encoded as needed; the bare address when there is no name.
QByteArray formatAddress(const MailAddress &address);

// Parses an RFC 5322 date ("Tue, 1 Jul 2003 10:52:37 +0200", also the obsolete
// forms and IMAP's INTERNALDATE "17-Jul-1996 02:44:25 -0700"); invalid on failure.
QDateTime parseMailDate(QByteArrayView raw);
// parseMailDate's fast path for "[Day, ]D Mon YY[YY] HH:MM[:SS] [zone]": none
// for any other form. Exposed for tests.
std::optional<QDateTime> parseMailDateFast(QByteArrayView raw);

// Decodes text in a named charset: UTF-8 and US-ASCII leniently (malformed
// sequences become U+FFFD), other names through ICU (QStringDecoder) and, for
// names ICU does not know, GMime's iconv tables. none when no decoder knows it.
std::optional<QString> decodeCharset(QByteArrayView bytes, QByteArrayView charset);

} // namespace olvik
