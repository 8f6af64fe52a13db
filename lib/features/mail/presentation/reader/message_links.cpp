/*
 * Finds web and e-mail addresses in plain text and rebuilds that text as rich text with anchors.
 * The search reports positions in the raw text, and the builder walks them in order, escaping each
 * stretch only after cutting it out. Escaping the whole text first would shift those positions.
 */
#include "message_links.h"

#include "util/ecma_regex.h"

#include <QRegularExpression>

namespace olvik {

QList<TextLink> findTextLinks(const QString &text) {
  static const QRegularExpression links =
      ecmaRegex(uR"((?:https?://|www\.)[^\s<>"']+[^\s<>"'.,;:!?)\]]|[\w.+-]+@[\w-]+(?:\.[\w-]+)+)");
  QList<TextLink> found;
  QRegularExpressionMatchIterator it = links.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    const QString matched = match.captured(0);
    QUrl uri;
    if (matched.contains(u'@') && !matched.contains(QStringLiteral("://"))) {
      uri.setScheme(QStringLiteral("mailto"));
      uri.setPath(matched);
    } else {
      uri = QUrl(matched.startsWith(QStringLiteral("www.")) ? QStringLiteral("https://") + matched : matched);
    }
    if (!uri.isValid()) continue;
    found.append({match.capturedStart(), match.capturedLength(), uri});
  }
  return found;
}

namespace {

// Escaped for rich text, with line breaks and runs of spaces kept.
QString escapedText(QStringView text) {
  // Escaping must come first, or the tags and entities added below would be escaped themselves.
  QString out = text.toString().toHtmlEscaped();
  out.replace(u'\n', QStringLiteral("<br>"));
  out.replace(QStringLiteral("  "), QStringLiteral("&nbsp; "));
  return out;
}

} // namespace

QString linkifiedText(const QString &text, const QColor &linkColor) {
  const QString colour = linkColor.name(QColor::HexRgb);
  QString out;
  qsizetype copied = 0;
  for (const TextLink &link : findTextLinks(text)) {
    out += escapedText(QStringView(text).mid(copied, link.start - copied));
    // The encoded address is escaped as well, so a quote or ampersand in it cannot end or alter
    // the href attribute.
    out += QStringLiteral("<a href=\"") + link.uri.toString(QUrl::FullyEncoded).toHtmlEscaped() +
           QStringLiteral("\" style=\"color:") + colour + QStringLiteral("; text-decoration: underline;\">") +
           escapedText(QStringView(text).mid(link.start, link.length)) + QStringLiteral("</a>");
    copied = link.start + link.length;
  }
  // Adds the text after the last link, or the whole text when no link was found.
  out += escapedText(QStringView(text).mid(copied));
  return out;
}

} // namespace olvik
