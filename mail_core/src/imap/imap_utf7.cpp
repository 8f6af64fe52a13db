/*
 * Converts IMAP mailbox names between their wire form, modified UTF-7, and QString. Printable
 * ASCII stands for itself, apart from '&', and other text travels as UTF-16 units packed into
 * six-bit characters between '&' and '-'. Decoding first tries a strict reading and, if that fails
 * at some point, reads the whole name as UTF-8 instead.
 */
#include "imap/imap_utf7.h"

#include <QList>

#include <optional>

namespace olvik {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// The inverse of kAlphabet: the character's position there, or -1 for one outside it, which makes
// decodeStrict() give up.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

// Strict decoding; none when the text is not modified UTF-7.
std::optional<QString> decodeStrict(QByteArrayView raw) {
  QString out;
  out.reserve(raw.size());
  qsizetype i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u < 0x20 || u == 0x7f) return std::nullopt;
    if (c != '&') {
      out.append(QLatin1Char(c));
      ++i;
      continue;
    }
    const qsizetype start = ++i;
    while (i < raw.size() && raw[i] != '-') ++i;
    // An '&' with no closing '-' is not modified UTF-7, so "A&B" goes to the UTF-8 fallback and
    // comes out unchanged.
    if (i >= raw.size()) return std::nullopt;
    if (i == start) { // "&-" is "&"
      out.append(QLatin1Char('&'));
      ++i;
      continue;
    }
    // count tells how many low bits of bits are still unused; the ones above are stale. "BDQ"
    // gives 18 bits: the unit 0x0434 and two zero bits left over.
    quint32 bits = 0;
    int count = 0;
    QList<char16_t> units;
    for (qsizetype k = start; k < i; ++k) {
      const int v = sextet(raw[k]);
      if (v < 0) return std::nullopt;
      bits = (bits << 6) | quint32(v);
      count += 6;
      if (count >= 16) {
        count -= 16;
        units.append(char16_t((bits >> count) & 0xffff));
      }
    }
    // Leftover bits must be zero padding of fewer than 6 bits... up to 14 when encoder padded.
    if (count >= 6 || (bits & ((1u << count) - 1)) != 0 || units.isEmpty()) return std::nullopt;
    const QString decoded = QString(reinterpret_cast<const QChar *>(units.constData()), units.size());
    // Printable ASCII must not be encoded (RFC 3501), and surrogates must pair up.
    for (qsizetype k = 0; k < decoded.size(); ++k) {
      const QChar ch = decoded[k];
      if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f) return std::nullopt;
      if (ch.isHighSurrogate()) {
        if (k + 1 >= decoded.size() || !decoded[k + 1].isLowSurrogate()) return std::nullopt;
        ++k;
      } else if (ch.isLowSurrogate()) {
        return std::nullopt;
      }
    }
    out.append(decoded);
    ++i; // the '-'
  }
  return out;
}

} // namespace

QString decodeImapUtf7(QByteArrayView raw) {
  if (std::optional<QString> text = decodeStrict(raw)) return *text;
  return QString::fromUtf8(raw);
}

QByteArray encodeImapUtf7(const QString &text) {
  QByteArray out;
  qsizetype i = 0;
  while (i < text.size()) {
    const char16_t c = text[i].unicode();
    if (c >= 0x20 && c < 0x7f) {
      out.append(char(c));
      if (c == '&') out.append('-');
      ++i;
      continue;
    }
    out.append('&');
    quint32 bits = 0;
    int count = 0;
    // A run of characters outside printable ASCII shares one group. At most 4 bits carry over
    // between units, so no more than 20 bits are pending at once.
    while (i < text.size() && !(text[i].unicode() >= 0x20 && text[i].unicode() < 0x7f)) {
      bits = (bits << 16) | text[i].unicode();
      count += 16;
      while (count >= 6) {
        count -= 6;
        out.append(kAlphabet[(bits >> count) & 0x3f]);
      }
      ++i;
    }
    // Fills the last character with zero bits on the right: for U+0434 the remaining 0100 becomes
    // 010000, which is 'Q', giving "&BDQ-".
    if (count > 0) out.append(kAlphabet[(bits << (6 - count)) & 0x3f]);
    out.append('-');
  }
  return out;
}

} // namespace olvik
