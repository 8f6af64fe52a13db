#include "features/mail/data/remote_images.h"

#include "summary/mail_text.h"
#include "util/ecma_regex.h"

#include <QSet>

namespace olvik {

namespace {

const EcmaFlags kIgnoreCase{.ignoreCase = true};

const QRegularExpression &imageTag() {
  static const QRegularExpression pattern = ecmaRegex(u"<img\\b[^>]*>", kIgnoreCase);
  return pattern;
}

const QRegularExpression &pixel() {
  static const QRegularExpression pattern =
      ecmaRegex(u"\\b(?:width|height)\\s*=\\s*[\"']?[01](?:px)?(?=[\"'\\s>/])", kIgnoreCase);
  return pattern;
}

const QRegularExpression &srcAttribute() {
  static const QRegularExpression pattern =
      ecmaRegex(u"(\\ssrc\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))", kIgnoreCase);
  return pattern;
}

const QRegularExpression &srcsetAttribute() {
  static const QRegularExpression pattern =
      ecmaRegex(u"\\ssrcset\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s>]+)", kIgnoreCase);
  return pattern;
}

QString srcOf(const QRegularExpressionMatch &match) {
  QString value = match.captured(2);
  if (!match.hasCaptured(2)) value = match.hasCaptured(3) ? match.captured(3) : match.captured(4);
  return decodeHtmlEntities(value.trimmed());
}

bool isRemote(const QString &url) {
  return url.startsWith(u"https://", Qt::CaseInsensitive) || url.startsWith(u"http://", Qt::CaseInsensitive);
}

bool hasAt(const QByteArray &bytes, qsizetype offset, QByteArrayView pattern) {
  return bytes.size() >= offset + pattern.size() && QByteArrayView(bytes).sliced(offset, pattern.size()) == pattern;
}

} // namespace

QStringList remoteImageUrls(const QString &html) {
  QStringList urls;
  QSet<QString> seen;
  for (auto tags = imageTag().globalMatch(html); tags.hasNext();) {
    const QString tag = tags.next().captured();
    if (pixel().match(tag).hasMatch()) continue;
    const QRegularExpressionMatch src = srcAttribute().match(tag);
    if (!src.hasMatch()) continue;
    const QString url = srcOf(src);
    if (!isRemote(url) || seen.contains(url)) continue;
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
  QString result;
  result.reserve(html.size());
  qsizetype copied = 0;
  for (auto tags = imageTag().globalMatch(html); tags.hasNext();) {
    const QRegularExpressionMatch tagMatch = tags.next();
    const QString tag = tagMatch.captured();
    const QRegularExpressionMatch src = srcAttribute().match(tag);
    if (!src.hasMatch()) continue;
    const auto replacement = replacements.constFind(srcOf(src));
    if (replacement == replacements.cend()) continue;

    QString rewritten = tag.left(src.capturedStart()) + src.captured(1) + QLatin1Char('"') + *replacement +
                        QLatin1Char('"') + tag.mid(src.capturedEnd());
    rewritten.remove(srcsetAttribute());
    result += QStringView(html).mid(copied, tagMatch.capturedStart() - copied);
    result += rewritten;
    copied = tagMatch.capturedEnd();
  }
  result += QStringView(html).mid(copied);
  return result;
}

} // namespace olvik
