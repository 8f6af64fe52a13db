/*
 * Keeps pictures with huge pixel sizes out of displayed HTML and lists the Content-IDs it refers
 * to. For a base64 data URL, withoutOversizedDataImages decodes the start of the payload,
 * declaredImageSize picks a format parser by signature, and inlineImageSizeAllowed compares the
 * result with the limit. The parsers read header fields, not pixels. The byte readers do no bounds
 * check of their own, so their callers test the length first.
 */
#include "mime/inline_images.h"

#include "util/ecma_regex.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace olvik {

namespace {

// Bytes go through quint8 first because char may be signed, and 0xFF would then widen to a
// negative value.
quint32 be16(QByteArrayView b, qsizetype at) { return (quint32(quint8(b[at])) << 8) | quint8(b[at + 1]); }
quint32 le16(QByteArrayView b, qsizetype at) { return (quint32(quint8(b[at + 1])) << 8) | quint8(b[at]); }
quint32 be32(QByteArrayView b, qsizetype at) { return (be16(b, at) << 16) | be16(b, at + 2); }
quint32 le32(QByteArrayView b, qsizetype at) { return (le16(b, at + 2) << 16) | le16(b, at); }
quint32 le24(QByteArrayView b, qsizetype at) { return (quint32(quint8(b[at + 2])) << 16) | le16(b, at); }

std::optional<QSize> sized(quint64 width, quint64 height) {
  // QSize holds ints: a larger declared size is clamped, still far too large.
  constexpr quint64 most = 1u << 30;
  return QSize(int(std::min(width, most)), int(std::min(height, most)));
}

// JPEG: the frame header (SOF0…SOF15 but DHT, JPG and DAC) after the segments
// before it, EXIF among them.
std::optional<QSize> jpegSize(QByteArrayView b) {
  qsizetype at = 2;
  while (at + 9 < b.size()) {
    if (quint8(b[at]) != 0xFF) return std::nullopt;
    const quint8 marker = quint8(b[at + 1]);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return sized(be16(b, at + 7), be16(b, at + 5));
    // These markers stand alone, with no length field to read.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    // A segment's length counts its own two bytes but not the marker's two: with at = 2 and length
    // 16 the next marker is at 20.
    at += 2 + be16(b, at + 2);
  }
  return std::nullopt;
}

std::optional<QSize> webpSize(QByteArrayView b) {
  if (b.size() < 30) return std::nullopt;
  const QByteArrayView chunk = b.sliced(12, 4);
  if (chunk == "VP8X") return sized(le24(b, 24) + 1, le24(b, 27) + 1);
  if (chunk == "VP8L" && quint8(b[20]) == 0x2F) {
    // Both sides are stored less one in 14-bit fields, width in the lowest bits: 799 there means
    // 800 pixels.
    const quint32 bits = le32(b, 21);
    return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8 ") return sized(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
  return std::nullopt;
}

} // namespace

std::optional<QSize> declaredImageSize(QByteArrayView b) {
  if (b.size() >= 24 && b.startsWith("\x89PNG\r\n\x1a\n") && b.sliced(12, 4) == "IHDR")
    return sized(be32(b, 16), be32(b, 20));
  if (b.size() >= 10 && (b.startsWith("GIF87a") || b.startsWith("GIF89a"))) return sized(le16(b, 6), le16(b, 8));
  if (b.size() >= 4 && quint8(b[0]) == 0xFF && quint8(b[1]) == 0xD8) return jpegSize(b);
  if (b.size() >= 16 && b.startsWith("RIFF") && b.sliced(8, 4) == "WEBP") return webpSize(b);
  if (b.size() >= 26 && b.startsWith("BM")) {
    // A negative height marks rows stored top-down, so -600 gives 600; widening before the
    // negation keeps the lowest qint32 value from overflowing.
    const qint32 height = qint32(le32(b, 22));
    return sized(le32(b, 18), quint64(height < 0 ? -qint64(height) : height));
  }
  return std::nullopt;
}

bool inlineImageSizeAllowed(QByteArrayView head) {
  const std::optional<QSize> size = declaredImageSize(head);
  // Each side is at most 2^30 after sized(), so the product fits in qint64. 4096 × 4096 is exactly
  // the limit and passes.
  return !size || qint64(size->width()) * size->height() <= kMaxInlinePixels;
}

QString withoutOversizedDataImages(const QString &html) {
  // A JPEG's frame header may follow tens of kilobytes of EXIF.
  constexpr qsizetype kHeadChars = 128 * 1024;
  static const QRegularExpression kDataImage = ecmaRegex(u"data:image/[a-z0-9.+-]+;base64,", {.ignoreCase = true});
  QString out;
  qsizetype copied = 0;
  for (QRegularExpressionMatchIterator it = kDataImage.globalMatch(
           html, 0, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
       it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const qsizetype start = match.capturedEnd();
    qsizetype end = start;
    QByteArray head;
    while (end < html.size()) {
      const QChar c = html[end];
      const bool base64 = c.isLetterOrNumber() && c.unicode() < 128;
      if (!(base64 || c == u'+' || c == u'/' || c == u'=' || c == u'%' || c.isSpace())) break;
      // Only head stops growing at the cap; end runs on, so that a replacement removes the whole
      // payload.
      if (head.size() < kHeadChars && (base64 || c == u'+' || c == u'/' || c == u'=')) head.append(char(c.unicode()));
      ++end;
    }
    // Base64 decodes in groups of four characters: 10 collected characters are cut to 8, which
    // give 6 bytes.
    head.truncate(head.size() - head.size() % 4);
    const QByteArray bytes = QByteArray::fromBase64(head);
    // Leaving copied where it is lets the next append carry this picture over unchanged.
    if (inlineImageSizeAllowed(bytes)) continue;
    out += QStringView(html).mid(copied, match.capturedStart() - copied);
    out += QStringLiteral("data:,");
    copied = end;
  }
  // A replacement moves copied past the address, so 0 means nothing was replaced.
  if (copied == 0) return html;
  out += QStringView(html).mid(copied);
  return out;
}

QStringList referencedContentIds(const QString &html) {
  static const QRegularExpression kReference = ecmaRegex(u"cid:([^\"'\\s>)]+)", {.ignoreCase = true});
  QSet<QString> seen;
  QStringList ids;
  for (QRegularExpressionMatchIterator it = kReference.globalMatch(
           html, 0, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
       it.hasNext();) {
    const QString cid = it.next().captured(1);
    // The set answers the duplicate test and the list keeps the order; IDs differing only in case
    // count as different.
    if (!seen.contains(cid)) {
      seen.insert(cid);
      ids.append(cid);
    }
  }
  return ids;
}

} // namespace olvik
