#include "features/mail/data/remote_images.h"

#include "features/mail/domain/email_html_cleaner.h"

#include <QSet>

namespace olvik {

namespace {

// A width or height of 0 or 1 (in pixels) marks an image that is only there to
// tell the sender the mail was opened.
// The size is read as a browser reads a dimension: "1", "1px" and "1/" are
// one pixel, "1.5", "10" and "1%" are not.
bool isPixel(const CleanedImage &image) {
  for (const QString &size : {image.width.trimmed(), image.height.trimmed()}) {
    if (size.isEmpty() || (size[0] != u'0' && size[0] != u'1')) continue;
    const QChar next = size.size() > 1 ? size[1] : QChar();
    if (!next.isDigit() && next != u'.' && next != u'%') return true;
  }
  return false;
}

bool hasAt(const QByteArray &bytes, qsizetype offset, QByteArrayView pattern) {
  return bytes.size() >= offset + pattern.size() && QByteArrayView(bytes).sliced(offset, pattern.size()) == pattern;
}

} // namespace

QStringList remoteImageUrls(const QString &html) {
  QStringList urls;
  const std::optional<CleanedEmailHtml> cleaned = cleanEmailHtml(html);
  if (!cleaned) return urls;
  QSet<QString> seen;
  for (const CleanedImage &image : cleaned->remoteImages) {
    const QString url = image.src.trimmed();
    if (isPixel(image) || seen.contains(url)) continue;
    seen.insert(url);
    urls.append(url);
  }
  return urls;
}

std::optional<QString> imageType(const QByteArray &bytes) {
  if (hasAt(bytes, 0, "\x89PNG")) return QStringLiteral("image/png");
  if (hasAt(bytes, 0, "\xFF\xD8\xFF")) return QStringLiteral("image/jpeg");
  if (hasAt(bytes, 0, "GIF8")) return QStringLiteral("image/gif");
  if (hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "WEBP")) return QStringLiteral("image/webp");
  if (hasAt(bytes, 4, "ftypavif")) return QStringLiteral("image/avif");
  if (hasAt(bytes, 0, "BM")) return QStringLiteral("image/bmp");
  if (hasAt(bytes, 0, QByteArrayView("\0\0\1\0", 4))) return QStringLiteral("image/x-icon");
  if (QString::fromLatin1(bytes.left(512)).toLower().contains(u"<svg")) return QStringLiteral("image/svg+xml");
  return std::nullopt;
}

QString replaceImageUrls(const QString &html, const QHash<QString, QString> &replacements) {
  std::optional<CleanedEmailHtml> replaced = cleanEmailHtml(html, replacements);
  return replaced ? std::move(replaced->html) : html;
}

} // namespace olvik
